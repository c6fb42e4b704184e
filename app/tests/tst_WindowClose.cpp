/*
 * Closes real application windows and checks the order of the closing steps, the refusal path and
 * the dock layout that is stored and restored. The window tests build a window on a settings
 * manager, change it, close it and read the manager back; a second window on the same manager then
 * shows whether the stored layout can be restored. Two data-driven tests need no window: they
 * check the parsing of a layout entry and the placing of a torn-off rectangle on the screens.
 */
#include "ApplicationWindow.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DockLayoutEntry.h"
#include "Navigator.h"
#include "SettingsMap.h"
#include "WindowGeometry.h"
#include "testutil_AppFolder.h"

#include <QDockWidget>
#include <QPointer>
#include <QToolBar>
#include <QtTest>

namespace {

// The settings manager and user are set before PreConfigure, and the window is shown before
// Configure. The window has no parent and deletes itself once closed, so callers finish with
// closeAndDelete instead of deleting it.
ApplicationWindow* configuredWindow(CSettingsManager* settings)
{
    auto* w = new ApplicationWindow();
    w->m_settingsManager = settings;
    w->setUser("default", true, nullptr);
    w->PreConfigure();
    w->show();
    w->Configure();
    return w;
}

void closeAndDelete(ApplicationWindow* w)
{
    QPointer<ApplicationWindow> guard(w);
    w->close();
    // Deferred deletes normally wait for an event loop, and none is running here, so they are
    // delivered by hand. The guarded pointer turns null only if the window was really destroyed; a
    // refused close fails the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard);
}

// The lookup's result is dropped, so callers judge by the contents alone and cannot tell a missing
// map from an empty one.
SettingsMap stored(CSettingsManager* settings, const char* key)
{
    SettingsMap map;
    settings->GetSettingsMap("DockWindowPositions", key, &map);
    return map;
}

} // namespace

class TestWindowClose : public QObject
{
    Q_OBJECT
private slots:
    void closeRunsStepsInOrder();
    void refusedListSaveKeepsWindowOpen();
    void entryParsing_data();
    void entryParsing();
    void tornOffPlacement_data();
    void tornOffPlacement();
    void dockLayoutRoundTrip();
    void restoreByName();
};

void TestWindowClose::closeRunsStepsInOrder()
{
    AppFolder folder;
    folder.makeStandard("[Application]\nSaveAndRestoreSettings=1\n");
    auto settings = folder.loadSettings();
    RecordingPrompter prompter;
    ApplicationWindow* w = configuredWindow(settings.get());
    w->move(30, 40);
    w->resize(700, 500);
    // Taken before closing, because the window is gone afterwards. pos() includes the window frame
    // and size() does not, so geometry() could give a different rectangle.
    const QRect expected(w->pos(), w->size());
    // Capturing starts after the setup, which keeps messages from building the window out of the
    // order check.
    MessageCapture capture;
    closeAndDelete(w);

    const QStringList steps{"Suspend playing", "Close Navigators", "Save Presenter state", "Save Layout", "Save Changes",
                            "Close DockWindows", "Delete Search Palettes", "Close and Delete Presenters", "Delete Navigators",
                            "Flush ThumbnailCache", "Close me", "Done"};
    // Starting at -1 lets the first step match at index 0; after that each step must appear
    // strictly later than the one before.
    int at = -1;
    for (const QString& step : steps) {
        const int next = capture.indexOf("ApplicationWindow::closeEvent : " + step);
        QVERIFY2(next > at, qPrintable(step));
        at = next;
    }
    // The destructor's messages, 1 before 0, must follow "Done": the window may not be destroyed
    // while its close event is still running.
    QVERIFY(capture.indexOf("ApplicationWindow::~ApplicationWindow 1") > at);
    QVERIFY(capture.indexOf("ApplicationWindow::~ApplicationWindow 0") > capture.indexOf("ApplicationWindow::~ApplicationWindow 1"));

    QCOMPARE(settings->GetSettingRect("Application", "Rect"), expected);
    // The user's file has no [Application] section of its own, so the rectangle joins the stack's last file.
    SettingsMap top = stored(settings.get(), "Top");
    QVERIFY(top.contains("TBFeatures"));
    QVERIFY(top.contains("TBBrowser"));
    QVERIFY(stored(settings.get(), "Left").contains("Navigator.left"));
}

void TestWindowClose::refusedListSaveKeepsWindowOpen()
{
    AppFolder folder;
    folder.makeStandard();
    auto settings = folder.loadSettings();
    RecordingPrompter prompter;
    ApplicationWindow* w = configuredWindow(settings.get());
    const QList<Navigator*> navs = w->navigators();
    QVERIFY(!navs.isEmpty());
    // A modified list is what makes closing ask a question.
    navs.first()->setModified(true);

    prompter.answer = QMessageBox::Cancel;
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    // An unchanged count shows that the refusal came before any navigator was deleted.
    QCOMPARE(w->navigators().size(), navs.size());

    // Letting the list go closes everything, and the question is asked once only.
    prompter.answer = QMessageBox::No;
    // Drops the question answered with Cancel, so only those of the second close are counted.
    prompter.boxes.clear();
    closeAndDelete(w);
    int questions = 0;
    for (const RecordingPrompter::Box& box : std::as_const(prompter.boxes))
        questions += box.kind == "question";
    QCOMPARE(questions, 1);
}

// An entry needs at least five integers. "1,2,3,4,5,6,x" is accepted and written back as
// "1,2,3,4,5", so the "x" does no harm, while a bad or empty field among the first five rejects
// the whole text.
void TestWindowClose::entryParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("five") << "1,0,1,220,400" << true << "1,0,1,220,400";
    QTest::newRow("negative") << "0,-5,-7,300,200" << true << "0,-5,-7,300,200";
    QTest::newRow("extra fields ignored") << "1,2,3,4,5,6,x" << true << "1,2,3,4,5";
    QTest::newRow("four fields") << "1,2,3,4" << false << "";
    QTest::newRow("not a number") << "1,a,3,4,5" << false << "";
    QTest::newRow("empty field") << "1,,3,4,5" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void TestWindowClose::entryParsing()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, normalised);
    DockLayoutEntry entry;
    QCOMPARE(DockLayoutEntry::parse(text, &entry), ok);
    if (ok)
        QCOMPARE(entry.toString(), normalised);
}

void TestWindowClose::tornOffPlacement_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("inside") << QRect(100, 100, 300, 400) << QRect(100, 100, 300, 400);
    // The rectangle would reach x 1400 and y 1300; cut at the first screen's 1280 and 1024 it
    // keeps 180 by 124.
    QTest::newRow("partly outside is clipped") << QRect(1100, 900, 300, 400) << QRect(1100, 900, 180, 124);
    QTest::newRow("second screen") << QRect(1400, 100, 300, 400) << QRect(1400, 100, 300, 400);
    // Centred on the first screen: (1280 - 300) / 2 = 490 and (1024 - 400) / 2 = 312.
    QTest::newRow("outside every screen keeps its size") << QRect(-5000, -5000, 300, 400) << QRect(490, 312, 300, 400);
    // Off every screen and too big, so the size is first limited to 1280 by 1024, which leaves 0,0
    // as the centred position.
    QTest::newRow("larger than the screen") << QRect(9000, 0, 3000, 3000) << QRect(0, 0, 1280, 1024);
}

void TestWindowClose::tornOffPlacement()
{
    QFETCH(QRect, stored);
    QFETCH(QRect, expected);
    // The second screen starts where the first ends and is lower, so x 1400 lies on it alone.
    const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 800, 600)};
    QCOMPARE(WindowGeometry::tornOffRect(stored, screens), expected);
}

void TestWindowClose::dockLayoutRoundTrip()
{
    AppFolder folder;
    // Search.1 has no open dock in this test; its entry must come through the save unchanged.
    folder.makeStandard("[Application]\nSaveAndRestoreSettings=1\n"
                        "[DockWindowPositions]\nRight=<map Search.1=\"1,0,0,500,800\"/>\n");
    auto settings = folder.loadSettings();
    RecordingPrompter prompter;
    {
        ApplicationWindow* w = configuredWindow(settings.get());
        w->addToolBar(Qt::BottomToolBarArea, w->featuresToolBar());
        w->addToolBar(Qt::BottomToolBarArea, w->browserToolBar());
        // The break goes in front of the browser toolbar, so that one starts the second line and
        // the features toolbar stays on the first.
        w->insertToolBarBreak(w->browserToolBar());
        auto* navDock = qobject_cast<QDockWidget*>(w->mainNavigator()->parentWidget());
        QVERIFY(navDock);
        // Floating comes first, because the main window's layout decides the geometry of a docked
        // widget.
        navDock->setFloating(true);
        navDock->setGeometry(60, 70, 250, 350);
        navDock->hide();
        QCoreApplication::processEvents();
        closeAndDelete(w);
    }

    SettingsMap bottom = stored(settings.get(), "Bottom");
    // The names are expected in key order, not in the order the toolbars were added.
    QCOMPARE(bottom.keys(), QStringList({"TBBrowser", "TBFeatures"}));
    DockLayoutEntry browser, features;
    QVERIFY(DockLayoutEntry::parse(bottom.value("TBBrowser"), &browser));
    QVERIFY(DockLayoutEntry::parse(bottom.value("TBFeatures"), &features));
    QCOMPARE(browser.visible, 1);
    QCOMPARE(browser.field3, 1); // starts a new line
    QCOMPARE(features.field3, 0);
    QVERIFY(stored(settings.get(), "Top").isEmpty()); // both toolbars left the top: their entries go
    // The leading 0 records that the dock was hidden; position and size follow and are kept all
    // the same.
    QCOMPARE(stored(settings.get(), "TornOff").value("Navigator.left"), QStringLiteral("0,60,70,250,350"));
    // A dock is stored under one place only, so tearing it off must remove its old entry.
    QVERIFY(!stored(settings.get(), "Left").contains("Navigator.left"));
    QCOMPARE(stored(settings.get(), "Right").value("Search.1"), QStringLiteral("1,0,0,500,800")); // not open: kept

    // The second window uses the same manager, so it starts from exactly what the first one
    // stored.
    ApplicationWindow* w = configuredWindow(settings.get());
    QCOMPARE(w->toolBarArea(w->browserToolBar()), Qt::BottomToolBarArea);
    QCOMPARE(w->toolBarArea(w->featuresToolBar()), Qt::BottomToolBarArea);
    QVERIFY(w->toolBarBreak(w->browserToolBar()));
    auto* navDock = qobject_cast<QDockWidget*>(w->mainNavigator()->parentWidget());
    QVERIFY(navDock->isFloating());
    QCOMPARE(navDock->geometry(), QRect(60, 70, 250, 350));
    closeAndDelete(w);
}

void TestWindowClose::restoreByName()
{
    AppFolder folder;
    // The same dock has two entries. In "1,10,10,0,300" the fourth field is the width, and its 0
    // makes that entry unusable.
    folder.makeStandard("[DockWindowPositions]\nRight=<map Navigator.left=\"1,0,0,240,300\"/>\n"
                        "TornOff=<map Navigator.left=\"1,10,10,0,300\"/>\n");
    auto settings = folder.loadSettings();
    RecordingPrompter prompter;
    MessageCapture capture;
    ApplicationWindow* w = configuredWindow(settings.get());
    auto* navDock = qobject_cast<QDockWidget*>(w->mainNavigator()->parentWidget());
    // Restoring all: Right places it, the torn-off entry with width 0 is ignored.
    QCOMPARE(w->dockWidgetArea(navDock), Qt::RightDockWidgetArea);
    QVERIFY(!navDock->isFloating());
    // Moves the dock away from its stored place, so that restoring by name has something to put
    // right.
    w->addDockWidget(Qt::LeftDockWidgetArea, navDock);
    w->RestoreDockWindowsLayout("Navigator.left");
    QCOMPARE(w->dockWidgetArea(navDock), Qt::RightDockWidgetArea);
    QVERIFY(capture.contains("ApplicationWindow::RestoreDockWindowsLayout FOUND : [Navigator.left]"));
    // Configuring may have logged this line already, so the test compares counts: an unchanged
    // count shows that an unknown name does not restore another dock.
    const int found = capture.messages().count("ApplicationWindow::RestoreDockWindowsLayout FOUND : [Navigator.left]");
    w->RestoreDockWindowsLayout("MetadataInspector"); // no such dock: nothing
    QCOMPARE(capture.messages().count("ApplicationWindow::RestoreDockWindowsLayout FOUND : [Navigator.left]"), found);
    QVERIFY(!capture.containsStart("ApplicationWindow::RestoreDockWindowsLayout FOUND : [MetadataInspector]"));
    closeAndDelete(w);
}

QTEST_MAIN(TestWindowClose)
#include "tst_WindowClose.moc"
