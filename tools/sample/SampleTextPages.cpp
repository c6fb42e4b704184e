/*
 * Composes HTML pages for the generated taxa and writes them below the library root. write() walks
 * the taxa and sends each page builder's bytes to disk: second pages and one monograph go into the
 * first source, notes into the user's data folder. The builders share pageAsset() for the embedded
 * metadata and head() for the opening markup. Only second pages vary their character set, which
 * charsetFor() picks from the taxon index. The taxa are held by reference, so they must outlive
 * this object.
 */
#include "SampleTextPages.h"
#include "SampleAppFiles.h"
#include "SampleFiles.h"
#include "SampleTaxa.h"
#include "SampleXmp.h"

#include <QStringList>
#include <QTextCodec>
#include <QUrl>

SampleTextPages::SampleTextPages(const QString& root, const SampleTaxa& taxa, const QList<SampleWriter::Source>& sources)
    : m_root(root)
    , m_taxa(taxa)
    , m_sources(sources)
{
}

// The index must not be negative. Indices 0 to 3 give utf-8, iso-8859-1, windows-1252 and no
// declaration, and then the cycle repeats.
QByteArray SampleTextPages::charsetFor(int taxonIndex)
{
    static const char* const sets[] = {"utf-8", "iso-8859-1", "windows-1252", ""};
    return QByteArray(sets[taxonIndex % 4]);
}

namespace {

// The page's text in its own character set; what that set lacks becomes a character reference.
QByteArray encoded(const QString& html, const QByteArray& charset)
{
    // A page without a declared set is still written as UTF-8; only its meta line is left out.
    QTextCodec* codec = QTextCodec::codecForName(charset.isEmpty() ? QByteArray("UTF-8") : charset);
    QByteArray out;
    for (const QChar c : html) {
        // Testing one character at a time lets a single missing one be replaced without touching
        // its neighbours. The euro sign, for instance, becomes &#8364; in iso-8859-1 but stays a
        // single byte in windows-1252.
        if (codec->canEncode(c))
            out += codec->fromUnicode(QString(c));
        else
            out += "&#" + QByteArray::number(c.unicode()) + ';';
    }
    return out;
}

// html5 only chooses between the short and the http-equiv form of the declaration, so it has no
// effect when charset is empty. The title is escaped here, while packet goes in as it is and must
// already be valid markup. Joining it with + instead of arg() keeps a percent sign in it from
// being taken for a placeholder.
QString head(const QByteArray& charset, const QString& title, const QString& packet, bool html5)
{
    QString s = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n");
    if (!charset.isEmpty())
        s += html5 ? QStringLiteral("<meta charset=\"%1\">\n").arg(QString::fromLatin1(charset))
                   : QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=%1\">\n").arg(QString::fromLatin1(charset));
    return s + QStringLiteral("<title>") + SampleXmp::xml(title) + QStringLiteral("</title>\n") + packet + QStringLiteral("\n</head>\n");
}

SampleXmp::Asset pageAsset(const SampleTaxon& t, const QString& file, const QString& type, const QString& what)
{
    SampleXmp::Asset a;
    a.fileName = file;
    a.type = type;
    a.taxon = t.code;
    a.titleEn = t.english + QStringLiteral(" - ") + what;
    a.titleDe = t.german + QStringLiteral(" - ") + what;
    a.descriptionEn = what + QStringLiteral(" of ") + t.scientific;
    a.descriptionDe = what + QStringLiteral(" von ") + t.scientific;
    // Pages name both reference tables unless the caller clears the list, as notesPage() does.
    a.textrefs = QStringList{QStringLiteral("refn=References"), QStringLiteral("glos=Glossary")};
    a.withNotes = false;
    return a;
}

} // namespace

// The set passed to head() must be the one passed to encoded() at the end, otherwise the
// declaration would not match the bytes.
QByteArray SampleTextPages::secondPage(const SampleTaxon& t) const
{
    const QByteArray charset = charsetFor(t.index);
    const SampleTaxon& next = m_taxa.nextWithAssets(t);
    const QStringList terms = SampleAppFiles::glossaryTerms();
    const int refs = SampleAppFiles::referenceCount();
    // Both this and the term further down take a remainder, so neither the reference count nor the
    // glossary may be empty. Index 5 gives R0016 if there are at least 16 references.
    const QString ref = QString::asprintf("R%04d", (t.index * 3) % refs + 1);
    // The page lies in Taxa/<group>/<family>/<code>, so four steps up reach the source's own
    // folder.
    const QString up = QStringLiteral("../../../../");
    // Names contain spaces, so both values are percent-encoded. One arg() call with two strings
    // fills both places in a single pass and does not read the %20 in them as a placeholder.
    const QString popup = QStringLiteral("vesk://popup/fdr/RangeMap.png?title=%1&caption=%2")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Range of ") + t.english)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(t.scientific)));
    const QString label = charset.isEmpty() ? QStringLiteral("no declared character set") : QString::fromLatin1(charset);

    // Every eighth page uses the HTML5 declaration. These indices all belong to the utf-8 quarter,
    // so that set occurs in both forms: index 0 has the short one, index 4 the http-equiv one.
    QString s = head(charset, t.english + QStringLiteral(" \u2013 field notes (") + label + QLatin1Char(')'),
                     SampleXmp::assetPacket(pageAsset(t, t.code + QStringLiteral("_T02.htm"), QStringLiteral("html"), QStringLiteral("Field notes"))),
                     t.index % 8 == 0);
    s += QStringLiteral("<body>\n<h2><a name=\"top\">Field notes on the %1</a></h2>\n").arg(SampleXmp::xml(t.english));
    // The letters with accents exist in all the sets used, but the curly quotes, the dash and the
    // euro sign do not exist in iso-8859-1, so they exercise the character references made by
    // encoded().
    s += QStringLiteral("<p>Written in %1: M\u00F6we, Gr\u00FC\u00DFe, \u00E9t\u00E9, \u201Cquoted\u201D \u2013 and \u20AC 5.</p>\n").arg(label);
    s += QStringLiteral("<p>Contents: <a href=\"#looks\">Looks</a> \u00B7 <a href=\"#voice\">Voice</a> \u00B7 <a href=\"#links\">Links</a></p>\n");
    // R9999 has to stay missing, so the reference count must remain below 9999.
    s += QStringLiteral("<h3><a name=\"looks\">Looks</a></h3>\n<p>Its <a href=\"vesk://glos/%1\">%1</a> is described in "
                        "<a href=\"vesk://refn/%2\">[%2]</a>; an older account <a href=\"vesk://refn/R9999\">[R9999]</a> "
                        "has not been found.</p>\n")
             .arg(terms[t.index % terms.size()], ref);
    s += QStringLiteral("<p><img src=\"%1_P03.gif\" width=\"120\" height=\"90\"> <img src=\"https://example.org/never-fetched.png\" "
                        "alt=\"a remote picture, never fetched\"></p>\n")
             .arg(t.code);
    s += QStringLiteral("<h3><a name=\"voice\">Voice</a></h3>\n<p>Hear the <a href=\"vesk://asset/%1/%2_A01.wav\">song</a> "
                        "or see the <a href=\"vesk://asset/%1/%2_P01.jpg\">portrait</a>.</p>\n")
             .arg(t.relDir, t.code);
    // next is chosen with nextWithAssets() so that the cross-link skips a taxon that has no
    // assets. In a library of one taxon it is t itself, and the link leads back to the same taxon.
    // All six values go in with one call because popup already contains percent signs.
    s += QStringLiteral("<h3><a name=\"links\">Links</a></h3>\n<ul>\n"
                        "<li><a href=\"%1\">Range map</a> (tool window)</li>\n"
                        "<li><a href=\"%2fdr/About.htm\">About the sample</a> (shared folder)</li>\n"
                        "<li><a href=\"%3_T01.htm\">Account</a> and <a href=\"vesk://asset/%4/%5_T01.htm\">%6</a></li>\n"
                        "<li><a href=\"https://www.gbif.org/\">GBIF</a>, <a href=\"ftp://ftp.example.org/pub/checklist.txt\">checklist</a>, "
                        "<a href=\"pdf:///usr/share/doc/vesk/guide.pdf\">printed guide</a></li>\n"
                        "<li><a href=\"#top\">Back to the top</a></li>\n</ul>\n")
             .arg(popup, up, t.code, next.relDir, next.code, SampleXmp::xml(next.english));
    s += QStringLiteral("</body>\n</html>\n");
    return encoded(s, charset);
}

QByteArray SampleTextPages::longPage(const SampleTaxon& t) const
{
    const int refs = SampleAppFiles::referenceCount();
    QString s = head("utf-8", t.english + QStringLiteral(" \u2013 monograph"),
                     SampleXmp::assetPacket(pageAsset(t, t.code + QStringLiteral("_T03.htm"), QStringLiteral("html"), QStringLiteral("Monograph"))),
                     false);
    s += QStringLiteral("<body>\n<h2><a name=\"top\">A monograph of the %1</a></h2>\n").arg(SampleXmp::xml(t.english));
    for (int chapter = 1; chapter <= 24; ++chapter) {
        s += QStringLiteral("<h3><a name=\"chapter%1\">Chapter %1</a></h3>\n").arg(chapter);
        for (int p = 0; p < 6; ++p) {
            // The numbers run on from paragraph to paragraph: chapter 1 starts at R0007 and
            // chapter 24 ends at R0150, wrapping to R0001 whenever the reference count is passed.
            const QString ref = QString::asprintf("R%04d", (chapter * 6 + p) % refs + 1);
            s += QStringLiteral("<p>Chapter %1, paragraph %2. The %3 keeps to open woodland and the edges of fields, feeding on the "
                                "ground and in low shrubs; pairs hold their ground all year and call to each other at dawn "
                                "<a href=\"vesk://refn/%4\">[%4]</a>.</p>\n")
                     .arg(chapter).arg(p + 1).arg(SampleXmp::xml(t.english), ref);
        }
    }
    s += QStringLiteral("</body>\n</html>\n");
    return s.toUtf8();
}

QByteArray SampleTextPages::notesPage(const SampleTaxon& t) const
{
    // The type is "note" instead of "html", and the page refers to no text tables, so the list set
    // by pageAsset() is emptied.
    SampleXmp::Asset a = pageAsset(t, t.code + QStringLiteral("_Notes.htm"), QStringLiteral("note"), QStringLiteral("My notes"));
    a.textrefs.clear();
    QString s = head("utf-8", QStringLiteral("My notes on the ") + t.english, SampleXmp::assetPacket(a), false);
    s += QStringLiteral("<body bgcolor=\"#FFFFF4\">\n<h2>My notes on the %1</h2>\n<p>Seen twice near the river in May. "
                        "Edit this page from its menu (Edit Enable) and save with Ctrl+S.</p>\n</body>\n</html>\n")
             .arg(SampleXmp::xml(t.english));
    return s.toUtf8();
}

bool SampleTextPages::write(QString* error)
{
    // Needs at least one source; the others receive no pages from here.
    const QString first = m_root + QLatin1Char('/') + m_sources[0].relPath + QLatin1Char('/');
    for (const SampleTaxon& t : m_taxa.taxa()) {
        const QString dir = first + t.relDir + QLatin1Char('/');
        if (t.hasAssets && !SampleFiles::writePlain(dir + t.code + QStringLiteral("_T02.htm"), secondPage(t), error))
            return false;
        // Only the first taxon gets the monograph.
        if (t.index == 0 && !SampleFiles::writePlain(dir + t.code + QStringLiteral("_T03.htm"), longPage(t), error))
            return false;
        // The notes tree repeats relDir below UserData/Data. Taxa without assets get a notes page
        // too, so this step does not test hasAssets.
        const QString notes = m_root + QStringLiteral("/UserData/Data/") + t.relDir;
        if (!SampleFiles::makePath(notes, error)
            || !SampleFiles::writePlain(notes + QLatin1Char('/') + t.code + QStringLiteral("_Notes.htm"), notesPage(t), error))
            return false;
    }
    return true;
}
