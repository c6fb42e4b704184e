// Showing a tile's metadata in the inspector: template, the asset's and the taxon's packets, rows.
// VESK_SAMPLE_ROOT names a sample library (build/vesk-sample DIR); without it a built-in
// template and packet stand in.
#include "MetadataInspector.h"
#include "XMP_Metadata.h"

#include <QApplication>
#include <QDirIterator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchQtMain.h"

namespace {
struct Files {
    QString templ, asset, taxon;
};

Files sampleFiles()
{
    const QString root = qEnvironmentVariable("VESK_SAMPLE_ROOT");
    Files f;
    if (root.isEmpty())
        return f;
    f.templ = root + "/Templates/MetadataInspector_en.xml";
    QDirIterator it(root + "/Content", {"*_P01.xmp"}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) {
        f.asset = it.next();
        const QFileInfo fi(f.asset);
        f.taxon = fi.absolutePath() + "/" + fi.dir().dirName() + ".xmp";
    }
    return f;
}

void showTileMetadata(benchmark::State& state)
{
    static const Files files = sampleFiles();
    if (files.asset.isEmpty()) {
        state.SkipWithError("VESK_SAMPLE_ROOT not set or without pictures");
        return;
    }
    XMP_Metadata asset, taxon;
    asset.Load(files.asset);
    taxon.Load(files.taxon);
    MetadataInspector inspector(nullptr, "MetadataInspector");
    inspector.resize(320, 400);
    inspector.show();
    for (auto _ : state) {
        // What the pane does when a tile is selected.
        if (!inspector.LoadTemplate(files.templ))
            state.SkipWithError("template");
        inspector.ClearMetadata();
        inspector.AddMetadata(&asset);
        inspector.AddMetadata(&taxon);
        inspector.LoadProperties(false);
        QCoreApplication::processEvents();
    }
}
} // namespace

BENCHMARK(showTileMetadata)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return benchQtMain(argc, argv);
}
