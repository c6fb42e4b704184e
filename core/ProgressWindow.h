#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The window of a long piece of work: its line, a bar that never goes back, and Cancel when
// the work can stop. It is modal to the whole program while it stands. Quit (Ctrl+Q) stops
// the work and closes the main window once it has stopped, as the window's title bar does.
class ProgressWindow : public QDialog
{
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    void setText(const QString& text);
    void setPercent(int percent);
    void setCancellable(bool bCancellable);
    // Says the work is stopping; Cancel is spent.
    void showStopping();

    QLabel* label() const { return m_label; }
    QProgressBar* bar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void cancelRequested();
    void quitRequested();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_bCancellable = false;
};
