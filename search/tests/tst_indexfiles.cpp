/*
 * Checks the files of a full-text index on disk: their exact bytes, how they are read back, and
 * what a load does when they are damaged, missing or left over from a killed build. One group of
 * tests fills an index by hand through writeSample() and compares it with the golden hex strings;
 * the other builds a few small pages with loadOrBuild() and uses the text that answers() returns
 * as its reference. Tests of the second group share a pattern: record the answers, disturb a file,
 * open the same folder with a fresh index, compare. A new temporary folder for each test row keeps
 * them independent.
 */
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "IndexCodec.h"
#include "IndexSideFiles.h"
#include "SafeSave.h"
#include "testutil_index.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// "bird" in documents 0 (once), 2 (twice) and 5 (once); "nest" in document 2.
const char* const kDict = "00000008 00620069 00720064 00000003 0005 0001 0002 0002 0000 0001"
                          "00000008 006e0065 00730074 00000001 0002 0001";

// Path "a/p.htm", id 'abcd', null title, frequency 0, 2024-01-02 03:04:05.006, size 1234,
// null reference.
const char* const kRecord = "0000000e 0061002f 0070002e 00680074 006d"
                            "61626364 ffffffff 00000000 00258a98 00a8888e 000004d2 ffffffff";

// Three pages and what their index answers: every term alone and two phrases.
const char* const kPages[][2] = {{"a.htm", "<title>A</title>black bird nest"},
                                 {"b.htm", "black cat, black bird"},
                                 {"c.htm", "bird of nest"}};

// Turns an index into comparable text, one line for each query. The terms come from the index's
// own dump, so a term lost or altered on disk changes the lines as surely as a wrong posting does.
QStringList answers(FullTextIndex& index)
{
    index.refreshRootPathsCache();
    QList<QPair<QStringList, QStringList>> queries;
    // A dump line such as "bird: 3" yields the query term "bird".
    for (const QString& line : index.dumpText().split("\r\n", Qt::SkipEmptyParts))
        queries.append({{line.section(':', 0, 0)}, {}});
    queries.append({{"black", "bird"}, {"black bird"}});
    // The phrase keeps "of" but the terms leave it out, because filtered words are not in the
    // dictionary.
    queries.append({{"bird", "nest"}, {"bird of nest"}});
    QStringList out;
    for (const auto& [terms, phrases] : queries) {
        QStringList got;
        for (const DocListEntry& e : index.query(terms, phrases, {}))
            got << e.path + ":" + QString::number(e.frequency);
        // Sorting the hits makes the comparison independent of the order in which query() returns
        // them.
        got.sort();
        out << terms.join(' ') + " -> " + got.join(' ');
    }
    return out;
}

// The record that kRecord spells out in bytes. The time 03:04:05.006 is 11045006 ms after
// midnight, hex 00a8888e, and the size 1234 is hex 000004d2. The date is local time and the wire
// holds day and time as the clock shows them, so the bytes do not depend on the machine's zone.
DocListEntry sampleRecord()
{
    return DocListEntry("a/p.htm", 'abcd', QString(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)), 1234,
                        QString());
}

} // namespace

// QtTest runs the private slots as tests, calls init() before each data row, and takes the rows of
// a test from the slot of the same name ending in _data.
class TestIndexFiles : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void recordBytes();
    void filesAreGoldenAndReadBack();
    void dumpLines();
    void noDocumentsWritesNothing();
    void stringForms();
    void recordsReadOnDemand_data();
    void recordsReadOnDemand();
    void neighboursShareTheirReference_data();
    void neighboursShareTheirReference();
    void localDatesOfABatch_data();
    void localDatesOfABatch();
    void utcDatesToWire_data();
    void utcDatesToWire();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void dumpPathChangesOnlyTheSuffix();
    void termDirectory_data();
    void termDirectory();
    void damagedCopiesAreRebuilt_data();
    void damagedCopiesAreRebuilt();
    void everyChangedByteIsCaughtOrHarmless();
    void failedSideFileRewriteLeavesNoStaleFile();
    void stagedCopiesOfAKilledBuildGo();

private:
    void writeSample(FullTextIndex& index);
    std::unique_ptr<FullTextIndex> buildPages(DataSourcesManager* sources);
    // Deleting the object deletes the folder and its contents, so files of one row cannot reach
    // the next.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // Used by the indexes filled by hand; tests that build pages make their own manager pointing
    // at the folder A.
    std::unique_ptr<DataSourcesManager> m_sources;
};

void TestIndexFiles::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    m_sources = makeSources({});
}

// Fills the index with the content of kDict and six copies of kRecord, then writes it. A failing
// QVERIFY here returns only from this helper: the test is marked as failed but its caller goes on.
void TestIndexFiles::writeSample(FullTextIndex& index)
{
    // Six records give the document numbers 0 to 5, just enough for the highest posting used
    // below.
    for (int i = 0; i < 6; ++i)
        index.m_docList.append(sampleRecord());
    // Document 2 comes twice and must end as one posting with frequency 2. Documents are inserted
    // ascending, while the file lists them descending: 5, 2, 0.
    for (int doc : {0, 2, 2, 5})
        index.insertInDict("bird", doc);
    index.insertInDict("nest", 2);
    // Filtered words never reach the dictionary.
    for (const char* w : {"of", "amp", "999", "2200"})
        index.insertInDict(w, 1);
    QVERIFY(index.writeDict());
}

// Pins the record layout through both ways of writing it, the stream operators and
// IndexCodec::docsBytes(), which puts a four-byte record count in front.
void TestIndexFiles::recordBytes()
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream's layout of Qt types changes between versions, so writer and reader must set the
    // same one.
    out.setVersion(QDataStream::Qt_3_3);
    out << sampleRecord() << Document(5, 2) << Document();
    // A default Document is written as number -1 (ffff) and frequency 0. Comparing hex text makes
    // a mismatch readable in the test log.
    QCOMPARE(bytes.toHex(), (fromHex(kRecord) + fromHex("0005 0002 ffff 0000")).toHex());
    QCOMPARE(IndexCodec::docsBytes({sampleRecord()}).toHex(), (fromHex("00000001") + fromHex(kRecord)).toHex());

    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_3_3);
    DocListEntry back;
    Document posting;
    in >> back >> posting;
    QCOMPARE(back.path, QString("a/p.htm"));
    // Null strings are written as ffffffff and must come back null, not merely empty.
    QVERIFY(back.title.isNull());
    QVERIFY(back.reference.isNull());
    QCOMPARE(back.dataSourceId, 'abcd');
    QCOMPARE(back.lastModified, sampleRecord().lastModified);
    QCOMPARE(back.size, 1234L);
    QCOMPARE(posting.docNumber, qint16(5));
    QCOMPARE(posting.frequency, qint16(2));
}

// Compares the written files byte for byte, then reads them with a second index on the same
// folder, so nothing can come from the memory of the first.
void TestIndexFiles::filesAreGoldenAndReadBack()
{
    auto index = makeIndex(m_sources.get(), m_tmp->path());
    writeSample(*index);
    QCOMPARE(readFile(index->dictionaryFile()).toHex(), fromHex(kDict).toHex());
    QByteArray docs = fromHex("00000006");
    for (int i = 0; i < 6; ++i)
        docs += fromHex(kRecord);
    QCOMPARE(readFile(index->docListFile()).toHex(), docs.toHex());

    auto again = makeIndex(m_sources.get(), m_tmp->path());
    QVERIFY(again->indexFilesExist());
    QVERIFY(again->readDict());
    QVERIFY(again->m_bLoaded);
    // The size counts terms: "bird" and "nest". The four filtered words would have made it 6.
    QCOMPARE(again->getSize(), 2u);
    QCOMPARE(again->recordCount(), 6);
    // Postings come back in file order, highest document number first.
    const QList<Document> bird = again->entry("bird").documents;
    QCOMPARE(bird.size(), 3);
    QCOMPARE(bird[0].docNumber, qint16(5));
    QCOMPARE(bird[1].docNumber, qint16(2));
    QCOMPARE(bird[1].frequency, qint16(2));
    QCOMPARE(bird[2].docNumber, qint16(0));
    // Written again from what was read: the same bytes.
    QVERIFY(again->writeDict());
    QCOMPARE(readFile(index->dictionaryFile()).toHex(), fromHex(kDict).toHex());
}

// Checks the dump's line format, term order and encoding: "species" is inserted first but "bird"
// must be listed first, and twelve documents give a count of two digits.
void TestIndexFiles::dumpLines()
{
    auto index = makeIndex(m_sources.get(), m_tmp->path());
    for (int i = 0; i < 12; ++i) {
        index->m_docList.append(sampleRecord());
        index->insertInDict("species", i);
    }
    index->insertInDict("bird", 3);
    QVERIFY(index->DumpDictionary());
    // The mark and the two lines make 1 + 9 + 13 = 23 UTF-16 units, so the file must be 46 bytes
    // long.
    QString expected = QChar(0xFEFF) + QString("bird: 1\r\nspecies: 12\r\n");
    const QByteArray bytes = readFile(m_tmp->path() + "/text.dat");
    // UTF-16 in the machine's byte order, starting with a byte-order mark.
    QCOMPARE(bytes, QByteArray(reinterpret_cast<const char*>(expected.constData()), expected.size() * 2));
}

// With an empty document list writeDict() reports failure and creates neither file, so a later
// indexFilesExist() stays false.
void TestIndexFiles::noDocumentsWritesNothing()
{
    auto index = makeIndex(m_sources.get(), m_tmp->path());
    QVERIFY(!index->writeDict());
    QVERIFY(!QFile::exists(index->dictionaryFile()));
    QVERIFY(!QFile::exists(index->docListFile()));
    QVERIFY(!index->indexFilesExist());
}

// Separates the three forms of a string on the wire: null is ffffffff, empty is a count of 0, and
// other text is a count in bytes followed by its units.
void TestIndexFiles::stringForms()
{
    DocListEntry e = sampleRecord();
    e.title = "";
    // The UTF-8 bytes c3 a4 are one letter, U+00E4, so the text has four units and its byte count
    // is 8.
    e.reference = QString::fromUtf8("K\xc3\xa4uz");
    const QByteArray bytes = IndexCodec::docsBytes({e});
    // Empty title: count 0. Reference: four UTF-16 units, big-endian.
    QVERIFY(bytes.contains(fromHex("61626364 00000000 00000000")));
    QVERIFY(bytes.endsWith(fromHex("00000008 004b 00e4 0075 007a")));
    QList<DocListEntry> back;
    QString error;
    QVERIFY(IndexCodec::parseDocs(bytes, &back, &error));
    // QString compares null and empty as equal, so only isNull() shows that the distinction
    // survived the round trip.
    QVERIFY(!back[0].title.isNull());
    QVERIFY(back[0].title.isEmpty());
    QCOMPARE(back[0].reference, e.reference);
}

void TestIndexFiles::recordsReadOnDemand_data()
{
    QTest::addColumn<int>("records");
    // Number of the record that gets a huge title; -1 matches no record.
    QTest::addColumn<int>("large");
    QTest::newRow("none") << 0 << -1;
    QTest::newRow("a few") << 3 << -1;
    // The file is read in pieces of a megabyte: records cross their ends.
    QTest::newRow("records across pieces") << 9000 << -1;
    // The title has 1 << 20 units, two megabytes in UTF-16, so this record alone spans more than
    // one piece.
    QTest::newRow("a record larger than a piece") << 9000 << 4321;
}

// The records as the file holds them, whatever the order they are asked for in, the file read
// through in pieces for its CRC.
void TestIndexFiles::recordsReadOnDemand()
{
    QFETCH(int, records);
    QFETCH(int, large);
    QList<DocListEntry> docs;
    for (int i = 0; i < records; ++i) {
        // The path length changes with i % 97, so piece ends fall at different places within
        // records. Every third title is null and every fifth reference is empty but not null,
        // which keeps both forms in the data.
        DocListEntry e(QStringLiteral("Taxa/T%1/sidecar-%2.xmp").arg(i).arg(QString(i % 97, QChar(0x00e4))), ulong(i),
                       i % 3 ? QStringLiteral("Title %1").arg(i) : QString(),
                       QDateTime(QDate(2020, 1 + i % 12, 1 + i % 28), QTime(i % 24, i % 60, 7)), 100 + i,
                       i % 5 ? QStringLiteral("ref%1").arg(i) : QString(""));
        if (i == large)
            e.title = QString(1 << 20, QChar(u'x'));
        docs.append(e);
    }
    const QByteArray bytes = IndexCodec::docsBytes(docs);
    const QString path = m_tmp->path() + "/r.docs";
    writeFile(path, bytes);
    auto file = std::make_unique<QFile>(path);
    QVERIFY(file->open(QIODevice::ReadOnly));
    DocumentRecords read;
    QString error;
    // The reader takes over the file object; the test has no handle on it from here on.
    QVERIFY2(read.open(std::move(file), &error), qPrintable(error));
    QCOMPARE(read.size(), records);
    QCOMPARE(read.fileSize(), quint64(bytes.size()));
    // The checksum covers the whole file, including the record count at its start.
    QCOMPARE(read.fileCrc(), IndexSideFiles::crc(bytes));
    // Compares one record field by field. The isNull() checks are needed because == treats a null
    // and an empty string as equal.
    auto same = [&](int i) {
        const DocListEntry& e = read.at(i);
        return e.path == docs[i].path && e.dataSourceId == docs[i].dataSourceId && e.title == docs[i].title
               && e.title.isNull() == docs[i].title.isNull() && e.lastModified == docs[i].lastModified
               && e.size == docs[i].size && e.reference == docs[i].reference
               && e.reference.isNull() == docs[i].reference.isNull();
    };
    // Every third from the end one by one, then the rest in pieces.
    std::vector<int> rest;
    // With three records, 2 and 1 go to the rest and 0 is read by itself. The rest is thus
    // collected from high to low, so prefetch() is handed numbers that are not ascending.
    for (int i = records - 1; i >= 0; --i) {
        if (i % 3 == 0)
            QVERIFY2(same(i), qPrintable(QString::number(i)));
        else
            rest.push_back(i);
    }
    // With no records this list is empty, which prefetch() has to accept.
    read.prefetch(rest);
    // Reads all records again, so those fetched one by one must still be right after the prefetch.
    for (int i = 0; i < records; ++i)
        QVERIFY2(same(i), qPrintable(QString::number(i)));
    QVERIFY(!read.isDamaged());
}

void TestIndexFiles::neighboursShareTheirReference_data()
{
    QTest::addColumn<QStringList>("references");
    QTest::newRow("the same") << QStringList{"AC2242", "AC2242", "AC2242"};
    // Equal lengths force a comparison of the text itself; the last pair already differs in its
    // first letter.
    QTest::newRow("same length, another text") << QStringList{"AC2242", "AC2243", "AC2242", "BC2242"};
    // A shorter text that begins a longer one must not be taken for it, in either order.
    QTest::newRow("a prefix") << QStringList{"AC22", "AC2242", "AC22", "AC2"};
    // Empty and null must stay apart even when they follow each other, and the last text must be
    // right after a run of both.
    QTest::newRow("empty and null between") << QStringList{"AC2242", "", QString(), "", QString(), "AC2242"};
    // U+00E4 is 00 e4 on the wire and U+E400 is e4 00. On a little-endian machine the first looks
    // in memory like the second on the wire, so comparing raw bytes without swapping would share
    // the wrong text.
    QTest::newRow("units swapped in byte order") << QStringList{QString(QChar(0x00e4)), QString(QChar(0xe400)), QString(QChar(0xe400)), QString(QChar(0x00e4))};
}

// Records decoded together are those decoded one by one; a reference equal to the one before
// is the same text, not a copy.
void TestIndexFiles::neighboursShareTheirReference()
{
    QFETCH(QStringList, references);
    QList<DocListEntry> docs;
    for (const QString& r : references) {
        DocListEntry e = sampleRecord();
        // Paths differ, so a record mixed up with its neighbour would show.
        e.path = QStringLiteral("Taxa/%1.jpg").arg(docs.size());
        e.reference = r;
        docs.append(e);
    }
    QBuffer buffer;
    buffer.setData(IndexCodec::docsBytes(docs));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    IndexCodec::LocalDays days;
    QList<DocListEntry> together, alone;
    QString error;
    QVERIFY2(IndexCodec::scanDocs(
                 &buffer,
                 [&](quint32, const char* bytes, qsizetype size) {
                     DocListEntry a, b;
                     // The call given days decodes as part of the batch, the one without it
                     // decodes the same bytes independently. A record that fails either way is
                     // left out of both lists, which the size check below catches.
                     if (IndexCodec::decodeDoc(bytes, size, &a, &days) && IndexCodec::decodeDoc(bytes, size, &b)) {
                         together.append(a);
                         alone.append(b);
                     }
                 },
                 &error),
             qPrintable(error));
    QCOMPARE(together.size(), docs.size());
    for (qsizetype i = 0; i < docs.size(); ++i) {
        for (const DocListEntry* e : {&together[i], &alone[i]}) {
            QCOMPARE(e->path, docs[i].path);
            QCOMPARE(e->lastModified, docs[i].lastModified);
            QCOMPARE(e->reference, docs[i].reference);
            QCOMPARE(e->reference.isNull(), docs[i].reference.isNull());
        }
        // Equal data pointers mean shared text. The two comparisons must agree both ways: a
        // repeated reference is shared, a changed one is not. Empty strings hold no text to share
        // and are skipped.
        if (i > 0 && !docs[i].reference.isEmpty())
            QCOMPARE(together[i].reference.constData() == together[i - 1].reference.constData(),
                     docs[i].reference == docs[i - 1].reference);
    }
}

namespace {
// The process's time zone for a test, put back after it.
struct ZoneGuard {
    // Reads the old value in the initialisers, before the body overwrites it. Whether TZ was set
    // at all is kept separately, because qgetenv() returns an empty value both for an unset
    // variable and for an empty one.
    explicit ZoneGuard(const QByteArray& zone) : old(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take up the changed TZ at once.
        tzset();
    }
    // Runs also when a failing check returns from the test early, so later tests get their zone
    // back.
    ~ZoneGuard()
    {
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        tzset();
    }
    const QByteArray old;
    const bool had;
};
} // namespace

void TestIndexFiles::localDatesOfABatch_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("an hour of summer time") << QByteArray("America/New_York");
    // The clock moves by 30 minutes here, so code that assumes whole hours gives wrong times.
    QTest::newRow("half an hour of summer time") << QByteArray("Australia/Lord_Howe");
    // The offset went from 5:30 to 5:45 at the start of 1986, a week into the days tested, with no
    // summer time involved.
    QTest::newRow("a quarter-hour offset, changed once") << QByteArray("Asia/Kathmandu");
}

// Dates decoded for a batch of records are those decoded one by one, on the days the clocks
// change too, in their missing and repeated hours.
void TestIndexFiles::localDatesOfABatch()
{
    QFETCH(QByteArray, zone);
    const ZoneGuard inZone(zone);
    IndexCodec::LocalDays days;
    // Two years from here take in the Kathmandu change and several starts and ends of summer time
    // in the other zones.
    const quint32 first = quint32(QDate(1985, 12, 25).toJulianDay());
    for (quint32 day = first; day < first + 366 * 2; ++day) {
        // The times are 0:00, 1:30, 1:45, 2:30, 2:45, 12:00 and the last millisecond of the day.
        // In New York 2:30 does not exist on the spring change and 1:30 happens twice on the
        // autumn one.
        for (quint32 ms : {0u, 5400000u, 6300000u, 9000000u, 9900000u, 43200000u, 86399999u}) {
            const QDateTime a = days.make(day, ms), b = IndexCodec::dateFromWire(day, ms);
            // Comparing two QDateTime values compares instants, so the date and time they display
            // are checked as well.
            if (a != b || a.date() != b.date() || a.time() != b.time() || a.toLocalTime().time() != b.time())
                QFAIL(qPrintable(QStringLiteral("%1 %2: %3 / %4").arg(QDate::fromJulianDay(day).toString(Qt::ISODate)).arg(ms)
                                     .arg(a.toString(Qt::ISODateWithMs), b.toString(Qt::ISODateWithMs))));
        }
    }
    // Day 0 stands for no date and gives a null QDateTime, whatever the milliseconds say.
    QCOMPARE(days.make(0, 5), QDateTime());
}

void TestIndexFiles::utcDatesToWire_data()
{
    localDatesOfABatch_data();
}

// A build's dates come in UTC: they go on the wire as the same instants made local do, on the
// days the clocks change too, before 1970, and with their milliseconds.
void TestIndexFiles::utcDatesToWire()
{
    QFETCH(QByteArray, zone);
    const ZoneGuard inZone(zone);
    // Values just below zero catch a division that rounds towards zero: -1 ms is 23:59:59.999 on
    // the last day of 1969 in UTC, not a time in 1970. The last value lies 400 days and 1 ms
    // before the epoch.
    QList<qint64> instants{0, -1, -999, -1000, -1001, -86400000ll * 400 - 1};
    const qint64 first = QDateTime(QDate(1985, 12, 25), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // The extra 7 ms in each step make the millisecond part drift, so whole seconds are not the
    // only values tried.
    for (qint64 ms = first; ms < first + 86400000ll * 366 * 2; ms += 15 * 60000 + 7)
        instants << ms;
    for (const qint64 ms : std::as_const(instants)) {
        quint32 day = 0, msecs = 0, localDay = 0, localMsecs = 0;
        IndexCodec::dateToWire(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC), &day, &msecs);
        // Without a zone argument the same instant is made as local time, the form the wire format
        // is defined by.
        IndexCodec::dateToWire(QDateTime::fromMSecsSinceEpoch(ms), &localDay, &localMsecs);
        if (day != localDay || msecs != localMsecs)
            QFAIL(qPrintable(QStringLiteral("%1: %2 %3, local %4 %5").arg(ms).arg(day).arg(msecs).arg(localDay).arg(localMsecs)));
    }
}

void TestIndexFiles::damagedFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("dict");
    QTest::addColumn<QByteArray>("docs");
    const QByteArray dict = fromHex(kDict);
    QByteArray docs = fromHex("00000006");
    for (int i = 0; i < 6; ++i)
        docs += fromHex(kRecord);
    // Six bytes hold the four-byte count and only the first letter of "bird".
    QTest::newRow("dict cut in a term") << dict.left(6) << docs;
    QTest::newRow("dict cut in postings") << dict.left(dict.size() - 2) << docs;
    // A term is made of two-byte units, so a byte count of 7 cannot be right.
    QTest::newRow("dict odd string count") << fromHex("00000007") + dict.mid(4) << docs;
    QTest::newRow("dict huge string count") << fromHex("7fffff00") + dict.mid(4) << docs;
    // Bytes 12 to 15 hold the posting count of "bird", after its length (4) and its letters (8).
    QTest::newRow("dict huge posting count") << dict.left(12) + fromHex("10000000") + dict.mid(16) << docs;
    QTest::newRow("dict null term") << fromHex("ffffffff 00000000") << docs;
    // The term is "abc" with one posting for document 6, while six records give numbers 0 to 5.
    QTest::newRow("dict document past the list") << fromHex("00000006 00610062 00630000 00010006 0001") << docs;
    // Document numbers are signed 16-bit values, so ffff reads as -1.
    QTest::newRow("dict negative document") << fromHex("00000006 00610062 00630000 0001 ffff 0001") << docs;
    // Documents 1 and then 3, where the files list postings from the highest number down.
    QTest::newRow("dict postings ascending") << fromHex("00000006 00610062 00630000 0002 0001 0001 0003 0001") << docs;
    QTest::newRow("dict repeated term") << dict + dict << docs;
    QTest::newRow("docs cut") << dict << docs.left(docs.size() - 1);
    QTest::newRow("docs huge count") << dict << fromHex("40000000") + docs.mid(4);
    // One record gives only document 0, but "bird" also names 5 and 2.
    QTest::newRow("docs fewer records than postings need") << dict << fromHex("00000001") + fromHex(kRecord);
    QTest::newRow("docs trailing bytes") << dict << docs + "x";
    QTest::newRow("docs bad time") << dict << fromHex("00000001") + fromHex(kRecord).replace(fromHex("00a8888e"), fromHex("ffffffff"));
    QTest::newRow("docs empty") << dict << QByteArray();
}

void TestIndexFiles::damagedFilesAreRefused()
{
    QFETCH(QByteArray, dict);
    QFETCH(QByteArray, docs);
    auto index = makeIndex(m_sources.get(), m_tmp->path());
    writeFile(index->dictionaryFile(), dict);
    writeFile(index->docListFile(), docs);
    // A record already in memory shows that a refused load leaves the index empty instead of
    // keeping the earlier content.
    index->m_docList.append(sampleRecord());
    QVERIFY(!index->readDict());
    QVERIFY(!index->m_bLoaded);
    QCOMPARE(index->getSize(), 0u);
    QCOMPARE(index->recordCount(), 0);
}

// The folder name contains ".dict" too; only the ending of the file name may be replaced.
void TestIndexFiles::dumpPathChangesOnlyTheSuffix()
{
    FullTextIndex index("html", "x", "X");
    index.setDictionaryFile("/idx/a.dict.d/x.dict");
    QCOMPARE(index.dumpFile(), QString("/idx/a.dict.d/x.dat"));
    QCOMPARE(index.sourcesFile(), QString("/idx/a.dict.d/x.sources"));
}

// The term directory beside the dictionary spares reading it through and checks every entry;
// without it and without positions nothing would check the postings, and one that does not
// belong to the files refuses the index.
void TestIndexFiles::termDirectory_data()
{
    // An empty value leaves the directory as written, "-" deletes it, and other bytes replace it.
    QTest::addColumn<QByteArray>("terms");
    QTest::addColumn<int>("dictCut");
    QTest::addColumn<bool>("readable");
    QTest::newRow("as written") << QByteArray() << 0 << true;
    QTest::newRow("junk directory") << QByteArray("VKTRM001junk") << 0 << false;
    QTest::newRow("no directory, no positions") << QByteArray("-") << 0 << false;
    QTest::newRow("dictionary cut, directory stale: refused at the first postings read") << QByteArray() << 2 << false;
}

void TestIndexFiles::termDirectory()
{
    QFETCH(QByteArray, terms);
    QFETCH(int, dictCut);
    QFETCH(bool, readable);
    auto index = makeIndex(m_sources.get(), m_tmp->path());
    writeSample(*index);
    QVERIFY(QFile::exists(index->termsFile()));
    if (terms == "-")
        QFile::remove(index->termsFile());
    else if (!terms.isEmpty())
        writeFile(index->termsFile(), terms);
    if (dictCut)
        writeFile(index->dictionaryFile(), readFile(index->dictionaryFile()).chopped(dictCut));
    auto again = makeIndex(m_sources.get(), m_tmp->path());
    if (dictCut) {
        // The dictionary is opened, and checked against the directory, when postings are first read.
        QVERIFY(again->readDict());
        // A failed check gives an empty answer, just like an unknown word, so isDamaged() is what
        // tells the two apart.
        QVERIFY(again->entry("bird").documents.isEmpty());
        QVERIFY(again->isDamaged());
        return;
    }
    QCOMPARE(again->readDict(), readable);
    if (!readable)
        return;
    QCOMPARE(again->getSize(), 2u);
    QCOMPARE(again->entry("bird").documents.size(), 3);
    QCOMPARE(again->entry("bird").documents[1].frequency, qint16(2));
    // value(0) returns a default Document, number -1, when the list is empty, so a missing posting
    // fails the comparison instead of reading past the end.
    QCOMPARE(again->entry("nest").documents.value(0).docNumber, qint16(2));
    QVERIFY(again->entry("owl").documents.isEmpty());
}

// Writes kPages to the folder A and builds their index in idx. The given sources must name that
// folder. Returns null when the build fails or one of the four files is missing, so callers check
// the pointer before using it.
std::unique_ptr<FullTextIndex> TestIndexFiles::buildPages(DataSourcesManager* sources)
{
    for (const auto& page : kPages)
        writeFile(m_tmp->path() + "/A/" + page[0], page[1]);
    auto index = makeIndex(sources, m_tmp->path() + "/idx", "text", "*.htm");
    if (index->loadOrBuild() != 0)
        return nullptr;
    for (const char* ext : {".dict", ".docs", ".terms", ".pos"})
        if (!QFile::exists(m_tmp->path() + "/idx/text" + ext))
            return nullptr;
    return index;
}

// A damaged copy of a built index is never used as it is: the load refuses it, or the query
// that meets the damage makes the next load rebuild it.
void TestIndexFiles::damagedCopiesAreRebuilt_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("damage");
    QTest::newRow("a letter of a term in .terms") << ".terms" << "letter";
    QTest::newRow(".dict emptied") << ".dict" << "empty";
    QTest::newRow(".dict cut after its first entry") << ".dict" << "cut";
    QTest::newRow("postings out of order in .dict") << ".dict" << "swap";
    QTest::newRow(".dict a FIFO") << ".dict" << "fifo";
    QTest::newRow(".pos a link to a FIFO") << ".pos" << "link";
    QTest::newRow("a posting renumbered, both side files deleted") << ".dict" << "renumber";
    QTest::newRow(".sums missing, as an earlier version left the index") << ".sums" << "missing";
    QTest::newRow(".sums emptied") << ".sums" << "empty";
}

// Builds a good index, damages one file, and demands the original answers after at most one more
// load. A third index then has to read the repaired files without building.
void TestIndexFiles::damagedCopiesAreRebuilt()
{
    QFETCH(QString, ext);
    QFETCH(QString, damage);
    auto sources = makeSources({"aaaa=" + m_tmp->path() + "/A"});
    auto built = buildPages(sources.get());
    QVERIFY(built);
    // Taken before the damage; all later comparisons rest on it.
    const QStringList expected = answers(*built);
    built.reset();
    const QString path = m_tmp->path() + "/idx/text" + ext;
    QByteArray bytes = readFile(path);
    if (damage == "letter") {
        // The term directory holds its letters low byte first, unlike .dict. The explicit length
        // is needed because the literal contains zero bytes. "bard" has the same length and still
        // sorts before "black", so neither sizes nor order give the change away.
        const QByteArray bird("b\0i\0r\0d\0", 8);
        QVERIFY(bytes.contains(bird));
        bytes.replace(bird, QByteArray("b\0a\0r\0d\0", 8));
    } else if (damage == "empty") {
        bytes.clear();
    } else if (damage == "cut") {
        // The first entry: its term, the posting count, four bytes a posting.
        const quint32 n = qFromBigEndian<quint32>(bytes.constData());
        // The count follows the length field and the n bytes of the term. For "bird" with three
        // postings the entry ends at 4 + 8 + 4 + 12 = 28, so the cut leaves a well-formed but
        // shorter file.
        const quint32 postings = qFromBigEndian<quint32>(bytes.constData() + 4 + n);
        bytes.truncate(4 + n + 4 + 4 * postings);
    } else if (damage == "swap") {
        // "bird" is in all three pages: its postings read 2, 1, 0.
        const qsizetype at = bytes.indexOf(fromHex("00000008 00620069 00720064 00000003")) + 16;
        QVERIFY(at >= 16);
        // Exchanges the first two four-byte postings, so the documents read 1, 2, 0.
        bytes = bytes.left(at) + bytes.mid(at + 4, 4) + bytes.mid(at, 4) + bytes.mid(at + 8);
    } else if (damage == "renumber") {
        // "nest" is in pages 2 and 0: the first posting now names page 1, still in order.
        const qsizetype at = bytes.indexOf(fromHex("00000008 006e0065 00730074 00000002 0002")) + 16;
        QVERIFY(at >= 16);
        // The low byte of the first document number: 0002 becomes 0001.
        bytes[at + 1] = 1;
        for (const char* side : {".terms", ".pos"})
            QVERIFY(QFile::remove(m_tmp->path() + "/idx/text" + side));
    }
    // Clears the name for what follows: mkfifo() and link() fail on an existing path. For
    // "missing" this removal is the whole damage.
    QFile::remove(path);
    if (damage == "fifo" || damage == "link") {
        // Opening a FIFO for reading normally waits until a writer appears, so a load that opened
        // it like a plain file would hang rather than fail.
        const QString fifo = damage == "fifo" ? path : m_tmp->path() + "/fifo";
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (damage == "link")
            QVERIFY(QFile::link(fifo, path));
    } else if (damage != "missing") {
        writeFile(path, bytes);
    }

    auto again = makeIndex(sources.get(), m_tmp->path() + "/idx", "text", "*.htm");
    // 0 means success, whether the index was loaded or built again.
    QCOMPARE(again->loadOrBuild(), 0);
    QStringList got = answers(*again);
    if (got != expected) {
        // Damage met while answering: the next load rebuilds.
        again->Unload();
        QCOMPARE(again->loadOrBuild(), 0);
        got = answers(*again);
    }
    QCOMPARE(got, expected);
    if (ext == ".sums") {
        // No query here reads a document again: the look at the documents is the first to need
        // the sums, and builds the index again.
        again->startChangeLook();
        // The look runs apart from this call; its result is fetched only once it has ended.
        again->waitForChangeLook();
        QVERIFY(again->takeChanges().rebuilt);
    }
    // Written sound again.
    auto third = makeIndex(sources.get(), m_tmp->path() + "/idx", "text", "*.htm");
    // readDict() never builds, so success here means the files on disk are good again.
    QVERIFY(third->readDict());
    QCOMPARE(answers(*third), expected);
    // isFile() follows links, so the link itself has to be ruled out separately.
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
}

// One bit of any byte of the index files changed: the load refuses the index, or it answers as
// built, or the query that meets the damage says so.
void TestIndexFiles::everyChangedByteIsCaughtOrHarmless()
{
    auto sources = makeSources({"aaaa=" + m_tmp->path() + "/A"});
    auto built = buildPages(sources.get());
    QVERIFY(built);
    const QStringList expected = answers(*built);
    built.reset();
    for (const char* ext : {".dict", ".docs", ".terms", ".pos", ".sums"}) {
        QFile file(m_tmp->path() + "/idx/text" + ext);
        // ReadWrite keeps the content, so single bytes can be changed in place.
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray pristine = file.readAll();
        // Each byte changed in place and put back.
        auto put = [&](qsizetype k, char c) { return file.seek(k) && file.putChar(c) && file.flush(); };
        for (qsizetype k = 0; k < pristine.size(); ++k) {
            // Flipping one bit gives a different byte in every case, for example 'b' (62) becomes
            // 'f' (66).
            QVERIFY(put(k, char(pristine[k] ^ 0x04)));
            auto index = makeIndex(sources.get(), m_tmp->path() + "/idx", "text", "*.htm");
            if (index->readDict()) {
                const QStringList got = answers(*index);
                // The damage flag is read after the queries, since some damage is noticed only
                // when postings are read.
                QVERIFY2(got == expected || index->isDamaged(), qPrintable(QString("%1 byte %2").arg(ext).arg(k)));
            }
            // Without this the changes would add up and the next round would test more than one
            // changed byte.
            QVERIFY(put(k, pristine[k]));
        }
    }
}

// A side file whose rewrite fails (here the disk holds no more than the small files) does not
// stay beside the new dictionary with the stamp of the old one, which would make every later
// load rebuild: the next load rebuilds once and the one after uses the index.
void TestIndexFiles::failedSideFileRewriteLeavesNoStaleFile()
{
    auto sources = makeSources({"aaaa=" + m_tmp->path() + "/A"});
    const QString page = m_tmp->path() + "/A/a.htm";
    // Few words, many positions: the positions file is by far the largest.
    writeFile(page, QByteArray("black bird ").repeated(50000));
    auto first = makeIndex(sources.get(), m_tmp->path() + "/idx", "text", "*.htm");
    QCOMPARE(first->loadOrBuild(), 0);
    const QString pos = m_tmp->path() + "/idx/text.pos";
    QVERIFY2(QFileInfo(pos).size() > 64 * 1024, qPrintable(QString::number(QFileInfo(pos).size())));
    // These sizes make the limit below selective: 16 KiB lets files under 4 KiB through and stops
    // the positions file of more than 64 KiB.
    for (const char* ext : {".dict", ".docs", ".terms"})
        QVERIFY(QFileInfo(m_tmp->path() + "/idx/text" + ext).size() < 4096);

    // The new word "owl" later shows which version of the page the index holds.
    writeFile(page, QByteArray("black bird owl ").repeated(50000));
    auto second = makeIndex(sources.get(), m_tmp->path() + "/idx", "text", "*.htm");
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it makes the write fail with an error the code can handle.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    ::getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again.
    rlimit small = old;
    small.rlim_cur = 16 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are restored, because a
    // failing QCOMPARE returns at once and would leave both in force for later tests.
    const int built = second->rebuild();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    // The build counts as successful although a side file could not be written.
    QCOMPARE(built, 0);
    QVERIFY(second->indexFilesExist());

    auto third = makeIndex(sources.get(), m_tmp->path() + "/idx", "text", "*.htm");
    // Either the positions file is gone or it fits the new dictionary well enough to be read.
    QVERIFY(!QFile::exists(pos) || third->readDict());
    QCOMPARE(third->loadOrBuild(), 0);
    auto fourth = makeIndex(sources.get(), m_tmp->path() + "/idx", "text", "*.htm");
    // Reading alone must do now; a stale file still in place would make this fail.
    QVERIFY(fourth->readDict());
    QCOMPARE(fourth->entry("owl").documents.size(), 1);
}

// A build killed while staging leaves its copies beside the index files; the next build removes
// them and nothing else: not another index's copies, not names that only look alike, not the
// copies of a build staging in the folder now.
void TestIndexFiles::stagedCopiesOfAKilledBuildGo()
{
    auto sources = makeSources({"aaaa=" + m_tmp->path() + "/A"});
    auto built = buildPages(sources.get());
    QVERIFY(built);
    const QStringList expected = answers(*built);
    const QDir idx(m_tmp->path() + "/idx");
    // Near misses of a staged name, which is the index name, perhaps a number, a known ending and
    // six letters or digits. They include another index, suffixes of five and seven characters,
    // one with a hyphen, the numbers 1 and 02, a numbered .dat and an unknown ending.
    const QStringList kept{"other.dict.Ab12Cd", "texts.dict.Ab12Cd", "text.dict.Ab12C", "text.dict.Ab12Cde",
                           "text.dict.Ab-2Cd", "text.1.dict.Ab12Cd", "text.02.dict.Ab12Cd", "text.2.dat.Ab12Cd",
                           "text.htm.Ab12Cd", "other.dict"};
    for (const QString& name : kept)
        writeFile(idx.filePath(name), "keep");
    // Taken after the kept files are written, so the difference from this list is exactly what the
    // child leaves.
    const QStringList before = idx.entryList(QDir::Files);

    // A child stages copies as a build does and is killed before it puts them in place.
    const pid_t child = ::fork();
    if (child == 0) {
        // Five copies belong to this index, among them a numbered one and a dump; the sixth
        // belongs to another index and has to survive.
        for (const char* name : {"text.dict", "text.docs", "text.2.pos", "text.sums", "text.dat", "other.dict"}) {
            // Never deleted, so no destructor can tidy up a copy before the process is killed.
            auto* save = new SafeSave(idx.filePath(name));
            // The child leaves through _exit() on failure, so it never returns into the test
            // runner it was forked from.
            if (!save->open() || !save->write(QByteArray(64, 'x')) || !save->sync())
                ::_exit(1);
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // Proves the child died from the signal after staging everything; a failed save would have
    // ended it with exit code 1 instead.
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    auto leftovers = [&] {
        QStringList out;
        for (const QString& name : idx.entryList(QDir::Files))
            if (!before.contains(name))
                out << name;
        return out;
    };
    const QStringList staged = leftovers();
    QCOMPARE(staged.size(), 6);
    // The files of the same name written above are in the earlier list, so this finds only the
    // child's copy.
    const QString otherCopy = staged.filter(QRegularExpression("^other\\.dict\\.")).value(0);
    QVERIFY(!otherCopy.isEmpty());

    // While another build stages in the folder, its copies are not touched.
    const int folder = ::open(QFile::encodeName(idx.path()).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(folder >= 0);
    // The shared lock on the folder plays the part of another build. A flock() lock belongs to the
    // open file description, so it counts against a descriptor that rebuild() opens even within
    // this same process.
    QCOMPARE(::flock(folder, LOCK_SH), 0);
    QCOMPARE(built->rebuild(), 0);
    ::close(folder);
    // The rebuild succeeded, removed none of the copies and left none of its own.
    QCOMPARE(leftovers(), staged);

    QCOMPARE(built->rebuild(), 0);
    // With the lock gone the five copies of this index are removed and the other index's copy
    // stays.
    QCOMPARE(leftovers(), QStringList{otherCopy});
    for (const QString& name : kept)
        QCOMPARE(readFile(idx.filePath(name)), QByteArray("keep"));
    auto again = makeIndex(sources.get(), idx.path(), "text", "*.htm");
    QVERIFY(again->readDict());
    QCOMPARE(answers(*again), expected);
}

// Runs the tests without a GUI. The class with Q_OBJECT is defined in this source file, so the
// generated moc code has to be included after it.
QTEST_GUILESS_MAIN(TestIndexFiles)
#include "tst_indexfiles.moc"
