// The program during a long snapshot load, on a generated sample library: what the user does
// at the main window meanwhile is turned away, never played after the load; Quit and closing
// stop the load and close, Ctrl+Q whichever window it was typed at, also during the start-up
// load; a drop's import is refused with a message. And Ctrl+F, load or
// none, leaves the keyboard in the search palette's query field.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "BrowserSnapshot.h"
#include "CPresenter.h"
#include "ImportWizard.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "Navigator.h"
#include "ProgressPump.h"
#include "ProgressWindow.h"
#include "SearchPalette.h"
#include "testutil_AppFolder.h"
#include "testutil_MainWindow.h"
#include "testutil_SampleLibrary.h"

#include <QApplication>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// Types text as the window system hands keys to a window.
void typeInto(QWindow* window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// Runs during(window) once, at a turn of the event loop while the progress window is the active
// window; an import wizard that comes up is recorded by its taxon folder and turned down, so no
// test hangs on it.
class DuringLoad
{
public:
    explicit DuringLoad(std::function<void(ProgressWindow*)> during)
        : m_during(std::move(during))
    {
        m_turn.setInterval(0);
        QObject::connect(&m_turn, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* wizard = qobject_cast<ImportWizard*>(modal)) {
                wizards << wizard->taxonFolder();
                wizard->reject();
                return;
            }
            auto* w = qobject_cast<ProgressWindow*>(modal);
            if (w && w->isActiveWindow() && w->cancelButton()->isEnabled() && !m_done) {
                m_done = true;
                m_during(w);
            }
        });
        m_turn.start();
    }
    bool ran() const { return m_done; }
    QStringList wizards;

private:
    std::function<void(ProgressWindow*)> m_during;
    QTimer m_turn;
    bool m_done = false;
};

} // namespace

class TestLongLoadEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void ctrlFPutsTheKeyboardInTheQueryField();
    void inputDuringALoadIsNeverApplied();
    void quitOrCloseDuringALoadStopsItAndCloses_data();
    void quitOrCloseDuringALoadStopsItAndCloses();
    void quitKeyDuringTheStartUpLoadCloses();
    void dropOnTheNavigatorDuringALoadIsRefused();

private:
    // Many tiles' worth of the library's pictures, as a snapshot file beside it.
    QString manyFile();

    SampleLibrary m_library;
};

void TestLongLoadEndToEnd::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(6, 1, &error), qPrintable(error));
}

void TestLongLoadEndToEnd::init()
{
    ProgressPump::setDefaultInterval(0);
}

void TestLongLoadEndToEnd::cleanup()
{
    ProgressPump::setDefaultInterval(100);
}

QString TestLongLoadEndToEnd::manyFile()
{
    QStringList pictures;
    QDirIterator it(m_library.path() + QStringLiteral("/Content/Source1"), {QStringLiteral("*.jpg")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        pictures << it.next();
    if (pictures.isEmpty())
        return QString();
    BrowserSnapshot s;
    s.m_template = 'thum';
    s.m_title = QStringLiteral("Many");
    for (int i = 0; i < 3000; ++i)
        s.appendItem(i, pictures.at(i % pictures.size()));
    const QString file = m_library.beside(QStringLiteral("Many.lxt"));
    return s.SaveAs(file) ? file : QString();
}

void TestLongLoadEndToEnd::ctrlFPutsTheKeyboardInTheQueryField()
{
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    NavTree* tree = w->mainNavigator()->navTree();
    tree->setFocus();

    QTest::keyClick(w->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w->searchPalettes().size(), 1);
    SearchPalette* palette = w->searchPalettes().first();
    QTRY_COMPARE(QApplication::focusWidget(), palette->searchField());
    typeInto(QGuiApplication::focusWindow(), QStringLiteral("lizard"));
    QCOMPARE(palette->searchField()->text(), QStringLiteral("lizard"));

    // Back at the main window, Ctrl+F again: a second palette, its field the keyboard's.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    tree->setFocus();
    QTest::keyClick(w->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w->searchPalettes().size(), 2);
    QTRY_COMPARE(QApplication::focusWidget(), w->searchPalettes().at(1)->searchField());
    // And the third time the first palette is brought back, the keyboard in its field.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->windowHandle(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w->searchPalettes().size(), 2);
    QTRY_COMPARE(QApplication::focusWidget(), palette->searchField());
    typeInto(QGuiApplication::focusWindow(), QStringLiteral("gull"));
    QCOMPARE(palette->searchField()->text(), QStringLiteral("gull"));

    QCOMPARE(startup.Shutdown(0), 0);
}

void TestLongLoadEndToEnd::inputDuringALoadIsNeverApplied()
{
    const QString file = manyFile();
    QVERIFY(!file.isEmpty());
    RecordingPrompter prompter;
    prompter.openName = file;
    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    CPresenter* left = w->getPresenter(0);
    NavTree* tree = w->mainNavigator()->navTree();
    tree->setFocus();
    QTreeWidgetItem* before = tree->currentItem();
    const int historyBefore = left->historyCount();
    QTreeWidgetItem* other = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it && !other; ++it)
        if (*it != before && !tree->visualItemRect(*it).isEmpty())
            other = *it;
    QVERIFY(other);

    QAction* open = nullptr;
    for (QAction* a : w->fileMenu()->actions())
        if (a->text() == QStringLiteral("&Open Snapshot..."))
            open = a;
    QVERIFY(open);
    DuringLoad during([&](ProgressWindow*) {
        // Ctrl+F and a word, a taxon clicked, Back and a layout button pressed, at the main window.
        QWindow* main = w->windowHandle();
        QTest::keyClick(main, Qt::Key_F, Qt::ControlModifier);
        typeInto(main, QStringLiteral("lizard"));
        const QPoint at = tree->viewport()->mapTo(w, tree->visualItemRect(other).center());
        QTest::mouseClick(main, Qt::LeftButton, {}, at);
        for (const char* name : {"prev", "sngl"}) {
            QToolButton* button = ApplicationWindow::GetNamedToolBarButton(w->browserToolBar(), name);
            if (button && button->isVisible())
                QTest::mouseClick(main, Qt::LeftButton, {}, button->mapTo(w, button->rect().center()));
        }
    });
    open->trigger();
    QVERIFY(during.ran());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCoreApplication::processEvents();

    // The view is the snapshot's, recorded once, and nothing of the input came after it.
    QVERIFY(w->searchPalettes().isEmpty());
    QCOMPARE(tree->currentItem(), before);
    QCOMPARE(left->getHeading(), QStringLiteral("Many"));
    QCOMPARE(left->m_layoutTemplate, OSType('thum'));
    QCOMPARE(left->viewers().size(), 300);
    QCOMPARE(left->historyCount(), historyBefore + 1);
    QCOMPARE(left->historyIndex(), left->historyCount() - 1);
    QCOMPARE(startup.Shutdown(0), 0);
}

void TestLongLoadEndToEnd::quitOrCloseDuringALoadStopsItAndCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+Q") << "quit";
    // Typed at the main window, as the keyboard's window was when the load's window came up.
    QTest::newRow("Ctrl+Q at the main window") << "quit at main";
    // Typed before the load's window came up, and so taken from the queue once it stands.
    QTest::newRow("Ctrl+Q queued before the load") << "quit queued";
    QTest::newRow("Quit of the File menu") << "menu";
    QTest::newRow("window closed") << "close";
    // As the window manager sends it: to a window the progress window blocks.
    QTest::newRow("title bar's close") << "title bar";
}

void TestLongLoadEndToEnd::quitOrCloseDuringALoadStopsItAndCloses()
{
    QFETCH(QString, how);
    if ((how == "title bar" || how.startsWith("quit ")) && !haveWindowSystemEvents())
        QSKIP("No window-system events in this build");
    const QString file = manyFile();
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    QPointer<ApplicationWindow> w = startup.window();
    CPresenter* left = w->getPresenter(0);
    int madeAtRequest = -1;
    bool closedDuringLoad = true;
    QAction* quit = nullptr;
    for (QAction* a : w->fileMenu()->actions())
        if (a->text() == QStringLiteral("&Quit"))
            quit = a;
    QVERIFY(quit);
    MessageCapture capture;
    DuringLoad during([&](ProgressWindow* progress) {
        madeAtRequest = int(left->viewers().size());
        if (how == "quit")
            QTest::keyClick(progress->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        else if (how == "quit at main")
            QVERIFY(queueWindowSystemKey(w, Qt::Key_Q, Qt::ControlModifier));
        else if (how == "quit queued")
            ; // sent before the load
        else if (how == "menu")
            quit->trigger();
        else if (how == "close")
            QVERIFY(!w->close());
        else
            QVERIFY(queueWindowSystemClose(w));
        closedDuringLoad = !w || !w->isVisible();
    });
    if (how == "quit queued")
        QVERIFY(queueWindowSystemKey(w, Qt::Key_Q, Qt::ControlModifier));
    QVERIFY(!left->LoadFromSnapshot(file));
    // A key that waited in the queue stops the load at its first turn, before any tile.
    if (how == "quit queued") {
        QVERIFY(left->viewers().isEmpty());
    } else {
        QVERIFY(during.ran());
        QVERIFY(!closedDuringLoad);
        // Stopped before the view changed, and the window closes right after, as a close does.
        QCOMPARE(madeAtRequest, 0);
    }
    QTRY_VERIFY(!w || !w->isVisible());
    QVERIFY(capture.contains(QStringLiteral("ApplicationWindow::closeEvent : Done")));
    QVERIFY(capture.indexOf(QStringLiteral("ApplicationWindow::closeEvent : Done"))
            > capture.indexOf(QStringLiteral("CPresenter::setSnapshot : cancelled [Many]")));
    startup.Shutdown(0);
}

// The left pane comes back at start with a long snapshot, and Ctrl+Q is typed at the main window
// while it loads (the keyboard's window, the load's window not yet given the keyboard): the key
// stops the load, and the window closes.
void TestLongLoadEndToEnd::quitKeyDuringTheStartUpLoadCloses()
{
    if (!haveWindowSystemEvents())
        QSKIP("No window-system events in this build");
    QFile ini(m_library.path() + QStringLiteral("/Vesk.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    ini.close();
    QVERIFY(settings.contains("SaveAndRestoreNavBrowserState=0"));
    QByteArray restoring = settings;
    restoring.replace("SaveAndRestoreNavBrowserState=0", "SaveAndRestoreNavBrowserState=1");
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(restoring);
    ini.close();
    const QString saved = m_library.path() + QStringLiteral("/UserData/Snapshots/_PresenterLeft.xml");
    QVERIFY(QDir().mkpath(QFileInfo(saved).path()));
    QFile::remove(saved);
    QVERIFY(QFile::copy(manyFile(), saved));
    const auto restore = qScopeGuard([&] {
        // As the other tests found it: no pane comes back.
        QFile::remove(saved);
        QFile::remove(QFileInfo(saved).path() + QStringLiteral("/_PresenterRight.xml"));
        if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ini.write(settings);
    });

    RecordingPrompter prompter;
    MessageCapture capture;
    AppStartup startup;
    bool typed = false;
    QTimer user;
    user.setInterval(0);
    connect(&user, &QTimer::timeout, [&] {
        ApplicationWindow* shown = startup.window();
        if (typed || !shown || !shown->isVisible() || !ProgressPump::anyRunning())
            return;
        typed = queueWindowSystemKey(shown, Qt::Key_Q, Qt::ControlModifier);
    });
    user.start();
    QVERIFY(startup.Start());
    QPointer<ApplicationWindow> w = startup.window();
    QVERIFY(typed);
    // Stopped while the file was read or its tiles made, then closed once, after it.
    const QStringList log = capture.messages();
    int stopped = int(log.indexOf(QStringLiteral("CPresenter::setSnapshot : cancelled [Many]")));
    if (stopped < 0)
        stopped = int(log.indexOf(QRegularExpression(QStringLiteral("^BrowserSnapshot::Load: \\*\\*Error\\*\\* Cancelled : .*_PresenterLeft.xml\\]$"))));
    QVERIFY(stopped >= 0);
    QTRY_VERIFY(!w || !w->isVisible());
    QCOMPARE(capture.messages().count(QStringLiteral("ApplicationWindow::closeEvent : Done")), 1);
    QVERIFY(capture.indexOf(QStringLiteral("ApplicationWindow::closeEvent : Done")) > stopped);
    startup.Shutdown(0);
}

void TestLongLoadEndToEnd::dropOnTheNavigatorDuringALoadIsRefused()
{
    const QString file = manyFile();
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    CPresenter* left = w->getPresenter(0);
    Navigator* nav = w->mainNavigator();
    const QString picture = m_library.beside(QStringLiteral("mine.jpg"));
    QFile f(picture);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not much");
    f.close();
    auto* item = dynamic_cast<NavTreeItem*>(nav->navTree()->topLevelItem(0));
    QVERIFY(item);
    const QString taxonPath = item->getPath();
    QVERIFY(!taxonPath.isEmpty());
    QString shown;
    DuringLoad during([&](ProgressWindow*) {
        // What the navigator hands on once a drop on its tree is over.
        emit nav->urlListDropped({picture}, taxonPath, QStringLiteral("Gull"));
        shown = w->statusBar()->currentMessage();
    });
    QVERIFY(left->LoadFromSnapshot(file));
    QVERIFY(during.ran());
    QCOMPARE(shown, QStringLiteral("Not imported: wait until the loading has finished"));
    QTest::qWait(300);
    QCOMPARE(during.wizards, QStringList());

    // Once the load is over the same drop opens the wizard, for that taxon's folder.
    emit nav->urlListDropped({picture}, taxonPath, QStringLiteral("Gull"));
    QCOMPARE(during.wizards, QStringList{taxonPath});
    QCOMPARE(startup.Shutdown(0), 0);
}

QTEST_MAIN(TestLongLoadEndToEnd)
#include "tst_LongLoadEndToEnd.moc"
