// Export and import of the metadata of many taxa of a generated sample library:
//   build/vesk-sample DIR --taxa 20000
//   VESK_BENCH_SAMPLE=DIR build/bench_metadatatransfer
// Reports files per second each way and how many files an unchanged import would change.
// VESK_BENCH_TAXA=N takes the first N taxa (0: all of them, default 1000);
// VESK_BENCH_EXPORT_ONLY=1 runs the export alone and reports its seconds and the peak resident
// memory of the process.
#include "MetadataExporter.h"
#include "MetadataImporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

int taxaWanted()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_TAXA", &ok);
    return ok ? n : 1000;
}

// The process's peak resident memory in MB.
double peakResidentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The data sources of the sample (the folders of its Content folder holding "Taxa") and the
// first VESK_BENCH_TAXA taxon folders of the first one, relative to it.
bool sampleTaxa(QStringList* dataPaths, QStringList* taxa)
{
    const QString root = qEnvironmentVariable("VESK_BENCH_SAMPLE");
    if (root.isEmpty())
        return false;
    for (const QFileInfo& fi : QDir(root + "/Content").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFileInfo::exists(fi.filePath() + "/Taxa"))
            dataPaths->append(fi.absoluteFilePath());
    }
    if (dataPaths->isEmpty())
        return false;
    QDirIterator it(dataPaths->first() + "/Taxa", QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList all;
    while (it.hasNext()) {
        const QString dir = it.next();
        if (!QDir(dir).entryList(QDir::Files).isEmpty())
            all.append(QDir(dataPaths->first()).relativeFilePath(dir));
    }
    all.sort();
    const int wanted = taxaWanted();
    *taxa = wanted > 0 ? all.mid(0, wanted) : all;
    return !taxa->isEmpty();
}

void BM_ExportThenImportUnchanged(benchmark::State& state)
{
    QStringList dataPaths, taxa;
    if (!sampleTaxa(&dataPaths, &taxa)) {
        state.SkipWithError("set VESK_BENCH_SAMPLE to a folder made by vesk-sample");
        return;
    }
    QTemporaryDir out;
    const QString table = out.path() + "/table.txt";
    const auto columns = MetadataTable::parseColumns("dc:title,dc:description,dc:description:de,asset:annotations");
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        MetadataExporter exporter(dataPaths);
        exporter.Export(taxa, "*.*", columns, table);
        const double exportSeconds = t.nsecsElapsed() / 1e9;
        if (qEnvironmentVariableIsSet("VESK_BENCH_EXPORT_ONLY")) {
            state.counters["taxa"] = taxa.size();
            state.counters["files"] = exporter.assetCount();
            state.counters["export_s"] = exportSeconds;
            state.counters["peak_rss_MB"] = peakResidentMB();
            continue;
        }
        t.restart();
        MetadataImporter importer(dataPaths);
        importer.Read(table, nullptr);
        const int toChange = importer.assetsToChange();
        importer.Apply(out.path() + "/backup");
        if (qEnvironmentVariableIsSet("VESK_BENCH_LOG"))
            QFile::copy(importer.WriteLog(table), qEnvironmentVariable("VESK_BENCH_LOG"));
        const double importSeconds = t.nsecsElapsed() / 1e9;
        state.counters["taxa"] = taxa.size();
        state.counters["files"] = exporter.assetCount();
        state.counters["export_files_per_s"] = exporter.assetCount() / exportSeconds;
        state.counters["import_files_per_s"] = importer.rowCount() / importSeconds;
        state.counters["unchanged_import_changes"] = toChange + importer.changes().size();
        state.counters["import_errors"] = importer.errors().size();
    }
}
BENCHMARK(BM_ExportThenImportUnchanged)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
