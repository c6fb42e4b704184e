#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "IndexSideFiles.h"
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

private:
    QString path(const QString& rel) const { return m_tmp->path() + "/" + rel; }
    void writePages(int from, int to);
    std::unique_ptr<FullTextIndex> open(int limit, const QString& idx = "idx");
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
    QTest::addColumn<bool>("damage");
    QTest::newRow("a path changed in place") << "path" << true;
    QTest::newRow("the file cut short in place") << "cut" << true;
    QTest::newRow("the file replaced: the one read stays open") << "replace" << false;
}

// A volume's records are read from its ".docs" file when a query finds them: one that no
// longer reads as at the load is damage (nothing answered, then a rebuild), never another
// document's path.
void TestIndexVolumes::recordChangedAfterTheLoad()
{
    QFETCH(QString, change);
    QFETCH(bool, damage);
    writePages(0, 20);
    QCOMPARE(open(8)->loadOrBuild(), 0);
    auto index = open(8);
    QVERIFY(index->readDict());
    index->refreshRootPathsCache();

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

QTEST_GUILESS_MAIN(TestIndexVolumes)
#include "tst_indexvolumes.moc"
