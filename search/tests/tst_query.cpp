/*
 * Builds one full-text index over a few small pages and puts the same table of queries to three
 * index objects: the one that built it, one that read its files back, and one that read a copy
 * without the positions file. All three must give the same documents and the same scores. The
 * setup runs once and its order matters, because the second and third index load what the first
 * has written. The splitting of wildcard patterns is checked apart from that, without an index.
 */
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "testutil_index.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestQuery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void query_data();
    void query();
    void split_data();
    void split();

private:
    FullTextIndex* variant(const QString& name);
    // Declared before the sources and the indexes, so the folder is destroyed after them. The
    // sources likewise outlive the indexes, which are made with a raw pointer to them.
    QTemporaryDir m_tmp;
    std::unique_ptr<DataSourcesManager> m_sources;
    std::unique_ptr<FullTextIndex> m_built, m_read, m_reread;
};

void TestQuery::initTestCase()
{
    const QString root = m_tmp.path() + "/A";
    writeFile(root + "/a.htm", "<p>bird bird bird black bird nesting</p>");
    writeFile(root + "/b.htm", "<html><title>B</title>bird nest nest black cat black bird</html>");
    writeFile(root + "/c.htm", "nonnesting singing abab abxab");
    // The hyphen parts two words: "bird" counts 2 here and "black bird" is found as a phrase.
    writeFile(root + "/d.htm", "bird of nest. The black-bird sings 1850");
    // The literals are broken after \xbc and \x9f because a hex escape takes in every hex digit
    // that follows, and "b" and "e" are hex digits.
    writeFile(root + "/e.html", "<meta charset=\"utf-8\">bird a nest \xc3\xbc" "ber stra\xc3\x9f" "e");
    // Turkish dotted capital I, Greek final sigma.
    writeFile(root + "/f.htm", QString::fromUtf8("<meta charset=\"utf-8\">için İçin İSTANBUL "
                                                 "στους δρόμους ΣΤΟΥΣ ΔΡΌΜΟΥΣ").toUtf8());
    // Phrases across a multiple of 64 words: "blue red fox" at 63-65; and "red", "fox" 65 words
    // apart, which agree modulo 64 but are no phrase.
    writeFile(root + "/g.htm", QByteArray("zz ").repeated(62) + "blue red fox");
    // Counted from 0, "red" is word 0 and "fox" word 65. 65 modulo 64 is 1, the place right after
    // "red", so the row that expects only g.htm fails if whole distances are not compared.
    writeFile(root + "/h.htm", "red " + QByteArray("zz ").repeated(64) + "fox");
    m_sources = makeSources({"aaaa=" + root});
    // Two indexes made with the same id share the same files in the temporary folder; that is how
    // "q" is built by one object and read by another. The stop list is set on each of them, before
    // anything is built or read.
    auto make = [&](const QString& id) {
        auto index = makeIndex(m_sources.get(), m_tmp.path(), id);
        index->m_mapStopList = {{"the", 0}};
        return index;
    };
    m_built = make("q");
    QCOMPARE(m_built->rebuild(), 0);
    m_read = make("q");
    QVERIFY(m_read->readDict());
    // A second copy of the files without the positions: phrases read the pages again.
    for (const char* ext : {".dict", ".docs", ".terms", ".sums"})
        QVERIFY(QFile::copy(m_tmp.path() + "/q" + ext, m_tmp.path() + "/r" + ext));
    m_reread = make("r");
    QVERIFY(m_reread->readDict());
    // Reading must not have written the positions anew, or the third variant would no longer
    // differ from the second.
    QVERIFY(!QFile::exists(m_tmp.path() + "/r.pos"));
}

// Any name other than "built" and "read" gives the index without positions, so a misspelt variant
// would go unnoticed.
FullTextIndex* TestQuery::variant(const QString& name)
{
    if (name == "built")
        return m_built.get();
    return name == "read" ? m_read.get() : m_reread.get();
}

void TestQuery::query_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("phrases");
    QTest::addColumn<QString>("expected");
    struct Row {
        const char* name;
        QStringList terms;
        QStringList phrases;
        const char* expected;
    };
    // Without phrases a score is the sum of the occurrences of all terms: b.htm has "bird" twice
    // and "nest" twice, which gives 4. With phrases only the phrases count: a.htm has "bird" four
    // times but "black bird" once, which gives 1. The expected documents stand in alphabetical
    // order, as query() sorts them before comparing.
    const Row rows[] = {
        {"and sums scores", {"bird", "nest"}, {}, "b.htm:4 d.htm:3 e.html:2"},
        {"missing term empties", {"bird", "zebra"}, {}, ""},
        {"prefix wildcard", {"nest*"}, {}, "a.htm:1 b.htm:2 d.htm:1 e.html:1"},
        {"suffix wildcard", {"*ing"}, {}, "a.htm:1 c.htm:1"},
        {"inner wildcard", {"ab*ab"}, {}, "c.htm:1"},
        {"lone star finds nothing", {"*"}, {}, ""},
        {"unmatched wildcard empties", {"bird", "zz*"}, {}, ""},
        {"non-latin-1 term", {QString::fromUtf8("Über")}, {}, "e.html:1"},
        {"non-latin-1 wildcard", {QString::fromUtf8("stra*")}, {}, "e.html:1"},
        {"filtered words not required", {"the", "bird", "of", "nest."}, {}, "b.htm:4 d.htm:3 e.html:2"},
        {"number outside range ignored", {"bird", "999"}, {}, "a.htm:4 b.htm:2 d.htm:2 e.html:1"},
        {"number in range", {"1850"}, {}, "d.htm:1"},
        {"phrase", {"black", "bird"}, {"black bird"}, "a.htm:1 b.htm:1 d.htm:1"},
        {"one-letter word takes no position", {"bird", "nest"}, {"bird nest"}, "b.htm:1 e.html:1"},
        {"filtered word stays in phrase", {"bird", "of", "nest"}, {"bird of nest"}, "d.htm:1"},
        {"one-word phrase counts occurrences", {"nest"}, {"nest"}, "b.htm:2 d.htm:1 e.html:1"},
        {"every phrase must occur", {"black", "bird", "nest"}, {"black bird", "nest nest"}, "b.htm:2"},
        {"empty phrase skipped", {"cat"}, {""}, "b.htm:1"},
        {"stop word in phrase", {"the", "black"}, {"the black"}, "d.htm:1"},
        {"phrase of filtered words only", {"of"}, {"of"}, "d.htm:1"},
        {"phrase word nowhere", {"bird"}, {"bird zebra"}, ""},
        {"phrase across the 64th word", {"red", "fox"}, {"red fox"}, "g.htm:1"},
        {"three words across the 64th", {"blue", "red", "fox"}, {"blue red fox"}, "g.htm:1"},
        {"words in the other order", {"red", "fox"}, {"fox red"}, ""},
        {"no terms", {}, {}, ""},
        {"dotted capital I in the text", {QString::fromUtf8("için")}, {}, "f.htm:2"},
        {"dotted capital I in the query", {QString::fromUtf8("İÇİN")}, {}, "f.htm:2"},
        {"dotted capital I in a wildcard", {QString::fromUtf8("İST*")}, {}, "f.htm:1"},
        {"final sigma in the query", {QString::fromUtf8("ΣΤΟΥΣ")}, {}, "f.htm:2"},
        {"final sigma in the text", {QString::fromUtf8("στους")}, {}, "f.htm:2"},
        {"Greek phrase in capitals", {QString::fromUtf8("ΣΤΟΥΣ"), QString::fromUtf8("ΔΡΌΜΟΥΣ")},
         {QString::fromUtf8("ΣΤΟΥΣ ΔΡΌΜΟΥΣ")}, "f.htm:2"},
    };
    // Each row runs once per variant, and the variant leads the row's name, so a failure shows
    // which way of loading went wrong.
    for (const char* v : {"built", "read", "read without positions"})
        for (const Row& r : rows)
            QTest::addRow("%s: %s", v, r.name) << QString(v) << r.terms << r.phrases << QString(r.expected);
}

void TestQuery::query()
{
    QFETCH(QString, variant);
    QFETCH(QStringList, terms);
    QFETCH(QStringList, phrases);
    QFETCH(QString, expected);
    FullTextIndex* index = this->variant(variant);
    index->refreshRootPathsCache();
    // Asked again, a query meets lists and positions kept from before: the same answers.
    for (int again = 0; again < 3; ++again) {
        const QList<DocListEntry> results = index->query(terms, phrases, {});
        QStringList got;
        for (const DocListEntry& e : results) {
            QCOMPARE(e.indexId, index->m_id);
            got << e.path + ":" + QString::number(e.frequency);
        }
        // Best first.
        for (qsizetype i = 1; i < results.size(); ++i)
            QVERIFY(results[i - 1].frequency >= results[i].frequency);
        // Sorted only after the check of the order by score, since documents with equal scores may
        // come in either order.
        got.sort();
        QCOMPARE(got.join(' '), expected);
    }
}

void TestQuery::split_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("middle") << "ab*cd" << QStringList{"ab", "*", "cd"};
    // A run of stars counts as one and a star at the end is kept, while the next row shows that a
    // star at the start leaves no part of its own.
    QTest::newRow("trailing stars") << "ab**" << QStringList{"ab", "*"};
    QTest::newRow("leading star") << "*ing" << QStringList{"ing"};
}

void TestQuery::split()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, parts);
    QCOMPARE(FullTextIndex::split(pattern), parts);
}

QTEST_GUILESS_MAIN(TestQuery)
#include "tst_query.moc"
