// A taxon folder exchanged, again and again, with a link to a copy outside the library while
// its assets are loaded: nothing of the copy may be read, only the folder as it was checked.
#include "BrowserSnapshot.h"
#include "TestRoots.h"
#include "CAssetList.h"
#include "CTaxon.h"
#include "NavigatorFilters.h"
#include "NavigatorTaxonLoader.h"
#include "RegularFile.h"
#include "XmpFiles.h"
#include "navtest_fixture.h"

#include <QtTest>

#include <QImage>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>

using namespace NavFixture;

namespace {

// The title goes into the packet unescaped, so it must hold no markup characters such as & or <.
QByteArray pagePacket(const QString& title)
{
    return "<html><head><title>p</title>\n<!-- <?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">"
        + title.toUtf8()
        + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?> -->\n"
          "</head><body>text</body></html>";
}

QByteArray taxonXmp(const QString& type)
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:taxon=\"http://ns.example.org/taxon/1.0/\">"
           "<taxon:type>"
        + type.toUtf8() + "</taxon:type></rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
}

// True only when the image was saved and each XMP step after it succeeded, since the chain stops
// at the first failure.
bool writePicture(const QString& path, const QString& title)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    if (!img.save(path, "JPG"))
        return false;
    XmpFiles f;
    return f.OpenFile(path.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP)
        && f.PutXMP(titleXmp(title)) && f.CloseFile();
}

// One taxon folder's files, every value naming where it lies.
bool writeTaxon(const QString& dir, const QString& mark)
{
    writeBytes(dir + "/Aves.xmp", taxonXmp(mark));
    // These bytes are no image and hold no packet, so this asset's caption can come only from the
    // sidecar written next.
    writeBytes(dir + "/AVES01_01.jpg", "not a picture");
    writeBytes(dir + "/AVES01_01.xmp", titleXmp(mark + " sidecar"));
    writeBytes(dir + "/AVES01_02.htm", pagePacket(mark + " page"));
    BrowserSnapshot tour;
    // OUTSNAP.jpg is written in neither folder, so its name in a display list can only have come
    // from the copy's tour. The inside tour names a file already there and adds no new name.
    tour.appendItem(0, mark == "inside" ? "Taxa/Aves/AVES01_01.jpg" : "Taxa/Aves/OUTSNAP.jpg");
    return writePicture(dir + "/AVES01_03.jpg", mark + " picture") && tour.SaveAs(dir + "/tour.lxt");
}

} // namespace

class TestTaxonFolderSwap : public QObject
{
    Q_OBJECT

private slots:
    void swappedDuringLoad();
};

// Loads three times over: once undisturbed, many times while a second thread swaps folder and
// link, and once more with the folder back in place.
void TestTaxonFolderSwap::swappedDuringLoad()
{
    Content c;
    const QString lib = c.dir.path() + "/lib";
    const QString folder = lib + "/Taxa/Aves";
    const QString link = lib + "/Taxa/.Aves-swap";
    const QString outside = c.dir.path() + "/outside/Aves";
    QVERIFY(writeTaxon(folder, "inside"));
    QVERIFY(writeTaxon(outside, "OUTSIDE"));
    // It has no caption of its own to give it away, so the loop below knows it by its name.
    writeBytes(outside + "/OUTFILE.jpg", "only outside");
    QVERIFY(QFile::link(outside, link));

    TestRoots::only({lib});
    // A failed QVERIFY or QCOMPARE returns from the function at once; the guard restores the roots
    // on that path too.
    const auto restoreRoots = qScopeGuard([] { TestRoots::restore(); });
    NavigatorFilters filters;
    filters.Load(&c.settings, "1,2,3,4", "1");
    NavigatorTaxonLoader::Sources s;
    s.enabledPaths = s.allPaths = {lib};
    s.enabledIds = s.allIds = {'src1'};
    NavigatorTaxonLoader::Options options;
    options.nameFilter = "*.*;*.skip";
    options.captionFields = "dc:title";
    options.assetTypes = NavigatorFilters::parseTypesList("foto,html");
    // Worked out once, before any swap, so that each load starts from the same paths whatever
    // Taxa/Aves is at that moment.
    const QStringList dirs = NavigatorTaxonLoader::directoriesForPath("Taxa/Aves", s, filters, nullptr);

    // Unswapped, every kind of value is read from the folder.
    {
        CTaxon taxon;
        CAssetList display;
        NavigatorTaxonLoader::Load(dirs, s, filters, options, &taxon, &display);
        QCOMPARE(taxon.m_type, QString("inside"));
        QStringList captions;
        for (const CAssetListItem* item : display)
            captions << item->m_fileInfo.fileName() + "=" + item->m_caption;
        // Order counts here: both pictures come ahead of the page, though its name sorts between
        // theirs.
        QCOMPARE(captions, (QStringList{"AVES01_01.jpg=inside sidecar", "AVES01_03.jpg=inside picture",
                                        "AVES01_02.htm=inside page"}));
    }

    const QByteArray a = QFile::encodeName(folder);
    const QByteArray b = QFile::encodeName(link);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    // The thread uses a, b, stop and swaps by reference. Until it is joined, nothing here may
    // return early, so no QVERIFY or QCOMPARE: destroying a joinable std::thread ends the program.
    std::thread swapper([&] {
        while (!stop.load(std::memory_order_relaxed))
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
    });
    // What was read from the copy, by kind: the taxon's sidecar, an asset's sidecar, page head
    // or embedded packet, a file only the copy holds, the copy's tour snapshot.
    QMap<QString, int> outsideValues;
    int insideValues = 0;
    // Thousands of loads log thousands of refusals; the count below is what tells.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int loadsAtLeast = 3000;
    int loads = 0;
    // Goes on until both loads and swaps reach 3000: 3000 loads with 1200 swaps is not enough. The
    // upper limit ends the loop where the exchange keeps failing, and the check on swaps then
    // fails the test.
    for (; loads < 300000 && (loads < loadsAtLeast || swaps.load() < loadsAtLeast); ++loads) {
        CTaxon taxon;
        CAssetList display;
        NavigatorTaxonLoader::Load(dirs, s, filters, options, &taxon, &display);
        // A type that is neither mark, such as an empty one, counts for neither side, so a refused
        // load is no failure.
        if (taxon.m_type == "OUTSIDE")
            ++outsideValues["taxon"];
        else if (taxon.m_type == "inside")
            ++insideValues;
        for (const CAssetListItem* item : display) {
            const QString name = item->m_fileInfo.fileName();
            if (item->m_caption.startsWith("OUTSIDE"))
                ++outsideValues[item->m_caption.mid(8)];
            else if (name.startsWith("OUT"))
                ++outsideValues[name == "OUTSNAP.jpg" ? "snapshot" : "listing"];
            else if (item->m_caption.startsWith("inside"))
                ++insideValues;
        }
    }
    // Put back before the summary below, which the silent handler would swallow.
    qInstallMessageHandler(previous);
    stop = true;
    swapper.join();
    // After the join the count is final. An odd one, say 3001, means Taxa/Aves is now the link,
    // and one more exchange puts the folder back for the last load.
    if (swaps.load() % 2)
        ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
    QStringList kinds;
    for (auto it = outsideValues.cbegin(); it != outsideValues.cend(); ++it)
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    qInfo("%d loads, %ld swaps: %d values from the folder; from the copy outside: %s", loads, swaps.load(),
          insideValues, qPrintable(kinds.join(", ")));
    // The values read between the swaps are left to the scheduler: the unswapped load above
    // proves they are read, this one that the swaps changed nothing inside.
    QVERIFY(swaps.load() >= loadsAtLeast);
    QVERIFY2(outsideValues.isEmpty(), qPrintable(kinds.join(", ")));
    {
        CTaxon taxon;
        CAssetList display;
        NavigatorTaxonLoader::Load(dirs, s, filters, options, &taxon, &display);
        QCOMPARE(taxon.m_type, QString("inside"));
        QCOMPARE(display.count(), 3);
    }
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestTaxonFolderSwap)
#include "tst_taxonfolderswap.moc"
