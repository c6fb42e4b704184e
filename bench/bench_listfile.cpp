// Loading a 20,000-taxon list into a list tree, and saving it back.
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

// One class, 100 genera of 199 species each: 20,001 taxa, four levels with the tlist.
QString writeList()
{
    QDomDocument doc;
    QDomElement root = NavListFile::createRoot(doc);
    QDomElement head = doc.createElement(QStringLiteral("head"));
    QDomElement title = doc.createElement(QStringLiteral("title"));
    title.appendChild(doc.createTextNode(QStringLiteral("Benchmark list")));
    head.appendChild(title);
    root.appendChild(head);
    QDomElement tlist = doc.createElement(QStringLiteral("tlist"));
    root.appendChild(tlist);
    int n = 0;
    auto taxon = [&](QDomElement& parent, const QString& name, const QString& path) {
        QDomElement e = doc.createElement(QStringLiteral("taxon"));
        e.setAttribute(QStringLiteral("title"), name);
        e.setAttribute(QStringLiteral("path"), path);
        e.setAttribute(QStringLiteral("order"), QString::asprintf("%06d", n));
        if (n % 10 == 0)
            e.setAttribute(QStringLiteral("notes"), QStringLiteral("Seen on the coast in spring"));
        ++n;
        parent.appendChild(e);
        return e;
    };
    QDomElement cls = taxon(tlist, QStringLiteral("Aves"), QStringLiteral("Aves"));
    cls.setAttribute(QStringLiteral("open"), QStringLiteral("1"));
    for (int g = 0; g < 100; ++g) {
        const QString genus = QStringLiteral("Genus%1").arg(g, 3, 10, QLatin1Char('0'));
        QDomElement ge = taxon(cls, genus, QStringLiteral("Aves/") + genus);
        for (int s = 0; s < 199; ++s) {
            const QString species = QStringLiteral("%1 species%2").arg(genus).arg(s, 3, 10, QLatin1Char('0'));
            taxon(ge, species, QStringLiteral("Aves/%1/%2").arg(genus).arg(s, 3, 10, QLatin1Char('0')));
        }
    }
    const QString path = s_dir->filePath(QStringLiteral("big.xml"));
    NavListFile::write(path, doc);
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
