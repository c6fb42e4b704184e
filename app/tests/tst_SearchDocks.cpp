// The search palettes of the main window: made on demand in floating docks, at most two,
// and their state saved at close.
#include "ApplicationWindow.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "SearchPalette.h"
#include "testutil_AppFolder.h"

#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QPointer>
#include <QtTest>

// Opens palettes through the window's own search action, then closes the window and reads the
// setting back from the settings manager, which outlives it.
class TestSearchDocks : public QObject
{
    Q_OBJECT
private slots:
    void atMostTwoFloatingPalettes();
};

void TestSearchDocks::atMostTwoFloatingPalettes()
{
    RecordingPrompter prompter;
    AppFolder folder;
    // Advanced starts at 0, so the 1 read at the end must come from the toggles; the single index
    // entry is the one the palette lists.
    folder.makeStandard("[Search]\nAdvanced=0\n[FullTextIndexes]\n1=<map id=\"text\" type=\"html\" name=\"Text\"/>\n");
    auto settings = std::make_unique<CSettingsManager>();
    auto* ini = new CIniSettings();
    QVERIFY(ini->Load(folder.file("Vesk.ini"), false));
    settings->append("ApplicationSettings", ini);
    auto* w = new ApplicationWindow();
    w->m_settingsManager = settings.get();
    w->setUser("default", true, nullptr);
    w->PreConfigure();
    w->show();
    w->Configure();

    QAction* search = w->action('srch');
    QVERIFY(search);
    search->trigger();
    search->trigger();
    QCOMPARE(w->searchPalettes().size(), 2);
    auto* first = qobject_cast<QDockWidget*>(w->searchPalettes()[0]->parentWidget());
    QVERIFY(first);
    QCOMPARE(first->objectName(), QString("Search.0"));
    QCOMPARE(w->searchPalettes()[1]->parentWidget()->objectName(), QString("Search.1"));
    QVERIFY(first->isFloating());
    QCOMPARE(first->allowedAreas(), Qt::NoDockWidgetArea);
    QCOMPARE(int(w->searchPalettes()[0]->indexes().size()), 1);

    first->hide();
    // With two palettes made, a third trigger shows the hidden one again instead of adding
    // another.
    search->trigger();
    QCOMPARE(w->searchPalettes().size(), 2);
    QVERIFY(first->isVisible());

    // The boxes are open when the window closes: the docks close first, the flag still survives.
    w->searchPalettes()[0]->ToggleAdvanced();
    // Both are toggled, so the saved value does not depend on which palette writes last.
    w->searchPalettes()[1]->ToggleAdvanced();
    // Closing may delete the window through a deferred delete, which is carried out here; the
    // guard then turns null and prevents a second delete.
    QPointer<ApplicationWindow> guard(w);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (guard)
        delete w;
    QCOMPARE(settings->GetSetting("Search", "Advanced"), QString("1"));
}

QTEST_MAIN(TestSearchDocks)
#include "tst_SearchDocks.moc"
