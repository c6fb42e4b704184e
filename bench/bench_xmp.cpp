// Loading, reading and saving typical sidecar files.
#include "XMP_Metadata.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// Each pass of the two sidecar benchmarks goes through this many files, so one iteration's time
// divided by 1000 is the cost per file.
const int kFiles = 1000;

// About 2 KB: titles in three languages, a description, keywords and the asset fields.
QByteArray typicalSidecar(int i)
{
    // The marker %1 stands in all three titles, and the one arg(i) call replaces every occurrence,
    // so each file gets its own titles. The blanks added last come to 2048 - 1900 = 148 bytes and
    // fall after the closing packet line.
    return QStringLiteral(
               "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
               "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
               "    <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
               "        xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xmlns:asset=\"http://ns.example.org/asset/1.0/\">\n"
               "      <dc:title>\n        <rdf:Alt>\n"
               "          <rdf:li xml:lang=\"x-default\">Red Kite %1</rdf:li>\n"
               "          <rdf:li xml:lang=\"de\">Rotmilan %1</rdf:li>\n"
               "          <rdf:li xml:lang=\"fr\">Milan royal %1</rdf:li>\n"
               "        </rdf:Alt>\n      </dc:title>\n"
               "      <dc:description>\n        <rdf:Alt>\n"
               "          <rdf:li xml:lang=\"x-default\">Adult in flight over the ridge, showing the deeply forked "
               "rufous tail and the pale window on the underwing. Photographed in late afternoon light.</rdf:li>\n"
               "        </rdf:Alt>\n      </dc:description>\n"
               "      <dc:subject>\n        <rdf:Bag>\n"
               "          <rdf:li>bird</rdf:li>\n          <rdf:li>raptor</rdf:li>\n"
               "          <rdf:li>Accipitridae</rdf:li>\n          <rdf:li>flight</rdf:li>\n"
               "        </rdf:Bag>\n      </dc:subject>\n"
               "      <dc:creator>\n        <rdf:Seq>\n          <rdf:li>A. Photographer</rdf:li>\n"
               "        </rdf:Seq>\n      </dc:creator>\n"
               "      <dc:rights>\n        <rdf:Alt>\n"
               "          <rdf:li xml:lang=\"x-default\">All rights reserved by the photographer.</rdf:li>\n"
               "        </rdf:Alt>\n      </dc:rights>\n"
               "      <xap:CreateDate>2004-05-06T07:08:09Z</xap:CreateDate>\n"
               "      <xap:ModifyDate>2004-05-06T07:08:09Z</xap:ModifyDate>\n"
               "      <asset:type>foto</asset:type>\n      <asset:taxon>MILMIL</asset:taxon>\n"
               "      <asset:location>Wales, Cambrian Mountains</asset:location>\n"
               "      <asset:annotations></asset:annotations>\n"
               "      <asset:action>dclk:gotaxon:MILMIL</asset:action>\n"
               "    </rdf:Description>\n  </rdf:RDF>\n</x:xmpmeta>\n"
               "<?xpacket end=\"w\"?>\n")
        .arg(i)
        .toUtf8()
        .append(QByteArray(2048, ' ').left(qMax(0, 2048 - 1900)));
}

// Owns the temporary folder as well as the paths into it. The folder is deleted with this object,
// so the paths are good for just as long as it lives.
struct Sidecars {
    QTemporaryDir dir;
    QStringList paths;
    Sidecars()
    {
        for (int i = 0; i < kFiles; ++i) {
            const QString p = dir.filePath(QString("asset%1.xmp").arg(i));
            // The QFile goes out of scope at the end of each round, which flushes and closes it
            // before a benchmark reads it.
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write(typicalSidecar(i));
            paths.append(p);
        }
    }
};

Sidecars& sidecars()
{
    // Built on the first call and then shared, so the files are written once for both benchmarks.
    // The callers fetch it before their timed loop, which keeps the writing out of the
    // measurement.
    static Sidecars s;
    return s;
}

void BM_LoadAndReadTitle(benchmark::State& state)
{
    const QStringList& paths = sidecars().paths;
    for (auto _ : state) {
        for (const QString& p : paths) {
            // A new object for each file, so nothing parsed from the last one is carried over.
            XMP_Metadata md;
            md.Load(p);
            // Without this the compiler could drop a result that nobody uses.
            benchmark::DoNotOptimize(md.getPropertyValue("dc", "title", "de"));
        }
    }
    // Counting files rather than passes makes the reported rate files per second.
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_LoadAndReadTitle)->Unit(benchmark::kMillisecond);

void BM_LoadEditSave(benchmark::State& state)
{
    const QStringList& paths = sidecars().paths;
    for (auto _ : state) {
        for (const QString& p : paths) {
            XMP_Metadata md;
            md.Load(p);
            // The first pass replaces the French title written by typicalSidecar; later passes
            // load the saved file and set the same value again.
            md.setPropertyValue("dc", "title", "Red Kite", "fr");
            // Set directly, so the flag is up before Save whatever setPropertyValue does with it.
            md.m_modified = true;
            benchmark::DoNotOptimize(md.Save());
        }
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_LoadEditSave)->Unit(benchmark::kMillisecond);

// A taxon of pictures with no packet, as the navigator shows it: every picture is asked for
// its packet once. The time per picture must not grow with the size of the folder.
void BM_LoadPicturesWithoutPacket(benchmark::State& state)
{
    // The library may call this function several times to settle the iteration count. Each call
    // makes its own folder of pictures before the timed loop and deletes it on return.
    QTemporaryDir dir;
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QStringList paths;
    for (int i = 0; i < state.range(0); ++i) {
        // The number is padded to five digits: 7 gives AV0001_P00007.jpg.
        paths.append(dir.filePath(QStringLiteral("AV0001_P%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
        image.save(paths.last(), "JPG");
    }
    for (auto _ : state) {
        for (const QString& p : paths) {
            XMP_Metadata md;
            benchmark::DoNotOptimize(md.LoadFromFile(p));
        }
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
}
// Two folder sizes, ten times apart: the item rates of both runs should be close if the time per
// picture does not depend on the size.
BENCHMARK(BM_LoadPicturesWithoutPacket)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Created before the benchmarks run and destroyed after them, so Qt code has its application
    // object throughout.
    QCoreApplication app(argc, argv);
    // Takes the benchmark flags out of argc and argv, so it has to come before the run they
    // control.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
