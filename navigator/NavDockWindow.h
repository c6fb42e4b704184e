#pragma once
#include <QDockWidget>

class Navigator;

// The dock window of one navigator. Closing it asks the navigator to save its list first;
// a refusal, or a load or crawl running in the navigator, keeps it open.
class NavDockWindow : public QDockWidget
{
    Q_OBJECT
public:
    explicit NavDockWindow(QWidget* parent = nullptr, const QString& name = QString());
    ~NavDockWindow() override;

    Navigator* navigator() const;
    Navigator* getNavigator() const { return navigator(); }
    int getNavID();
    bool isClosing() const { return m_bClosing; }
    // Closes without asking again: the caller has already had the navigator's answer.
    void closeAnswered();

signals:
    void NavigatorClosed(int id);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool m_bClosing = false;
    int m_nNavID = 0;
};
