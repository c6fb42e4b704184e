// Loading the 20,000-taxon sample list into a list tree as the program's start does, and
// saving it back.
#include "BenchList.h"
#include "NavListFile.h"
#include "NavTree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QTemporaryDir* s_dir = nullptr;
QString s_list;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

QString writeList()
{
    const QString path = s_dir->filePath(QStringLiteral("Taxa_en.xml"));
    writeBenchmarkList(path);
    return path;
}

// Times what the log's "NavTree::Load : time" line times at start: a shown, empty tree
// sorted by order (the sample's setting) loading the list into fresh memory.
void BM_LoadList(benchmark::State& state)
{
    NavTree tree(nullptr, "NavTree.left.1");
    tree.setSortColumn(1);
    tree.resize(300, 800);
    tree.show();
    QCoreApplication::processEvents();
    long pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tree.clear();
        releaseFreedMemory();
        const long before = pagesTouched();
        state.ResumeTiming();
        if (!tree.LoadList(s_list))
            state.SkipWithError("load failed");
        state.PauseTiming();
        pages += pagesTouched() - before;
        QCoreApplication::processEvents(); // lays out and paints the visible rows, as the window does
        state.ResumeTiming();
    }
    state.counters["taxa"] = tree.getLoadIndex();
    state.counters["pages"] = benchmark::Counter(double(pages), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SaveList(benchmark::State& state)
{
    NavTree tree(nullptr, "NavTree.left.1");
    tree.setSortColumn(1);
    tree.LoadList(s_list);
    const QString out = s_dir->filePath(QStringLiteral("saved.xml"));
    for (auto _ : state) {
        QDomDocument doc;
        tree.getListAsXMLDoc(doc);
        QDomElement head = doc.documentElement().firstChildElement(QStringLiteral("head"));
        QDomElement title = doc.createElement(QStringLiteral("title"));
        title.appendChild(doc.createTextNode(tree.getListTitle()));
        head.appendChild(title);
        if (!NavListFile::write(out, doc))
            state.SkipWithError("save failed");
    }
    state.counters["bytes"] = double(QFileInfo(out).size());
}
BENCHMARK(BM_SaveList)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    qInstallMessageHandler(quiet);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    s_dir = &dir;
    s_list = writeList();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
