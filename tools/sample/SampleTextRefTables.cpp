/*
 * Generates XML tables of text references and writes them into the TextRefs folder. casesXml()
 * mixes a run of regular entries with hand-written odd ones, while benchXml() repeats one pattern
 * for bulk. Both compute their regular entries from the loop counter, so the output is the same on
 * every run. write() stores the first table for any library and the second only for large ones.
 */
#include "SampleTextRefTables.h"

#include "SampleFiles.h"

namespace {
const char* const kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The loops pick an author with i % 8, so the divisor must follow the length of this list. Some
// names are not ASCII and have to be decoded as UTF-8.
const char* const kAuthors[] = {"Almeida", "Berger", "Chen", "Dubois", "Eriksen", "Fischer", "García", "Høeg"};
} // namespace

QByteArray SampleTextRefTables::casesXml()
{
    QString x = QString::fromUtf8(kHeader) + QStringLiteral("<textrefs name=\"Cases\">\n<!-- every form a table may hold -->\n");
    x += QStringLiteral("Text outside any entry is ignored.\n<section name=\"plain\">\n");
    for (int i = 1; i <= kCaseEntries; ++i) {
        // Keys in upper, lower and mixed case: lookups ignore case.
        QString key = QString::asprintf("Case%04d", i);
        // Entry 1 becomes case0001, entry 2 stays Case0002 and entry 3 becomes CASE0003.
        key = i % 3 == 0 ? key.toUpper() : i % 3 == 1 ? key.toLower() : key;
        // Odd entries are of type refn, even ones glos. Entry 121 is therefore a refn by Berger
        // dated 1901, since both 121 % 8 and 121 % 120 are 1.
        x += QStringLiteral("  <ref key=\"%1\" type=\"%2\" title=\"%3 %4\">%3, A. (%4). <i>Case number %5</i>.</ref>\n")
                 .arg(key, i % 2 ? QStringLiteral("refn") : QStringLiteral("glos"), QString::fromUtf8(kAuthors[i % 8]))
                 .arg(1900 + i % 120)
                 .arg(i);
    }
    // This text passes through no escaping, so a new entry must bring its own entities and keep
    // the whole document well formed.
    x += QStringLiteral(
        "</section>\n<section name=\"special\">\n"
        // The same key twice, in two cases: the later entry wins.
        "  <ref key=\"DUPLICATE\" type=\"refn\" title=\"first\">The first of two entries.</ref>\n"
        "  <ref key=\"duplicate\" type=\"refn\" title=\"second\">The second of two entries.</ref>\n"
        // Entities reach the text as characters; attributes of inner elements are dropped.
        "  <ref key=\"ENTITIES\" type=\"glos\" title=\"entities\">Fish &amp; chips, 3 &lt; 4, &quot;quoted&quot;.</ref>\n"
        "  <ref key=\"MARKUP\" type=\"glos\" title=\"markup\">A <i class=\"sp\">Milvus</i> <b><i>kite</i></b><br/>next line.</ref>\n"
        "  <ref key=\"NONASCII\" type=\"glos\" title=\"Übersicht\">Größe, café, © 2007, 鳥.</ref>\n"
        // Entries that are dropped: no key, an empty key.
        "  <ref type=\"refn\" title=\"no key\">Dropped: no key.</ref>\n"
        "  <ref key=\"\" type=\"refn\" title=\"empty key\">Dropped: empty key.</ref>\n"
        // Null and empty fields, and types of other lengths.
        "  <ref key=\"NOCONTENT\" type=\"refn\" title=\"no content\"/>\n"
        "  <ref key=\"NOTITLE\" type=\"refn\">No title attribute.</ref>\n"
        "  <ref key=\"EMPTYTITLE\" type=\"refn\" title=\"\">An empty title.</ref>\n"
        "  <ref key=\"NOTYPE\" title=\"no type\">No type: four blanks.</ref>\n"
        "  <ref key=\"SHORTTYPE\" type=\"ab\" title=\"short type\">Type padded with blanks.</ref>\n"
        "  <ref key=\"LONGTYPE\" type=\"glossary\" title=\"long type\">Type cut to four characters.</ref>\n"
        "  <group><deeper><ref key=\"NESTED\" type=\"refn\" title=\"nested\">Found at any depth.</ref></deeper></group>\n"
        "  <ref key=\"WHITESPACE\" type=\"refn\" title=\"white space\">  kept\n  as is  </ref>\n"
        "</section>\n</textrefs>\n");
    return x.toUtf8();
}

QByteArray SampleTextRefTables::benchXml()
{
    QByteArray x(kHeader);
    x += "<textrefs name=\"Bench50k\">\n";
    // Bytes are appended entry by entry, so the table is never held as one large UTF-16 string as
    // well.
    for (int i = 0; i < kBenchEntries; ++i) {
        // Keys are padded to five digits, B00000 to B49999, which keeps them unique and equally
        // long. Entry 1234 becomes B01234 by Chen, dated 1934, part 1234, volume 34, pages
        // 234-243.
        x += QStringLiteral("  <ref key=\"B%1\" type=\"refn\" title=\"%2 %3\">%2, A. (%3). <i>Notes on the sample taxa, "
                            "part %4</i>. Journal of Field Zoology %5: %6-%7.</ref>\n")
                 .arg(i, 5, 10, QLatin1Char('0'))
                 .arg(QString::fromUtf8(kAuthors[i % 8]))
                 .arg(1900 + i % 120)
                 .arg(i)
                 .arg(i % 40)
                 .arg(i % 500)
                 .arg(i % 500 + 9)
                 .toUtf8();
    }
    x += "</textrefs>\n";
    return x;
}

bool SampleTextRefTables::write(const QString& root, int taxa, QString* error)
{
    // The slash at the end matters, because the file names are appended directly.
    const QString dir = root + QStringLiteral("/TextRefs/");
    if (!SampleFiles::makePath(dir, error) || !SampleFiles::writeAtomic(dir + "Cases.xml", casesXml(), error))
        return false;
    // taxa is the number of taxa in the library: 19,999 leaves this table out, 20,000 includes it.
    if (taxa >= kBenchTaxa && !SampleFiles::writeAtomic(dir + "Bench50k.xml", benchXml(), error))
        return false;
    return true;
}
