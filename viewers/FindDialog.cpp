/*
 * Builds a small search window and runs its searches in a text browser that setBrowser hands over.
 * A click on PushButton1 leads to doFind, which reads the text and options afresh from the
 * controls and lets the browser look for the match. Two flags carry over between presses:
 * m_bFromEdge decides where the next search starts, and m_bFoundOnce which message a miss gets.
 * Until a browser is set, doFind does nothing.
 */
#include "FindDialog.h"

#include "Prompter.h"
#include "VeskTextBrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTextBrowser>
#include <QVBoxLayout>

FindDialog::FindDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("FindDialog"));
    setModal(modal);

    m_layout = new QVBoxLayout(this);
    m_grid = new QGridLayout();
    m_layout->addLayout(m_grid);

    TextLabel1 = new QLabel(this);
    TextLabel1->setObjectName(QStringLiteral("TextLabel1"));
    comboFind = new QComboBox(this);
    comboFind->setObjectName(QStringLiteral("comboFind"));
    comboFind->setEditable(true);
    comboFind->setDuplicatesEnabled(false);
    // The buddy link lets the label's mnemonic, set in languageChange, move the focus to the combo
    // box.
    TextLabel1->setBuddy(comboFind);
    auto* row0 = new QHBoxLayout();
    row0->addWidget(TextLabel1);
    row0->addWidget(comboFind, 1);
    m_grid->addLayout(row0, 0, 0, 1, 2);
    PushButton1 = new QPushButton(this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setDefault(true);
    m_grid->addWidget(PushButton1, 0, 2);

    ButtonGroup1 = new QGroupBox(this);
    ButtonGroup1->setObjectName(QStringLiteral("ButtonGroup1"));
    auto* options = new QVBoxLayout(ButtonGroup1);
    checkWords = new QCheckBox(ButtonGroup1);
    checkWords->setObjectName(QStringLiteral("checkWords"));
    checkCase = new QCheckBox(ButtonGroup1);
    checkCase->setObjectName(QStringLiteral("checkCase"));
    options->addWidget(checkWords);
    options->addWidget(checkCase);
    m_grid->addWidget(ButtonGroup1, 1, 0, 2, 1);

    ButtonGroup2 = new QGroupBox(this);
    ButtonGroup2->setObjectName(QStringLiteral("ButtonGroup2"));
    auto* direction = new QVBoxLayout(ButtonGroup2);
    radioForward = new QRadioButton(ButtonGroup2);
    radioForward->setObjectName(QStringLiteral("radioForward"));
    // Radio buttons with the same parent exclude each other, so the group box alone keeps exactly
    // one direction chosen.
    radioForward->setChecked(true);
    radioBackward = new QRadioButton(ButtonGroup2);
    radioBackward->setObjectName(QStringLiteral("radioBackward"));
    direction->addWidget(radioForward);
    direction->addWidget(radioBackward);
    m_grid->addWidget(ButtonGroup2, 1, 1, 2, 1);

    PushButton2 = new QPushButton(this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    m_grid->addWidget(PushButton2, 1, 2);
    // The group boxes span rows 1 and 2, so this spacer below the second button takes the spare
    // height and keeps that button at the top.
    m_grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 2);

    // The texts must be in place before the resize, because the minimum size hint depends on them.
    // A hint of 300 x 200, for example, gives a window of 362 x 200.
    languageChange();
    resize(minimumSizeHint().expandedTo(QSize(362, 168)));

    connect(PushButton1, &QPushButton::clicked, this, &FindDialog::doFind);
    connect(PushButton2, &QPushButton::clicked, this, &FindDialog::reject);
    setTabOrder(comboFind, checkWords);
    setTabOrder(checkWords, checkCase);
    setTabOrder(checkCase, radioForward);
    setTabOrder(radioForward, radioBackward);
    setTabOrder(radioBackward, PushButton1);
    setTabOrder(PushButton1, PushButton2);
    init();
}

FindDialog::~FindDialog() = default;

// Creates nothing and only sets texts, so it can run again at any time once the constructor has
// made the widgets.
void FindDialog::languageChange()
{
    setWindowTitle(tr("Find Text"));
    TextLabel1->setText(tr("F&ind:"));
    PushButton1->setText(tr("&Find"));
    // Must follow setText, which replaces a button's shortcut with the mnemonic found in the new
    // text.
    PushButton1->setShortcut(QKeySequence(tr("Alt+F")));
    ButtonGroup1->setTitle(tr("&Options"));
    checkWords->setText(tr("&Whole words only"));
    checkCase->setText(tr("&Case sensitive"));
    ButtonGroup2->setTitle(tr("&Direction"));
    radioForward->setText(tr("Fo&rward"));
    radioBackward->setText(tr("&Backward"));
    PushButton2->setText(tr("C&lose"));
    PushButton2->setShortcut(QKeySequence(tr("Alt+L")));
}

// Puts the search state back to that of a new dialog, while the typed text and the options stay.
// It also forgets the browser, so setBrowser has to come after it.
void FindDialog::init()
{
    m_browser = nullptr;
    m_bFromEdge = true;
    m_bFoundOnce = false;
    m_lastFind.clear();
    // Made on the first call only, so a repeated init does not stack a second bar under the grid.
    if (!m_statusBar) {
        m_statusBar = new QStatusBar(this);
        m_statusBar->setSizeGripEnabled(false);
        m_layout->addWidget(m_statusBar);
    }
    m_statusBar->showMessage(tr("Enter the text you are looking for."));
}

void FindDialog::setBrowser(QTextBrowser* browser)
{
    m_browser = browser;
    qDebug("setBrowser %s", browser ? browser->metaObject()->className() : "(null)");
}

QString FindDialog::statusText() const
{
    return m_statusBar ? m_statusBar->currentMessage() : QString();
}

void FindDialog::doFind()
{
    if (!m_browser)
        return;
    m_statusBar->clearMessage();
    const QString text = comboFind->currentText();
    // Hits of an earlier text must not count for a new one: after "ab" was found, a miss for "abc"
    // has to say "Text not found", not that the end was reached.
    if (text != m_lastFind)
        m_bFoundOnce = false;
    m_lastFind = text;

    const bool forward = radioForward->isChecked();
    QTextDocument::FindFlags flags;
    if (checkCase->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    if (checkWords->isChecked())
        flags |= QTextDocument::FindWholeWords;
    if (!forward)
        flags |= QTextDocument::FindBackward;

    // Finding lays the page out as far as the match: only a page that is shown whole.
    if (auto* page = qobject_cast<VeskTextBrowser*>(m_browser); page && page->trialPending()) {
        // The search is put off by handing over a callback that runs doFind from the top, so text
        // and options are read again then. The cursor and m_bFromEdge are still untouched here.
        page->whenShown(this, [this] { doFind(); });
        return;
    }
    // The edge depends on the direction chosen now, not on that of the miss before: after a
    // forward miss, a switch to backward starts at the end.
    if (m_bFromEdge)
        m_browser->moveCursor(forward ? QTextCursor::Start : QTextCursor::End);
    // An empty text counts as a miss without asking the browser.
    const bool found = !m_lastFind.isEmpty() && m_browser->find(m_lastFind, flags);
    // With two matches, presses one and two hit, the third misses and sets this flag, and the
    // fourth finds the first match again.
    m_bFromEdge = !found;
    if (found) {
        m_bFoundOnce = true;
        return;
    }
    Prompter::instance()->beep();
    if (!m_bFoundOnce)
        m_statusBar->showMessage(tr("Text not found"));
    else if (forward)
        m_statusBar->showMessage(tr("Search reached end of the document"));
    else
        m_statusBar->showMessage(tr("Search reached start of the document"));
}
