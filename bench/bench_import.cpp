// The import wizard with 100 dropped pictures (640 by 480 JPEG): from the wizard's start to its
// table filled with thumbnails, and the import engine copying them with their sidecars.
#include "AssetImportEngine.h"
#include "BenchApp.h"
#include "CIniSettings.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "DataSourcesManager.h"
#include "ImportWizard.h"
#include "VeskUtils.h"

#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// setUp creates these and tearDown deletes them. The wizard benchmark takes s_files and s_pane,
// the import benchmark s_files and s_dir, so neither can run before setUp.
QTemporaryDir* s_dir = nullptr;
CSettingsManager* s_settings = nullptr;
DataSourcesManager* s_sources = nullptr;
CPresenter* s_pane = nullptr;
QStringList s_files;

const char kTemplate[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:asset=\"http://ns.vesk.app/asset/1.0/\">"
    "<asset:type>xxxx</asset:type><asset:taxon></asset:taxon></rdf:Description></rdf:RDF></x:xmpmeta>";

void setUp()
{
    s_dir = new QTemporaryDir;
    const QString root = s_dir->path();
    // From here on, relative names such as "Templates/Asset.xmp", which BM_Import100 passes on,
    // have the temporary folder as their base.
    QDir::setCurrent(root);
    VeskUtils::setAppDataRoots(root, root);
    benchWriteFile(root + "/Vesk.ini",
                   "[DataSources]\n1=<map enabled=\"1\" id=\"user\" name=\"User\" path=\"User\" type=\"locl\"/>\n"
                   "[ImportWizard]\nViewerAssetTypeOptions=<map imge=\"foto,pict\"/>\n"
                   "[Metadata]\nAssetTemplate=Templates/Asset.xmp\n");
    benchWriteFile(root + "/Templates/Asset.xmp", kTemplate);
    QDir().mkpath(root + "/User");
    for (int i = 0; i < 100; ++i) {
        QImage img(640, 480, QImage::Format_RGB32);
        // The hue runs from 0 to 297 in steps of 3, below the limit of 359, so no two pictures
        // share a colour.
        img.fill(QColor::fromHsv(i * 3, 200, 200));
        const QString path = root + QString("/in/pic%1.jpg").arg(i);
        // QImage::save does not create folders. Repeating mkpath is harmless, as it succeeds when
        // the folder exists.
        QDir().mkpath(root + "/in");
        img.save(path, "JPG");
        s_files << path;
    }
    s_settings = new CSettingsManager;
    auto* app = new CIniSettings;
    app->Load(root + "/Vesk.ini", false);
    s_settings->append("ApplicationSettings", app);
    s_sources = new DataSourcesManager(s_settings);
    s_sources->LoadAndValidateDataPaths(nullptr, QString());
    s_pane = new CPresenter(nullptr, "PresenterLeft");
    s_pane->setDataSourcesManager(s_sources);
    s_pane->m_settingsManager = s_settings;
    s_pane->LoadSettings();
}

void tearDown()
{
    // Reverse order of creation: the pane was given the sources and the settings, and the sources
    // were built on the settings. The folder goes last, since deleting it removes the files on
    // disk.
    delete s_pane;
    delete s_sources;
    delete s_settings;
    delete s_dir;
}

void BM_WizardTableFilled(benchmark::State& state)
{
    for (auto _ : state) {
        // A new wizard for each iteration, so its construction and destruction are timed too.
        ImportWizard w;
        w.init(s_files, "Taxon", "Birds/Gull", s_pane);
        w.restart();
        w.next();
        benchmark::DoNotOptimize(w.m_assetTable->rowCount());
    }
}
BENCHMARK(BM_WizardTableFilled)->Unit(benchmark::kMillisecond);

void BM_Import100(benchmark::State& state)
{
    QList<AssetImportEngine::Item> items;
    for (const QString& f : s_files) {
        AssetImportEngine::Item it;
        it.source = f;
        items << it;
    }
    int n = 0;
    for (auto _ : state) {
        // n gives each iteration of this loop its own taxon, Birds/T0, then Birds/T1 and so on, so
        // that a pass does not import into the folder of the one before.
        AssetImportEngine importer("Templates/Asset.xmp", s_dir->path() + "/User", QString("Birds/T%1").arg(n++));
        benchmark::DoNotOptimize(importer.run(items));
    }
    // Each iteration counts as 100 items, which makes the reported rate pictures per second.
    state.SetItemsProcessed(state.iterations() * items.size());
}
BENCHMARK(BM_Import100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv, setUp, tearDown);
}
