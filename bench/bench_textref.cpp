// A 50,000-entry text-reference table: loading it from its XML source and from its ".dat"
// cache, one lookup, and painting one thumbnail tile.
#include "ScriptedViewer.h"
#include "TextReference.h"
#include "TextReferenceItem.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const int kEntries = 50000;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Pads to five digits, so 42 gives "R00042". Indexes below kEntries fit that width, which keeps
// the keys distinct and equally long.
QString key(int i)
{
    return QString("R%1").arg(i, 5, 10, QChar('0'));
}

// The temporary folder and the two files in it; deleting the table removes them all.
struct Table {
    QTemporaryDir dir;
    QString xml;
    QString dat;
};

// Writes the XML and its cache on the first call and returns the same table afterwards. The load
// and lookup benchmarks depend on both files.
Table* table()
{
    static Table* t = [] {
        auto* t = new Table;
        t->xml = t->dir.filePath("Bench.xml");
        t->dat = t->dir.filePath("Bench.dat");
        static const char* const authors[] = {"Almeida", "Berger", "Chen", "Dubois", "Eriksen", "Fischer"};
        QString text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<textrefs name=\"Bench\">\n";
        for (int i = 0; i < kEntries; ++i) {
            // Entry 130 gets key R00130, author Eriksen (130 % 6 = 4), year 1910, part 130, volume
            // 10 and pages 130-139. Markers %2 and %3 occur twice, and one arg() fills both
            // places.
            text += QString("  <ref key=\"%1\" type=\"refn\" title=\"%2 %3\">%2, A. (%3). <i>Notes on the sample taxa, "
                            "part %4</i>. Journal of Field Zoology %5: %6-%7.</ref>\n")
                        .arg(key(i), authors[i % 6])
                        .arg(1900 + i % 120)
                        .arg(i)
                        .arg(i % 40)
                        .arg(i % 500)
                        .arg(i % 500 + 9);
        }
        text += "</textrefs>\n";
        QFile f(t->xml);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        f.close();
        TextReference r;
        r.LoadFromXML(t->xml); // writes the cache beside it
        return t;
    }();
    return t;
}

// Parses through ParseXML on an open file, where table() uses LoadFromXML, the call that also
// writes the cache. The entry count is checked so that a partial load isn't reported as a result.
void BM_LoadXml50k(benchmark::State& state)
{
    for (auto _ : state) {
        auto* r = new TextReference;
        QFile f(table()->xml);
        f.open(QIODevice::ReadOnly);
        if (!r->ParseXML(&f) || r->count() != kEntries)
            state.SkipWithError("XML did not load");
        state.PauseTiming(); // a table is loaded once and kept for the run
        delete r;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadXml50k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Reads the cache that table() had written, with the same count check as the XML benchmark, so the
// two times cover the same entries.
void BM_LoadDat50k(benchmark::State& state)
{
    for (auto _ : state) {
        auto* r = new TextReference;
        if (!r->Read(table()->dat) || r->count() != kEntries)
            state.SkipWithError("cache did not load");
        state.PauseTiming();
        delete r;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadDat50k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Lookup(benchmark::State& state)
{
    TextReference r;
    r.Read(table()->dat);
    QStringList keys;
    // 7919 shares no factor with 50,000, so the 1024 keys are distinct and scattered: 0, 7919,
    // 15838, and for i = 7, 55433 wraps to 5433.
    for (int i = 0; i < 1024; ++i)
        keys.append(key((i * 7919) % kEntries).toLower()); // as links spell them
    int i = 0;
    for (auto _ : state) {
        // The mask wraps the index cheaply and works only while the number of keys is a power of
        // two; change both together.
        benchmark::DoNotOptimize(r.find(keys.at(i++ & 1023)));
    }
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The thumbnail is set directly on the tile, so no picture file is read and the loop measures
// painting alone.
void BM_PaintThumbnailTile(benchmark::State& state)
{
    ScriptedViewer tile('thum');
    QImage thumb(80, 60, QImage::Format_RGB32);
    thumb.fill(Qt::darkGreen);
    tile.m_pixmapThumbnail = QPixmap::fromImage(thumb);
    tile.setCaption("Milvus milvus - Red Kite over the ridge");
    tile.resize(104, 90);
    QImage target(104, 90, QImage::Format_ARGB32_Premultiplied);
    tile.render(&target); // lays the tile out once
    for (auto _ : state) {
        // The painter lives for one pass, so starting and ending it on the image is part of the
        // measured time.
        QPainter p(&target);
        tile.render(&p);
    }
}
BENCHMARK(BM_PaintThumbnailTile)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds the files before any benchmark runs; otherwise the first call would fall inside a
    // timed loop.
    table();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the temporary files. The static pointer isn't reset, so table() must not be used
    // after this.
    delete table();
    return 0;
}
