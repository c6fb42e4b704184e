// The browser pane on the 20,000-taxon sample (VESK_BENCH_SAMPLE names its folder, made with
// "vesk-sample DIR --taxa 20000"): a taxon to its tiles shown and arranged in the species view,
// Back and Forward between two taxa, 300 assets in the thumbnail view with the thumbnail cache
// warm, 300 tiles re-arranged on a resize, and a snapshot file of 100,000 items opened.
#include "BrowserSnapshot.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CIniSettings.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "DataSourcesManager.h"
#include "ThumbnailCache.h"
#include "VeskViewer.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

namespace {

CSettingsManager* s_settings = nullptr;
DataSourcesManager* s_sources = nullptr;
ThumbnailCache* s_cache = nullptr;
QStringList s_taxa; // taxon folders of the sample

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

bool setUp()
{
    static bool done = false;
    static bool ok = false;
    if (done)
        return ok;
    done = true;
    const QString sample = qEnvironmentVariable("VESK_BENCH_SAMPLE");
    if (sample.isEmpty() || !QFileInfo(sample + "/Vesk.ini").isFile())
        return false;
    QDir::setCurrent(sample);
    QDir::addSearchPath("images", QDir::currentPath() + "/Images");
    auto* ini = new CIniSettings;
    ini->Load("Vesk.ini", true);
    s_settings = new CSettingsManager;
    s_settings->append("ApplicationSettings", ini);
    auto* user = new CIniSettings;
    user->Load("Users/default.ini", true);
    s_settings->append("default", user);
    s_sources = new DataSourcesManager(s_settings);
    if (!s_sources->LoadAndValidateDataPaths(nullptr, "bench"))
        return false;
    s_cache = new ThumbnailCache(nullptr, 25);
    QDirIterator it(s_sources->getDataPathsList(true).first() + "/Taxa", QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString dir = it.next();
        if (QFileInfo::exists(dir + "/" + QFileInfo(dir).fileName() + ".xmp"))
            s_taxa.append(dir);
    }
    s_taxa.sort();
    ok = s_taxa.size() >= 1000;
    return ok;
}

// A taxon's assets with their metadata, as a navigator hands them over.
void gather(const QStringList& dirs, CTaxon* taxon, CAssetList* list)
{
    const QStringList dataPaths = s_sources->getDataPathsList(true);
    for (const QString& dir : dirs) {
        if (list->AppendFromDirectory(dir, "*.jpg;*.png;*.gif;*.mov;*.mp4;*.wav;*.htm;*.swf", CAssetList::ReplaceDuplicates)
            && taxon->m_id.isEmpty())
            taxon->LoadFromDataPathList(dataPaths, dir);
    }
    list->LoadMetadata(dataPaths);
}

CPresenter* makePane()
{
    auto* pane = new CPresenter(nullptr, "PresenterLeft");
    pane->m_settingsManager = s_settings;
    pane->setDataSourcesManager(s_sources);
    pane->setThumbnailCache(s_cache);
    pane->LoadSettings();
    pane->resize(1000, 800);
    pane->show();
    QCoreApplication::processEvents();
    return pane;
}

void BM_SpeciesView(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("VESK_BENCH_SAMPLE names no 20,000-taxon sample");
        return;
    }
    std::unique_ptr<CPresenter> pane(makePane());
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CTaxon taxon;
        CAssetList list;
        gather({s_taxa.at((n++ * 7919) % s_taxa.size())}, &taxon, &list);
        state.ResumeTiming();
        pane->SetTaxon(&taxon, &list, 'spec');
        QCoreApplication::processEvents(); // the old tiles go
        benchmark::DoNotOptimize(pane->viewers().size());
    }
}
BENCHMARK(BM_SpeciesView)->Unit(benchmark::kMillisecond)->Iterations(50);

// Each iteration is one step, Back and Forward in turn, between two taxa far apart in the
// sample, each in the pane's own layout; the pending deletions run inside the step.
void BM_BackForward(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("VESK_BENCH_SAMPLE names no 20,000-taxon sample");
        return;
    }
    std::unique_ptr<CPresenter> pane(makePane());
    for (int i : {101, 10101}) {
        CTaxon taxon;
        CAssetList list;
        gather({s_taxa.at(i % s_taxa.size())}, &taxon, &list);
        pane->SetTaxon(&taxon, &list, 0);
        QCoreApplication::processEvents();
    }
    std::vector<double> steps;
    bool back = true;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (back)
            pane->GoBack();
        else
            pane->GoForward();
        QCoreApplication::processEvents();
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        steps.push_back(seconds * 1000.0);
        back = !back;
        benchmark::DoNotOptimize(pane->viewers().size());
    }
    std::sort(steps.begin(), steps.end());
    if (!steps.empty())
        state.counters["median_ms"] = steps[steps.size() / 2];
    state.counters["tiles"] = double(pane->viewers().size());
}
BENCHMARK(BM_BackForward)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

// 300 assets of thirty neighbouring taxa as one list; the first pass warms the cache files.
void build300(CTaxon* taxon, CAssetList* list)
{
    QStringList dirs;
    for (int i = 0; i < 60 && i < s_taxa.size(); ++i)
        dirs.append(s_taxa.at(i));
    gather(dirs, taxon, list);
    while (list->count() > 300)
        list->remove(list->count() - 1);
}

void BM_ThumbnailView300(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("VESK_BENCH_SAMPLE names no 20,000-taxon sample");
        return;
    }
    std::unique_ptr<CPresenter> pane(makePane());
    CTaxon taxon;
    CAssetList list;
    build300(&taxon, &list);
    pane->SetTaxon(&taxon, &list, 'thum');
    QCoreApplication::processEvents();
    for (auto _ : state) {
        pane->SetTaxon(&taxon, &list, 'thum');
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(pane->viewers().size());
    }
    state.counters["tiles"] = double(pane->viewers().size());
}
BENCHMARK(BM_ThumbnailView300)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_Rearrange300(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("VESK_BENCH_SAMPLE names no 20,000-taxon sample");
        return;
    }
    std::unique_ptr<CPresenter> pane(makePane());
    CTaxon taxon;
    CAssetList list;
    build300(&taxon, &list);
    pane->SetTaxon(&taxon, &list, 'thum');
    QCoreApplication::processEvents();
    int w = 1000;
    for (auto _ : state) {
        w = w == 1000 ? 1093 : 1000; // a column more or less
        pane->resize(w, 800);
        benchmark::DoNotOptimize(pane->viewers().first()->geometry());
    }
    state.counters["tiles"] = double(pane->viewers().size());
}
BENCHMARK(BM_Rearrange300)->Unit(benchmark::kMillisecond)->Iterations(200);

// A snapshot of 100,000 items over the sample's pictures, each named several times, opened
// into the thumbnail view. Run it alone (--benchmark_filter=OpenSnapshot) under
// /usr/bin/time -v for the peak resident size; "peak_MB" is the process's peak so far.
void BM_OpenSnapshot100k(benchmark::State& state)
{
    if (!setUp()) {
        state.SkipWithError("VESK_BENCH_SAMPLE names no 20,000-taxon sample");
        return;
    }
    QStringList pictures;
    for (const QString& dir : std::as_const(s_taxa)) {
        for (const QString& name : QDir(dir).entryList(QStringList{"*.jpg"}, QDir::Files))
            pictures.append(dir + "/" + name);
        if (pictures.size() >= 20000)
            break;
    }
    if (pictures.isEmpty()) {
        state.SkipWithError("no pictures in the sample");
        return;
    }
    BrowserSnapshot snapshot;
    snapshot.m_title = QStringLiteral("100,000 items");
    snapshot.m_template = 'thum';
    for (int i = 0; i < 100000; ++i)
        snapshot.appendItem(i, pictures.at(i % pictures.size()));
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/large.lxt";
    if (!snapshot.SaveAs(file)) {
        state.SkipWithError("snapshot not written");
        return;
    }
    std::unique_ptr<CPresenter> pane(makePane());
    // A timer due at every turn of the event loop: the longest time between two turns inside
    // the load is the longest the window could not paint.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    for (auto _ : state) {
        turn.start();
        clock.start();
        last = 0;
        benchmark::DoNotOptimize(pane->LoadFromSnapshot(file));
        longest = std::max(longest, clock.nsecsElapsed() - last);
        turn.stop();
        QCoreApplication::processEvents();
    }
    state.counters["longest_unpumped_ms"] = double(longest) / 1e6;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["distinct"] = double(pictures.size());
    state.counters["tiles"] = double(pane->viewers().size());
}
BENCHMARK(BM_OpenSnapshot100k)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
