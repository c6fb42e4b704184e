// The navigator on the 20,000-taxon sample list over nine data sources: loading the list, and
// choosing a taxon of 200 assets until both asset views are filled, icons from ".thm" files.
// Loading a list of ten times that size shows whether the load grows with the list alone.
#include "BenchList.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DataSource.h"
#include "DataSourcesManager.h"
#include "NavIconView.h"
#include "NavListFile.h"
#include "NavListView.h"
#include "NavTree.h"
#include "Navigator.h"
#include "ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir* s_dir = nullptr;
CSettingsManager* s_settings = nullptr;
DataSourcesManager* s_sources = nullptr;
ThumbnailCache* s_cache = nullptr;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}


void setUp()
{
    s_dir = new QTemporaryDir;
    const QString root = s_dir->path();
    QDir().mkpath(root + "/Lists");
    writeBenchmarkList(root + "/Lists/Taxa_en.xml");
    writeBenchmarkList(root + "/Lists/Large_en.xml", 195120);
    writeOpenBranchList(root + "/Lists/Open_en.xml", 20000);
    writeOpenBranchList(root + "/Lists/LargeOpen_en.xml", 200000);
    QDir().mkpath(root + "/UserLists");
    writeFile(root + "/Vesk.ini", "[Navigators]\nleft=<map FiltersEnabled=\"1\" SourcesEnabled=\"\" Editable=\"0\"/>\n"
                                  "[Navigator.left]\nSortOrder=1\n"
                                  "[NavigatorFilters]\n1=<map name=\"All\" types=\"foto,pict,vide,maps,soun,html\"/>\n");
    auto* ini = new CIniSettings;
    ini->Load(root + "/Vesk.ini");
    s_settings = new CSettingsManager;
    s_settings->append(QStringLiteral("ApplicationSettings"), ini);
    s_sources = new DataSourcesManager(s_settings);
    QList<DataSource> list;
    for (int d = 1; d <= 9; ++d) {
        DataSource ds;
        const QString path = root + QStringLiteral("/ds%1").arg(d);
        ds.SetSetting(QStringLiteral("id"), QStringLiteral("ds%1").arg(d, 2, 10, QLatin1Char('0')));
        ds.SetSetting(QStringLiteral("enabled"), QStringLiteral("1"));
        ds.SetSetting(QStringLiteral("path"), path);
        ds.setFullPath(path);
        list.append(ds);
        QDir().mkpath(path + "/Aves/Genus050/100");
    }
    s_sources->setDataSourceList(list);
    // 200 assets of one taxon spread over the nine sources, each with a cached thumbnail.
    s_cache = new ThumbnailCache(nullptr, 25);
    QPixmap thumb(160, 120);
    thumb.fill(Qt::darkCyan);
    for (int a = 0; a < 200; ++a) {
        const QString path = root + QStringLiteral("/ds%1/Aves/Genus050/100/GEN050_%2.jpg").arg(a % 9 + 1).arg(a, 3, 10, QLatin1Char('0'));
        writeFile(path, "jpg");
        s_cache->insert(path, thumb);
    }
    s_cache->FlushToDisk();
    s_cache->clear();
}

Navigator* makeNavigator()
{
    auto* nav = new Navigator(nullptr, QStringLiteral("Navigator.left"), 'left', 'left', 1);
    nav->setSettingsManager(s_settings);
    nav->setDataSourcesManager(s_sources);
    nav->LoadSettings();
    nav->setNameFilter(QStringLiteral("*.*;*.*"));
    nav->setAssetTypesList(QStringLiteral("pict,foto,vide,maps,soun,html"));
    nav->setListsDirectories(QStringList{s_dir->path() + "/Lists", s_dir->path() + "/UserLists"});
    nav->setThumbnailCache(s_cache);
    nav->resize(300, 700);
    return nav;
}

// Large_en.xml holds 200,009 entries, ten times Taxa_en.xml: about ten times its time. So
// does a branch of 200,000 open taxa against one of 20,000.
void BM_NavigatorLoadList(benchmark::State& state, const char* file)
{
    Navigator* nav = makeNavigator();
    for (auto _ : state) {
        // From an empty list into fresh memory, as at start.
        state.PauseTiming();
        nav->NewList();
        releaseFreedMemory();
        state.ResumeTiming();
        benchmark::DoNotOptimize(nav->selectNavList(QString::fromLatin1(file)));
    }
    state.counters["entries"] = nav->navTree()->getNodeCount();
    delete nav;
}
BENCHMARK_CAPTURE(BM_NavigatorLoadList, taxa, "Taxa_en.xml")
    ->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_NavigatorLoadList, large, "Large_en.xml")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NavigatorLoadList, open, "Open_en.xml")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NavigatorLoadList, large_open, "LargeOpen_en.xml")->Unit(benchmark::kMillisecond)->Iterations(1);

// Switching renaming on and off over every item of an open branch of 20,000 and of
// 200,000 taxa, each time on a list just loaded: ten times the entries, about ten times the time.
void BM_NavTreeRenameToggle(benchmark::State& state, const char* file)
{
    Navigator* nav = makeNavigator();
    NavTree* tree = nav->navTree();
    for (auto _ : state) {
        state.PauseTiming();
        nav->NewList();
        releaseFreedMemory();
        if (!nav->selectNavList(QString::fromLatin1(file)))
            state.SkipWithError("list not loaded");
        tree->setRenameEnabled(false);
        state.ResumeTiming();
        tree->setRenameEnabled(true);
        tree->setRenameEnabled(false);
    }
    state.counters["entries"] = tree->getNodeCount();
    delete nav;
}
BENCHMARK_CAPTURE(BM_NavTreeRenameToggle, open, "Open_en.xml")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_NavTreeRenameToggle, large_open, "LargeOpen_en.xml")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_NavigatorShowTaxon(benchmark::State& state)
{
    Navigator* nav = makeNavigator();
    nav->setPath(QStringLiteral("Aves/Genus050/100"), true); // warms the ".thm" buffers
    for (auto _ : state) {
        nav->setPath(QStringLiteral("Aves/Genus050/100"), true);
        if (nav->iconView()->count() != 200 || nav->listView()->topLevelItemCount() != 200)
            state.SkipWithError("views not filled");
    }
    delete nav;
}
BENCHMARK(BM_NavigatorShowTaxon)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete s_cache;
    delete s_sources;
    delete s_settings;
    delete s_dir;
    return 0;
}
