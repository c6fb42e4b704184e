/*
 * Checks that an index split into small volumes answers words, wildcards and phrases just as a
 * single volume over the same pages does. initTestCase writes generated pages, builds the index in
 * one volume and in volumes of six pages, then opens each again from its files and once more from
 * a copy without position files. splitAnswersAsOne runs each typed query on all six indexes and
 * compares paths, frequencies, order and result pages with those of the single volume read from
 * disk.
 */
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "SearchQuery.h"
#include "SearchResultsPage.h"
#include "testutil_index.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_splitquery_cpp {

namespace {

const int kPages = 45;
const int kVolumeSize = 6;

// Page i: the words under "nest*" and "*ing" are spread so that each volume's most common
// expansion differs from the whole index's ("nesting" early, "nest" late), "nester" is rare but
// five times in every fifth page, and phrases, stop words, numbers and titles vary.
QByteArray splitPage(int i)
{
    // The seed depends on the page number alone and unsigned arithmetic wraps, so each run writes
    // the same pages. An extra call of next() shifts the later draws of its page and with them the
    // word counts.
    quint32 r = quint32(i) * 2654435761u + 12345u;
    auto next = [&r](quint32 n) {
        // The high half is used because the low bits of such a generator repeat after few steps.
        // The result lies in 0 to n - 1, so n must not be 0.
        r = r * 1103515245u + 12345u;
        return (r >> 16) % n;
    };
    auto words = [](const char* w, quint32 n) { return QByteArray(w).append(' ').repeated(int(n)); };
    // Titles repeat every ten pages, so sorting by title meets ties: pages 3 and 13 both get T1
    // (21 % 10 and 91 % 10).
    QByteArray text = "<title>T" + QByteArray::number(i * 7 % 10) + "</title><p>";
    // This line gives at least one word from page 24 on, the next line before it, so "nest*"
    // matches every page and its row can demand kPages.
    text += words("nest", i >= 24 ? 1 + next(4) : next(2));
    text += words("nesting", i < 24 ? 1 + next(3) : next(2));
    text += words("nestle", next(3) == 0 ? 1 : 0);
    text += words("nester", i % 5 == 0 ? 5 : 0);
    text += words("singing", i % 4 == 1 ? 1 + next(3) : 0);
    text += "only" + QByteArray::number(i) + ". ";
    text += i % 3 == 0 ? "the black bird. " : "bird black. ";
    if (i % 7 == 0)
        text += "a black bird again. ";
    if (i % 4 == 0)
        text += "barn owl. ";
    text += words("bird", next(3));
    text += words("cat", i % 2);
    text += words("owl", next(2));
    if (i % 6 == 0)
        text += "1850 ";
    return text + "</p>";
}

QStringList answers(const QList<DocListEntry>& results)
{
    // The strings stay in result order, so comparing two such lists also compares the ranking.
    QStringList out;
    for (const DocListEntry& e : results)
        out << e.path + ":" + QString::number(e.frequency);
    return out;
}

// The rows of every results page, for each sort order.
QStringList pages(const QList<DocListEntry>& results)
{
    QStringList out;
    for (const char* code : {"freq", "titl", "refn", "indx", "filA", "filD"}) {
        // Each order sorts a fresh copy, so no order depends on the one sorted before it.
        QList<DocListEntry> sorted = results;
        SearchResultsPage::sort(sorted, CommonUtils::OSTypeFromCString(code), {{"text", "Text"}});
        int first = 0, end = 0;
        // pageRange ends the loop by returning false past the last page. 45 results at 4 to a page
        // make 12 pages, the last with one row.
        for (int page = 0; SearchResultsPage::pageRange(int(sorted.size()), 4, page, &first, &end); ++page)
            out << QString("%1 page %2: %3").arg(code).arg(page).arg(answers(sorted.mid(first, end - first)).join(' '));
    }
    return out;
}

// The files of index `from` under the name `to`, all volumes, without the positions.
void copyWithoutPositions(const QString& dir, const QString& from, const QString& to)
{
    // The dot after the id keeps "split-nopos" files out of a search for "split".
    for (const QString& name : QDir(dir).entryList({from + ".*"}, QDir::Files)) {
        if (name.endsWith(".pos"))
            continue;
        QVERIFY(QFile::copy(dir + "/" + name, dir + "/" + to + name.mid(from.size())));
    }
}

} // namespace

class TestSplitQuery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void splitAnswersAsOne_data();
    void splitAnswersAsOne();

private:
    std::unique_ptr<FullTextIndex> open(const QString& id, int volumeSize);
    // Members are destroyed in reverse order: first the indexes, then m_sources, whose raw pointer
    // makeIndex was given, and the directory last.
    QTemporaryDir m_tmp;
    std::unique_ptr<DataSourcesManager> m_sources;
    // By variant: built, read, read without positions.
    std::map<QString, std::unique_ptr<FullTextIndex>> m_one, m_split;
};

std::unique_ptr<FullTextIndex> TestSplitQuery::open(const QString& id, int volumeSize)
{
    auto index = makeIndex(m_sources.get(), m_tmp.path() + "/idx", id, "*.htm");
    index->m_mapStopList = {{"the", 0}};
    index->m_maxDocuments = volumeSize;
    return index;
}

void TestSplitQuery::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    for (int i = 0; i < kPages; ++i)
        writeFile(m_tmp.path() + QString("/A/p%1.htm").arg(i, 3, 10, QLatin1Char('0')), splitPage(i));
    m_sources = makeSources({"aaaa=" + m_tmp.path() + "/A"});
    for (auto* set : {&m_one, &m_split}) {
        const bool split = set == &m_split;
        const QString id = split ? "split" : "one";
        const int size = split ? kVolumeSize : FullTextIndex::MaxDocuments;
        auto built = open(id, size);
        QCOMPARE(built->loadOrBuild(), 0);
        // Rounded up: (45 + 5) / 6 = 8 volumes, which cannot all be full.
        QCOMPARE(built->volumeCount(), split ? (kPages + kVolumeSize - 1) / kVolumeSize : 1);
        // The copy needs the files written by loadOrBuild above, and must be there before the
        // "-nopos" index is read below.
        copyWithoutPositions(m_tmp.path() + "/idx", id, id + "-nopos");
        auto read = open(id, size);
        QVERIFY(read->readDict());
        auto reread = open(id + "-nopos", size);
        QVERIFY(reread->readDict());
        QVERIFY(!QFile::exists(reread->positionsFile()));
        (*set)["built"] = std::move(built);
        (*set)["read"] = std::move(read);
        (*set)["read without positions"] = std::move(reread);
    }
}

void TestSplitQuery::splitAnswersAsOne_data()
{
    QTest::addColumn<QString>("typed");
    // The smallest result count accepted, so that two equally empty answers don't pass for a
    // match. Rows with 0 set no such floor.
    QTest::addColumn<int>("least");
    QTest::newRow("word") << "bird" << 20;
    QTest::newRow("words (AND)") << "bird owl" << 5;
    QTest::newRow("word missing") << "bird zebra" << 0;
    QTest::newRow("stop word not required") << "the cat" << 20;
    QTest::newRow("number") << "1850" << 5;
    QTest::newRow("OR is a short word, not required") << "owl or cat" << 5;
    QTest::newRow("NOT is a word like any") << "not cat" << 0;
    QTest::newRow("hyphen is no NOT") << "bird -cat" << 5;
    QTest::newRow("prefix") << "nest*" << kPages;
    QTest::newRow("prefix with a word") << "nest* bird" << 20;
    QTest::newRow("inner wildcard") << "n*ng" << 30;
    QTest::newRow("suffix") << "*ing" << 30;
    QTest::newRow("two wildcards") << "nest* sing*" << 5;
    QTest::newRow("wildcard matching nothing") << "zz* bird" << 0;
    QTest::newRow("phrase") << "\"black bird\"" << 10;
    QTest::newRow("phrase and word") << "\"black bird\" nest*" << 10;
    // Pages 0, 12, 24, 28 and 36 hold both phrases for certain: "barn owl" is on every fourth
    // page, "black bird" on every third and every seventh.
    QTest::newRow("two phrases") << "\"black bird\" \"barn owl\"" << 3;
    QTest::newRow("phrase with a stop word") << "\"the black bird\"" << 10;
    QTest::newRow("phrase with a one-letter word") << "'bird again'" << 3;
    QTest::newRow("phrase in no document") << "\"owl barn\"" << 0;
}

void TestSplitQuery::splitAnswersAsOne()
{
    QFETCH(QString, typed);
    QFETCH(int, least);
    const SearchQuery q = SearchQuery::parse(typed);
    QCOMPARE(q.status, SearchQuery::Ok);
    auto run = [&](FullTextIndex& index) {
        index.refreshRootPathsCache();
        const QList<DocListEntry> results = index.query(q.terms, q.termSeq, q.seqWords);
        // QVERIFY2 returns without a value on failure, which run cannot do as it returns a list,
        // so it sits in a lambda of its own. A failure is recorded and the results are still
        // returned.
        [&] { QVERIFY2(!index.isDamaged(), qPrintable(index.m_id)); }();
        return results;
    };
    // The yardstick is the single volume read from disk, so the built indexes are checked against
    // the files too.
    const QList<DocListEntry> reference = run(*m_one["read"]);
    QVERIFY2(reference.size() >= least, qPrintable(QString::number(reference.size())));
    for (const char* variant : {"built", "read", "read without positions"}) {
        for (auto* set : {&m_one, &m_split}) {
            const QList<DocListEntry> got = run(*(*set)[variant]);
            const QString what = QString(variant) + " " + (*set)[variant]->m_id;
            QVERIFY2(answers(got) == answers(reference), qPrintable(what + ": " + answers(got).join(' ') + "\nexpected: "
                                                                    + answers(reference).join(' ')));
            QCOMPARE(pages(got), pages(reference));
        }
    }
}

} // namespace tst_splitquery_cpp

QTEST_GUILESS_MAIN(tst_splitquery_cpp::TestSplitQuery)
#include "tst_splitquery.moc"
