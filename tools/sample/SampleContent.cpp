/*
 * Fills the source folders of a sample library with each taxon's metadata, pictures, clips, text
 * page and extras. write() first creates the folders and the shared files on the calling thread,
 * then lets a pool of threads work through the taxa. For each taxon a worker visits the sources
 * that hold it; source 0 gets the full set, later ones a smaller set of revised files. Which taxa
 * get special files follows from their index, so the pattern is the same on every run. The workers
 * share a counter, a failure flag and the first error text.
 */
#include "SampleContent.h"
#include "SampleAppFiles.h"
#include "SampleFiles.h"
#include "SampleImages.h"
#include "SampleMedia.h"
#include "SamplePictures.h"
#include "SampleTaxa.h"
#include "SampleXmp.h"

#include <QDir>
#include <QMutex>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <thread>
#include <vector>

SampleContent::SampleContent(const QString& root, const SampleTaxa& taxa, const SampleMedia& media,
                             const QList<SampleWriter::Source>& sources)
    : m_root(root)
    , m_taxa(taxa)
    , m_media(media)
    , m_sources(sources)
{
}

// Source 0 holds every taxon and has to be tested first, or the formula would leave it only the
// odd ones. Source 1 holds indexes 1, 4, 7 and so on, source 2 holds 1, 5, 9. Index 1 is therefore
// in each source.
bool SampleContent::sourceHolds(int s, int taxonIndex)
{
    return s == 0 || taxonIndex % (s + 2) == 1;
}

// Needs at least one source, because the shared files go to m_sources[0]. Returns only after all
// threads have ended; after a failure, the files already written remain.
bool SampleContent::write(QString* error)
{
    // Folders first, from one thread, so the workers never race on a parent.
    for (int s = 0; s < m_sources.size(); ++s) {
        const QString base = m_root + QLatin1Char('/') + m_sources[s].relPath + QLatin1Char('/');
        if (!SampleFiles::makePath(base, error))
            return false;
        // Chooses folders by t.index, while the workers below pass the position in the list. Both
        // must agree, or a worker would write into a folder that was never made.
        for (const SampleTaxon& t : m_taxa.taxa())
            if (sourceHolds(s, t.index) && !SampleFiles::makePath(base + t.relDir, error))
                return false;
    }
    if (!writeShared(error))
        return false;

    const int count = m_taxa.taxa().size();
    // hardware_concurrency() may return 0 when the number is unknown; the lower bound still gives
    // one worker. The upper bound limits the pool to 16.
    const int threads = qBound(1, int(std::thread::hardware_concurrency()), 16);
    std::atomic<int> next{ 0 };
    std::atomic<bool> failed{ false };
    QMutex lock;
    QString firstError;
    // Each worker has its own err, so writers on different threads never share an error string.
    auto work = [&]() {
        QString err;
        // next++ on the atomic hands each index to exactly one worker. The flag is checked between
        // taxa, so after a failure the other workers finish the taxon they are on and then stop.
        for (int i = next++; i < count && !failed; i = next++) {
            const SampleTaxon& t = m_taxa.taxa()[i];
            for (int s = 0; s < m_sources.size(); ++s) {
                if (sourceHolds(s, i) && !writeTaxon(t, s, &err)) {
                    QMutexLocker guard(&lock);
                    // exchange() returns the old value, so only the first failing worker stores
                    // its message. Later failures are dropped.
                    if (!failed.exchange(true))
                        firstError = err;
                    return;
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(work);
    // firstError is read without the lock below, which is sound only because all workers have been
    // joined here.
    for (std::thread& th : pool)
        th.join();
    if (failed) {
        *error = firstError;
        return false;
    }
    return true;
}

// The fdr folder lies directly under the first source. RangeMap.png must keep its name and place,
// since page() puts a popup link to it into the text pages.
bool SampleContent::writeShared(QString* error) const
{
    // Shared pictures and pages that text pages open in a popup window.
    const QString dir = m_root + QLatin1Char('/') + m_sources[0].relPath + QStringLiteral("/fdr");
    if (!SampleFiles::makePath(dir, error))
        return false;
    const QImage map = SampleImages::shapePicture(QStringLiteral("Range map"), QStringLiteral("All groups"), QSize(320, 200), 4242);
    const QString about = QStringLiteral("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
                                         "<title>About the sample</title>\n</head>\n<body>\n<h2>About the sample</h2>\n"
                                         "<p>Every taxon of this library was made up by the sample generator.</p>\n</body>\n</html>\n");
    return SampleFiles::writePlain(dir + QStringLiteral("/RangeMap.png"), SampleImages::encode(map, "PNG"), error)
        && SampleFiles::writePlain(dir + QStringLiteral("/About.htm"), about.toUtf8(), error);
}

// Appends a slash to the folder because the writers add bare file names to it. The folder itself
// must exist already; write() creates it before any worker starts.
bool SampleContent::writeTaxon(const SampleTaxon& t, int source, QString* error) const
{
    const QString dir = m_root + QLatin1Char('/') + m_sources[source].relPath + QLatin1Char('/') + t.relDir + QLatin1Char('/');
    return source == 0 ? writeFirstSource(t, dir, error) : writeLaterSource(t, source, dir, error);
}

namespace {

// Fills in what all assets have in common. A text such as "Portrait" becomes "English name -
// Portrait" as the title and "Portrait of scientific name (family)" as the description. Base size,
// annotations and text references are left for the caller to set.
SampleXmp::Asset assetFor(const SampleTaxon& t, const QString& file, const QString& type,
                          const QString& whatEn, const QString& whatDe)
{
    SampleXmp::Asset a;
    a.fileName = file;
    a.type = type;
    a.taxon = t.code;
    a.titleEn = t.english + QStringLiteral(" - ") + whatEn;
    a.titleDe = t.german + QStringLiteral(" - ") + whatDe;
    a.descriptionEn = whatEn + QStringLiteral(" of ") + t.scientific + QStringLiteral(" (") + t.family + QStringLiteral(")");
    a.descriptionDe = whatDe + QStringLiteral(" von ") + t.scientific + QStringLiteral(" (") + t.family + QStringLiteral(")");
    a.nameEn = t.english;
    a.nameDe = t.german;
    a.nameSc = t.scientific;
    a.subjects = QStringList{ t.groupDir, t.family, t.genus };
    return a;
}

} // namespace

// Writes the full set in a fixed order: metadata, pictures with sidecars, clips, text page, then
// the extras that depend on the index. Any failure returns at once with error set, leaving the
// earlier files in place. t.code is the stem of the file names built here.
bool SampleContent::writeFirstSource(const SampleTaxon& t, const QString& dir, QString* error) const
{
    const QString c = t.code;
    auto put = [&](const QString& name, const QByteArray& bytes) {
        return SampleFiles::writePlain(dir + name, bytes, error);
    };
    // The caller passes the complete sidecar name, so some sidecars end in .xmp and others in
    // .xml, with the same kind of content in both.
    auto side = [&](const QString& name, const SampleXmp::Asset& a) {
        return put(name, SampleXmp::assetPacket(a).toUtf8());
    };

    // The taxon's own metadata: mostly ".xmp", every seventh as ".xml".
    const QString descEn = QStringLiteral("A %1 of the family %2, known from the sample library only.").arg(t.type, t.family);
    const QString descDe = QStringLiteral("Eine Art der Familie %1, nur aus der Beispielsammlung bekannt.").arg(t.family);
    // Indexes 3, 10, 17 and so on use .xml. A later source always writes .xmp, so taxon 10, if it
    // has assets, has an .xml here and an .xmp in source 1.
    if (!put(c + (t.index % 7 == 3 ? QStringLiteral(".xml") : QStringLiteral(".xmp")),
             SampleXmp::taxonPacket(t, descEn, descDe).toUtf8()))
        return false;
    // A taxon without assets ends here with its metadata alone. That counts as success, and page()
    // and snapshot() step over such taxa when they look for the next one.
    if (!t.hasAssets)
        return true;

    // Pictures: a JPEG with annotations, a PNG typed by its metadata, a GIF.
    const QByteArray jpg = SampleImages::encode(SampleImages::taxonPicture(t, QSize(320, 240), 0), "JPEG", 80);
    // Flat colours keep the PNG small.
    const QByteArray png = SampleImages::encode(SampleImages::taxonPicture(t, QSize(240, 180), 0, true), "PNG");
    const QByteArray gif = SampleImages::encodeGif(SampleImages::taxonPicture(t, QSize(120, 90), 0));
    // An empty array is taken as a failed encoding. Checking here gives a message that names the
    // taxon, before any picture file is written.
    if (jpg.isEmpty() || png.isEmpty()) {
        *error = QStringLiteral("Unable to encode the pictures of %1 (JPEG or PNG writer missing?)").arg(c);
        return false;
    }
    // baseSize must match the 320 by 240 pixels the picture was drawn with. Of the three
    // annotations, only the one with style "user" brings its own colour; the others pass an empty
    // string.
    SampleXmp::Asset p1 = assetFor(t, c + "_P01.jpg", "foto", "Portrait", "Portrait");
    p1.baseSize = QStringLiteral("320,240");
    // Each box holds its text in the type's size: the English name breaks into two lines at most.
    p1.annotations << SampleXmp::Annotation{ 196, 60, 120, 34, "LB", "spec", QString(), t.english }
                   << SampleXmp::Annotation{ 90, 180, 100, 22, "CT", "plum", QString(), QStringLiteral("Tail") }
                   << SampleXmp::Annotation{ 250, 200, 80, 20, "RT", "user", QStringLiteral("#00ffff"), QStringLiteral("Eye ring") };
    // The drawing and the sketch are the taxon's plates ('pict'), which the species view shows first.
    SampleXmp::Asset p2 = assetFor(t, c + "_P02.png", "pict", "Drawing", "Zeichnung");
    SampleXmp::Asset p3 = assetFor(t, c + "_P03.gif", "pict", "Sketch", "Skizze");
    if (!put(c + "_P01.jpg", jpg) || !side(c + "_P01.xmp", p1)
        || !put(c + "_P02.png", png) || !side(c + "_P02.xml", p2)
        || !put(c + "_P03.gif", gif) || !side(c + "_P03.xmp", p3))
        return false;

    // Sound and video clips, copied from the ones made once per run.
    if (!put(c + "_A01.wav", m_media.songWav) || !side(c + "_A01.xmp", assetFor(t, c + "_A01.wav", "soun", "Song", "Gesang"))
        || !put(c + "_A02.mp3", m_media.songMp3) || !side(c + "_A02.xml", assetFor(t, c + "_A02.mp3", "soun", "Call", "Ruf"))
        || !put(c + "_S01.mov", m_media.soundMov) || !side(c + "_S01.xmp", assetFor(t, c + "_S01.mov", "soun", "Sound clip", "Tonaufnahme"))
        || !put(c + "_C01.mov", m_media.commentMov) || !side(c + "_C01.xmp", assetFor(t, c + "_C01.mov", "cmnt", "Commentary", "Kommentar"))
        || !put(c + "_V01.mp4", m_media.videoMp4) || !side(c + "_V01.xmp", assetFor(t, c + "_V01.mp4", "vide", "Video", "Video")))
        return false;
    // Only taxon 0 gets the special clips. They must have been made before this runs, as an empty
    // clip list also counts as success.
    if (t.index == 0 && !m_media.clips.write(t, dir, error))
        return false;

    // The page links to the pictures and clips by name, so the names above and those in page()
    // have to change together.
    if (!put(c + "_T01.htm", page(t).toUtf8()))
        return false;
    if (t.index % 3 == 0 && !SamplePictures::writeTaxonExtras(t, dir, error))
        return false;

    // Every fifth taxon hides its call; every fourth carries a snapshot.
    if (t.index % 5 == 2 && !put(c + "_A02.mp3.skip", QByteArray()))
        return false;
    // Indexes 0, 4, 8 and so on. The marker before it goes to 2, 7, 12, so a taxon such as 12 gets
    // both.
    if (t.index % 4 == 0 && !put(c + "_Tour.lxt", snapshot(t).toUtf8()))
        return false;
    return true;
}

// Writes a revised portrait and metadata, one extra picture and perhaps a skip marker. The marker
// rule divides the index by source + 2, which numbers the taxa this source holds, and picks every
// other one: in source 1, indexes 1 and 7 get a marker and 4 does not.
bool SampleContent::writeLaterSource(const SampleTaxon& t, int source, const QString& dir, QString* error) const
{
    const QString c = t.code;
    auto put = [&](const QString& name, const QByteArray& bytes) {
        return SampleFiles::writePlain(dir + name, bytes, error);
    };
    const QString sourceName = m_sources[source].name;
    // Unlike the first source, this one writes nothing at all for a taxon without assets, not even
    // metadata; its folder stays empty.
    if (!t.hasAssets)
        return true;

    // Revised taxon metadata and portrait override the earlier source's.
    const QString descEn = QStringLiteral("Revised account of this %1 from %2.").arg(t.type, sourceName);
    const QString descDe = QStringLiteral("Überarbeitete Beschreibung aus %1.").arg(sourceName);
    if (!put(c + ".xmp", SampleXmp::taxonPacket(t, descEn, descDe).toUtf8()))
        return false;

    // Passes the source number where the first source passes 0. The file name is the same as
    // there, which is what makes this portrait a replacement.
    const QByteArray jpg = SampleImages::encode(SampleImages::taxonPicture(t, QSize(320, 240), source), "JPEG", 80);
    if (jpg.isEmpty()) {
        *error = QStringLiteral("Unable to encode the pictures of %1").arg(c);
        return false;
    }
    SampleXmp::Asset p1 = assetFor(t, c + "_P01.jpg", "foto", "Portrait (revised)", QString::fromUtf8("Portrait (überarbeitet)"));
    p1.baseSize = QStringLiteral("320,240");
    p1.annotations << SampleXmp::Annotation{ 160, 30, 160, 34, "CT", "spec", QString(), t.scientific };
    if (!put(c + "_P01.jpg", jpg) || !put(c + "_P01.xmp", SampleXmp::assetPacket(p1).toUtf8()))
        return false;

    // An extra picture only this source has.
    const QString extra = c + QStringLiteral("_P%1.jpg").arg(source + 4, 2, 10, QLatin1Char('0'));
    // The number in the name is source + 4 with two digits: source 1 writes _P05, source 2 _P06.
    // This keeps clear of _P01 to _P03 and gives each later source its own number.
    const QByteArray extraJpg = SampleImages::encode(SampleImages::taxonPicture(t, QSize(240, 180), source + 10), "JPEG", 80);
    if (!put(extra, extraJpg)
        || !put(c + QStringLiteral("_P%1.xml").arg(source + 4, 2, 10, QLatin1Char('0')),
                SampleXmp::assetPacket(assetFor(t, extra, "foto", "Field photo", "Freilandfoto")).toUtf8()))
        return false;

    // A marker here hides the first source's song for some taxa.
    if ((t.index / (source + 2)) % 2 == 0 && !put(c + "_A01.wav.skip", QByteArray()))
        return false;
    return true;
}

// Builds the HTML account with its metadata packet in the head. Terms, references and the link to
// another taxon are derived from the index, so every run gives the same page.
QString SampleContent::page(const SampleTaxon& t) const
{
    // Looks for a taxon with assets because only those have a _T01.htm page that the link below
    // can open.
    const SampleTaxon& next = m_taxa.nextWithAssets(t);
    const QString c = t.code;
    const QString asset = QStringLiteral("vesk://asset/") + t.relDir + QLatin1Char('/');
    const QStringList terms = SampleAppFiles::glossaryTerms();
    // The offset of 3 keeps the two terms different with the present ten. Index 8 gives "carapace"
    // and, from 11 % 10 = 1, "habitat".
    const QString term1 = terms[t.index % terms.size()], term2 = terms[(t.index + 3) % terms.size()];
    const int refs = SampleAppFiles::referenceCount();
    // Adding 1 after the remainder maps onto the keys R0001 to R0040. Index 0 gives R0001 and
    // R0004. With 40 references the two keys can never be equal, as their distance, 6 * index + 3,
    // is odd.
    const QString ref1 = QString::asprintf("R%04d", t.index % refs + 1), ref2 = QString::asprintf("R%04d", (t.index * 7 + 3) % refs + 1);

    SampleXmp::Asset a = assetFor(t, c + "_T01.htm", "html", "Account", "Artbeschreibung");
    // Ties the link kinds refn and glos, used in the addresses below, to the names that
    // SampleAppFiles::writeTextRefs() gives its two files.
    a.textrefs = QStringList{ QStringLiteral("refn=References"), QStringLiteral("glos=Glossary") };

    // The title and caption contain spaces, so they are percent-encoded: "Range map" becomes
    // Range%20map. Both are filled in by one arg() call, so the %20 is not read as a place marker.
    const QString popup = QStringLiteral("vesk://popup/fdr/RangeMap.png?title=%1&caption=%2")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Range map"))),
                                   QString::fromLatin1(QUrl::toPercentEncoding(t.scientific)));

    QString s;
    s.reserve(4096);
    s += QStringLiteral("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>")
        + SampleXmp::xml(t.english) + QStringLiteral("</title>\n") + SampleXmp::assetPacket(a) + QStringLiteral("\n</head>\n<body>\n");
    s += QStringLiteral("<h2>%1</h2>\n<p><i>%2</i> &mdash; %3, %4</p>\n")
             .arg(SampleXmp::xml(t.english), SampleXmp::xml(t.scientific), t.family, t.groupDir);
    s += QStringLiteral("<p><a href=\"%1%2_P01.jpg\"><img src=\"%2_P01.jpg\" width=\"160\" height=\"120\" align=\"right\"></a>\n")
             .arg(asset, c);
    s += QStringLiteral("The %1 is a made-up %2 of the family %3. Its <a href=\"vesk://glos/%4\">%4</a> and its "
                        "<a href=\"vesk://glos/%5\">%5</a> were first described by %6 "
                        "<a href=\"vesk://refn/%6\">[%6]</a> and later revised <a href=\"vesk://refn/%7\">[%7]</a>.</p>\n")
             .arg(SampleXmp::xml(t.english), t.type, t.family, term1, term2, ref1, ref2);
    // popup already contains percent codes. It is safe from a second replacement only because all
    // three values go in with a single arg() call.
    s += QStringLiteral("<h3>Media</h3>\n<ul>\n"
                        "<li><a href=\"%1%2_P02.png\">Drawing</a> and <a href=\"%1%2_P03.gif\">sketch</a></li>\n"
                        "<li><a href=\"%1%2_A01.wav\">Song</a>, <a href=\"%1%2_A02.mp3\">call</a> and "
                        "<a href=\"%1%2_S01.mov\">sound clip</a></li>\n"
                        "<li><a href=\"%1%2_C01.mov\">Commentary</a></li>\n"
                        "<li><a href=\"%1%2_V01.mp4\">Video</a></li>\n"
                        "<li><a href=\"%3\">Range map</a></li>\n</ul>\n")
             .arg(asset, c, popup);
    s += QStringLiteral("<h3>See also</h3>\n<p><a href=\"vesk://asset/%1/%2_T01.htm\">%3</a> (<i>%4</i>)</p>\n")
             .arg(next.relDir, next.code, SampleXmp::xml(next.english), SampleXmp::xml(next.scientific));
    s += QStringLiteral("<p>On the web: <a href=\"https://en.wikipedia.org/wiki/Taxonomy_(biology)\">Taxonomy</a>, "
                        "<a href=\"https://www.gbif.org/\">GBIF</a>.</p>\n");
    // Indexes 5, 11, 17 and so on link to R9999, a key above the last one written, so the sample
    // also contains a reference without an entry.
    if (t.index % 6 == 5)
        s += QStringLiteral("<p>Unpublished: <a href=\"vesk://refn/R9999\">[R9999]</a></p>\n");
    s += QStringLiteral("</body>\n</html>\n");
    return s;
}

// Lists four items for the "quad" template: the taxon's portrait, page and video, and the drawing
// of the next taxon with assets. The addresses are relative paths without the vesk scheme, and the
// ids run from 0 to 3 in list order.
QString SampleContent::snapshot(const SampleTaxon& t) const
{
    const SampleTaxon& next = m_taxa.nextWithAssets(t);
    const QStringList urls = {
        t.relDir + QLatin1Char('/') + t.code + QStringLiteral("_P01.jpg"),
        t.relDir + QLatin1Char('/') + t.code + QStringLiteral("_T01.htm"),
        t.relDir + QLatin1Char('/') + t.code + QStringLiteral("_V01.mp4"),
        next.relDir + QLatin1Char('/') + next.code + QStringLiteral("_P02.png"),
    };
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesk version=\"0001\">\n   <snapshot>\n      <title>")
        + SampleXmp::xml(QStringLiteral("Tour of ") + t.english) + QStringLiteral("</title>\n      <template>quad</template>\n      <items>\n");
    for (int i = 0; i < urls.size(); ++i)
        s += QStringLiteral("         <item url=\"%1\" id=\"%2\"/>\n").arg(SampleXmp::xml(urls[i])).arg(i);
    s += QStringLiteral("      </items>\n   </snapshot>\n</vesk>\n");
    return s;
}
