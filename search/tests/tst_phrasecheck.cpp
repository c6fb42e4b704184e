#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "IndexSideFiles.h"
#include "testutil_index.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A captions library: per taxon its own metadata (about the taxon's code, ".xml" for every third)
// and sidecars of pictures, a GIF, sounds and clips, ".xml" for some; a later source revises the
// taxon and the portrait under the same names; the first portrait has an ".xmp" and an ".xml".
void writeLibrary(const QString& root)
{
    auto put = [&](const QString& rel, const QByteArray& bytes) { writeFile(root + "/" + rel, bytes); };
    for (int t = 0; t < 6; ++t) {
        const QString dir = QString("A/g%1/").arg(t % 2);
        const QString c = QString("C%1").arg(t);
        const QString family = QString("family f%1").arg(t % 3);
        put(dir + c + (t % 3 == 1 ? ".xml" : ".xmp"),
            sidecar("A pale lizard of the " + family + ", known from the sample library only.", c, c));
        const struct {
            const char* asset;
            const char* side;
            const char* words;
        } assets[] = {
            {"_P01.jpg", ".xmp", "Portrait of the pale lizard"}, {"_P02.png", ".xml", "Drawing: pale lizard, pale lizard"},
            {"_P03.gif", ".xmp", "Sketch: a pale lizard"},       {"_A01.wav", ".xmp", "Song of the pale lizard"},
            {"_A02.mp3", ".xml", "Call; pale lizard"},           {"_S01.mov", ".xmp", "Sound clip of the pale lizard"},
            {"_V01.mp4", ".xmp", "Video of the sample library's pale lizard"},
        };
        for (const auto& a : assets) {
            put(dir + c + a.asset, QByteArray(100 + t, 'm'));
            put(dir + c + QString(a.asset).section('.', 0, 0) + a.side, sidecar(QString(a.words) + " " + c, c + a.asset));
        }
        if (t % 2 == 0) {
            put("B/" + dir + c + ".xmp", sidecar("Revised account of the pale lizard from the sample library.", c, c));
            put("B/" + dir + c + "_P01.xmp", sidecar("Revised portrait: pale lizard, pale lizard, pale lizard", c + "_P01.jpg"));
        }
    }
    put("A/g0/C0_P04.jpg", "jpg");
    put("A/g0/C0_P04.xmp", sidecar("pale lizard pale lizard, the sample library", "C0_P04.jpg"));
    put("A/g0/C0_P04.xml", sidecar("pale lizard", "C0_P04.jpg"));
    // A sidecar without "about" stays its own record.
    put("A/g1/loose.xmp", sidecar("a pale lizard of the sample library"));
}

QStringList answers(const QList<DocListEntry>& results)
{
    QStringList out;
    for (const DocListEntry& e : results)
        out << CommonUtils::QStringFromOSType(OSType(e.dataSourceId)) + ":" + QFileInfo(e.path).fileName() + ":"
                   + QString::number(e.frequency);
    return out;
}

// The kinds of document found: the extension of each result's path, "-" without one.
QStringList kinds(const QList<DocListEntry>& results)
{
    QStringList out;
    for (const DocListEntry& e : results)
        out << (QFileInfo(e.path).suffix().isEmpty() ? "-" : QFileInfo(e.path).suffix());
    out.removeDuplicates();
    out.sort();
    return out;
}

bool setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

class TestPhraseCheck : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void sameAsPositions_data();
    void sameAsPositions();
    void fileNotAsIndexedIsLeftOut_data();
    void fileNotAsIndexedIsLeftOut();
    void damagedChecksumsRebuild();
    void pageNotAsIndexedIsLeftOut_data();
    void pageNotAsIndexedIsLeftOut();
    void readsOnlyTheFileIndexed_data();
    void readsOnlyTheFileIndexed();
    void documentAddedAfterBuildIsAnswered_data();
    void documentAddedAfterBuildIsAnswered();

private:
    QString path(const QString& rel) const { return m_tmp->path() + "/" + rel; }
    std::unique_ptr<FullTextIndex> open(const QString& id, bool relative, const QString& filter = "*.xmp;*.xml");
    // Builds the index and opens its files again without the positions.
    std::unique_ptr<FullTextIndex> buildWithoutPositions(const QString& id, bool relative,
                                                         const QString& filter = "*.xmp;*.xml");
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<DataSourcesManager> m_sources;
};

void TestPhraseCheck::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    writeLibrary(m_tmp->path());
    m_sources = makeSources({"aaaa=" + path("A"), "bbbb=" + path("B")});
}

std::unique_ptr<FullTextIndex> TestPhraseCheck::open(const QString& id, bool relative, const QString& filter)
{
    auto index = makeIndex(m_sources.get(), path("idx"), id, filter);
    index->m_bUnique = false;
    index->m_bRelative = relative;
    index->m_mapStopList = {{"the", 0}};
    return index;
}

std::unique_ptr<FullTextIndex> TestPhraseCheck::buildWithoutPositions(const QString& id, bool relative,
                                                                      const QString& filter)
{
    auto built = open(id, relative, filter);
    if (built->loadOrBuild() != 0 || !QFile::remove(built->positionsFile()))
        return nullptr;
    auto read = open(id, relative, filter);
    return read->readDict() ? std::move(read) : nullptr;
}

void TestPhraseCheck::sameAsPositions_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("phrases");
    QTest::addColumn<int>("hits");
    QTest::addColumn<QStringList>("kinds");
    const QStringList all{"-", "gif", "jpg", "mov", "mp3", "mp4", "png", "wav", "xmp"};
    for (bool relative : {true, false}) {
        const char* paths = relative ? "relative" : "absolute";
        QTest::addRow("%s: every kind of sidecar", paths)
            << relative << QStringList{"pale", "lizard"} << QStringList{"pale lizard"} << 57 << all;
        QTest::addRow("%s: phrase and word", paths)
            << relative << QStringList{"sample", "library", "revised"} << QStringList{"sample library"} << 3
            << QStringList{"-"};
        QTest::addRow("%s: two phrases", paths) << relative << QStringList{"pale", "lizard", "sample", "library"}
                                                << QStringList{"pale lizard", "sample library"} << 17
                                                << QStringList{"-", "jpg", "mp4", "xmp"};
        QTest::addRow("%s: stop word inside", paths)
            << relative << QStringList{"the", "pale", "lizard"} << QStringList{"the pale lizard"} << 21
            << QStringList{"-", "jpg", "mov", "wav"};
    }
}

// With the positions file removed, a phrase re-reads each candidate's metadata file, the one
// the index was built from, and finds what the positions find.
void TestPhraseCheck::sameAsPositions()
{
    QFETCH(bool, relative);
    QFETCH(QStringList, terms);
    QFETCH(QStringList, phrases);
    auto withPositions = open("meta", relative);
    QCOMPARE(withPositions->loadOrBuild(), 0);
    auto without = buildWithoutPositions("meta", relative);
    QVERIFY(without);
    QVERIFY(!QFile::exists(without->positionsFile()));
    withPositions->refreshRootPathsCache();
    without->refreshRootPathsCache();
    const QList<DocListEntry> expected = withPositions->query(terms, phrases, {});
    const QList<DocListEntry> got = without->query(terms, phrases, {});
    QVERIFY(!without->isDamaged());
    QCOMPARE(answers(got), answers(expected));
    QTEST(int(got.size()), "hits");
    QTEST(kinds(got), "kinds");
}

void TestPhraseCheck::fileNotAsIndexedIsLeftOut_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("sidecar removed") << "remove";
    QTest::newRow("sidecar rewritten") << "rewrite";
    QTest::newRow("sidecar a FIFO") << "fifo";
    QTest::newRow("sidecar garbled, same size") << "garbled";
    QTest::newRow("sidecar's words swapped, same size") << "swap";
    QTest::newRow("sidecar's words swapped, same size and time") << "swap, time";
    QTest::newRow("sidecar's time changed only") << "time";
}

namespace {

FullTextIndex::Changes lookAt(FullTextIndex& index)
{
    index.m_quietMs = 50;
    index.startChangeLook();
    index.waitForChangeLook();
    return index.takeChanges();
}

} // namespace

// A candidate whose file is not the one indexed (gone, changed, not a file, no text, the same
// size and time with other words) is neither kept in silence nor the cause of a rebuild: the
// query leaves it out and counts it, and once the look at the documents has read it again the
// index answers as one built anew.
void TestPhraseCheck::fileNotAsIndexedIsLeftOut()
{
    QFETCH(QString, change);
    const QString file = path("A/g1/C3_A01.xmp");
    auto index = buildWithoutPositions("meta", true);
    QVERIFY(index);
    const QDateTime modified = QFileInfo(file).lastModified();
    // A clock tick apart from the build's read: the change time tells a rewrite at the same time.
    QThread::msleep(20);
    if (change == "remove") {
        QVERIFY(QFile::remove(file));
    } else if (change == "rewrite") {
        writeFile(file, sidecar("Song of the pale lizard C3, longer now", "C3_A01.wav"));
    } else if (change == "fifo") {
        QVERIFY(QFile::remove(file));
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0644), 0);
    } else if (change == "garbled") {
        writeFile(file, QByteArray(int(QFileInfo(file).size()), 'x'));
    } else if (change.startsWith("swap")) {
        const QByteArray before = readFile(file);
        writeFile(file, QByteArray(before).replace("the pale lizard", "the lizard pale"));
        QCOMPARE(QFileInfo(file).size(), before.size());
    }
    if (change.endsWith("time"))
        QVERIFY(setModified(file, change == "time" ? modified.addSecs(-60) : modified));
    index->refreshRootPathsCache();
    const QStringList terms{"song", "pale", "lizard"}, phrases{"pale lizard"};
    const bool sameText = change == "time";
    QCOMPARE(index->query(terms, phrases, {}).size(), sameText ? 6 : 5);
    QCOMPARE(index->changedDocumentsLeftOut(), sameText ? 0 : 1);
    QVERIFY(!index->isDamaged());

    const FullTextIndex::Changes changes = lookAt(*index);
    QCOMPARE(changes.changed + changes.removed, 1);
    // Not a file, the walk does not list it: no longer a document, as a removed one.
    QCOMPARE(changes.removed, change == "remove" || change == "fifo" ? 1 : 0);
    index->refreshRootPathsCache();
    const QList<DocListEntry> looked = index->query(terms, phrases, {});
    QCOMPARE(index->changedDocumentsLeftOut(), 0);
    auto fresh = open("fresh", true);
    QCOMPARE(fresh->loadOrBuild(), 0);
    fresh->refreshRootPathsCache();
    QCOMPARE(answers(looked), answers(fresh->query(terms, phrases, {})));
    QCOMPARE(looked.size(), change == "rewrite" || sameText ? 6 : 5);
}

// Every entry of the checksum file damaged: the entry a phrase's candidate needs does not
// check out, and the index answers nothing until it is rebuilt.
void TestPhraseCheck::damagedChecksumsRebuild()
{
    auto index = buildWithoutPositions("meta", true);
    QVERIFY(index);
    QByteArray sums = readFile(index->sumsFile());
    const int count = index->recordCount();
    QVERIFY(count > 0);
    for (int i = 0; i < count; ++i)
        sums[IndexSideFiles::SumsHeaderSize + i * IndexSideFiles::SumsEntrySize + 10] ^= 1;
    writeFile(index->sumsFile(), sums);
    auto again = open("meta", true);
    QVERIFY(again->readDict());
    again->refreshRootPathsCache();
    const QStringList terms{"song", "pale", "lizard"}, phrases{"pale lizard"};
    QCOMPARE(again->query(terms, phrases, {}).size(), 0);
    QVERIFY(again->isDamaged());
    QCOMPARE(again->loadOrBuild(), 0);
    QVERIFY(!again->isDamaged());
    again->refreshRootPathsCache();
    QCOMPARE(again->query(terms, phrases, {}).size(), 6);
}

void TestPhraseCheck::pageNotAsIndexedIsLeftOut_data()
{
    QTest::addColumn<bool>("timeBack");
    QTest::newRow("page blanked at its size") << false;
    QTest::newRow("page blanked at its size and time") << true;
}

// A text page overwritten with blanks is not kept among a phrase's answers in silence.
void TestPhraseCheck::pageNotAsIndexedIsLeftOut()
{
    QFETCH(bool, timeBack);
    for (int i = 0; i < 3; ++i)
        writeFile(path(QString("A/pages/p%1.htm").arg(i)),
                  QString("<title>P%1</title>Notes %1 from the sample library on netiidae").arg(i).toUtf8());
    auto index = buildWithoutPositions("pages", true, "*.htm");
    QVERIFY(index);
    index->refreshRootPathsCache();
    const QStringList terms{"sample", "library", "netiidae"}, phrases{"sample library"};
    QCOMPARE(index->query(terms, phrases, {}).size(), 3);
    const QString page = path("A/pages/p1.htm");
    const QDateTime modified = QFileInfo(page).lastModified();
    QThread::msleep(20);
    writeFile(page, QByteArray(int(QFileInfo(page).size()), ' '));
    if (timeBack)
        QVERIFY(setModified(page, modified));
    auto again = open("pages", true, "*.htm");
    QVERIFY(again->readDict());
    again->refreshRootPathsCache();
    QCOMPARE(again->query(terms, phrases, {}).size(), 2);
    QCOMPARE(again->changedDocumentsLeftOut(), 1);
    QVERIFY(!again->isDamaged());
    QCOMPARE(lookAt(*again).changed, 1);
    again->refreshRootPathsCache();
    QCOMPARE(again->query(terms, phrases, {}).size(), 2);
    QCOMPARE(again->changedDocumentsLeftOut(), 0);
}

void TestPhraseCheck::readsOnlyTheFileIndexed_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("an .xmp of the same size beside the indexed .xml") << "shadow";
    QTest::newRow("about names a file that is not there") << "about";
}

// The file read again is the one the build read, found from what the index keeps: a sidecar put
// beside it later is not read in its place, and one whose "about" names no file is still found.
void TestPhraseCheck::readsOnlyTheFileIndexed()
{
    QFETCH(QString, change);
    if (change == "about")
        writeFile(path("A/g1/C3_A01.xmp"), sidecar("Song of the pale lizard C3", "song-of-c3.wav"));
    auto withPositions = open("meta", true);
    QCOMPARE(withPositions->loadOrBuild(), 0);
    auto index = buildWithoutPositions("meta", true);
    QVERIFY(index);
    if (change == "shadow") {
        const QByteArray xml = readFile(path("A/g1/C3_A02.xml"));
        const QByteArray xmp = QByteArray(xml).replace("Call; pale lizard", "Call; lizard pale");
        QCOMPARE(xmp.size(), xml.size());
        QVERIFY(xmp != xml);
        writeFile(path("A/g1/C3_A02.xmp"), xmp);
    }
    withPositions->refreshRootPathsCache();
    index->refreshRootPathsCache();
    const QStringList terms{"pale", "lizard"}, phrases{"pale lizard"};
    const QList<DocListEntry> got = index->query(terms, phrases, {});
    QVERIFY(!index->isDamaged());
    QCOMPARE(answers(got), answers(withPositions->query(terms, phrases, {})));
    QVERIFY(answers(got).join(' ').contains(change == "shadow" ? "C3_A02.mp3" : "song-of-c3.wav"));
}

void TestPhraseCheck::documentAddedAfterBuildIsAnswered_data()
{
    QTest::addColumn<QString>("filter");
    // One document a file name, the first the walk lists.
    QTest::addColumn<bool>("unique");
    // Files written after the build, relative to the library; "-" before one removes it.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QStringList>("found");
    // Files written before the build.
    QTest::addColumn<QStringList>("before");
    const QString meta = "*.xmp;*.xml";
    QTest::newRow("a sidecar appears for a picture")
        << meta << false << QStringList{"A/g0/C0_P05.jpg", "A/g0/C0_P05.xmp"} << 1 << 0 << QStringList{"C0_P05.jpg"} << QStringList();
    QTest::newRow("a sidecar in a new folder of the later source")
        << meta << false << QStringList{"B/A/g2/C9_P01.xmp"} << 1 << 0 << QStringList{"C9_P01.jpg"} << QStringList();
    QTest::newRow("a sidecar appears, another is deleted")
        << meta << false << QStringList{"A/g0/C0_P05.xmp", "-A/g1/C3_A01.xmp"} << 1 << 1 << QStringList{"C0_P05.jpg"} << QStringList();
    QTest::newRow("hidden, or not taken by the filter: not a document")
        << meta << false << QStringList{"A/g0/.C0_P05.xmp", "A/g0/C0_P05.txt", "A/g0/C0_P05.xmp~"} << 0 << 0
        << QStringList() << QStringList();
    QTest::newRow("a page in a new folder") << "*.htm" << false << QStringList{"A/pages/new/p9.htm"} << 1 << 0
                                            << QStringList{"p9.htm"} << QStringList();
    // The sidecar stood for the picture it names; now the picture is a document of its own too.
    QTest::newRow("a picture appears beside its indexed sidecar, the filter taking both")
        << meta + ";*.jpg" << false << QStringList{"B/A/g0/C0_P01.jpg"} << 1 << 0 << QStringList() << QStringList();
    QTest::newRow("a picture and a page appear, the filter taking both")
        << meta + ";*.jpg;*.htm" << false << QStringList{"B/A/g0/C0_P01.jpg", "A/pages/p9.htm"} << 2 << 0
        << QStringList{"p9.htm"} << QStringList();
    // The later source is walked first: its file takes the name from the one indexed.
    QTest::newRow("a file of an indexed one's name in the later source")
        << meta << true << QStringList{"B/A/g1/C1_P02.xml"} << 1 << 1 << QStringList{"C1_P02.jpg"} << QStringList();
    QTest::newRow("a page of an indexed one's name in the later source")
        << "*.htm" << true << QStringList{"B/pages/p1.htm"} << 1 << 1 << QStringList{"p1.htm"} << QStringList();
    QTest::newRow("the later source's file of a name deleted: the earlier one's is taken")
        << meta << true << QStringList{"-B/A/g0/C0.xmp"} << 1 << 1 << QStringList() << QStringList();
    // Two records name the picture with their text from the sidecar: one the sidecar's, one
    // another picture's of that name. The picture named was not listed: it is new now.
    QTest::newRow("a picture appears beside a sidecar that named it, beside another of its name")
        << meta + ";*.jpg;*.png" << false << QStringList{"B/A/g0/C0_P01.jpg"} << 1 << 0 << QStringList()
        << QStringList{"B/A/g0/C0_P01.png"};
}

// A document the build would take, put in the library after it (a page, a sidecar that appears for
// a picture), is found by the look at the documents, read alone, and answered with its new words as
// a build would answer it now; one deleted meanwhile is no longer answered. Nothing is built again.
void TestPhraseCheck::documentAddedAfterBuildIsAnswered()
{
    QFETCH(QString, filter);
    QFETCH(bool, unique);
    QFETCH(QStringList, files);
    QFETCH(QStringList, before);
    for (int i = 0; i < 3; ++i)
        writeFile(path(QString("A/pages/p%1.htm").arg(i)), QString("<title>P%1</title>A pale lizard").arg(i).toUtf8());
    for (const QString& file : before)
        writeFile(path(file), "png");
    auto index = open("index", true, filter);
    index->m_bUnique = unique;
    QCOMPARE(index->loadOrBuild(), 0);
    const QDateTime built = QFileInfo(index->dictionaryFile()).lastModified();
    for (const QString& file : files) {
        if (file.startsWith('-')) {
            QVERIFY(QFile::remove(path(file.mid(1))));
            continue;
        }
        const QString name = QFileInfo(file).fileName();
        const QString asset = name.section('.', 0, 0) + ".jpg";
        writeFile(path(file), name.endsWith(".htm") ? "<title>P9</title>A pale quillback lizard"
                              : name.endsWith(".jpg")  ? QByteArray("jpg")
                                                       : sidecar("Portrait of the pale quillback lizard", asset));
    }
    index->refreshRootPathsCache();
    const QStringList terms{"quillback"};
    QCOMPARE(index->query(terms, {}, {}).size(), 0);

    const FullTextIndex::Changes changes = lookAt(*index);
    QTEST(changes.added, "added");
    QTEST(changes.removed, "removed");
    QCOMPARE(changes.changed, 0);
    QVERIFY(!changes.rebuilding);
    index->refreshRootPathsCache();
    QStringList found;
    for (const DocListEntry& e : index->query(terms, {"pale quillback"}, {}))
        found << QFileInfo(e.path).fileName();
    QTEST(found, "found");
    // As a build would answer now, with and without the new word.
    auto fresh = open("fresh", true, filter);
    fresh->m_bUnique = unique;
    QCOMPARE(fresh->loadOrBuild(), 0);
    fresh->refreshRootPathsCache();
    for (const QStringList& asked : {QStringList{"quillback"}, QStringList{"pale", "lizard"}}) {
        QList<DocListEntry> got = index->query(asked, {}, {}), expected = fresh->query(asked, {}, {});
        QStringList a = answers(got), b = answers(expected);
        a.sort();
        b.sort();
        QCOMPARE(a, b);
    }
    QCOMPARE(QFileInfo(index->dictionaryFile()).lastModified(), built);
}

QTEST_GUILESS_MAIN(TestPhraseCheck)
#include "tst_phrasecheck.moc"
