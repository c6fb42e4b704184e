/*
 * Runs the commands of the Production menu on a real window built anew for each test and data row,
 * and checks selection, link state, layout, status text and the inspector dock. Crawls run
 * synchronously inside a menu trigger but process events as they go, so crawlWith can queue a
 * probe that acts in the middle of one. The tests use that to press Esc, try other commands or
 * close the window during a crawl. The window and its panes hold raw pointers to the settings, so
 * cleanup destroys the window first.
 */
#include "ApplicationWindow.h"
#include "CIniSettings.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "MetadataInspector.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "Navigator.h"
#include "ProductionUtils.h"
#include "ProgressPump.h"
#include "testutil_AppFolder.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QMenu>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

#include <functional>

// The window's Production menu and the inspector dock.
class TestApplicationWindowProduction : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuItems();
    void crawlRestoresLink_data();
    void crawlRestoresLink();
    void deleteWithNothingSelected();
    void selectAllKeepsLink();
    void crawlReportsItsEnd_data();
    void crawlReportsItsEnd();
    void inspectorDockToggles();
    void commandsWaitForCrawl_data();
    void commandsWaitForCrawl();
    void closeWaitsForCrawl();

private:
    void menu(OSType id);
    // Runs a plain crawl of every taxon with probe called from inside it.
    void crawlWith(const std::function<void()>& probe);
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<CSettingsManager> m_settings;
    std::unique_ptr<RecordingPrompter> m_prompter;
    QPointer<ApplicationWindow> m_window; // deletes itself once closed
};

// QtTest calls this before every test function and every data row. A failed check here skips the
// test itself, so the tests can use mainNavigator() without testing it for null.
void TestApplicationWindowProduction::init()
{
    // Events run at every step of a job.
    ProgressPump::setDefaultInterval(0);
    m_folder = std::make_unique<AppFolder>();
    m_folder->makeStandard("[Settings]\nProduction=1\n");
    // Three taxa, one parent and two children. The selection size of 3 and the "of 3 taxa" status
    // texts in the tests come from this list.
    m_folder->write("Lists/birds.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n<head><title>Birds</title></head>\n<tlist>\n"
                    "<taxon title=\"Birds\" path=\"Birds\"><taxon title=\"Kite\" path=\"Birds/Kite\"/>"
                    "<taxon title=\"Owl\" path=\"Birds/Owl\"/></taxon>\n</tlist>\n</vesknav>\n");
    m_settings = m_folder->loadSettings();
    m_settings->SetSetting("Settings", "Production", "1");
    m_prompter = std::make_unique<RecordingPrompter>();
    m_window = new ApplicationWindow();
    // Set before PreConfigure and Configure, so that both run with the settings in place.
    m_window->m_settingsManager = m_settings.get();
    m_window->PreConfigure();
    m_window->Configure();
    // As the program's start-up does: both panes get the settings.
    for (int i = 0; i < 2; ++i) {
        if (CPresenter* pane = m_window->getPresenter(i)) {
            pane->m_settingsManager = m_settings.get();
            pane->LoadSettings();
        }
    }
    QVERIFY(m_window->mainNavigator());
}

// The window goes before the prompter, the settings and the folder, since it still points at the
// settings. After closeWaitsForCrawl it has already deleted itself: the QPointer is then null and
// the delete does nothing.
void TestApplicationWindowProduction::cleanup()
{
    ProgressPump::setDefaultInterval(100);
    delete m_window;
    m_window = nullptr;
    m_prompter.reset();
    m_settings.reset();
    m_folder.reset();
}

// Finds the item by its four-character id and triggers it, returning once the command has
// finished. Triggering a disabled action does nothing in Qt, so the enabled check turns a silent
// no-op into a failure. A failed check leaves only this helper, and the caller carries on.
void TestApplicationWindowProduction::menu(OSType id)
{
    for (QAction* a : m_window->productionMenu()->actions()) {
        if (ApplicationWindow::menuItemId(a) == int(id)) {
            QVERIFY(a->isEnabled());
            a->trigger();
            return;
        }
    }
    QFAIL("no such item");
}

void TestApplicationWindowProduction::menuItems()
{
    // Each entry becomes its code, a space and its text, for example "sall Select all Taxa in
    // Navigator", and a separator becomes "-". One comparison thus fixes ids, texts, order and
    // grouping together.
    QStringList items;
    for (QAction* a : m_window->productionMenu()->actions())
        items << (a->isSeparator() ? QStringLiteral("-")
                                   : CommonUtils::QStringFromOSType(OSType(ApplicationWindow::menuItemId(a))) + " " + a->text());
    QCOMPARE(items, QStringList({"sall Select all Taxa in Navigator", "-", "impm Import MetaData",
                                 "expm Export MetaData for Selected Taxa", "-", "crwL Crawl Selected Taxa",
                                 "crwT Crawl Thumbnails for Selected Taxa", "crwA Crawl Assets for Selected Taxa",
                                 "crwN Crawl Thumbnails for Selected Taxa and Filter Navigator Items", "-",
                                 "delT Delete Thumbnails for Selected Taxa"}));
    QVERIFY(m_window->productionMenu()->isEnabled());
}

// Four crawl codes, each with the navigator linked and unlinked, give eight rows. The last column
// is the layout action expected to be checked after the crawl.
void TestApplicationWindowProduction::crawlRestoresLink_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("linkedBefore");
    QTest::addColumn<QString>("layout");
    for (bool linked : {true, false}) {
        const char* tag = linked ? " linked" : " unlinked";
        QTest::newRow(qPrintable("crwT" + QString(tag))) << "crwT" << linked << "thum";
        QTest::newRow(qPrintable("crwN" + QString(tag))) << "crwN" << linked << "thum";
        QTest::newRow(qPrintable("crwA" + QString(tag))) << "crwA" << linked << "sngl";
        QTest::newRow(qPrintable("crwL" + QString(tag))) << "crwL" << linked << "quad";
    }
}

void TestApplicationWindowProduction::crawlRestoresLink()
{
    QFETCH(QString, code);
    QFETCH(bool, linkedBefore);
    QFETCH(QString, layout);
    Navigator* nav = m_window->mainNavigator();
    // Starting from quad makes the switch to thum or sngl visible. For crwL the expected layout is
    // quad itself, so there the layout has to stay.
    m_window->action('quad')->trigger();
    m_window->OnNavigatorActionLinked(nav->getID(), linkedBefore);
    menu(CommonUtils::OSTypeFromQString(code));
    // Single selection stands for the linked state. Comparing it with linkedBefore covers both
    // directions: a linked navigator must end linked, and an unlinked one must not become linked.
    QCOMPARE(nav->selectionMode() == QAbstractItemView::SingleSelection, linkedBefore);
    QVERIFY(m_window->action(CommonUtils::OSTypeFromQString(layout))->isChecked());
    QVERIFY(m_window->productionMenu()->isEnabled());
}

// With no taxa selected the command asks nothing and still reports, with both counts at 0.
void TestApplicationWindowProduction::deleteWithNothingSelected()
{
    menu('delT');
    QVERIFY(m_prompter->boxes.isEmpty());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Deleted Thumbnail Cache files: Deleted: 0  Failed: 0"));
}

void TestApplicationWindowProduction::selectAllKeepsLink()
{
    // Gives the Owl taxon a real folder under Content before it is clicked below.
    QVERIFY(QDir().mkpath(m_folder->file("Content/Birds/Owl")));
    Navigator* nav = m_window->mainNavigator();
    CPresenter* left = m_window->getPresenter(0);
    QVERIFY(nav->selectNavList("birds.xml"));
    QCOMPARE(nav->selectionMode(), QAbstractItemView::SingleSelection); // linked by Configure
    menu('sall');
    QCOMPARE(nav->getSelectedPathList(), (QStringList{"Birds", "Birds/Kite", "Birds/Owl"}));
    // Selecting is all it does: the navigator stays linked.
    QCOMPARE(nav->selectionMode(), QAbstractItemView::SingleSelection);
    QToolButton* link = nav->toolButton("NavLinkBtn");
    // The button is unchecked while the navigator is linked, so checked would mean unlinked.
    QVERIFY(link && !link->isChecked());

    // A taxon clicked next reaches the pane and is the one selected.
    m_window->show();
    // The click below goes to a screen position, so the window must be exposed and the item
    // scrolled into view before its rectangle is taken.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    NavTreeItem* owl = nav->navTree()->findInTreeOrder(
        [](const QString&, const QString& path) { return path == QLatin1String("Birds/Owl"); });
    QVERIFY(owl);
    nav->navTree()->scrollToItem(owl);
    QTest::mouseClick(nav->navTree()->viewport(), Qt::LeftButton, {}, nav->navTree()->visualItemRect(owl).center());
    // Polls, since the taxon may reach the pane only after further events. Only the end of m_dir
    // is compared, which leaves out the folders above it.
    QTRY_VERIFY(left->m_taxon && left->m_taxon->m_dir.endsWith(QLatin1String("Birds/Owl")));
    QCOMPARE(nav->getSelectedPathList(), QStringList{"Birds/Owl"});
}

// In the Esc row the probe runs after the first taxon, hence 1 of 3. In the other row the probe
// does nothing and all three are crawled.
void TestApplicationWindowProduction::crawlReportsItsEnd_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("status");
    QTest::newRow("complete") << false << "Crawl finished: 3 taxa";
    QTest::newRow("stopped by Esc") << true << "Crawl stopped after 1 of 3 taxa";
}

void TestApplicationWindowProduction::crawlReportsItsEnd()
{
    QFETCH(bool, escape);
    QFETCH(QString, status);
    MessageCapture capture;
    // Esc is handed straight to the production tools, so the test does not depend on keyboard
    // focus. They exist by then, because crawlWith has already triggered 'sall'.
    crawlWith([&]() {
        if (escape)
            m_window->findChild<ProductionUtils*>()->OnAccelKey(Qt::Key_Escape);
    });
    // The number of taxa selected, not the kind of crawl.
    QVERIFY(capture.contains("ApplicationWindow::OnProductionMenu : Crawl 3"));
    QCOMPARE(m_window->statusBar()->currentMessage(), status);
}

// Toggles the dock through the action and then through the method, which must act on the same
// state. Hiding keeps the inspector: the pointer taken at the first showing must still match at
// the second.
void TestApplicationWindowProduction::inspectorDockToggles()
{
    QVERIFY(!m_window->isVisibleMetadataInspector());
    m_window->show();
    m_window->action('info')->trigger();
    QVERIFY(m_window->isVisibleMetadataInspector());
    MetadataInspector* inspector = m_window->metadataInspector();
    QVERIFY(inspector);
    QCOMPARE(inspector->m_pSettings, m_settings.get());
    auto* dock = m_window->findChild<QDockWidget*>("MetadataInspector");
    QVERIFY(dock && dock->isFloating());
    QCOMPARE(dock->widget(), inspector);
    m_window->action('info')->trigger();
    QVERIFY(!m_window->isVisibleMetadataInspector());
    m_window->ToggleMetadataInspector();
    QVERIFY(m_window->isVisibleMetadataInspector());
    QCOMPARE(m_window->metadataInspector(), inspector); // made once
}

// Selects all three taxa of the list, queues the probe and starts a crawl that returns only when
// it is over. The zero timer can fire only when the crawl processes events, which init's interval
// of 0 makes it do at every step. The final check catches a crawl that never let the probe run,
// since its checks would otherwise be skipped unnoticed.
void TestApplicationWindowProduction::crawlWith(const std::function<void()>& probe)
{
    Navigator* nav = m_window->mainNavigator();
    QVERIFY(nav->selectNavList("birds.xml"));
    menu('sall');
    QCOMPARE(nav->getSelectedPathList().size(), 3);
    bool probed = false;
    // The crawl processes events after each taxon: the first pass runs the probe.
    QTimer::singleShot(0, m_window, [&]() {
        probed = true;
        probe();
    });
    menu('crwL');
    QVERIFY(probed);
}

// An empty cell means that this way in is not tried: "layout" has only an action, while "open
// snapshot" and "import" have only a slot.
void TestApplicationWindowProduction::commandsWaitForCrawl_data()
{
    QTest::addColumn<QString>("slot");   // called directly
    QTest::addColumn<QString>("action"); // disabled in menus and toolbars, and triggered
    QTest::newRow("new navigator") << "OnActionNewNavigator" << "nnav";
    QTest::newRow("compare") << "OnActionCompare" << "comp";
    QTest::newRow("preferences") << "OnActionPrefs" << "pref";
    QTest::newRow("layout") << "" << "sngl";
    QTest::newRow("open snapshot") << "OnOpenSnapshot" << "";
    QTest::newRow("import") << "OnImport" << "";
}

void TestApplicationWindowProduction::commandsWaitForCrawl()
{
    QFETCH(QString, slot);
    QFETCH(QString, action);
    CPresenter* left = m_window->getPresenter(0);
    // Layout and navigator count are noted before the crawl, so that a command which got through
    // shows up as a difference afterwards.
    const OSType layout = left->m_layoutTemplate;
    const int navigators = m_window->navigators().size();
    QAction* item = action.isEmpty() ? nullptr : m_window->action(CommonUtils::OSTypeFromQString(action));
    QVERIFY(!item || item->isEnabled());
    crawlWith([&]() {
        // Should a command get through anyway, its dialog is not left waiting.
        QTimer::singleShot(200, []() {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        if (item) {
            QVERIFY(!item->isEnabled());
            item->trigger();
        }
        if (!slot.isEmpty()) {
            // Calling the slot by name goes round the disabled action and tests the refusal inside
            // the slot itself. invokeMethod returns false when no such slot exists, so a renamed
            // slot fails here.
            QVERIFY(QMetaObject::invokeMethod(m_window, slot.toLatin1().constData()));
            QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("A crawl is running: press Esc to stop it first"));
        }
    });
    QCOMPARE(m_window->navigators().size(), navigators);
    QVERIFY(!m_window->compareNavigator());
    QVERIFY(!m_window->action('comp')->isChecked());
    QCOMPARE(left->m_layoutTemplate, layout);
    QVERIFY(m_prompter->boxes.isEmpty());
    // The action must be enabled again once the crawl has ended, not only disabled during it.
    QVERIFY(!item || item->isEnabled());
}

void TestApplicationWindowProduction::closeWaitsForCrawl()
{
    m_window->show();
    // Needed before the connect below, which would otherwise find no ProductionUtils child.
    // crawlWith then selects the list and triggers 'sall' again.
    menu('sall'); // makes the production tools
    QStringList crawled;
    connect(m_window->findChild<ProductionUtils*>(), &ProductionUtils::CrawlPath, this,
            [&](const QString& path) { crawled << path; });
    // close() returns false because the window refuses to close while the crawl is running.
    crawlWith([&]() { QVERIFY(!m_window->close()); });
    // The close stopped the crawl after its first taxon and came once it was over.
    QCOMPARE(crawled.size(), 1);
    // Straight after the crawl the window is still there. The delayed close needs the event loop,
    // which QTRY_VERIFY runs until the QPointer turns null.
    QVERIFY(m_window && m_window->isVisible());
    QTRY_VERIFY(!m_window);
}

QTEST_MAIN(TestApplicationWindowProduction)
#include "tst_ApplicationWindowProduction.moc"
