#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "IndexSideFiles.h"
#include "TestIo.h"
#include "testutil_disk.h"
#include "testutil_index.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>

namespace {

// Document i: its own word, a word all share, "rank" (i % 4 + 1) times, the phrase "black
// bird" in every third document (the others hold "bird black"), letters beyond U+FFFF in every
// fifth.
QByteArray page(int i)
{
    QByteArray text = "<title>X</title>common only" + QByteArray::number(i) + " ";
    text += QByteArray("rank ").repeated(i % 4 + 1);
    text += i % 3 == 0 ? "black bird" : "bird black";
    if (i % 5 == 0)
        text += QString::fromUtf8(" 𧢒微軟 4258𝑥").toUtf8();
    return text;
}

// Folders of a thousand, so that the walk lists document i as number i.
QString pagePath(int i)
{
    return QStringLiteral("g%1/d%2.htm").arg(i / 1000, 3, 10, QLatin1Char('0')).arg(i, 6, 10, QLatin1Char('0'));
}

QStringList paths(const QList<DocListEntry>& results)
{
    QStringList out;
    for (const DocListEntry& e : results)
        out << e.path + ":" + QString::number(e.frequency);
    return out;
}

// Every field of each answer, in order.
QStringList records(const QList<DocListEntry>& results)
{
    QStringList out;
    for (const DocListEntry& e : results)
        out << QStringList{e.path, QString::number(e.dataSourceId), e.title, QString::number(e.frequency),
                           e.lastModified.toString(Qt::ISODateWithMs), QString::number(e.size), e.reference, e.indexId}
                   .join('|');
    return out;
}

QStringList expected(int docs, const std::function<bool(int)>& holds, const std::function<int(int)>& score)
{
    // Best first; equal scores in document order.
    QList<QPair<int, int>> hits;
    for (int i = 0; i < docs; ++i)
        if (holds(i))
            hits.append({score(i), i});
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (const auto& [s, i] : hits)
        out << pagePath(i) + ":" + QString::number(s);
    return out;
}

// Lines of the ".dat" dump (UTF-16 with a byte-order mark) by term.
QMap<QString, int> dumpCounts(const QString& path)
{
    const QByteArray bytes = readFile(path);
    if (bytes.size() < 2 || QByteArray(bytes.left(2)) != QByteArray::fromRawData(reinterpret_cast<const char*>(u"\uFEFF"), 2))
        return {};
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()) + 1, bytes.size() / 2 - 1);
    QMap<QString, int> out;
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts))
        out.insert(line.section(": ", 0, 0), line.section(": ", 1).toInt());
    return out;
}

} // namespace

class TestIndexVolumes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void everyDocumentIsFound_data();
    void everyDocumentIsFound();
    void damagedVolumeRebuilds_data();
    void damagedVolumeRebuilds();
    void staleVolumesAreNotUsed();
    void recordChangedAfterTheLoad_data();
    void recordChangedAfterTheLoad();
    void fullDiskLeavesNoFiles_data();
    void fullDiskLeavesNoFiles();
    void readOnDemandAnswersAsReadThrough_data();
    void readOnDemandAnswersAsReadThrough();
    void firstQueryReadsLittle();
    void damageReadOnDemand_data();
    void damageReadOnDemand();
    void recordsReadWhereAnswersLie();
    void answersReadThePageShown();
    void tableChangedAfterItWasChecked_data();
    void tableChangedAfterItWasChecked();

private:
    QString path(const QString& rel) const { return m_tmp->path() + "/" + rel; }
    void writePages(int from, int to);
    std::unique_ptr<FullTextIndex> open(int limit, const QString& idx = "idx");
    void openLazyAndFull(int pages, int limit, std::unique_ptr<FullTextIndex>* lazy, std::unique_ptr<FullTextIndex>* full);
    void checkAnswers(FullTextIndex& index, int docs);
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<DataSourcesManager> m_sources;
};

void TestIndexVolumes::init()
{
    // Tens of thousands of small files: in memory where the system offers a folder for that.
    const bool shm = QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    m_tmp = shm ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vesk-volumes-XXXXXX"))
                : std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_sources = makeSources({"aaaa=" + path("A")});
}

void TestIndexVolumes::writePages(int from, int to)
{
    for (int i = from; i < to; ++i) {
        const QString file = path("A/" + pagePath(i));
        if (i % 1000 == 0 || i == from)
            QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(page(i));
    }
}

std::unique_ptr<FullTextIndex> TestIndexVolumes::open(int limit, const QString& idx)
{
    auto index = makeIndex(m_sources.get(), path(idx), "text", "*.htm");
    index->m_maxDocuments = limit;
    return index;
}

// The index of pages 0..pages-1 built in "lazy", and its copy without the term directory in
// "full", which reads the dictionary and the records through; both loaded. Null on failure.
void TestIndexVolumes::openLazyAndFull(int pages, int limit, std::unique_ptr<FullTextIndex>* lazy,
                                       std::unique_ptr<FullTextIndex>* full)
{
    writePages(0, pages);
    QCOMPARE(open(limit, "lazy")->loadOrBuild(), 0);
    QDir().mkpath(path("full"));
    for (const QString& name : QDir(path("lazy")).entryList(QDir::Files))
        if (!name.endsWith(".terms"))
            QVERIFY(QFile::copy(path("lazy/" + name), path("full/" + name)));
    auto l = open(limit, "lazy");
    auto f = open(limit, "full");
    QVERIFY(l->readDict());
    QVERIFY(f->readDict());
    l->refreshRootPathsCache();
    f->refreshRootPathsCache();
    *lazy = std::move(l);
    *full = std::move(f);
}

// Every document by its own word; ranks, phrases, letters beyond U+FFFF and the dump's counts
// merged over the volumes.
void TestIndexVolumes::checkAnswers(FullTextIndex& index, int docs)
{
    index.refreshRootPathsCache();
    QCOMPARE(index.documentCount(), docs);
    QCOMPARE(index.query({"common"}, {}, {}).size(), docs);
    const int step = docs > 100 ? 997 : 1;
    for (int i = 0; i < docs; i += step)
        QCOMPARE(paths(index.query({"only" + QString::number(i)}, {}, {})), QStringList{pagePath(i) + ":1"});
    QCOMPARE(paths(index.query({"only" + QString::number(docs - 1)}, {}, {})), QStringList{pagePath(docs - 1) + ":1"});
    QCOMPARE(paths(index.query({"rank"}, {}, {})), expected(docs, [](int) { return true; }, [](int i) { return i % 4 + 1; }));
    QCOMPARE(paths(index.query({"black", "bird"}, {"black bird"}, {"black", "bird"})),
             expected(docs, [](int i) { return i % 3 == 0; }, [](int) { return 1; }));
    for (const char* word : {"𧢒微軟", "4258𝑥"})
        QCOMPARE(paths(index.query({QString::fromUtf8(word)}, {}, {})),
                 expected(docs, [](int i) { return i % 5 == 0; }, [](int) { return 1; }));
    QCOMPARE(index.getSize(), uint(docs + 6));
    const QMap<QString, int> counts = dumpCounts(index.dumpFile());
    QCOMPARE(counts.size(), docs + 6);
    QCOMPARE(counts.value("common"), docs);
    QCOMPARE(counts.value("black"), docs);
    QCOMPARE(counts.value(QString::fromUtf8("4258𝑥")), (docs + 4) / 5);
    QCOMPARE(counts.value("only" + QString::number(docs - 1)), 1);
}

void TestIndexVolumes::everyDocumentIsFound_data()
{
    QTest::addColumn<int>("docs");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("volumes");
    QTest::newRow("below the limit: one volume, today's files") << 5 << 8 << 1;
    QTest::newRow("one full volume") << 8 << 8 << 1;
    QTest::newRow("one past the limit") << 9 << 8 << 2;
    QTest::newRow("three volumes") << 20 << 8 << 3;
    QTest::newRow("the real limit") << FullTextIndex::MaxDocuments + 3 << int(FullTextIndex::MaxDocuments) << 2;
}

void TestIndexVolumes::everyDocumentIsFound()
{
    QFETCH(int, docs);
    QFETCH(int, limit);
    QFETCH(int, volumes);
    writePages(0, docs);
    auto built = open(limit);
    QCOMPARE(built->loadOrBuild(), 0);
    QCOMPARE(built->volumeCount(), volumes);
    checkAnswers(*built, docs);

    QStringList files = QDir(path("idx")).entryList(QDir::Files, QDir::Name);
    QStringList names{"text.dat", "text.dict", "text.docs", "text.pos", "text.sources", "text.sums", "text.terms"};
    for (int k = 2; k <= volumes; ++k)
        for (const char* ext : {"dict", "docs", "pos", "sums", "terms"})
            names << QStringLiteral("text.%1.%2").arg(k).arg(ext);
    if (docs >= limit)
        names << "text.volumes";
    names.sort();
    QCOMPARE(files, names);

    // Read back from the files: the same answers.
    auto read = open(limit);
    QVERIFY(read->readDict());
    QCOMPARE(read->volumeCount(), volumes);
    checkAnswers(*read, docs);
    QCOMPARE(paths(read->query({"rank"}, {}, {})), paths(built->query({"rank"}, {}, {})));
}

void TestIndexVolumes::damagedVolumeRebuilds_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("second dictionary cut short") << "cut text.2.dict";
    QTest::newRow("second dictionary missing") << "remove text.2.dict";
    QTest::newRow("second document list from the first") << "copy text.docs text.2.docs";
    QTest::newRow("second volume's side files missing") << "remove text.2.terms text.2.pos";
    QTest::newRow("last volume missing") << "remove text.3.dict text.3.docs";
    QTest::newRow("volume record missing") << "remove text.volumes";
    QTest::newRow("volume record cut short") << "cut text.volumes";
    QTest::newRow("a posting of the second volume changed") << "posting text.2.dict";
}

void TestIndexVolumes::damagedVolumeRebuilds()
{
    QFETCH(QString, damage);
    writePages(0, 20);
    QCOMPARE(open(8)->loadOrBuild(), 0);
    const QStringList words = damage.split(' ');
    const QString file = path("idx/" + words[1]);
    if (words[0] == "cut") {
        writeFile(file, readFile(file).chopped(3));
    } else if (words[0] == "remove") {
        for (const QString& name : words.mid(1))
            QVERIFY(QFile::remove(path("idx/" + name)));
    } else if (words[0] == "copy") {
        QFile::remove(path("idx/" + words[2]));
        QVERIFY(QFile::copy(file, path("idx/" + words[2])));
    } else {
        QByteArray bytes = readFile(file);
        const QByteArray term = QByteArray::fromRawData(reinterpret_cast<const char*>(u"common"), 12);
        QByteArray be;
        for (qsizetype i = 0; i < term.size(); i += 2)
            be.append(term[i + 1]).append(term[i]);
        const qsizetype at = bytes.indexOf(be);
        QVERIFY(at > 0);
        bytes[at + 12 + 4 + 3] = char(bytes[at + 12 + 4 + 3] ^ 0x40);
        writeFile(file, bytes);
    }

    auto index = open(8);
    QSignalSpy spy(index.get(), &FullTextIndex::message);
    QCOMPARE(index->loadOrBuild(), 0);
    index->refreshRootPathsCache();
    QList<DocListEntry> found = index->query({"common"}, {}, {});
    if (index->isDamaged()) {
        // Met while answering: nothing partial is given, and the next load rebuilds.
        QVERIFY(found.isEmpty());
        QCOMPARE(spy.count(), 0);
        index->Unload();
        QCOMPARE(index->loadOrBuild(), 0);
        index->refreshRootPathsCache();
        found = index->query({"common"}, {}, {});
    }
    QVERIFY(spy.count() > 0);
    QCOMPARE(found.size(), 20);
    auto again = open(8);
    QVERIFY(again->readDict());
    checkAnswers(*again, 20);
}

void TestIndexVolumes::staleVolumesAreNotUsed()
{
    writePages(0, 20);
    QCOMPARE(open(8)->loadOrBuild(), 0);
    QMap<QString, QByteArray> third;
    for (const char* ext : {"dict", "docs", "pos", "terms"})
        third.insert(QStringLiteral("text.3.%1").arg(ext), readFile(path("idx/text.3.") + ext));

    // A smaller library: the rebuild leaves two volumes and removes the third.
    for (int i = 12; i < 20; ++i)
        QVERIFY(QFile::remove(path("A/" + pagePath(i))));
    QVERIFY(QFile::remove(path("idx/text.dict")));
    auto smaller = open(8);
    QCOMPARE(smaller->loadOrBuild(), 0);
    QCOMPARE(smaller->volumeCount(), 2);
    for (auto it = third.cbegin(); it != third.cend(); ++it)
        QVERIFY2(!QFile::exists(path("idx/" + it.key())), qPrintable(it.key()));

    // The earlier third volume put back, and a planted fifth: neither is read.
    for (auto it = third.cbegin(); it != third.cend(); ++it) {
        writeFile(path("idx/" + it.key()), it.value());
        writeFile(path("idx/" + QString(it.key()).replace(".3.", ".5.")), it.value());
    }
    auto read = open(8);
    QVERIFY(read->readDict());
    QCOMPARE(read->volumeCount(), 2);
    checkAnswers(*read, 12);

    // Beside a one-volume index as well; the next write removes them.
    for (int i = 5; i < 12; ++i)
        QVERIFY(QFile::remove(path("A/" + pagePath(i))));
    QVERIFY(QFile::remove(path("idx/text.docs")));
    QCOMPARE(open(8)->loadOrBuild(), 0);
    QVERIFY(!QFile::exists(path("idx/text.volumes")));
    QVERIFY(!QFile::exists(path("idx/text.5.dict")));
    for (auto it = third.cbegin(); it != third.cend(); ++it)
        writeFile(path("idx/" + QString(it.key()).replace(".3.", ".2.")), it.value());
    auto single = open(8);
    QVERIFY(single->readDict());
    QCOMPARE(single->volumeCount(), 1);
    checkAnswers(*single, 5);
}

void TestIndexVolumes::recordChangedAfterTheLoad_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("readBefore");
    QTest::addColumn<bool>("damage");
    QTest::newRow("a path changed in place") << "path" << false << true;
    QTest::newRow("the file cut short in place") << "cut" << false << true;
    QTest::newRow("a path changed in place after a record was read") << "path" << true << true;
    QTest::newRow("the file replaced after a record was read: the one read stays open") << "replace" << true << false;
    QTest::newRow("the file replaced before any record was read: refused then") << "replace" << false << true;
}

// A volume's records are read from its ".docs" file when a query finds them, the file opened
// and checked at the first: one that no longer reads as at the load is damage (nothing
// answered, then a rebuild), never another document's path.
void TestIndexVolumes::recordChangedAfterTheLoad()
{
    QFETCH(QString, change);
    QFETCH(bool, readBefore);
    QFETCH(bool, damage);
    writePages(0, 20);
    QCOMPARE(open(8)->loadOrBuild(), 0);
    auto index = open(8);
    QVERIFY(index->readDict());
    index->refreshRootPathsCache();
    // Document 10 lies in the same volume as 9.
    if (readBefore)
        QCOMPARE(paths(index->query({"only10"}, {}, {})), QStringList{pagePath(10) + ":1"});

    // Document 9 is the second record of the second volume.
    const QString docs = path("idx/text.2.docs");
    const QByteArray bytes = readFile(docs);
    QByteArray name;
    for (QChar c : pagePath(9))
        name.append(char(c.unicode() >> 8)).append(char(c.unicode()));
    const qsizetype at = bytes.indexOf(name);
    QVERIFY(at > 0);
    if (change == "replace") {
        writeFile(docs + ".new", readFile(path("idx/text.docs")));
        QVERIFY(::rename(QFile::encodeName(docs + ".new"), QFile::encodeName(docs)) == 0);
    } else {
        QFile file(docs);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (change == "path")
            QVERIFY(file.seek(at + name.size() - 9) && file.putChar('8') && file.flush());
        else
            QVERIFY(file.resize(at));
    }

    // Records of the other volumes are not read again.
    QCOMPARE(paths(index->query({"only3"}, {}, {})), QStringList{pagePath(3) + ":1"});
    QVERIFY(!index->isDamaged());
    const QList<DocListEntry> found = index->query({"only9"}, {}, {});
    QCOMPARE(index->isDamaged(), damage);
    if (!damage) {
        QCOMPARE(paths(found), QStringList{pagePath(9) + ":1"});
        return;
    }
    QVERIFY(found.isEmpty());
    QVERIFY(index->query({"common"}, {}, {}).isEmpty());
    // Nor is the damaged record written back as an empty one.
    QVERIFY(!index->writeDict());
    index->Unload();
    QCOMPARE(index->loadOrBuild(), 0);
    QVERIFY(!index->isDamaged());
    checkAnswers(*index, 20);
}

void TestIndexVolumes::fullDiskLeavesNoFiles_data()
{
    QTest::addColumn<int>("percent");
    for (int percent : {0, 10, 30, 60, 90, 99})
        QTest::addRow("room for %d%% of the largest file", percent) << percent;
}

// A build on a full disk: every file of the index goes, the dump and the volumes too; an
// earlier index of the same id with them.
void TestIndexVolumes::fullDiskLeavesNoFiles()
{
    QFETCH(int, percent);
    writePages(0, 20);
    QCOMPARE(open(8, "ref")->loadOrBuild(), 0);
    qint64 largest = 0;
    for (const QFileInfo& f : QDir(path("ref")).entryInfoList(QDir::Files))
        largest = std::max(largest, f.size());
    QVERIFY(largest > 0);

    writePages(20, 30);
    QCOMPARE(open(8)->loadOrBuild(), 0);
    QVERIFY(QFile::exists(path("idx/text.4.dict")));
    QVERIFY(QFile::remove(path("idx/text.dict")));
    for (int i = 20; i < 30; ++i)
        QVERIFY(QFile::remove(path("A/" + pagePath(i))));

    auto index = open(8);
    {
        FileSizeLimit limit(largest * percent / 100);
        QVERIFY(limit.isActive());
        index->loadOrBuild();
    }
    // Either the index is whole (a dump that did not fit is gone) or nothing of it is left.
    const QStringList left = QDir(path("idx")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (percent < 50 || !left.contains("text.dict")) {
        QCOMPARE(left, QStringList());
    } else {
        auto read = open(8);
        QVERIFY(read->readDict());
        read->refreshRootPathsCache();
        QCOMPARE(read->query({"common"}, {}, {}).size(), 20);
        if (left.contains("text.dat"))
            QCOMPARE(dumpCounts(path("idx/text.dat")).value("common"), 20);
    }
    // Built in memory, it still answers whole.
    index->refreshRootPathsCache();
    QCOMPARE(index->query({"common"}, {}, {}).size(), 20);
}

namespace {


QByteArray utf16be(const QString& text)
{
    QByteArray out;
    for (QChar ch : text)
        out.append(char(ch.unicode() >> 8)).append(char(ch.unicode()));
    return out;
}

// A word as the side files spell it (UTF-16, little-endian).
QByteArray utf16le(const QString& word)
{
    return QByteArray(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
}

} // namespace

// 600 pages in volumes of 256: each volume's term directory holds several blocks. Each row is
// the first query after a load; the answers, ranks included, are those of the same index read
// through (without its term directory).
void TestIndexVolumes::readOnDemandAnswersAsReadThrough_data()
{
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("phrases");
    QTest::addColumn<bool>("hits");
    QTest::newRow("a word of the first volume") << QStringList{"only5"} << QStringList() << true;
    QTest::newRow("a word of the last volume") << QStringList{"only599"} << QStringList() << true;
    QTest::newRow("a word of every document") << QStringList{"common"} << QStringList() << true;
    QTest::newRow("ranked") << QStringList{"rank"} << QStringList() << true;
    QTest::newRow("two words") << QStringList{"rank", "only300"} << QStringList() << true;
    QTest::newRow("a phrase") << QStringList{"black", "bird"} << QStringList{"black bird"} << true;
    QTest::newRow("a phrase and a word") << QStringList{"black", "bird", "only33"} << QStringList{"black bird"} << true;
    QTest::newRow("a prefix over blocks and volumes") << QStringList{"only1*"} << QStringList() << true;
    QTest::newRow("a leading star") << QStringList{"*9"} << QStringList() << true;
    QTest::newRow("a star inside") << QStringList{"on*99"} << QStringList() << true;
    QTest::newRow("a prefix and a word") << QStringList{"only2*", "rank"} << QStringList() << true;
    QTest::newRow("a word before every term") << QStringList{"aa"} << QStringList() << false;
    QTest::newRow("a word after every term") << QStringList{"zz"} << QStringList() << false;
    QTest::newRow("a missing word beside a present one") << QStringList{"common", "owl"} << QStringList() << false;
    QTest::newRow("letters beyond U+FFFF") << QStringList{QString::fromUtf8("𧢒微軟")} << QStringList() << true;
}

void TestIndexVolumes::readOnDemandAnswersAsReadThrough()
{
    QFETCH(QStringList, terms);
    QFETCH(QStringList, phrases);
    QFETCH(bool, hits);
    std::unique_ptr<FullTextIndex> lazy, full;
    openLazyAndFull(600, 256, &lazy, &full);
    QVERIFY(lazy && full);
    QCOMPARE(lazy->volumeCount(), 3);
    QStringList words;
    for (const QString& phrase : phrases)
        words << phrase.split(' ');
    const QStringList expected = paths(full->query(terms, phrases, words));
    QCOMPARE(!expected.isEmpty(), hits);
    QCOMPARE(paths(lazy->query(terms, phrases, words)), expected);
    QVERIFY(!lazy->isDamaged());
    // Asked again, the records read once and kept the second time give the same answers.
    const QStringList whole = records(full->query(terms, phrases, words));
    for (int again = 0; again < 2; ++again)
        QCOMPARE(records(lazy->query(terms, phrases, words)), whole);
    // The whole dictionary is there when asked for.
    QCOMPARE(lazy->getSize(), full->getSize());
    QCOMPARE(lazy->dumpText(), full->dumpText());
}

// The load and a one-word query read a small part of the document list and the term
// directory, not the files through.
void TestIndexVolumes::firstQueryReadsLittle()
{
    writePages(0, 6000);
    QCOMPARE(open(int(FullTextIndex::MaxDocuments))->loadOrBuild(), 0);
    const qint64 whole = QFileInfo(path("idx/text.docs")).size() + QFileInfo(path("idx/text.terms")).size();
    auto index = open(int(FullTextIndex::MaxDocuments));
    const qint64 before = TestIo::bytesRead();
    QVERIFY(before >= 0);
    QVERIFY(index->readDict());
    index->refreshRootPathsCache();
    QCOMPARE(paths(index->query({"only4321"}, {}, {})), QStringList{pagePath(4321) + ":1"});
    const qint64 read = TestIo::bytesRead() - before;
    QVERIFY2(read < whole / 2, qPrintable(QStringLiteral("%1 of %2 bytes read").arg(read).arg(whole)));
}

// 6,000 documents in one volume: answers whose records lie far apart in the file and in the
// record table, the first and the last among them, are read where they lie and are those of
// the index read through, every field, asked once or again.
void TestIndexVolumes::recordsReadWhereAnswersLie()
{
    std::unique_ptr<FullTextIndex> lazy, full;
    openLazyAndFull(6000, int(FullTextIndex::MaxDocuments), &lazy, &full);
    QVERIFY(lazy && full);
    QCOMPARE(lazy->volumeCount(), 1);
    const QList<QStringList> queries{{"only5999"}, {"only0"}, {"only59*"}, {"only1*", "rank"}, {"common"},
                                     {QString::fromUtf8("4258𝑥")}, {"only0*"}};
    for (const QStringList& terms : queries) {
        const QStringList expected = records(full->query(terms, {}, {}));
        QVERIFY2(!expected.isEmpty(), qPrintable(terms.join(' ')));
        for (int again = 0; again < 3; ++again) {
            const QStringList got = records(lazy->query(terms, {}, {}));
            QVERIFY2(got == expected, qPrintable(QStringLiteral("%1, query %2: %3 answers of %4")
                                                     .arg(terms.join(' ')).arg(again + 1).arg(got.size()).arg(expected.size())));
        }
    }
    // A phrase.
    const QStringList phrase = records(full->query({"black", "bird"}, {"black bird"}, {"black", "bird"}));
    QCOMPARE(phrase.size(), 2000);
    QCOMPARE(records(lazy->query({"black", "bird"}, {"black bird"}, {"black", "bird"})), phrase);
    QVERIFY(!lazy->isDamaged());
    QVERIFY(!full->isDamaged());
}

// 600 documents in volumes of 256: the answers are counted and ranked without their records;
// a page's records are read alone, in any order of pages, and are those of the answers read
// through, also after the index was built and read again; damage in a record off the page is
// met by the page that holds it.
void TestIndexVolumes::answersReadThePageShown()
{
    std::unique_ptr<FullTextIndex> lazy, full;
    openLazyAndFull(600, 256, &lazy, &full);
    QVERIFY(lazy && full);
    QCOMPARE(lazy->volumeCount(), 3);
    const QStringList expected = records(full->query({"rank"}, {}, {}));
    QCOMPARE(expected.size(), 600);

    SearchAnswers answers = lazy->answer({"rank"}, {}, {});
    QCOMPARE(answers.size(), 600);
    QVERIFY(answers.read(588, 600));
    QCOMPARE(records(QList<DocListEntry>{answers.at(599)}), expected.mid(599));
    for (const int first : {300, 0, 12, 450})
        QVERIFY(answers.read(first, first + 12));
    QCOMPARE(records(answers.toList()), expected);

    // Built again, with other ranks, and read again: answers found before keep their records.
    SearchAnswers old = lazy->answer({"rank"}, {}, {});
    for (int i = 0; i < 600; ++i)
        writeFile(path("A/" + pagePath(i)), page(i + 1));
    QCOMPARE(lazy->rebuild(), 0);
    lazy->Unload();
    QVERIFY(lazy->readDict());
    lazy->refreshRootPathsCache();
    QCOMPARE(records(old.toList()), expected);
    QVERIFY(records(lazy->query({"rank"}, {}, {})) != expected);

    // Damage in the record of answer 300: the first page reads, the page that holds it does not.
    const QStringList now = records(lazy->query({"rank"}, {}, {}));
    const int doc = now[300].section('|', 0, 0).section('/', 1).mid(1, 6).toInt();
    const QString target = path(doc < 256 ? QStringLiteral("lazy/text.docs") : QStringLiteral("lazy/text.%1.docs").arg(doc / 256 + 1));
    QByteArray bytes = readFile(target);
    const QByteArray name = utf16be(pagePath(doc));
    const qsizetype at = bytes.indexOf(name) + name.size() - 1;
    QVERIFY(at > 8);
    bytes[at] = char(bytes[at] ^ 0x02);
    writeFile(target, bytes);
    auto damaged = open(256, "lazy");
    QVERIFY(damaged->readDict());
    damaged->refreshRootPathsCache();
    SearchAnswers found = damaged->answer({"rank"}, {}, {});
    QCOMPARE(found.size(), 600);
    QVERIFY(found.read(0, 12));
    QVERIFY(!damaged->isDamaged());
    QVERIFY(!found.read(300, 312));
    QVERIFY(damaged->isDamaged());
    QVERIFY(found.at(300).path.isEmpty());
}

void TestIndexVolumes::tableChangedAfterItWasChecked_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("byte");
    QTest::newRow("where the answer's record starts") << 1 << 0;
    QTest::newRow("the answer's CRC") << 1 << 4;
    QTest::newRow("where the next record starts") << 2 << 1;
}

// The record table is read where each query's answers lie: an entry changed after an earlier
// query read the table is damage, never another record or a record unchecked.
void TestIndexVolumes::tableChangedAfterItWasChecked()
{
    QFETCH(int, entry);
    QFETCH(int, byte);
    writePages(0, 20);
    QCOMPARE(open(8)->loadOrBuild(), 0);
    auto index = open(8);
    QVERIFY(index->readDict());
    index->refreshRootPathsCache();
    // Document 8 is the first record of the second volume, 9 the second.
    QCOMPARE(paths(index->query({"only8"}, {}, {})), QStringList{pagePath(8) + ":1"});
    QVERIFY(!index->isDamaged());

    // The table ends the term directory: per record its offset and CRC, then the end and the
    // table's CRC.
    const QString terms = path("idx/text.2.terms");
    QFile file(terms);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 at = file.size() - 8 * (8 + 1) + 8 * entry + byte;
    QVERIFY(file.seek(at));
    char c = 0;
    QVERIFY(file.getChar(&c));
    QVERIFY(file.seek(at) && file.putChar(char(c ^ 0x10)) && file.flush());
    file.close();

    QVERIFY(index->query({"only9"}, {}, {}).isEmpty());
    QVERIFY(index->isDamaged());
    index->Unload();
    QCOMPARE(index->loadOrBuild(), 0);
    QVERIFY(!index->isDamaged());
    checkAnswers(*index, 20);
}

void TestIndexVolumes::damageReadOnDemand_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    QTest::newRow("a posting of the term in the second volume's dictionary") << "text.2.dict" << "posting";
    QTest::newRow("the term in its block of the second volume's directory") << "text.2.terms" << "term";
    QTest::newRow("the answer's entry in the record table of the second volume's directory") << "text.2.terms"
                                                                                               << "records";
    QTest::newRow("the answer's record in the second volume's list") << "text.2.docs" << "record";
}

// Damage in a piece the load did not read: the load succeeds, the query that reads the piece
// answers nothing and marks the index, and the next load rebuilds it.
void TestIndexVolumes::damageReadOnDemand()
{
    QFETCH(QString, file);
    QFETCH(QString, damage);
    writePages(0, 600);
    QCOMPARE(open(256)->loadOrBuild(), 0);
    const QString word = "only300";
    const QString target = path("idx/" + file);
    QByteArray bytes = readFile(target);
    qsizetype at = -1;
    if (damage == "posting") {
        // The entry: byte count, text, posting count, then (document, frequency).
        const QByteArray be = utf16be(word);
        at = bytes.indexOf(be) + be.size() + 4 + 3;
    } else if (damage == "term") {
        at = bytes.indexOf(utf16le(word)) + 4;
    } else if (damage == "records") {
        // Per record its offset and CRC, then the end and the table's CRC; the answer is record
        // 44 of the volume's 256.
        at = bytes.size() - 8 - 8 * (256 - 44) + 4;
    } else {
        const QByteArray name = utf16be(pagePath(300));
        at = bytes.indexOf(name) + name.size() - 1;
    }
    QVERIFY(at > 8 && at < bytes.size());
    bytes[at] = char(bytes[at] ^ 0x02);
    writeFile(target, bytes);

    auto index = open(256);
    QVERIFY(index->readDict());
    index->refreshRootPathsCache();
    QVERIFY(!index->isDamaged());
    QVERIFY(index->query({word}, {}, {}).isEmpty());
    QVERIFY(index->isDamaged());
    QCOMPARE(index->loadOrBuild(), 0);
    index->refreshRootPathsCache();
    QCOMPARE(paths(index->query({word}, {}, {})), QStringList{pagePath(300) + ":1"});
    auto again = open(256);
    QVERIFY(again->readDict());
    again->refreshRootPathsCache();
    QCOMPARE(paths(again->query({word}, {}, {})), QStringList{pagePath(300) + ":1"});
}

QTEST_GUILESS_MAIN(TestIndexVolumes)
#include "tst_indexvolumes.moc"
