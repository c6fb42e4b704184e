// Query preparation, index definitions and results pages: the palette's logic without widgets.
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "FullTextIndex.h"
#include "SearchIndexDefinitions.h"
#include "SearchQuery.h"
#include "SearchResultsPage.h"
#include "testutil_settings.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_searchtext_cpp {

namespace {

// The count 1 given to the constructor is only a starting value; freq overwrites it on the next
// line. Date and the number after it stay empty or zero. The index id defaults to "text", so only
// the sorting rows that need a second index have to name one.
DocListEntry entry(const QString& path, int freq, const QString& title = QString(), const QString& ref = QString(),
                   const QString& indexId = QStringLiteral("text"))
{
    DocListEntry e(path, 1, title, QDateTime(), 0, ref);
    e.frequency = freq;
    e.indexId = indexId;
    return e;
}

// Reduces a sorted list to its paths, which identify the entries in the sorting rows, so one
// comparison of string lists checks the whole order.
QStringList paths(const QList<DocListEntry>& list)
{
    QStringList out;
    for (const DocListEntry& e : list)
        out << e.path;
    return out;
}

// Holds the six marked sections the template parser looks for: FIRST, PREV, NEXT, LAST, ITEM and,
// nested inside ITEM, ITEM_IMAGE. The page placeholder stands both outside ITEM and inside it, so
// both places get checked. The bars and braces around the item's fields let a test match one whole
// item, including fields that turn out empty.
const char* const kTemplate =
    "<html><body>"
    "<!-- FIRST --><a href=\"vesk://action/searchResultsFirstPage\"><img src=\"First_18U.png\"></a><!-- /FIRST -->"
    "<!-- PREV --><a href=\"vesk://action/searchResultsPrevPage\"><img src=\"Prev_18U.png\"></a><!-- /PREV -->"
    "[Page **PAGE**]"
    "<!-- NEXT --><a href=\"vesk://action/searchResultsNextPage\"><img src=\"Next_18U.png\"></a><!-- /NEXT -->"
    "<!-- LAST --><a href=\"vesk://action/searchResultsLastPage\"><img src=\"Last_18U.png\"></a><!-- /LAST -->"
    "<!-- ITEM -->{<!-- ITEM_IMAGE --><img src=\"**IMAGE_SRC**\"><!-- /ITEM_IMAGE -->"
    "<a href=\"**PATH**\">**TITLE**</a>|**REF****REF_SPACER**|**INDEX_NAME**|**FREQ**|p**PAGE**}<!-- /ITEM -->"
    "</body></html>";

} // namespace

// Qt Test runs each private slot as a test. A slot with a partner ending in _data runs once per
// row of that partner's table, and the names and types fetched in the test must match the columns
// added there. No state is kept in the class, so the tests don't depend on their order.
class TestSearchText : public QObject
{
    Q_OBJECT
private slots:
    void queryLists_data();
    void queryLists();
    void markingTerms_data();
    void markingTerms();

    void definitionsMergeOverFreshDefaults();
    void definitionsReadStopAtGap();
    void definitionProblems_data();
    void definitionProblems();
    void definitionApplied();
    void ticks_data();
    void ticks();
    void scopeBoxPositions_data();
    void scopeBoxPositions();
    void pageLength_data();
    void pageLength();

    void pageCounts_data();
    void pageCounts();
    void pagePlaceholdersAndPaging_data();
    void pagePlaceholdersAndPaging();
    void pageEscapesContent();
    void templateSections_data();
    void templateSections();
    void assetLinks_data();
    void assetLinks();
    void sortOrders_data();
    void sortOrders();
    void sortKeepsEveryResult();
};

// For each typed text, terms holds the lower-case words in order, termSeq each phrase as one
// string, and seqWords the words of all phrases in one flat list. So two phrases of two words give
// two entries in termSeq and four in seqWords, with "owl" listed twice.
void TestSearchText::queryLists_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("termSeq");
    QTest::addColumn<QStringList>("seqWords");

    using L = QStringList;
    QTest::newRow("plain words") << "Barn Owl" << int(SearchQuery::Ok) << L{"barn", "owl"} << L{} << L{};
    QTest::newRow("one letter in the middle dropped") << "barn a owl" << int(SearchQuery::Ok) << L{"barn", "owl"} << L{} << L{};
    // Pins the exact result for neighbouring one-letter words: "a" goes but "b" stays, so this
    // isn't the same as removing every short word.
    QTest::newRow("two one-letter words: first dropped") << "barn a b owl" << int(SearchQuery::Ok) << L{"barn", "b", "owl"} << L{} << L{};
    QTest::newRow("one letter at the start stays") << "a barn" << int(SearchQuery::Ok) << L{"a", "barn"} << L{} << L{};
    QTest::newRow("hyphen splits") << "long-eared owl" << int(SearchQuery::Ok) << L{"long", "eared", "owl"} << L{} << L{};
    // The double blank inside the phrase shrinks to one, so the phrase is "barn owl". Its words
    // also appear in terms, ahead of the loose word "nest".
    QTest::newRow("phrase and a word") << "\"Barn  Owl\" nest" << int(SearchQuery::Ok) << L{"barn", "owl", "nest"}
                                       << L{"barn owl"} << L{"barn", "owl"};
    QTest::newRow("apostrophes delimit phrases") << "'barn owl' nest" << int(SearchQuery::Ok)
                                                 << L{"barn", "owl", "nest"} << L{"barn owl"} << L{"barn", "owl"};
    QTest::newRow("back quotes delimit phrases") << "`tawny owl`" << int(SearchQuery::Ok) << L{"tawny", "owl"}
                                                 << L{"tawny owl"} << L{"tawny", "owl"};
    QTest::newRow("apostrophe inside a word is no quote") << "owl's nest" << int(SearchQuery::Ok) << L{"owl's", "nest"} << L{} << L{};
    QTest::newRow("apostrophe inside a word beside a phrase") << "owl's \"nest box\"" << int(SearchQuery::Ok)
                                                             << L{"owl's", "nest", "box"} << L{"nest box"} << L{"nest", "box"};
    // On a failing status the terms are still filled and compared, while the two phrase columns
    // are not looked at, so their empty lists here say nothing about the parser.
    QTest::newRow("odd quotes") << "\"barn owl" << int(SearchQuery::MissingQuote) << L{"barn", "owl"} << L{} << L{};
    // An apostrophe between letters belongs to the word, but one at a word's end counts as a
    // quote. Here it is the single quote in the text, hence the unbalanced status.
    QTest::newRow("trailing apostrophe is a quote") << "owls' nest" << int(SearchQuery::MissingQuote) << L{"owls", "nest"} << L{} << L{};
    QTest::newRow("wildcard in a phrase") << "\"barn ow*\"" << int(SearchQuery::WildcardInPhrase) << L{"barn", "ow*"} << L{} << L{};
    QTest::newRow("wildcard outside a phrase") << "ow* nest" << int(SearchQuery::Ok) << L{"ow*", "nest"} << L{} << L{};
    // An empty phrase leaves an empty string in both terms and termSeq but adds nothing to
    // seqWords, so code using these lists must expect empty entries.
    QTest::newRow("empty phrase") << "\"\" owl" << int(SearchQuery::Ok) << L{"", "owl"} << L{""} << L{};
    QTest::newRow("two phrases") << "\"barn owl\" \"tawny owl\"" << int(SearchQuery::Ok)
                                 << L{"barn", "owl", "tawny", "owl"} << L{"barn owl", "tawny owl"}
                                 << L{"barn", "owl", "tawny", "owl"};
    QTest::newRow("empty") << "" << int(SearchQuery::Empty) << L{} << L{} << L{};
    // Lower-casing is expected character by character. The dotted capital İ becomes a plain i with
    // no combining dot after it, and a Σ at the end of a word becomes σ, not the final form ς.
    // Context-aware lower-casing would give other strings and fail this row.
    QTest::newRow("Turkish and Greek capitals") << QString::fromUtf8("İÇİN \"ΣΤΟΥΣ ΔΡΌΜΟΥΣ\"") << int(SearchQuery::Ok)
                                                << L{QString::fromUtf8("için"), QString::fromUtf8("στουσ"), QString::fromUtf8("δρόμουσ")}
                                                << L{QString::fromUtf8("στουσ δρόμουσ")}
                                                << L{QString::fromUtf8("στουσ"), QString::fromUtf8("δρόμουσ")};
}

void TestSearchText::queryLists()
{
    QFETCH(QString, typed);
    QFETCH(int, status);
    const SearchQuery q = SearchQuery::parse(typed);
    QCOMPARE(int(q.status), status);
    QTEST(q.terms, "terms");
    // The phrase lists and the search text are checked just for usable queries. There the double
    // quotes must be gone from searchText, in the phrase rows too.
    if (status == SearchQuery::Ok) {
        QTEST(q.termSeq, "termSeq");
        QTEST(q.seqWords, "seqWords");
        QVERIFY(!q.searchText.contains('"'));
    }
}

// Marking terms differ from the search terms: they keep the typed case, and a phrase stays one
// entry instead of being split into words. Blanks are still reduced and the one-letter word in the
// middle is still dropped.
void TestSearchText::markingTerms_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("marking");
    QTest::newRow("phrase as typed and a word") << "\"Barn  Owl\" Nest" << QStringList{"Barn Owl", "Nest"};
    QTest::newRow("one letter dropped") << "barn x owl" << QStringList{"barn", "owl"};
    QTest::newRow("possessive kept whole") << "Owl's nest" << QStringList{"Owl's", "nest"};
}

void TestSearchText::markingTerms()
{
    QFETCH(QString, typed);
    QTEST(SearchQuery::markingTerms(SearchQuery::prepare(typed)), "marking");
}

// Merges two definitions over the same defaults, one after the other. The first sets a filter and
// turns unique off; the second sets neither, so it must show an empty filter and the default
// unique of 1. A merge that wrote into the shared defaults would carry the first definition's
// values into the second.
void TestSearchText::definitionsMergeOverFreshDefaults()
{
    const SettingsMap defaults("<map relative=\"1\" unique=\"1\"/>");
    const SettingsMap first("<map id=\"text\" type=\"html\" name=\"Text\" filter=\"*.htm\" unique=\"0\"/>");
    const SettingsMap second("<map id=\"meta\" type=\"xmp\" name=\"Captions\"/>");
    const SettingsMap a = SearchIndexDefinitions::merged(defaults, first);
    const SettingsMap b = SearchIndexDefinitions::merged(defaults, second);
    QCOMPARE(a.GetSetting("filter"), QString("*.htm"));
    QCOMPARE(a.GetSetting("unique"), QString("0"));
    QCOMPARE(b.GetSetting("filter"), QString());
    QCOMPARE(b.GetSetting("unique"), QString("1"));
    QCOMPARE(b.GetSetting("id"), QString("meta"));
}

void TestSearchText::definitionsReadStopAtGap()
{
    // Declared before the settings object, so it is destroyed after it and the folder outlives the
    // settings that were made from it.
    QTemporaryDir dir;
    QString text = "[FullTextIndexes]\n";
    // Key 3 is left out on purpose: reading counts up from 1 and ends at the first missing key, so
    // entry 4 is never reached and two definitions come back.
    for (int n : {1, 2, 4})
        text += QString("%1=<map id=\"i%1\" type=\"html\" name=\"N\"/>\n").arg(n);
    text += "[Many]\n";
    // Fifteen entries without a gap against a limit of 14, so here it is the limit that ends the
    // reading.
    for (int n = 1; n <= 15; ++n)
        text += QString("%1=<map id=\"m%1\"/>\n").arg(n);
    const auto settings = settingsFrom(dir.path(), text);
    const QList<SettingsMap> read = SearchIndexDefinitions::read(settings.get(), "FullTextIndexes", 14);
    QCOMPARE(read.size(), 2);
    // Keys in the file start at 1 but the list at 0, so index 1 is key 2. The size check above
    // returns from the test on failure, which keeps this access in range.
    QCOMPARE(read[1].GetSetting("id"), QString("i2"));
    QCOMPARE(SearchIndexDefinitions::read(settings.get(), "Many", 14).size(), 14);
}

// Id, type and name are all required. The first row shows that letters, digits, hyphen and
// underscore are fine in an id; path characters, blanks and commas are refused. A comma would also
// clash with the comma-separated list of ticked ids.
void TestSearchText::definitionProblems_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<bool>("usable");
    QTest::newRow("complete") << "<map id=\"text-1_a\" type=\"html\" name=\"Text\"/>" << true;
    QTest::newRow("no id") << "<map type=\"html\" name=\"Text\"/>" << false;
    QTest::newRow("no type") << "<map id=\"text\" name=\"Text\"/>" << false;
    QTest::newRow("no name") << "<map id=\"text\" type=\"html\"/>" << false;
    QTest::newRow("id climbs out") << "<map id=\"../x\" type=\"html\" name=\"Text\"/>" << false;
    QTest::newRow("id with a slash") << "<map id=\"a/b\" type=\"html\" name=\"Text\"/>" << false;
    QTest::newRow("id with a blank") << "<map id=\"a b\" type=\"html\" name=\"Text\"/>" << false;
    QTest::newRow("id with a comma") << "<map id=\"a,b\" type=\"html\" name=\"Text\"/>" << false;
}

// The problem text doubles as the verdict: an empty string means the definition can be used.
void TestSearchText::definitionProblems()
{
    QFETCH(QString, map);
    QFETCH(bool, usable);
    QCOMPARE(SearchIndexDefinitions::problem(SettingsMap(map)).isEmpty(), usable);
}

// Applies one map to a fresh index and reads the fields back. The empty entry between the two
// commas in tags is dropped, "off" counts as false, and "TRUE" works in capitals, leaving the
// language null. Attributes the map lacks show as no reference tags and relative still on. The
// second argument ends up in m_resultsRef.
void TestSearchText::definitionApplied()
{
    FullTextIndex index("xmp", "meta", "Captions");
    SearchIndexDefinitions::apply(SettingsMap("<map filter=\"*.xmp\" tags=\"dc:title,,dc:description\" titleTags=\"dc:title\" "
                                              "unique=\"off\" ignoreLanguage=\"TRUE\"/>"),
                                  "asset:type", &index);
    QCOMPARE(index.m_filter, QString("*.xmp"));
    QCOMPARE(index.m_tags, (QStringList{"dc:title", "dc:description"}));
    QCOMPARE(index.m_titleTags, QStringList{"dc:title"});
    QVERIFY(index.m_referenceTags.isEmpty());
    QVERIFY(!index.m_bUnique);
    QVERIFY(index.m_bRelative);
    QVERIFY(index.m_language.isNull());
    QCOMPARE(index.m_resultsRef, QString("asset:type"));
}

// An id is ticked only if it equals a whole entry of the comma-separated list, case included. A
// plain substring search would wrongly find "bird" in "birds".
void TestSearchText::ticks_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("whole id") << "text,meta" << "meta" << true;
    QTest::newRow("part of another id") << "birds" << "bird" << false;
    QTest::newRow("longer than a listed id") << "bird" << "birds" << false;
    QTest::newRow("case matters") << "Text" << "text" << false;
    QTest::newRow("empty list") << "" << "text" << false;
    QTest::newRow("empty entries") << ",text," << "text" << true;
}

void TestSearchText::ticks()
{
    QFETCH(QString, list);
    QFETCH(QString, id);
    QTEST(SearchIndexDefinitions::isTicked(list, id), "ticked");
}

// Boxes fill the left column first, then the right one, with the left taking the extra box when n
// is odd. Rows are 20 apart and columns 220. With five boxes the left column has three, so box 3
// starts the right column at (10 + 220, 20) = (230, 20).
void TestSearchText::scopeBoxPositions_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<QPoint>>("positions");
    QTest::newRow("one") << 1 << QList<QPoint>{{10, 20}};
    QTest::newRow("three") << 3 << QList<QPoint>{{10, 20}, {10, 40}, {230, 20}};
    QTest::newRow("four") << 4 << QList<QPoint>{{10, 20}, {10, 40}, {230, 20}, {230, 40}};
    QTest::newRow("five") << 5 << QList<QPoint>{{10, 20}, {10, 40}, {10, 60}, {230, 20}, {230, 40}};
}

void TestSearchText::scopeBoxPositions()
{
    QFETCH(int, n);
    QFETCH(QList<QPoint>, positions);
    for (int i = 0; i < n; ++i)
        QCOMPARE(SearchIndexDefinitions::scopeBoxPosition(i, n, QPoint(10, 20)), positions[i]);
}

// Anything that isn't a positive number falls back to 12, so a bad setting can't lead to a page
// length of zero.
void TestSearchText::pageLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::newRow("number") << "5" << 5;
    QTest::newRow("zero") << "0" << 12;
    QTest::newRow("negative") << "-3" << 12;
    QTest::newRow("not a number") << "many" << 12;
    QTest::newRow("empty") << "" << 12;
}

void TestSearchText::pageLength()
{
    QFETCH(QString, text);
    QTEST(SearchIndexDefinitions::pageLength(text), "length");
}

// The page count is rounded up: 25 results at 12 a page need 3 pages, while 24 need exactly 2. A
// length of 0 gives 0 pages instead of a division by zero.
void TestSearchText::pageCounts_data()
{
    QTest::addColumn<int>("results");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("pages");
    QTest::newRow("none") << 0 << 12 << 0;
    QTest::newRow("exact one page") << 12 << 12 << 1;
    QTest::newRow("two pages") << 24 << 12 << 2;
    QTest::newRow("remainder") << 25 << 12 << 3;
    QTest::newRow("length 0") << 25 << 0 << 0;
}

void TestSearchText::pageCounts()
{
    QFETCH(int, results);
    QFETCH(int, length);
    QTEST(SearchResultsPage::pageCount(results, length), "pages");
    int first = -1, end = -1;
    // Pages are numbered from 0, so the page count itself is the first number past the end and
    // must be refused. For 25 results and length 12 the pages are 0 to 2 and this asks for 3; with
    // no results even page 0 is refused.
    QVERIFY(!SearchResultsPage::pageRange(results, length, SearchResultsPage::pageCount(results, length), &first, &end));
}

// Image names ending in 18I are the greyed buttons, those ending in 18U the active ones. On the
// only page all four are greyed.
void TestSearchText::pagePlaceholdersAndPaging_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("last");
    QTest::addColumn<QStringList>("greyed");
    QTest::addColumn<QStringList>("active");
    QTest::newRow("first of two") << 0 << false << QStringList{"First_18I", "Prev_18I"} << QStringList{"Next_18U", "Last_18U"};
    QTest::newRow("last of two") << 1 << true << QStringList{"Next_18I", "Last_18I"} << QStringList{"First_18U", "Prev_18U"};
    QTest::newRow("only page") << 0 << true << QStringList{"First_18I", "Prev_18I", "Next_18I", "Last_18I"} << QStringList{};
}

void TestSearchText::pagePlaceholdersAndPaging()
{
    QFETCH(int, page);
    QFETCH(bool, last);
    const SearchResultsPage::Template t = SearchResultsPage::parseTemplate(kTemplate);
    QVERIFY(t.isValid());
    const DocListEntry a = entry("Aves/owl.htm", 7, "Barn Owl", "Tyto alba");
    const DocListEntry b = entry("Aves/kite.htm", 3, "Kite", "");
    const DocListEntry untitled = entry("Aves/ibis.htm", 2, "", "");
    // The page number is passed from 0 and shown from 1. Whether this is the last page is told by
    // the caller, not worked out from the items. The items hold pointers to the entries, so the
    // entries are named locals that outlive the call.
    const QString html = SearchResultsPage::fill(t, {{&a, "Text Pages"}, {&b, "Text Pages"}, {&untitled, "Text Pages"}},
                                                 page, last, false);
    const QString n = QString::number(page + 1);
    QVERIFY2(html.contains("[Page " + n + "]"), qPrintable(html));
    // The three hard spaces come from the spacer placeholder and appear only behind a reference.
    // The next entry has none, so its field is empty between the bars.
    QVERIFY(html.contains("<a href=\"vesk://asset/Aves/owl.htm\">Barn Owl</a>|Tyto alba&nbsp;&nbsp;&nbsp;|Text Pages|7|p" + n + "}"));
    QVERIFY(html.contains("<a href=\"vesk://asset/Aves/kite.htm\">Kite</a>||Text Pages|3|p" + n + "}"));
    // Without a title the file name is the link's text.
    QVERIFY(html.contains("<a href=\"vesk://asset/Aves/ibis.htm\">ibis.htm</a>||Text Pages|2|p" + n + "}"));
    QVERIFY(!html.contains("<img src=\"Aves"));
    QFETCH(QStringList, greyed);
    QFETCH(QStringList, active);
    for (const QString& g : greyed)
        QVERIFY2(html.contains(g + ".png"), qPrintable(g));
    for (const QString& g : active)
        QVERIFY2(html.contains(g + ".png"), qPrintable(g));
    // Greying swaps the picture only: the first and last links stay in the page on every row,
    // including the one with a single page.
    QVERIFY(html.contains("vesk://action/searchResultsFirstPage") && html.contains("vesk://action/searchResultsLastPage"));

    // With pictures on, the image source is the bare path, while the link to the same document
    // carries the asset scheme.
    const QString withPictures = SearchResultsPage::fill(t, {{&a, ""}}, page, last, true);
    QVERIFY2(withPictures.contains("<img src=\"Aves/owl.htm\"><!-- /ITEM_IMAGE --><a href"), qPrintable(withPictures));
}

// Feeds markup through every content field: path, title, reference and index name. Title and
// reference also contain placeholders. If placeholders were replaced one after another over the
// finished text, the one in the title would be filled with the reference; they must come out as
// typed.
void TestSearchText::pageEscapesContent()
{
    const SearchResultsPage::Template t = SearchResultsPage::parseTemplate(kTemplate);
    const DocListEntry e = entry("Aves/a\"><script>x.htm", 1, "<a href=\"http://x\">**REF**</a>", "<img src=x>**PAGE**");
    const QString html = SearchResultsPage::fill(t, {{&e, "<b>idx</b>"}}, 0, true, true);
    QVERIFY(!html.contains("<script>"));
    QVERIFY(!html.contains("<a href=\"http://x\">"));
    QVERIFY(!html.contains("<img src=x>"));
    QVERIFY(!html.contains("<b>idx</b>"));
    // Placeholders inside content stay text.
    QVERIFY2(html.contains("&lt;a href=&quot;http://x&quot;&gt;**REF**&lt;/a&gt;"), qPrintable(html));
    QVERIFY(html.contains("&lt;img src=x&gt;**PAGE**"));
    // In the link the path is percent-encoded rather than HTML-escaped: the quote becomes %22 and
    // the angle brackets %3C and %3E, while the slash stays. A raw quote would end the href
    // attribute early.
    QVERIFY(html.contains("href=\"vesk://asset/Aves/a%22%3E%3Cscript%3Ex.htm\""));
    QVERIFY(SearchResultsPage::noResultsPage("<b>owl</b>").contains("&lt;b&gt;owl&lt;/b&gt;"));
}

// Each failing row takes out a single marker, sometimes the opening and sometimes the closing one,
// since a section counts only with both.
void TestSearchText::templateSections_data()
{
    QTest::addColumn<QString>("remove");
    QTest::addColumn<bool>("valid");
    QTest::newRow("complete") << "" << true;
    QTest::newRow("no first") << "<!-- FIRST -->" << false;
    QTest::newRow("no last close") << "<!-- /LAST -->" << false;
    QTest::newRow("no item picture") << "<!-- ITEM_IMAGE -->" << false;
    QTest::newRow("no item") << "<!-- ITEM -->" << false;
    QTest::newRow("no previous") << "<!-- /PREV -->" << false;
}

void TestSearchText::templateSections()
{
    QFETCH(QString, remove);
    QString text = kTemplate;
    // Each marker text occurs once in the template, so exactly one section is damaged. The ITEM
    // marker doesn't match ITEM_IMAGE, because the blank after the name is part of the removed
    // text.
    if (!remove.isEmpty())
        text.remove(remove);
    const SearchResultsPage::Template t = SearchResultsPage::parseTemplate(text);
    QTEST(t.isValid(), "valid");
    // An empty template must report all six sections as missing, whichever row is running.
    QVERIFY(SearchResultsPage::parseTemplate(QString()).missing.size() == 6);
}

// Paths with characters that mean something in a URL: an unencoded # would start a fragment and a
// lone % would look like an escape. The absolute path checks that the leading slash survives the
// trip.
void TestSearchText::assetLinks_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "Aves/Strigidae/owl.jpg";
    QTest::newRow("spaces") << "Aves/Barn Owl/owl 1.jpg";
    QTest::newRow("hash and percent") << "Aves/#1/100% owl.jpg";
    QTest::newRow("absolute") << "/data/src 1/owl.jpg";
    QTest::newRow("non-Latin") << "Aves/Eulen/Waldkäuze/käuzchen.jpg";
}

// Goes the full round: path to link, link through the URL class, and back to a path that must
// equal the original.
void TestSearchText::assetLinks()
{
    QFETCH(QString, path);
    const QString link = SearchResultsPage::assetLink(path);
    QVERIFY(!link.contains(' ') && !link.contains('#'));
    // As the browser hands it over: through a QUrl and back to its encoded text.
    const QString clicked = QString::fromUtf8(QUrl(link).toEncoded());
    QVERIFY(SearchResultsPage::isAssetLink(clicked));
    QCOMPARE(SearchResultsPage::pathFromAssetLink(clicked), path);
}

void TestSearchText::sortOrders_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("expected");
    // Input order: b/Zeta.htm(5), a/alpha.htm(9), c/Beta.htm(5), d/alpha.htm(1)
    QTest::newRow("freq keeps ties in order") << "freq" << QStringList{"a/alpha.htm", "b/Zeta.htm", "c/Beta.htm", "d/alpha.htm"};
    // Names compare by character code, so B and Z come before the small a. The two alpha.htm files
    // are then ordered by their paths.
    QTest::newRow("filA upper case first, ties by path") << "filA" << QStringList{"c/Beta.htm", "b/Zeta.htm", "a/alpha.htm", "d/alpha.htm"};
    // Not simply filA reversed: names run downwards, but equal names still go by ascending path,
    // so a/alpha.htm stays ahead of d/alpha.htm.
    QTest::newRow("filD") << "filD" << QStringList{"a/alpha.htm", "d/alpha.htm", "b/Zeta.htm", "c/Beta.htm"};
    // All titles are equal here, so the order comes entirely from the fallback, which matches
    // filA.
    QTest::newRow("titl") << "titl" << QStringList{"c/Beta.htm", "b/Zeta.htm", "a/alpha.htm", "d/alpha.htm"};
    // Two entries share R1 and are ordered by file name, Beta before alpha; R2 and R3 follow.
    QTest::newRow("refn") << "refn" << QStringList{"c/Beta.htm", "a/alpha.htm", "b/Zeta.htm", "d/alpha.htm"};
    // Groups by the index's display name, Captions before Text, and by file name within each
    // group.
    QTest::newRow("indx") << "indx" << QStringList{"c/Beta.htm", "d/alpha.htm", "b/Zeta.htm", "a/alpha.htm"};
    // An unknown code leaves the list as it came.
    QTest::newRow("unknown") << "xxxx" << QStringList{"b/Zeta.htm", "a/alpha.htm", "c/Beta.htm", "d/alpha.htm"};
}

void TestSearchText::sortOrders()
{
    QFETCH(QString, code);
    QList<DocListEntry> list{entry("b/Zeta.htm", 5, "Same", "R2", "text"), entry("a/alpha.htm", 9, "Same", "R1", "text"),
                             entry("c/Beta.htm", 5, "Same", "R1", "meta"), entry("d/alpha.htm", 1, "Same", "R3", "meta")};
    SearchResultsPage::sort(list, CommonUtils::OSTypeFromQString(code), {{"text", "Text"}, {"meta", "Captions"}});
    QTEST(paths(list), "expected");
}

// Only 7 paths and 13 frequencies occur, so each combination repeats about 55 times among the 5000
// entries. Sorting through a container with unique keys would lose those duplicates. The order
// isn't checked here, just the count, and the empty name map leaves the index without a display
// name.
void TestSearchText::sortKeepsEveryResult()
{
    QList<DocListEntry> list;
    for (int i = 0; i < 5000; ++i)
        list << entry(QString("s%1/page.htm").arg(i % 7), i % 13, "Title", "Ref");
    for (const char* code : {"freq", "refn", "titl", "indx", "filA", "filD"}) {
        // The sort works in place, so each order gets its own copy of the unsorted list.
        QList<DocListEntry> copy = list;
        SearchResultsPage::sort(copy, CommonUtils::OSTypeFromCString(code), {});
        QCOMPARE(copy.size(), list.size());
    }
}

} // namespace tst_searchtext_cpp

// Runs with a core application and no GUI, which suffices as the tested code uses no widgets. The
// class needs its namespace here because the macro stands outside it.
QTEST_GUILESS_MAIN(tst_searchtext_cpp::TestSearchText)
#include "tst_searchtext.moc"
