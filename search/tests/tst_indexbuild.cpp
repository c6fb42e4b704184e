#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "IndexSideFiles.h"
#include "IndexStore.h"
#include "TestRoots.h"
#include "XmpFiles.h"
#include "testutil_index.h"
#include "testutil_swap.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

class TestIndexBuild : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(XmpFiles::Initialize()); }
    void cleanupTestCase() { XmpFiles::Terminate(); }
    void init() { m_tmp = std::make_unique<QTemporaryDir>(); }
    void documentWalk_data();
    void documentWalk();
    void walkAsFolderListing_data();
    void walkAsFolderListing();
    void walkUnderSwapsListsNothingOutside();
    void progressAndTitles();
    void metadataRecords();
    void picturesAndPackets();
    void rebuildRules();
    void sidecarsThatAreNoFiles();
    void termsSortedInPieces_data();
    void termsSortedInPieces();
    void stopAtEveryLook();
    void stopFromAnotherThread();
    void savedWhileReadIsReadWhole_data();
    void savedWhileReadIsReadWhole();
    void earlierChecksumFormatIsBuiltAnew_data();
    void earlierChecksumFormatIsBuiltAnew();

private:
    QString path(const QString& rel) const { return m_tmp->path() + "/" + rel; }
    void walkTree();
    // Files of a folder with their bytes.
    QMap<QString, QByteArray> folder(const QString& rel) const;
    std::unique_ptr<QTemporaryDir> m_tmp;
};

// Two sources; a later one shadows a file name of an earlier one, hidden files, links,
// other extensions and a disabled source stay out. A name may begin with a colon.
void TestIndexBuild::walkTree()
{
    for (const char* f : {"A/page.htm", "A/zeta.htm", "A/Beta.htm", "A/.hidden.htm", "A/notes.txt", "A/sub/deep.html",
                          "A/sub/shared.htm", "A/.dot/inner.htm", "B/:colon.htm", "B/alpha.htm", "B/x/shared.htm", "C/c.htm"})
        writeFile(path(f), "<title>T</title>word");
    QVERIFY(QFile::link(path("A/page.htm"), path("A/link.htm")));
    QVERIFY(QFile::link(path("B/x"), path("B/linkdir")));
}

void TestIndexBuild::documentWalk_data()
{
    QTest::addColumn<bool>("relative");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");
    const QStringList all{":colon.htm", "alpha.htm", "x/shared.htm", "Beta.htm", "page.htm", "zeta.htm", "sub/deep.html"};
    QTest::newRow("relative, unique") << true << true << 100 << all;
    QTest::newRow("not unique") << true << false << 100
                                << QStringList{":colon.htm", "alpha.htm", "x/shared.htm", "Beta.htm", "page.htm", "zeta.htm",
                                               "sub/deep.html", "sub/shared.htm"};
    QTest::newRow("absolute") << false << true << 100 << QStringList{"B/:colon.htm", "B/alpha.htm", "B/x/shared.htm", "A/Beta.htm",
                                                                      "A/page.htm", "A/zeta.htm", "A/sub/deep.html"};
    QTest::newRow("volumes of three documents") << true << true << 3 << all;
}

void TestIndexBuild::documentWalk()
{
    QFETCH(bool, relative);
    QFETCH(bool, unique);
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    walkTree();
    auto sources = makeSources({"aaaa=" + path("A"), "bbbb=" + path("B"), "cccc=" + path("C") + "=off"});
    auto index = makeIndex(sources.get(), path("idx"), "text", "*.htm *.html");
    index->m_bRelative = relative;
    index->m_bUnique = unique;
    index->m_maxDocuments = limit;
    QCOMPARE(index->makeIndex(), 0);
    QStringList got = docPaths(*index);
    if (!relative)
        got.replaceInStrings(m_tmp->path() + "/", "");
    QCOMPARE(got, expected);
    QCOMPARE(index->volumeCount(), (int(expected.size()) + limit - 1) / limit);
    index->refreshRootPathsCache();
    QCOMPARE(index->query({"word"}, {}, {}).size(), expected.size());
}

// The walk reads each folder once with its patterns made once; it must list what a folder
// listing with those name filters lists (QDir: letter case ignored, hidden files, links and
// special files left out, names sorted with case significant), with the same sizes and times.
void TestIndexBuild::walkAsFolderListing_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("rootSlash");
    QTest::newRow("pages") << "*.htm *.html" << false;
    QTest::newRow("pages, semicolons, capitals, root with a slash") << "*.HTM;*.html" << true;
    QTest::newRow("every file") << "*" << false;
    QTest::newRow("no filter") << "" << false;
    QTest::newRow("question mark") << "*.xm?" << false;
    QTest::newRow("set") << "[ab]*" << false;
    QTest::newRow("set as separator") << "*[.]htm" << false;
    QTest::newRow("one name") << "b.htm" << false;
    QTest::newRow("one name, capitals") << "B.HTM" << false;
    QTest::newRow("suffix longer than most names") << "*.htm.BAK" << false;
    QTest::newRow("kelvin sign") << "*.k" << false;
    QTest::newRow("long s") << "*.s" << false;
    QTest::newRow("letters beyond ASCII") << "*.\u00c4 *\u00e9*" << false;
}

void TestIndexBuild::walkAsFolderListing()
{
    QFETCH(QString, filter);
    QFETCH(bool, rootSlash);
    for (const char* f : {"A/b.htm", "A/B.htm", "A/a.HTM", "A/_u.htm", "A/Z.html", "A/\u00e4.htm", "A/10.htm",
                             "A/9.htm", "A/x.htm.bak", "A/.hidden.htm", "A/sp ace.htm", "A/x.K", "A/y.\u212a",
                             "A/z.\u017f", "A/w.S", "A/v.\u00e4", "A/caf\u00e9.xmp", "A/n.xml", "A/sub/deep.htm",
                             "A/sub/deeper/b.htm", "A/Sub2/a.html", "A/.hid/inner.htm", "A/d.htm/in.htm"})
        writeFile(path(f), QByteArray("<title>T</title>word ") + f);
    QVERIFY(QFile::link(path("A/b.htm"), path("A/link.htm")));
    QVERIFY(QFile::link(path("A/sub"), path("A/ldir")));
    QVERIFY(QFile::link(path("A/gone.htm"), path("A/dead.htm")));
    QCOMPARE(::mkfifo(QFile::encodeName(path("A/fifo.htm")).constData(), 0600), 0);
    QVERIFY(QFile::setPermissions(path("A/9.htm"), QFile::WriteOwner));

    const QString root = path("A") + (rootSlash ? "/" : "");
    QStringList expected;
    const QStringList filters = filter.split(QRegularExpression("[ ;]"), Qt::SkipEmptyParts);
    std::function<void(const QString&)> listing = [&](const QString& dirPath) {
        QDir dir(dirPath);
        for (const QFileInfo& f : dir.entryInfoList(filters, QDir::Files | QDir::NoSymLinks, QDir::Name))
            expected << QString("%1 %2 %3").arg(f.absoluteFilePath()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
        for (const QFileInfo& d : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
            listing(d.absoluteFilePath());
    };
    listing(root);

    auto sources = makeSources({"aaaa=" + root});
    auto index = makeIndex(sources.get(), path("idx"), "text", filter);
    index->m_bRelative = false;
    index->m_bUnique = false;
    // Sizes and dates come with each file's read, or a look at a file not read.
    QCOMPARE(index->makeIndex(), 0);
    QStringList got;
    for (const DocListEntry& e : std::as_const(index->m_docList))
        got << QString("%1 %2 %3").arg(e.path).arg(e.size).arg(e.lastModified.toMSecsSinceEpoch());
    QVERIFY(!expected.isEmpty());
    QCOMPARE(got, expected);
}

// The family folder of a source keeps trading places with a link to a private folder holding
// folders and pages of the same shape: the walk lists no folder there and takes none of its pages;
// with the folder in place it lists the source's pages.
void TestIndexBuild::walkUnderSwapsListsNothingOutside()
{
    writeFile(path("lib/Aves/AV0001/a.htm"), "<title>T</title>word");
    writeFile(path("lib/Aves/AV0002/b.htm"), "<title>T</title>word");
    writeFile(path("private/Aves/AV0001/secret.htm"), "<title>T</title>secret");
    writeFile(path("private/Aves/AV0009/secret.htm"), "<title>T</title>secret");
    QVERIFY(QFile::link(path("private/Aves"), path("lib/decoy")));
    const TestRoots::Guard roots({path("lib")});
    auto sources = makeSources({"aaaa=" + path("lib")});
    auto walk = [&] {
        auto index = makeIndex(sources.get(), path("idx"), "text", "*.htm");
        index->setupDocumentList();
        QStringList got;
        for (const DocListEntry& e : std::as_const(index->m_docList))
            got << e.path;
        return got;
    };
    OutsideWatch watch(path("private"));
    QVERIFY(watch.isValid());
    int walks = 0;
    int swaps = 0;
    QStringList wrong;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    {
        NameSwapper swapper(path("lib/Aves"), path("lib/decoy"));
        while (walks < 100000 && (walks < 100 || swapper.swaps() < 2000)) {
            ++walks;
            for (const QString& p : walk())
                if (p.contains("secret") || p.contains("AV0009"))
                    wrong << p;
        }
        swaps = swapper.swaps();
    }
    QVERIFY(putBack(path("lib/Aves"), path("lib/decoy")));
    const QStringList control = walk();
    qInstallMessageHandler(previous);
    qInfo("%d swaps, %d walks", swaps, walks);
    QVERIFY(swaps >= 2000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(", ")));
    QCOMPARE(control, (QStringList{"Aves/AV0001/a.htm", "Aves/AV0002/b.htm"}));
    const QStringList events = watch.events();
    QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
}

void TestIndexBuild::progressAndTitles()
{
    writeFile(path("A/t/owl.htm"), "<html><head><title>Barn &amp; Owl</title></head>owl</html>");
    writeFile(path("A/t/none.htm"), "<html>no title here</html>");
    writeFile(path("A/t/manual.htm"), "<html><head><title xmlns:d=\"http://docbook.org/ns/docbook\">Manual</title>");
    auto sources = makeSources({"aaaa=" + path("A"), "bbbb=" + path("missing")});
    auto index = makeIndex(sources.get(), path("idx"), "text", "*.htm");
    QSignalSpy spy(index.get(), &FullTextIndex::message);
    QCOMPARE(index->makeIndex(), 0);
    QCOMPARE(docPaths(*index), (QStringList{"t/manual.htm", "t/none.htm", "t/owl.htm"}));
    QCOMPARE(index->m_docList[0].title, QString("Manual"));
    QCOMPARE(index->m_docList[1].title, QString(""));
    // Results show titles as plain text, so character references are decoded once here.
    QCOMPARE(index->m_docList[2].title, QString("Barn & Owl"));
    QVERIFY(index->m_docList[2].reference.isNull());
    QCOMPARE(index->m_docList[2].size, long(QFileInfo(path("A/t/owl.htm")).size()));
    QCOMPARE(spy.last().at(0).toString(), "Rebuilding index 'Index text': 100% :" + path("A/t/owl.htm"));
    QVERIFY(QFile::exists(path("idx/text.dat")));
}

void TestIndexBuild::metadataRecords()
{
    writeFile(path("A/t1/owl.xmp"), sidecar("tawny owl", "owl.jpg", "Owl"));
    writeFile(path("A/t1/escape.xmp"), sidecar("kite", "../../etc/passwd"));
    writeFile(path("A/t1/broken.xmp"), "<x:xmpmeta><rdf:Description>");
    writeFile(path("A/t1/empty.xmp"), sidecar(""));
    auto sources = makeSources({"aaaa=" + path("A")});
    auto index = makeIndex(sources.get(), path("idx"), "meta", "*.xmp");
    QCOMPARE(index->makeIndex(), 0);
    QCOMPARE(docPaths(*index), (QStringList{"t1/broken.xmp", "t1/empty.xmp", "t1/escape.xmp", "t1/owl.jpg"}));
    QCOMPARE(index->m_docList[3].title, QString("Owl"));
    QVERIFY(index->m_docList[0].title.isNull());
    index->refreshRootPathsCache();
    QCOMPARE(index->query({"kite"}, {}, {}).value(0).path, QString("t1/escape.xmp"));
    // A record that stands for its picture passes the phrase check.
    QCOMPARE(index->query({"tawny", "owl"}, {"tawny owl"}, {}).value(0).path, QString("t1/owl.jpg"));
}

void TestIndexBuild::picturesAndPackets()
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    QDir().mkpath(path("A/t3"));
    QVERIFY(img.save(path("A/t3/kite.jpg"), "JPG"));
    QVERIFY(img.save(path("A/t3/hawk.jpg"), "JPG"));
    QVERIFY(img.save(path("A/t3/plain.jpg"), "JPG"));
    {
        XmpFiles f;
        QVERIFY(f.OpenFile(path("A/t3/kite.jpg").toUtf8(), XmpFiles::kUnknownFormat,
                           XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP));
        QVERIFY(f.PutXMP(sidecar("red kite soaring", "kite.jpg")));
        QVERIFY(f.CloseFile());
    }
    // Sidecars of the hawk in both sources: the later source's wins. The file its packet names
    // does not matter: the record stays the picture's.
    writeFile(path("A/t3/hawk.xmp"), sidecar("earlier words"));
    writeFile(path("B/t3/hawk.xmp"), sidecar("later words", "falcon.jpg"));
    auto sources = makeSources({"aaaa=" + path("A"), "bbbb=" + path("B")});
    auto index = makeIndex(sources.get(), path("idx"), "pics", "*.jpg");
    QCOMPARE(index->makeIndex(), 0);
    QCOMPARE(docPaths(*index), (QStringList{"t3/hawk.jpg", "t3/kite.jpg", "t3/plain.jpg"}));
    index->refreshRootPathsCache();
    QCOMPARE(index->query({"later"}, {}, {}).size(), 1);
    QCOMPARE(index->query({"earlier"}, {}, {}).size(), 0);
    // The packet inside the picture is indexed, and passes the phrase check too.
    const QList<DocListEntry> kite = index->query({"red", "kite"}, {"red kite"}, {});
    QCOMPARE(kite.size(), 1);
    QCOMPARE(kite[0].path, QString("t3/kite.jpg"));
    QString packet;
    QVERIFY(!FullTextIndex::ExtractXMPPacket(path("A/t3/plain.jpg"), packet));
    QVERIFY(packet.isNull());
    QVERIFY(!FullTextIndex::ExtractXMPPacket(path("A/t3/none.jpg"), packet));
}

// A sidecar that is a FIFO, a link to a device or a link out of the data sources is passed
// over: the build neither waits on it, nor reads without end, nor indexes the outside file.
void TestIndexBuild::sidecarsThatAreNoFiles()
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    QDir().mkpath(path("A/t4"));
    QDir().mkpath(path("outside"));
    for (const char* name : {"kite", "hawk", "owl", "crow"})
        QVERIFY(img.save(path("A/t4/%1.jpg").arg(name), "JPG"));
    QCOMPARE(mkfifo(QFile::encodeName(path("A/t4/kite.xmp")).constData(), 0600), 0);
    QVERIFY(QFile::link("/dev/zero", path("A/t4/hawk.xmp")));
    writeFile(path("outside/secret.xmp"), sidecar("private words", "owl.jpg"));
    QVERIFY(QFile::link(path("outside/secret.xmp"), path("A/t4/owl.xmp")));
    writeFile(path("A/t4/crow.xmp"), sidecar("carrion crow", "crow.jpg"));
    auto sources = makeSources({"aaaa=" + path("A")});
    auto index = makeIndex(sources.get(), path("idx"), "pics", "*.jpg");
    QCOMPARE(index->makeIndex(), 0);
    index->refreshRootPathsCache();
    QCOMPARE(index->query({"carrion"}, {}, {}).size(), 1);
    QCOMPARE(index->query({"private"}, {}, {}).size(), 0);
    QCOMPARE(index->query({"carrion", "crow"}, {"carrion crow"}, {}).size(), 1);
}

void TestIndexBuild::rebuildRules()
{
    writeFile(path("A/one.htm"), "alpha");
    auto sourcesA = makeSources({"aaaa=" + path("A")});
    auto open = [&](DataSourcesManager* sources) { return makeIndex(sources, path("idx"), "text", "*.htm"); };

    auto first = open(sourcesA.get());
    QCOMPARE(first->loadOrBuild(), 0);
    for (const char* ext : {".dict", ".docs", ".dat", ".pos", ".sources"})
        QVERIFY2(QFile::exists(path("idx/text") + ext), ext);

    // Sound files built from the same sources are read, not rebuilt.
    writeFile(path("A/two.htm"), "beta");
    auto second = open(sourcesA.get());
    QCOMPARE(second->loadOrBuild(), 0);
    QCOMPARE(second->recordCount(), 1);

    // Other sources: rebuilt.
    writeFile(path("B/three.htm"), "gamma");
    auto sourcesAB = makeSources({"aaaa=" + path("A"), "bbbb=" + path("B")});
    auto third = open(sourcesAB.get());
    QCOMPARE(third->loadOrBuild(), 0);
    QCOMPARE(third->recordCount(), 3);

    // A truncated dictionary is refused at the first postings read, then rebuilt and written
    // sound again.
    const QByteArray dict = readFile(path("idx/text.dict"));
    writeFile(path("idx/text.dict"), dict.left(dict.size() - 3));
    auto fourth = open(sourcesAB.get());
    QCOMPARE(fourth->loadOrBuild(), 0);
    fourth->refreshRootPathsCache();
    QVERIFY(fourth->query({"alpha"}, {}, {}).isEmpty());
    QVERIFY(fourth->isDamaged());
    QCOMPARE(fourth->loadOrBuild(), 0);
    QCOMPARE(fourth->recordCount(), 3);
    QCOMPARE(readFile(path("idx/text.dict")), dict);

    // A source without documents writes no files.
    QDir().mkpath(path("E"));
    auto sourcesE = makeSources({"eeee=" + path("E")});
    auto empty = makeIndex(sourcesE.get(), path("idx2"), "text", "*.htm");
    QCOMPARE(empty->loadOrBuild(), 1);
    QVERIFY(!empty->m_bLoaded);
    QVERIFY(!QFile::exists(path("idx2/text.dict")));
    QVERIFY(!QFile::exists(path("idx2/text.docs")));
}

void TestIndexBuild::termsSortedInPieces_data()
{
    QTest::addColumn<int>("words");
    QTest::addColumn<int>("stopAt");
    for (int words : {0, 1, 8191, 8192, 8193, 40000})
        QTest::addRow("%d words", words) << words << 0;
    QTest::newRow("stopped in the runs") << 40000 << 2;
    QTest::newRow("stopped in the merges") << 40000 << 7;
}

// Sorted in runs and merges, the terms come in the same order as in one sort; a stop leaves
// nothing taken for sorted.
void TestIndexBuild::termsSortedInPieces()
{
    QFETCH(int, words);
    QFETCH(int, stopAt);
    IndexStore pieces, whole;
    quint32 x = 12345;
    for (int i = 0; i < words; ++i) {
        x = x * 1103515245u + 12345u;
        // Letters beyond Latin-1 and beyond U+FFFF, and words that begin alike.
        const QString word = QString("w%1%2").arg(x % 997).arg(QChar(0x3b1 + int(x >> 24) % 20)) + (x & 1 ? QString::fromUtf8("𧢒") : "a") + QString::number(i);
        for (IndexStore* store : {&pieces, &whole})
            store->setTerm(store->insert(word, true), true);
    }
    BuildStop stop;
    stop.requestAtLook(stopAt);
    if (stopAt) {
        QVERIFY(!pieces.sortTerms(&stop));
        stop.clear();
        stop.requestAtLook(0);
    }
    QVERIFY(pieces.sortTerms(&stop));
    QStringList got, expected;
    for (int i : pieces.sortedTerms())
        got << pieces.text(i).toString();
    for (int i : whole.sortedTerms())
        expected << whole.text(i).toString();
    QCOMPARE(got.size(), words);
    QCOMPARE(got, expected);
    for (qsizetype i = 1; i < got.size(); ++i)
        QVERIFY(got[i - 1] < got[i]);
}

QMap<QString, QByteArray> TestIndexBuild::folder(const QString& rel) const
{
    QMap<QString, QByteArray> out;
    const QDir dir(path(rel));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        out.insert(name, readFile(dir.filePath(name)));
    return out;
}

// A build asked to stop at any of its looks, in any phase (the walk, the documents, the sort,
// the files of every volume, the dump), keeps nothing and leaves the earlier index as it was,
// byte for byte and still read; the build after it is whole.
void TestIndexBuild::stopAtEveryLook()
{
    // A hundred and more builds, each putting its files on the disk: in memory where the system
    // offers a folder for that.
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isDir() && shm.isWritable())
        m_tmp = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/vesk-indexbuild-XXXXXX"));
    QVERIFY(m_tmp->isValid());
    for (int i = 0; i < 9; ++i)
        writeFile(path(QString("A/g%1/p%2.htm").arg(i / 3).arg(i)),
                  QString("<title>P%1</title>common only%1 shared%2 <b>words</b> of page %1").arg(i).arg(i % 3).toUtf8());
    writeFile(path("B/extra.htm"), "<title>E</title>common extra");
    auto sourcesA = makeSources({"aaaa=" + path("A")});
    auto sourcesAB = makeSources({"aaaa=" + path("A"), "bbbb=" + path("B")});
    auto open = [&](DataSourcesManager* sources, const QString& idx) {
        auto index = makeIndex(sources, path(idx), "text", "*.htm");
        index->m_maxDocuments = 4;
        return index;
    };
    QCOMPARE(open(sourcesA.get(), "idx")->loadOrBuild(), 0);
    const QMap<QString, QByteArray> before = folder("idx");
    QVERIFY(before.contains("text.3.dict") && before.contains("text.volumes") && before.contains("text.dat"));

    auto counted = open(sourcesAB.get(), "counted");
    QCOMPARE(counted->loadOrBuild(), 0);
    const int looks = counted->buildStop().looks();
    // A look for every document at least, and more for the later phases.
    QVERIFY2(looks > 2 * 10, qPrintable(QString::number(looks)));
    for (int look = 1; look <= looks; ++look) {
        auto index = open(sourcesAB.get(), "idx");
        index->buildStop().requestAtLook(look);
        QCOMPARE(index->loadOrBuild(), int(FullTextIndex::Stopped));
        QVERIFY(!index->m_bLoaded);
        QCOMPARE(index->documentCount(), 0);
        QVERIFY2(folder("idx") == before, qPrintable(QString("stopped at look %1 of %2").arg(look).arg(looks)));
    }
    auto old = open(sourcesA.get(), "idx");
    QCOMPARE(old->loadOrBuild(), 0);
    old->refreshRootPathsCache();
    QCOMPARE(old->query({"common"}, {}, {}).size(), 9);

    // The request stays until the next build is allowed.
    auto index = open(sourcesAB.get(), "idx");
    index->requestStop();
    QCOMPARE(index->loadOrBuild(), int(FullTextIndex::Stopped));
    QCOMPARE(folder("idx"), before);
    index->buildStop().clear();
    QCOMPARE(index->loadOrBuild(), 0);
    QCOMPARE(folder("idx"), folder("counted"));
    index->refreshRootPathsCache();
    QCOMPARE(index->query({"common"}, {}, {}).size(), 10);

    // makeIndex alone stops alike, at its last look too: its dump is not written.
    auto full = open(sourcesAB.get(), "full");
    QCOMPARE(full->makeIndex(), 0);
    QVERIFY(QFile::exists(path("full/text.dat")));
    auto alone = open(sourcesAB.get(), "alone");
    alone->buildStop().requestAtLook(full->buildStop().looks());
    QCOMPARE(alone->makeIndex(), int(FullTextIndex::Stopped));
    QVERIFY(!QFileInfo::exists(path("alone")) || folder("alone").isEmpty());
}

// Asked from another thread in the middle of the documents, the build stops after the document
// it is reading, writes nothing, and builds whole when next asked.
void TestIndexBuild::stopFromAnotherThread()
{
    const int total = 200;
    for (int i = 0; i < total; ++i)
        writeFile(path(QString("A/p%1.htm").arg(i, 3, 10, QChar('0'))), QString("common only%1").arg(i).toUtf8());
    auto sources = makeSources({"aaaa=" + path("A")});
    auto index = makeIndex(sources.get(), path("idx"), "text", "*.htm");
    std::atomic<int> read{0};
    std::atomic<bool> reached{false};
    // The build waits at its twentieth document until the request is made, so that the request
    // falls in the middle whatever the scheduler does.
    connect(index.get(), &FullTextIndex::message, index.get(), [&](const QString& text) {
        if (!text.contains('%'))
            return;
        if (++read == 20) {
            reached = true;
            QDeadlineTimer deadline(30000);
            while (!index->buildStop().isRequested() && !deadline.hasExpired())
                std::this_thread::yield();
        }
    }, Qt::DirectConnection);
    int result = -1;
    std::thread worker([&] { result = index->loadOrBuild(); });
    QDeadlineTimer deadline(30000);
    while (!reached && !deadline.hasExpired())
        std::this_thread::yield();
    index->requestStop();
    const int atRequest = read;
    worker.join();
    QCOMPARE(result, int(FullTextIndex::Stopped));
    QVERIFY2(read - atRequest <= 1, qPrintable(QString("%1 documents after the request").arg(read - atRequest)));
    QVERIFY(read < total);
    QVERIFY(!index->m_bLoaded);
    QVERIFY(!QFileInfo::exists(path("idx")) || folder("idx").isEmpty());

    index->buildStop().clear();
    QCOMPARE(index->loadOrBuild(), 0);
    index->refreshRootPathsCache();
    QCOMPARE(index->query({"common"}, {}, {}).size(), total);
}

void TestIndexBuild::savedWhileReadIsReadWhole_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("when");
    for (const char* filter : {"*.htm", "*.xmp"}) {
        // The rest of the save lands between the read and the look at the file after it.
        QTest::addRow("%s: saved during the read", filter) << filter << "during";
        // ... or after it, while later documents are read.
        QTest::addRow("%s: saved after the read", filter) << filter << "after";
        // ... or the file is written again at every read.
        QTest::addRow("%s: saved at every read", filter) << filter << "always";
        // ... or read torn at the size and time of the whole, and put back to its bytes and
        // time after the read, as a sync tool does: only the change time tells.
        QTest::addRow("%s: torn, put back to its bytes and time", filter) << filter << "put back";
    }
}

// A page or caption saved in place by another program while the build reads it (truncated,
// half written, the rest later) is found by its words: the build reads it again while it
// changes under the read, and the look at the documents that follows the build reads again
// alone what changed after its read.
void TestIndexBuild::savedWhileReadIsReadWhole()
{
    QFETCH(QString, filter);
    QFETCH(QString, when);
    const bool page = filter == "*.htm";
    const QString ext = filter.mid(1);
    auto version = [&](const QString& words) {
        return page ? QString("<title>T</title><p>%1</p>").arg(words).toUtf8() : sidecar(words);
    };
    const QByteArray whole = version("Notes on the pale lizard Lacerta viridula, seen in the dunes");
    const QByteArray other = version("Notes on the pale lizard Lacerta viridula, seen in the dunes again");
    const QByteArray half = whole.left(whole.size() / 2);
    const QByteArray torn = QByteArray(whole).replace("viridula", "        ");
    QVERIFY(!half.contains("viridula"));
    const QString target = path("A/a" + ext);
    for (const char* name : {"b", "c"})
        writeFile(path(QString("A/%1%2").arg(name, ext)), version("a green lizard"));
    auto sources = makeSources({"aaaa=" + path("A")});
    auto make = [&] {
        auto index = makeIndex(sources.get(), path("idx"), "text", filter);
        index->m_bRelative = true;
        index->m_quietMs = 50;
        return index;
    };
    auto found = [](FullTextIndex& index) {
        index.refreshRootPathsCache();
        QStringList paths;
        for (const DocListEntry& e : index.query({"viridula"}, {}, {}))
            paths << e.path;
        return paths;
    };
    auto look = [](FullTextIndex& index) {
        index.startChangeLook();
        index.waitForChangeLook();
        return index.takeChanges();
    };
    // The control: the page whole before the build is found.
    writeFile(target, whole);
    const QDateTime wholeTime = QFileInfo(target).lastModified();
    {
        auto control = make();
        QCOMPARE(control->loadOrBuild(), 0);
        QCOMPARE(found(*control), QStringList{"a" + ext});
    }

    auto putBack = [&] {
        // A clock tick apart: a change time equal to the read's would tell nothing.
        QThread::msleep(20);
        writeFile(target, whole);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(wholeTime, QFileDevice::FileModificationTime));
    };
    if (when == "put back") {
        writeFile(target, torn);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(wholeTime, QFileDevice::FileModificationTime));
    } else {
        writeFile(target, half);
    }
    auto index = make();
    int reads = 0;
    bool saved = false;
    index->m_afterRead = [&](const QString& read) {
        const bool isTarget = QFileInfo(read).fileName() == "a" + ext;
        reads += isTarget;
        if (when == "always" && isTarget) {
            writeFile(target, reads % 2 ? whole : other);
        } else if (!saved && (when == "during" ? isTarget : !isTarget && reads > 0)) {
            if (when == "put back")
                putBack();
            else
                writeFile(target, whole);
            saved = true;
        }
    };
    QCOMPARE(index->rebuild(), 0);
    index->m_afterRead = nullptr;
    // Saved during the read: read again at once.
    if (when == "during")
        QCOMPARE(found(*index), QStringList{"a" + ext});
    const FullTextIndex::Changes changes = look(*index);
    QVERIFY(changes.looked);
    QCOMPARE(changes.documents, 3);
    QCOMPARE(changes.changed, when == "during" ? 0 : 1);
    QVERIFY(!changes.rebuilding);
    QCOMPARE(found(*index), QStringList{"a" + ext});
    QVERIFY(!index->isDamaged());

    // Opened again with the file as the save left it: the look reads it again, and nothing else.
    auto again = make();
    QVERIFY(again->readDict());
    QCOMPARE(look(*again).changed, when == "during" ? 0 : 1);
    QCOMPARE(found(*again), QStringList{"a" + ext});
    QVERIFY(!again->isDamaged());
}

void TestIndexBuild::earlierChecksumFormatIsBuiltAnew_data()
{
    QTest::addColumn<int>("version");
    // No change time, no identity.
    QTest::newRow("first") << 1;
    // Not which file the walk listed.
    QTest::newRow("second") << 2;
}

// An index whose checksum file is of an earlier format still opens and answers; its look cannot
// tell a document as indexed from one saved back at its size and time, nor a picture new beside
// its sidecar, so it builds the index anew in the background, once, and answers the same.
void TestIndexBuild::earlierChecksumFormatIsBuiltAnew()
{
    QFETCH(int, version);
    for (int i = 0; i < 3; ++i)
        writeFile(path(QString("A/p%1.htm").arg(i)), QString("<title>P%1</title><p>pale lizard %1</p>").arg(i).toUtf8());
    auto sources = makeSources({"aaaa=" + path("A")});
    auto index = makeIndex(sources.get(), path("idx"), "text", "*.htm");
    index->m_bRelative = true;
    QCOMPARE(index->loadOrBuild(), 0);
    const QByteArray current = readFile(index->sumsFile());
    std::vector<DocumentSum> sums;
    QString error;
    QVERIFY2(IndexSideFiles::parseSums(current, &sums, &error), qPrintable(error));
    QCOMPARE(int(sums.size()), 3);
    QByteArray body;
    auto le = [&](quint64 v, int bytes) {
        for (int b = 0; b < bytes; ++b)
            body.append(char((v >> (8 * b)) & 0xff));
    };
    QByteArray earlier;
    if (version == 1) {
        // The stamp and count as now, the CRC of the entries, each entry a flag, the size, the
        // modification time in ms, the text's CRC and length, and the source.
        for (const DocumentSum& sum : sums) {
            le(sum.known ? 1 : 0, 1);
            le(quint64(sum.file.size), 8);
            le(quint64(sum.file.modified / 1000000), 8);
            le(sum.textCrc, 4);
            le(sum.textLength, 4);
            le(quint64(sum.source.size()), 4);
            for (QChar c : sum.source)
                le(c.unicode(), 2);
        }
        earlier = QByteArray("VKSUM001") + current.mid(8, 32);
        const QByteArray entries = body;
        body.clear();
        le(IndexSideFiles::crc(entries), 4);
        earlier += body;
        body.clear();
        le(IndexSideFiles::crc(earlier), 4);
        earlier += body + entries;
    } else {
        // The entries as now (no page stands for another file), under the second's header.
        const int head = IndexSideFiles::SumsHeaderSize - 4;
        earlier = "VKSUM002" + current.mid(8, head - 8);
        le(IndexSideFiles::crc(earlier), 4);
        earlier += body + current.mid(IndexSideFiles::SumsHeaderSize);
    }
    writeFile(index->sumsFile(), earlier);
    QVERIFY2(IndexSideFiles::parseSums(earlier, &sums, &error), qPrintable(error));
    QVERIFY(std::none_of(sums.begin(), sums.end(), [](const DocumentSum& s) { return s.identified; }));

    auto again = makeIndex(sources.get(), path("idx"), "text", "*.htm");
    again->m_bRelative = true;
    QVERIFY(again->readDict());
    again->refreshRootPathsCache();
    QCOMPARE(again->query({"lizard"}, {}, {}).size(), 3);
    again->startChangeLook();
    again->waitForChangeLook();
    const FullTextIndex::Changes changes = again->takeChanges();
    QVERIFY(changes.rebuilt);
    QCOMPARE(changes.changed, 0);
    again->waitForChangeLook();
    QVERIFY(!again->takeChanges().rebuilt);
    QVERIFY(IndexSideFiles::parseSums(readFile(again->sumsFile()), &sums, &error));
    QVERIFY(std::all_of(sums.begin(), sums.end(), [](const DocumentSum& s) { return s.identified; }));
    again->refreshRootPathsCache();
    QCOMPARE(again->query({"lizard"}, {}, {}).size(), 3);
    QCOMPARE(again->query({"lizard"}, {"pale lizard"}, {}).size(), 3);
    QVERIFY(!again->isDamaged());
}

QTEST_MAIN(TestIndexBuild)
#include "tst_indexbuild.moc"
