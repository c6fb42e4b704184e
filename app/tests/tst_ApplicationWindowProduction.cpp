#include "ApplicationWindow.h"
#include "CIniSettings.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "MetadataInspector.h"
#include "Navigator.h"
#include "testutil_AppFolder.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QStatusBar>
#include <QtTest>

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
    void inspectorDockToggles();

private:
    void menu(OSType id);
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<CSettingsManager> m_settings;
    std::unique_ptr<RecordingPrompter> m_prompter;
    ApplicationWindow* m_window = nullptr;
};

void TestApplicationWindowProduction::init()
{
    m_folder = std::make_unique<AppFolder>();
    m_folder->makeStandard("[Settings]\nProduction=1\n");
    m_settings = m_folder->loadSettings();
    m_settings->SetSetting("Settings", "Production", "1");
    m_prompter = std::make_unique<RecordingPrompter>();
    m_window = new ApplicationWindow();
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

void TestApplicationWindowProduction::cleanup()
{
    delete m_window;
    m_window = nullptr;
    m_prompter.reset();
    m_settings.reset();
    m_folder.reset();
}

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
    m_window->action('quad')->trigger();
    m_window->OnNavigatorActionLinked(nav->getID(), linkedBefore);
    menu(CommonUtils::OSTypeFromQString(code));
    QCOMPARE(nav->selectionMode() == QAbstractItemView::SingleSelection, linkedBefore);
    QVERIFY(m_window->action(CommonUtils::OSTypeFromQString(layout))->isChecked());
    QVERIFY(m_window->productionMenu()->isEnabled());
}

void TestApplicationWindowProduction::deleteWithNothingSelected()
{
    menu('delT');
    QVERIFY(m_prompter->boxes.isEmpty());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("Deleted Thumbnail Cache files: Deleted: 0  Failed: 0"));
}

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

QTEST_MAIN(TestApplicationWindowProduction)
#include "tst_ApplicationWindowProduction.moc"
