/*
 * Writes a set of fixed and generated text files below a root folder: HTML and XMP templates, XML
 * taxon lists, reference and glossary entries, help pages and a word list. write() runs five
 * writers in turn and stops at the first that fails. They build their text in memory and pass it
 * as UTF-8 to SampleFiles::writeAtomic(), except for the inspector templates, which have their own
 * writer. The lists come from the taxa given to the constructor; the rest comes from literals,
 * small arithmetic patterns and SampleXmp packets. The glossary terms and the reference count are
 * public because SampleContent builds its links from them.
 */
#include "SampleAppFiles.h"
#include "SampleFiles.h"
#include "SampleInspectorTemplates.h"
#include "SampleTaxa.h"
#include "SampleXmp.h"

#include <QMap>
#include <QStringList>

namespace {

QString x(const QString& s)
{
    return SampleXmp::xml(s);
}

// Escapes text for use between double quotes in an XML attribute. toHtmlEscaped() replaces the
// quote as well as the angle brackets and the ampersand, so a title holding a quote cannot end the
// attribute early.
QString attr(const QString& s)
{
    QString out = s.toHtmlEscaped();
    return out;
}

} // namespace

// Keeps a copy of root but only a reference to taxa, so the taxa object must outlive this one. No
// file is written until write() is called.
SampleAppFiles::SampleAppFiles(const QString& root, const SampleTaxa& taxa)
    : m_root(root)
    , m_taxa(taxa)
{
}

bool SampleAppFiles::write(QString* error)
{
    // The && chain fixes the order and skips the remaining writers after a failure. Files written
    // before that point stay on disk, and error holds what the failing step put there.
    return writeTemplates(error) && writeLists(error) && writeTextRefs(error) && writeHelp(error) && writeStoplist(error);
}

QStringList SampleAppFiles::glossaryTerms()
{
    // The order is part of the contract: writeTextRefs() pairs each term with the meaning at the
    // same index, and SampleContent::page() picks terms by index. Adding, removing or moving a
    // term needs the same change in the meanings array.
    return { "plumage", "habitat", "endemic", "nocturnal", "territory", "clutch", "moult", "larva", "carapace", "pollination" };
}

bool SampleAppFiles::writeTemplates(QString* error)
{
    const QString dir = m_root + QStringLiteral("/Templates/");

    // The metadata packet has to land inside the head element, so the page is cut in two literals
    // around it. Plain concatenation leaves percent signs in the packet alone, which arg() might
    // take for place markers.
    const QString notes = QStringLiteral(
        "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>My Notes</title>\n")
        + SampleXmp::notesTemplatePacket()
        + QStringLiteral("\n</head>\n<body>\n<h2>My Notes</h2>\n<p>Write your notes about this taxon here.</p>\n</body>\n</html>\n");

    // The names in double asterisks and the paired HTML comments, such as ITEM and /ITEM, are
    // written out literally. Nothing here fills them in, so they must keep their exact spelling
    // and pairing for whatever reads the template.
    const QString results = QStringLiteral(
        "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>Search results</title>\n</head>\n"
        "<body>\n<table width=\"100%\" cellpadding=\"2\" cellspacing=\"0\">\n<tr><td>\n"
        "<!-- FIRST --><a href=\"vesk://action/searchResultsFirstPage\"><img src=\"First_18U.png\" alt=\"First\"></a><!-- /FIRST -->\n"
        "<!-- PREV --><a href=\"vesk://action/searchResultsPrevPage\"><img src=\"Prev_18U.png\" alt=\"Previous\"></a><!-- /PREV -->\n"
        "&nbsp;Page **PAGE**&nbsp;\n"
        "<!-- NEXT --><a href=\"vesk://action/searchResultsNextPage\"><img src=\"Next_18U.png\" alt=\"Next\"></a><!-- /NEXT -->\n"
        "<!-- LAST --><a href=\"vesk://action/searchResultsLastPage\"><img src=\"Last_18U.png\" alt=\"Last\"></a><!-- /LAST -->\n"
        "</td><td align=\"right\"><a href=\"vesk://action/searchResultsToSnapshot\">Show all in the browser</a></td></tr>\n</table>\n<hr>\n"
        "<table width=\"100%\" cellpadding=\"3\" cellspacing=\"0\">\n"
        "<!-- ITEM --><tr>\n"
        "<td width=\"44\"><!-- ITEM_IMAGE --><a href=\"**PATH**\"><img src=\"**IMAGE_SRC**\" width=\"40\" height=\"30\"></a><!-- /ITEM_IMAGE --></td>\n"
        "<td><a href=\"**PATH**\"><b>**TITLE**</b></a><br><font size=\"2\" color=\"gray\">**REF****REF_SPACER****INDEX_NAME** (**FREQ**)</font></td>\n"
        "</tr><!-- /ITEM -->\n"
        "</table>\n</body>\n</html>\n");

    return SampleFiles::writeAtomic(dir + "Notes_Template01.htm", notes.toUtf8(), error)
        && SampleFiles::writeAtomic(dir + "SearchResults_Template.htm", results.toUtf8(), error)
        && SampleInspectorTemplates::write(dir, error)
        && SampleFiles::writeAtomic(dir + "AssetMetadata_Template.xmp", SampleXmp::assetTemplatePacket().toUtf8(), error);
}

// Builds one list file in two passes: the first sorts the taxa into groups and families, the
// second prints them as nested taxon elements. The paths are the same in every language; only
// titles change. Any language code other than "de" and "sc" gives the English names.
QString SampleAppFiles::listFile(const QString& language, const QString& title) const
{
    const QVector<SampleGroup>& groups = SampleTaxa::groups();
    // Group -> family -> taxa, in the taxa's order.
    QVector<QStringList> familyOrder(groups.size());
    // A QMap iterates by key, which would sort the families alphabetically. familyOrder therefore
    // keeps the order of first appearance, and the map serves only for lookup. Both are indexed by
    // t.group, which must be a valid index into groups.
    QVector<QMap<QString, QVector<const SampleTaxon*>>> byFamily(groups.size());
    for (const SampleTaxon& t : m_taxa.taxa()) {
        // This test must come before the append below, because operator[] creates the family's
        // entry. Afterwards contains() would be true and the family would never reach familyOrder.
        if (!byFamily[t.group].contains(t.family))
            familyOrder[t.group] << t.family;
        // Stores a pointer into the container behind m_taxa, not a copy, so that container must
        // stay in place and unchanged until the printing loops are done.
        byFamily[t.group][t.family].append(&t);
    }
    auto name = [&language](const SampleTaxon& t) {
        if (language == QLatin1String("de"))
            return t.german;
        if (language == QLatin1String("sc"))
            return t.scientific;
        return t.english;
    };
    // German and English group titles add the folder name in brackets; the scientific list uses
    // the folder name alone.
    auto groupName = [&language](const SampleGroup& g) {
        if (language == QLatin1String("de"))
            return g.german + QStringLiteral(" (") + g.dir + QStringLiteral(")");
        if (language == QLatin1String("sc"))
            return g.dir;
        return g.english + QStringLiteral(" (") + g.dir + QStringLiteral(")");
    };
    static const char* const layouts[] = { "spec", "quad", "thum", "sngl" };

    QString s;
    // An estimate of 120 characters per taxon plus some room for the frame, made to avoid repeated
    // reallocation. The string still grows if the estimate is too low.
    s.reserve(m_taxa.taxa().size() * 120 + 4096);
    s += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n   <head>\n      <title>")
        + x(title) + QStringLiteral("</title>\n   </head>\n   <tlist>\n");
    s += QStringLiteral("      <taxon title=\"%1\" path=\"Taxa\" order=\"000000\" open=\"1\">\n")
             .arg(language == QLatin1String("de") ? QStringLiteral("Alle Taxa") : QStringLiteral("All taxa"));
    int groupOrder = 0;
    for (int g = 0; g < groups.size(); ++g) {
        // Groups without taxa get no element. Because groupOrder is raised only after this check,
        // the order numbers have no gaps: if the second of three groups is empty, the others get
        // 000001 and 000002.
        if (familyOrder[g].isEmpty())
            continue;
        // All values go into one arg() call, which fills the markers in a single pass, so a
        // percent sign inside a title is not taken for another marker. Only group 0 can be open at
        // the start; if it is empty, no group is.
        s += QStringLiteral("         <taxon title=\"%1\" path=\"Taxa/%2\" order=\"%3\"%4>\n")
                 .arg(attr(groupName(groups[g])), groups[g].dir, QString::asprintf("%06d", ++groupOrder),
                      g == 0 ? QStringLiteral(" open=\"1\"") : QString());
        int familyIndex = 0;
        for (const QString& family : familyOrder[g]) {
            // Marker %1 occurs twice, so the family name serves as the title and as the last part
            // of the path. The counter restarts in each group, as k does in each family.
            s += QStringLiteral("            <taxon title=\"%1\" path=\"Taxa/%2/%1\" order=\"%3\">\n")
                     .arg(family, groups[g].dir, QString::asprintf("%06d", ++familyIndex));
            int k = 0;
            for (const SampleTaxon* t : byFamily[g][family]) {
                s += QStringLiteral("               <taxon title=\"%1\" path=\"%2\" order=\"%3\"")
                         .arg(attr(name(*t)), t->relDir, QString::asprintf("%06d", ++k));
                // Gives one taxon in nine a layout and moves through the four in turn: index 4
                // gets "spec", 13 "quad", 22 "thum", 31 "sngl", and 40 starts again with "spec".
                if (t->index % 9 == 4)
                    s += QStringLiteral(" layout=\"%1\"").arg(QLatin1String(layouts[(t->index / 9) % 4]));
                // Indexes 6, 19, 32 and so on carry a note. It is independent of the layout rule,
                // so an element may have both: index 58 gets the layout "thum" and a note.
                if (t->index % 13 == 6)
                    s += QStringLiteral(" notes=\"%1\"").arg(attr(QStringLiteral("Code %1; see also the %2 family.").arg(t->code, t->family)));
                s += QStringLiteral("/>\n");
            }
            s += QStringLiteral("            </taxon>\n");
        }
        s += QStringLiteral("         </taxon>\n");
    }
    s += QStringLiteral("      </taxon>\n   </tlist>\n</vesknav>\n");
    return s;
}

bool SampleAppFiles::writeLists(QString* error)
{
    const QString dir = m_root + QStringLiteral("/Lists/");
    // The three languages go to separate files with the same tree and paths. The first failed
    // write ends the method, so Highlights.xml is not attempted after it.
    if (!SampleFiles::writeAtomic(dir + "Taxa_en.xml", listFile("en", "Taxa").toUtf8(), error)
        || !SampleFiles::writeAtomic(dir + "Taxa_de.xml", listFile("de", QString::fromUtf8("Taxa (deutsch)")).toUtf8(), error)
        || !SampleFiles::writeAtomic(dir + "Taxa_sc.xml", listFile("sc", "Taxa (scientific)").toUtf8(), error))
        return false;

    // A short list in no particular language, flat, with layouts for its items.
    QString s = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n   <head>\n      <title>Highlights</title>\n"
                               "   </head>\n   <tlist>\n      <taxon title=\"Highlights\" path=\"Taxa\" order=\"000000\" open=\"1\">\n");
    static const char* const layouts[] = { "spec", "quad", "thum", "sngl" };
    int n = 0;
    for (const SampleTaxon& t : m_taxa.taxa()) {
        // Takes at most the first twelve taxa; a smaller library simply gives a shorter list.
        // Order numbers start at 000000 here, not at 000001 as in listFile(), and the layouts
        // repeat every four items.
        if (n == 12)
            break;
        s += QStringLiteral("         <taxon title=\"%1\" path=\"%2\" order=\"%3\" layout=\"%4\"/>\n")
                 .arg(attr(t.scientific + QStringLiteral(" - ") + t.english), t.relDir, QString::asprintf("%06d", n),
                      QLatin1String(layouts[n % 4]));
        ++n;
    }
    s += QStringLiteral("      </taxon>\n   </tlist>\n</vesknav>\n");
    return SampleFiles::writeAtomic(dir + "Highlights.xml", s.toUtf8(), error);
}

bool SampleAppFiles::writeTextRefs(QString* error)
{
    static const char* const authors[] = { "Almeida", "Berger", "Chen", "Dubois", "Eriksen", "Fischer", "Garcia", "Hoffmann" };
    static const char* const journals[] = { "Journal of Field Zoology", "Systematic Notes", "Annals of Natural History", "Flora and Fauna Review" };
    QString refs = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<textrefs name=\"References\">\n");
    // Keys run from R0001 up to and including referenceCount(), now R0040. SampleContent::page()
    // computes its keys within the same range, so both must keep counting from 1.
    for (int i = 1; i <= referenceCount(); ++i) {
        const QString key = QString::asprintf("R%04d", i);
        const QString author = QLatin1String(authors[i % 8]);
        // Steps of seven years wrapped at 70 give ten different years from 1950 to 2013: i = 1
        // gives 1957, i = 9 gives 2013 and i = 10 is back at 1950.
        const int year = 1950 + (i * 7) % 70;
        // Each arg() call fills the lowest markers still open, so the order of the calls matters.
        // For i = 1 the entry reads Berger, A. (1957), part 1, Systematic Notes 11: 13-22. The
        // page ranges are always ten pages long and never overlap, since the start moves on by 13.
        refs += QStringLiteral("  <ref key=\"%1\" type=\"refn\" title=\"%2 %3\">%2, A. (%3). <i>%4</i>. %5 %6: %7-%8.</ref>\n")
                    .arg(key, author).arg(year)
                    .arg(x(QStringLiteral("Notes on the sample taxa, part %1").arg(i)), QLatin1String(journals[i % 4]))
                    .arg(10 + i % 30).arg(i * 13).arg(i * 13 + 9);
    }
    refs += QStringLiteral("</textrefs>\n");

    static const char* const meanings[] = {
        "The feathers of a bird as a whole, their colours and pattern.",
        "The place or type of surroundings in which an organism normally lives.",
        "Found naturally in one region only.",
        "Active at night.",
        "An area that an animal defends against others of its kind.",
        "The set of eggs laid at one time.",
        "The regular shedding of feathers, hair or skin.",
        "The young, wingless feeding stage of many insects.",
        "The hard upper shell of a turtle or crustacean.",
        "The transfer of pollen to a stigma, which allows fertilisation.",
    };
    QString glos = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<textrefs name=\"Glossary\">\n");
    const QStringList terms = glossaryTerms();
    // The loop runs over the terms and reads meanings at the same index without a bounds check, so
    // meanings needs at least as many entries as glossaryTerms(). The term itself is the key that
    // glossary links use.
    for (int i = 0; i < terms.size(); ++i)
        glos += QStringLiteral("  <ref key=\"%1\" type=\"glos\" title=\"%1\"><b>%1</b>: %2</ref>\n").arg(terms[i], QLatin1String(meanings[i]));
    glos += QStringLiteral("</textrefs>\n");

    const QString dir = m_root + QStringLiteral("/TextRefs/");
    return SampleFiles::writeAtomic(dir + "References.xml", refs.toUtf8(), error)
        && SampleFiles::writeAtomic(dir + "Glossary.xml", glos.toUtf8(), error);
}

bool SampleAppFiles::writeHelp(QString* error)
{
    // Common start of both help pages. arg() returns a new string and leaves head as it is, so it
    // can be filled with a different title each time. The body is appended afterwards and never
    // passes through arg().
    const QString head = QStringLiteral("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>%1</title>\n</head>\n<body>\n");
    const QString index = head.arg(QStringLiteral("Vesk Help")) + QStringLiteral(
        "<h1>Vesk Help</h1>\n"
        "<p>Vesk reads an illustrated reference work on species. Choose a taxon in a navigator on the left; its pictures, "
        "sounds, videos and text pages appear side by side in the browser.</p>\n"
        "<h2>Navigators</h2>\n<p>The list shows the taxa of the chosen list file. The Language button switches the naming "
        "language of the lists. The Filter and Source pages choose which kinds of assets and which data sources are shown.</p>\n"
        "<h2>Browser</h2>\n<p>Four layouts show the assets: single, quad, species and thumbnails. Back and Forward step through "
        "the history; Compare opens a second browser for another taxon.</p>\n"
        "<h2>Text pages</h2>\n<p>Links in text pages open pictures and clips in the browser, and show references and glossary "
        "terms in a bubble.</p>\n"
        "<h2>Search</h2>\n<p>The search palette searches the text pages and the captions; the indexes are built on first use.</p>\n"
        "<h2>Notes and snapshots</h2>\n<p>My Notes keeps a notes page per taxon. A snapshot saves the browser's view to a file "
        "that can be opened again.</p>\n"
        "<p><a href=\"credits.htm\">Credits</a></p>\n</body>\n</html>\n");
    const QString credits = head.arg(QStringLiteral("Credits")) + QStringLiteral(
        "<h1>Credits</h1>\n<p>This sample library was generated by <b>vesk-sample</b>. Its names, pictures, sounds, videos "
        "and texts are made up by the generator and free to use.</p>\n"
        "<p>Sounds and videos were encoded with SoX and FFmpeg.</p>\n<p><a href=\"index.htm\">Back to Help</a></p>\n</body>\n</html>\n");
    // The two pages link to each other by bare file name, so they must stay in one folder and keep
    // these names.
    const QString dir = m_root + QStringLiteral("/Help/");
    return SampleFiles::writeAtomic(dir + "index.htm", index.toUtf8(), error)
        && SampleFiles::writeAtomic(dir + "credits.htm", credits.toUtf8(), error);
}

bool SampleAppFiles::writeStoplist(QString* error)
{
    // English words come first, then German ones. "an" and "in" belong to both languages and are
    // written twice, as nothing here removes duplicates.
    static const char* const words[] = {
        "a", "about", "above", "after", "again", "against", "all", "also", "an", "and", "any", "are", "as", "at", "be",
        "because", "been", "before", "being", "below", "between", "both", "but", "by", "can", "could", "did", "do", "does",
        "doing", "down", "during", "each", "few", "for", "from", "further", "had", "has", "have", "having", "he", "her",
        "here", "hers", "him", "his", "how", "i", "if", "in", "into", "is", "it", "its", "itself", "just", "may", "me",
        "more", "most", "my", "no", "nor", "not", "now", "of", "off", "on", "once", "only", "or", "other", "our", "out",
        "over", "own", "same", "she", "should", "so", "some", "such", "than", "that", "the", "their", "them", "then",
        "there", "these", "they", "this", "those", "through", "to", "too", "under", "until", "up", "very", "was", "we",
        "were", "what", "when", "where", "which", "while", "who", "whom", "why", "will", "with", "would", "you", "your",
        "aber", "als", "am", "an", "auch", "auf", "aus", "bei", "bin", "bis", "das", "dass", "dem", "den", "der", "des",
        "die", "ein", "eine", "einer", "es", "für", "hat", "im", "in", "ist", "mit", "nach", "nicht", "oder", "sich",
        "sie", "sind", "und", "von", "vor", "war", "wie", "zu", "zum", "zur",
    };
    QString s;
    // One word per line, with a line feed after the last one too. fromUtf8() is needed for the
    // umlaut in the German part, so this source has to be compiled with UTF-8 literals.
    for (const char* w : words)
        s += QString::fromUtf8(w) + QLatin1Char('\n');
    return SampleFiles::writeAtomic(m_root + QStringLiteral("/idx/stoplist.dat"), s.toUtf8(), error);
}
