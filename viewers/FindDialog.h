#pragma once
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTextBrowser;

// "Find Text": searches a text page for a word or phrase. Each Find selects the next match
// from the current position in the chosen direction; after a miss the next search starts at
// the document's edge again, so the search wraps around.
class FindDialog : public QDialog
{
    Q_OBJECT
public:
    FindDialog(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false, Qt::WindowFlags flags = {});
    ~FindDialog() override;

    virtual void setBrowser(QTextBrowser* browser);
    QString statusText() const;

    QLabel* TextLabel1;
    QComboBox* comboFind;
    QPushButton* PushButton1;
    QGroupBox* ButtonGroup1;
    QCheckBox* checkWords;
    QCheckBox* checkCase;
    QGroupBox* ButtonGroup2;
    QRadioButton* radioForward;
    QRadioButton* radioBackward;
    QPushButton* PushButton2;

    QTextBrowser* m_browser = nullptr; // not owned
    QString m_lastFind;
    bool m_bFoundOnce = false;
    bool m_bFromEdge = true;
    QStatusBar* m_statusBar = nullptr;

public slots:
    void doFind();

protected slots:
    virtual void languageChange();
    void init();

private:
    class QGridLayout* m_grid;
    class QVBoxLayout* m_layout;
};
