// Loading a 20,000-taxon list into a list tree, and saving it back.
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
    const QString path = s_dir->filePath(QStringLiteral("big.xml"));
    writeBenchmarkList(path, true);
    return path;
}

void BM_LoadList(benchmark::State& state)
{
    NavTree tree(nullptr, "NavTree.left.1");
    tree.resize(300, 800);
    tree.show();
    for (auto _ : state) {
        if (!tree.LoadList(s_list))
            state.SkipWithError("load failed");
        QCoreApplication::processEvents(); // lays out and paints the visible rows
    }
    state.counters["taxa"] = tree.getLoadIndex();
}
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_SaveList(benchmark::State& state)
{
    NavTree tree(nullptr, "NavTree.left.1");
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
