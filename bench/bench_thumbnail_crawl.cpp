// Thumbnails for every taxon of a sample library, on one thread and on all cores.
// VESK_CRAWL_ROOT names the sample's folder (build/vesk-sample DIR); its data sources are
// the folders holding a taxon tree. Taxa are the folders that hold asset files.
#include "ThumbnailCache.h"
#include "ThumbnailCrawler.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include "BenchQtMain.h"

namespace {
QStringList taxa(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString dir = it.next();
        if (!QDir(dir).entryList({"*.jpg", "*.png", "*.mov", "*.mp4", "*.tif"}, QDir::Files).isEmpty())
            out << dir;
    }
    return out;
}

void crawl(benchmark::State& state)
{
    const QString root = qEnvironmentVariable("VESK_CRAWL_ROOT");
    if (root.isEmpty()) {
        state.SkipWithError("VESK_CRAWL_ROOT not set");
        return;
    }
    static const QStringList all = taxa(root);
    const int threads = int(state.range(0)) == 0 ? QThread::idealThreadCount() : int(state.range(0));
    for (auto _ : state) {
        // Each run starts from an empty cache and no .thm files.
        QDirIterator thm(root, {"*.thm"}, QDir::Files, QDirIterator::Subdirectories);
        while (thm.hasNext())
            QFile::remove(thm.next());
        ThumbnailCache cache(nullptr, 50);
        ThumbnailCrawler crawler(&cache, {});
        crawler.setThreads(threads);
        QElapsedTimer t;
        t.start();
        const ThumbnailCrawler::Result r = crawler.Crawl(all, {});
        const double s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(s);
        state.counters["taxa"] = r.taxa;
        state.counters["thumbnails"] = r.made;
        state.counters["failed"] = r.failed;
        state.counters["taxa_per_s"] = r.taxa / s;
        state.counters["ms_per_thumbnail"] = r.made ? s * 1000.0 / r.made : 0;
        state.counters["threads"] = threads;
    }
}
} // namespace

BENCHMARK(crawl)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    return benchQtMain(argc, argv);
}
