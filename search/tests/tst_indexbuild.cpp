#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "XmpFiles.h"
#include "testutil_index.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestIndexBuild : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(XmpFiles::Initialize()); }
    void cleanupTestCase() { XmpFiles::Terminate(); }
    void init() { m_tmp = std::make_unique<QTemporaryDir>(); }
    void documentWalk_data();
    void documentWalk();
    void progressAndTitles();
    void metadataRecords();
    void picturesAndPackets();
    void rebuildRules();
    void sidecarsThatAreNoFiles();

private:
    QString path(const QString& rel) const { return m_tmp->path() + "/" + rel; }
    void walkTree();
    std::unique_ptr<QTemporaryDir> m_tmp;
};

// Two sources; a later one shadows a file name of an earlier one, hidden files, links,
// other extensions and a disabled source stay out.
void TestIndexBuild::walkTree()
{
    for (const char* f : {"A/page.htm", "A/zeta.htm", "A/Beta.htm", "A/.hidden.htm", "A/notes.txt", "A/sub/deep.html",
                          "A/sub/shared.htm", "A/.dot/inner.htm", "B/alpha.htm", "B/x/shared.htm", "C/c.htm"})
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
    const QStringList all{"alpha.htm", "x/shared.htm", "Beta.htm", "page.htm", "zeta.htm", "sub/deep.html"};
    QTest::newRow("relative, unique") << true << true << 100 << all;
    QTest::newRow("not unique") << true << false << 100
                                << QStringList{"alpha.htm", "x/shared.htm", "Beta.htm", "page.htm", "zeta.htm",
                                               "sub/deep.html", "sub/shared.htm"};
    QTest::newRow("absolute") << false << true << 100 << QStringList{"B/alpha.htm", "B/x/shared.htm", "A/Beta.htm",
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

    // A truncated dictionary is rebuilt and written sound again.
    const QByteArray dict = readFile(path("idx/text.dict"));
    writeFile(path("idx/text.dict"), dict.left(dict.size() - 3));
    auto fourth = open(sourcesAB.get());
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

QTEST_MAIN(TestIndexBuild)
#include "tst_indexbuild.moc"
