// Gathering one taxon's assets from nine data sources of a 20,000-taxon library, and reading
// the ".thm" file of a 500-asset directory.
#include "CAssetList.h"
#include "CTaxon.h"
#include "ThumbnailBuffer.h"
#include "ThumbnailCache.h"
#include "VeskUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// VESK_BENCH_TAXA lowers the count for quick profiling runs.
const int kTaxa = qEnvironmentVariableIsSet("VESK_BENCH_TAXA") ? qEnvironmentVariableIntValue("VESK_BENCH_TAXA") : 20000;
const int kSources = 9;
const int kGroups = 100;
// The modulo keeps the target inside the library when VESK_BENCH_TAXA lowers the count: 20,000
// taxa give 12345, 1,000 give 345.
const int kTarget = 12345 % kTaxa; // the taxon gathered
const int kAssetsPerSource = 23; // about 200 across the sources, with a few duplicates

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The field width of 4 is a minimum, so 7 gives "TX0007" while 12345 keeps all its digits as
// "TX12345".
QString code(int i)
{
    return QString("TX%1").arg(i, 4, 10, QChar('0'));
}

// Taxa are spread over the groups by remainder, which keeps single folders small: 12345 lands in
// "Taxa/G45/TX12345". Library creates its folders and the benchmark looks them up through this
// same function.
QString relDir(int i)
{
    return QString("Taxa/G%1/%2").arg(i % kGroups, 2, 10, QChar('0')).arg(code(i));
}

// Creates no folders, so the parent must exist before the call. A file already there is truncated.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray assetPacket(const QString& about, int n)
{
    // The two-string arg() fills %1 and %2 in one pass; arg(n) then fills the lowest marker left,
    // so the one number goes into the three titles and the description.
    return QString("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                   " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                   "  <rdf:Description rdf:about=\"%1\" xmlns:asset=\"http://ns.example.org/asset/\">\n"
                   "   <asset:type>foto</asset:type>\n   <asset:taxon>%2</asset:taxon>\n"
                   "  </rdf:Description>\n"
                   "  <rdf:Description rdf:about=\"%1\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                   "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Picture %3</rdf:li>"
                   "<rdf:li xml:lang=\"en\">Picture %3</rdf:li><rdf:li xml:lang=\"de\">Bild %3</rdf:li></rdf:Alt></dc:title>\n"
                   "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">A picture of the taxon, number %3</rdf:li>"
                   "</rdf:Alt></dc:description>\n"
                   "   <dc:creator><rdf:Seq><rdf:li>Photographer</rdf:li></rdf:Seq></dc:creator>\n"
                   "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>\n")
        .arg(about, about.left(6))
        .arg(n)
        .toUtf8();
}

// The sample tree on disk, built wholly by the constructor. It needs a running QApplication
// because it draws pixmaps, and tmp removes the tree when the object is deleted.
struct Library {
    QTemporaryDir tmp;
    QStringList dataPaths;
    QString thmDir;

    Library()
    {
        // Group folders come first in each source because mkdir() makes a single level and fails
        // without its parent.
        for (int s = 0; s < kSources; ++s) {
            const QString root = tmp.path() + QString("/source%1").arg(s + 1);
            dataPaths << root;
            for (int g = 0; g < kGroups; ++g)
                QDir().mkpath(root + QString("/Taxa/G%1").arg(g, 2, 10, QChar('0')));
            // Every taxon exists in the first source; the others hold every third one.
            for (int t = 0; t < kTaxa; ++t)
                if (s == 0 || t % 3 == s % 3 || t == kTarget)
                    QDir().mkdir(root + "/" + relDir(t));
            // The t == kTarget test above guarantees this folder in all nine sources. With 12345 %
            // 3 == 0, the remainder rule alone would have made it just for s = 0, 3 and 6.
            const QString dir = root + "/" + relDir(kTarget);
            for (int a = 0; a < kAssetsPerSource; ++a) {
                // Two names per source repeat the previous source's, so later sources override.
                const int n = a < 2 && s > 0 ? (s - 1) * kAssetsPerSource + a : s * kAssetsPerSource + a;
                const QString name = QString("%1_%2.jpg").arg(code(kTarget)).arg(n, 3, 10, QChar('0'));
                write(dir + "/" + name, "jpeg");
                // replace() changes the string it is called on, hence the temporary copy of name.
                write(dir + "/" + QString(name).replace(".jpg", ".xmp"), assetPacket(name, n));
            }
            // The marker sits in the last source but names picture 005, which the first source
            // wrote (s = 0, a = 5), so the two lie in different folders.
            if (s == kSources - 1)
                write(dir + "/" + QString("%1_%2.jpg.skip").arg(code(kTarget)).arg(5, 3, 10, QChar('0')), "");
        }
        write(dataPaths.last() + "/" + relDir(kTarget) + "/" + code(kTarget) + ".xmp", assetPacket(code(kTarget), 0));

        // A directory of 500 assets with its ".thm" file.
        thmDir = tmp.path() + "/thm/Taxa/BIG500";
        QDir().mkpath(thmDir);
        ThumbnailBuffer buffer;
        QPixmap thumb(80, 60);
        for (int i = 0; i < 500; ++i) {
            // Hue and line differ from picture to picture so the thumbnails aren't one repeated
            // image: i = 365 gives hue 5 and a line from y = 5 to y = 54.
            thumb.fill(QColor::fromHsv(i % 360, 200, 200));
            QPainter p(&thumb);
            p.drawLine(0, i % 60, 79, 59 - i % 60);
            // Painting has to be finished before the pixmap is handed to the buffer item below.
            p.end();
            const QString name = QString("BIG500_%1.jpg").arg(i, 3, 10, QChar('0'));
            write(thmDir + "/" + name, QByteArray(1000 + i, 'x'));
            // Read after the file is written, since the entry records its modification time and
            // size, here 1,000 to 1,499 bytes.
            const QFileInfo fi(thmDir + "/" + name);
            buffer.insert(name, new ThumbnailBufferItem(fi.lastModified(), long(fi.size()), thumb, 2));
        }
        buffer.setFilePath(thmDir + "/BIG500.thm");
        buffer.Write();
        VeskUtils::m_appDataPath = tmp.path() + "/app";
    }
};

// Built on the first call and shared afterwards. main() calls it before the benchmarks run, so
// that building the tree isn't timed, and deletes it at the end; it must not be called after that.
Library* library()
{
    static Library* lib = new Library;
    return lib;
}

void BM_GatherTaxonAssets(benchmark::State& state)
{
    Library* lib = library();
    const QString rel = relDir(kTarget);
    QList<unsigned long> ids;
    // GCC and Clang put the last character of a multi-character constant in the lowest byte, so
    // adding s steps the digit: 'src0' + 3 is 'src3'.
    for (int s = 0; s < kSources; ++s)
        ids << ('src0' + s);
    int count = 0;
    for (auto _ : state) {
        // Fresh objects in each iteration, so no run starts with assets or metadata gathered by
        // the one before.
        CTaxon taxon;
        CAssetList list;
        // Sources are appended in data path order. The taxon is loaded at the first folder for
        // which the append succeeds, and again at later ones just while its type is still empty.
        for (const QString& dp : lib->dataPaths)
            if (list.AppendFromDirectory(dp + "/" + rel, "*.jpg;*.mov;*.htm;*.skip", CAssetList::ReplaceDuplicates)
                && taxon.m_type.isEmpty())
                taxon.LoadFromDataPathList(lib->dataPaths, dp + "/" + rel);
        list.ToAbsolutePaths(lib->dataPaths);
        list.LoadMetadata(lib->dataPaths);
        list.SetCaptions("dc:title,dc:description", "%1 - %2");
        list.ListMissingMetadata();
        list.RemoveAssetsInSkipList();
        list.LookupDataSourceForEachAsset(lib->dataPaths, ids);
        count = list.count();
        benchmark::DoNotOptimize(count);
    }
    state.counters["assets"] = count;
}
BENCHMARK(BM_GatherTaxonAssets)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadThm500(benchmark::State& state)
{
    Library* lib = library();
    int entries = 0;
    for (auto _ : state) {
        // A new cache per iteration keeps an earlier run's buffer from answering in place of the
        // file.
        ThumbnailCache cache(nullptr, 25);
        entries = cache.findThumbnailBuffer(lib->thmDir)->count();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = entries;
}
BENCHMARK(BM_ReadThm500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same read followed by the 500 icons a navigator's icon view asks for.
void BM_ReadThm500WithIcons(benchmark::State& state)
{
    Library* lib = library();
    for (auto _ : state) {
        ThumbnailCache cache(nullptr, 25);
        QPixmap pm;
        // The names must match those Library wrote, with the number padded to three digits: 7 asks
        // for "BIG500_007.jpg".
        for (int i = 0; i < 500; ++i)
            cache.find(lib->thmDir + QString("/BIG500_%1.jpg").arg(i, 3, 10, QChar('0')), ThumbnailCache::Icon, pm);
        benchmark::DoNotOptimize(pm);
    }
}
BENCHMARK(BM_ReadThm500WithIcons)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // before that; a value given by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    library();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Deleted while app still exists, as the library was made under it.
    delete library();
    return 0;
}
