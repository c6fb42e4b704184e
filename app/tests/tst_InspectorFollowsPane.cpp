// The inspector shows, and Apply writes to, the selected tile of the pane on show: after compare
// mode the hidden right pane goes on reloading its taxon, and must not take the inspector.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "MetadataInspector.h"
#include "Navigator.h"
#include "VeskViewer.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"

#include <QDirIterator>
#include <QtTest>

class TestInspectorFollowsPane : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void hiddenComparePaneKeepsOffTheInspector();

private:
    SampleLibrary m_library;
};

void TestInspectorFollowsPane::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(6, 1, &error), qPrintable(error));
}

void TestInspectorFollowsPane::hiddenComparePaneKeepsOffTheInspector()
{
    const QString source = m_library.path() + QStringLiteral("/Content/Source1");
    QStringList taxa;
    QDirIterator pictures(source, {QStringLiteral("*_P01.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (pictures.hasNext() && taxa.size() < 2)
        taxa << QDir(source).relativeFilePath(QFileInfo(pictures.next()).path());
    QCOMPARE(taxa.size(), 2);

    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    CPresenter* left = w->getPresenter(0);
    CPresenter* right = w->getPresenter(1);
    QVERIFY(left && right && w->mainNavigator());
    w->action('info')->trigger();
    MetadataInspector* inspector = w->metadataInspector();
    QVERIFY(inspector);
    const auto shows = [&](CPresenter* pane, const QString& taxon) {
        VeskViewer* tile = pane->selectedViewer();
        return tile && tile->m_url.contains(QLatin1Char('/') + taxon + QLatin1Char('/'))
               && inspector->m_strAssetPath == tile->m_url;
    };

    w->mainNavigator()->OnCrawlPath(taxa[0], false, false);
    QTRY_VERIFY(shows(left, taxa[0]));

    // Compare mode: the right pane, once clicked, feeds the inspector; after it the left one does.
    w->action('comp')->trigger();
    QVERIFY(w->compareNavigator());
    w->compareNavigator()->OnCrawlPath(taxa[1], false, false);
    QTRY_VERIFY(shows(right, taxa[1]));
    QCOMPARE(w->activePresenter(), 1);
    w->action('comp')->trigger();
    QVERIFY(right->isHidden());
    QCOMPARE(w->activePresenter(), 0);
    QVERIFY2(shows(left, taxa[0]), qPrintable(inspector->m_strAssetPath));

    // New data sources reload both navigators; the hidden pane's reload leaves the inspector alone.
    w->ReloadAfterPrefs(true);
    QTest::qWait(100);
    QTRY_VERIFY(right->selectedViewer());
    QCOMPARE(w->activePresenter(), 0);
    QVERIFY2(shows(left, taxa[0]), qPrintable(inspector->m_strAssetPath));

    QCOMPARE(startup.Shutdown(0), 0);
}

QTEST_MAIN(TestInspectorFollowsPane)
#include "tst_InspectorFollowsPane.moc"
