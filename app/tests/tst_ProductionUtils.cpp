/*
 * Runs the crawl, the thumbnail maker and the thumbnail deletion on real files in temporary
 * folders. The crawl tests connect to CrawlPath and look around from inside the handler, so their
 * checks see a crawl that is still under way, and Esc can be sent at a chosen taxon. The file
 * tests plant links, FIFOs or files with other suffixes beside the real ones, then check what was
 * read, listed or removed. Questions go to a recording prompter that answers at once, so the
 * deletion tests can change its answer or alter the folders while it is being asked.
 */
#include "ProductionUtils.h"
#include "ProgressPump.h"
#include "TestRoots.h"
#include "RegularFile.h"
#include "CSettingsManager.h"
#include "ThumbnailCache.h"
#include "ThumbnailCrawler.h"
#include "testutil_AppFolder.h"
#include "testutil_swap.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The production tools on their own: crawl order and Esc, thumbnail deletion with its question.
class TestProductionUtils : public QObject
{
    Q_OBJECT
private slots:
    void crawlEmitsEachPathAndEscStops();
    void crawlNeedsSettings();
    void deleteThumbnails_data();
    void deleteThumbnails();
    void deleteThumbnailsInFolderSwappedOutside();
    void delimitedUsesDelimiter();
    void thumbnailCrawlFillsCache_data();
    void thumbnailCrawlFillsCache();
    void thumbnailCrawlStopsOnEsc();
    void crawlReadsOnlyRegularFilesInside_data();
    void crawlReadsOnlyRegularFilesInside();
    void crawlListsNothingOutsideUnderSwaps();
};

namespace {
// Three taxa of pictures, one of them empty, under one data source.
QStringList makeTaxa(const QTemporaryDir& dir)
{
    // The counts in the crawl tests rest on these files: 5 JPEGs in Kite and 5 PNGs in Owl make 10
    // good pictures, broken.jpg is one failure, and Empty adds a taxon without files.
    for (const char* taxon : {"Birds/Kite", "Birds/Owl", "Birds/Empty"})
        QDir(dir.path()).mkpath(taxon);
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::blue);
    for (int i = 0; i < 5; ++i) {
        img.save(dir.filePath(QString("Birds/Kite/k%1.jpg").arg(i)));
        img.save(dir.filePath(QString("Birds/Owl/o%1.png").arg(i)));
    }
    QFile bad(dir.filePath("Birds/Owl/broken.jpg"));
    bad.open(QIODevice::WriteOnly);
    bad.write("not a picture");
    // The empty taxon stands in the middle, so a crawl that ended at a folder without pictures
    // would never reach Owl.
    return {"Birds/Kite", "Birds/Empty", "Birds/Owl"};
}

// Production tools crawling those taxa into a cache.
struct CrawlFixture {
    CrawlFixture()
    {
        taxa = makeTaxa(dir);
        tools.m_pSettings = &settings;
        tools.m_dataPaths = {dir.path()};
        tools.m_thumbnailCache = &cache;
    }
    QTemporaryDir dir;
    QStringList taxa;
    ThumbnailCache cache{nullptr, 10};
    CSettingsManager settings;
    // Declared last and so destroyed first: tools holds plain pointers to settings and cache,
    // which must outlive it.
    ProductionUtils tools;
};
} // namespace

void TestProductionUtils::thumbnailCrawlFillsCache_data()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one thread") << 1;
    QTest::newRow("all cores") << 0;
}

void TestProductionUtils::thumbnailCrawlFillsCache()
{
    QFETCH(int, threads);
    CrawlFixture f;
    const QTemporaryDir& dir = f.dir;
    const QStringList& taxa = f.taxa;
    ThumbnailCache& cache = f.cache;
    ProductionUtils& tools = f.tools;
    tools.m_threads = threads;
    QStringList crawled;
    // The handler runs inside CrawlNavigator, so it sees the cache as it is when the taxon is
    // handed on. A failed QVERIFY2 leaves just this lambda; the crawl goes on, but the test is
    // still marked as failed.
    connect(&tools, &ProductionUtils::CrawlPath, this, [&](const QString& path) {
        crawled << path;
        // A taxon is handed on only once its thumbnails are cached.
        for (const QString& f : QDir(dir.filePath(path)).entryList(QDir::Files)) {
            QPixmap p;
            if (!f.startsWith("broken"))
                QVERIFY2(cache.find(dir.filePath(path + "/" + f), ThumbnailCache::Thumbnail, p) && p.width() <= 160, qPrintable(f));
        }
    });
    tools.CrawlNavigator(taxa, false, false);
    // Order counts as well as content: with several threads the taxa must still arrive as listed,
    // the empty one included.
    QCOMPARE(crawled, taxa);
    // Just the file name is taken from thmFileFor; the folder is the taxon's own, so the cache
    // file has to lie beside the pictures.
    QVERIFY(QFile::exists(dir.filePath("Birds/Kite/") + QFileInfo(ThumbnailCache::thmFileFor(dir.filePath("Birds/Kite"))).fileName()));
    // A second crawl finds everything cached.
    ThumbnailCrawler again(&cache, {dir.path()});
    // The 11 files split into 10 cached and 1 failed. The broken picture is tried and counted as
    // failed again, not remembered as done, and the empty folder still counts among the 3 taxa.
    const ThumbnailCrawler::Result r = again.Crawl(taxa, {});
    QCOMPARE(r.made, 0);
    QCOMPARE(r.cached, 10);
    QCOMPARE(r.failed, 1);
    QCOMPARE(r.taxa, 3);
    // The files the crawl wrote hold them all.
    ThumbnailCache fromFiles(nullptr, 10);
    // A new cache object shares no memory with the first, so its 10 hits can come just from what
    // was written to disk.
    QCOMPARE(ThumbnailCrawler(&fromFiles, {dir.path()}).Crawl(taxa, {}).cached, 10);
}

void TestProductionUtils::crawlReadsOnlyRegularFilesInside_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("made");
    QTest::newRow("a picture") << "plain.jpg" << true;
    for (const QString ext : {"jpg", "mov"}) {
        QTest::addRow("a FIFO .%s", qPrintable(ext)) << "fifo." + ext << false;
        QTest::addRow("a link to /dev/zero .%s", qPrintable(ext)) << "zero." + ext << false;
    }
    QTest::newRow("a link outside") << "outside.jpg" << false;
    QTest::newRow("in a folder linked outside") << "linked/real.jpg" << false;
}

// Every row builds the same folder with all the traps in it and then asks for one name. The plain
// picture shows that a null result elsewhere is a refusal and not a maker that fails on
// everything.
void TestProductionUtils::crawlReadsOnlyRegularFilesInside()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString taxon = dir.filePath("Src/Birds/Kite");
    const QString out = dir.filePath("outside");
    QVERIFY(QDir().mkpath(taxon) && QDir().mkpath(out));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(taxon + "/plain.jpg") && picture.save(out + "/real.jpg"));
    for (const QString ext : {"jpg", "mov"}) {
        // Opening a FIFO for reading blocks until a writer comes, and /dev/zero never ends, so
        // reading either would hang the test instead of failing it.
        QVERIFY(::mkfifo(QFile::encodeName(taxon + "/fifo." + ext).constData(), 0600) == 0);
        QVERIFY(QFile::link("/dev/zero", taxon + "/zero." + ext));
    }
    QVERIFY(QFile::link(out + "/real.jpg", taxon + "/outside.jpg"));
    QVERIFY(QFile::link(out, taxon + "/linked"));
    // The root is Src, and the folder "outside" is its sibling: a link in the taxon leads out of
    // the root although its own path lies within.
    TestRoots::only({dir.filePath("Src")});
    const QImage made = ThumbnailCrawler::makeThumbnail(taxon + "/" + name, QSize(16, 16));
    // Restored before the check, because a failing QTEST returns at once and would leave these
    // roots set for the tests that follow.
    TestRoots::restore();
    QTEST(!made.isNull(), "made");
}

void TestProductionUtils::thumbnailCrawlStopsOnEsc()
{
    CrawlFixture f;
    ProductionUtils& tools = f.tools;
    QStringList crawled;
    connect(&tools, &ProductionUtils::CrawlPath, this, [&](const QString& path) {
        crawled << path;
        // Sent while the first taxon is being handed on, so the crawl must notice it before the
        // second: Kite is seen, Empty and Owl are not.
        tools.OnAccelKey(Qt::Key_Escape);
    });
    tools.CrawlNavigator(f.taxa, false, false);
    QCOMPARE(crawled, QStringList{"Birds/Kite"});
    QVERIFY(!tools.isCrawling());
}

void TestProductionUtils::crawlEmitsEachPathAndEscStops()
{
    CSettingsManager settings;
    ProductionUtils tools;
    tools.m_pSettings = &settings;
    QSignalSpy messages(&tools, &ProductionUtils::message);
    QStringList seen;
    connect(&tools, &ProductionUtils::CrawlPath, this, [&](const QString& path, bool walk, bool hide) {
        QVERIFY(tools.isCrawling());
        QVERIFY(walk && !hide);
        seen << path;
        // The key is queued, not sent directly, so it arrives just when the crawl lets events run.
        // That happens after b is handed on and before c, which gives 2 of 4 taxa.
        if (path == "b")
            QTimer::singleShot(0, &tools, [&tools]() { tools.OnAccelKey(Qt::Key_Escape); });
    });
    // Events run at every taxon's pump.
    ProgressPump::setDefaultInterval(0);
    tools.CrawlNavigator({"a", "b", "c", "d"}, true, false);
    // Set before the checks, which return on failure, so that the zero interval does not carry
    // over into later tests.
    ProgressPump::setDefaultInterval(100);
    QCOMPARE(seen, QStringList({"a", "b"}));
    QCOMPARE(messages.count(), 3);
    QCOMPARE(messages.at(1).first().toString(), QStringLiteral("Crawling: b"));
    QCOMPARE(messages.at(2).first().toString(), QStringLiteral("Crawl stopped after 2 of 4 taxa"));
    QVERIFY(!tools.isCrawling());
    // Other keys do not stop; the next crawl starts afresh.
    tools.OnAccelKey(Qt::Key_Space);
    seen.clear();
    // The first handler insists on walk and not hide, and the next crawl passes the opposite, so
    // it has to go first.
    disconnect(&tools, &ProductionUtils::CrawlPath, this, nullptr);
    connect(&tools, &ProductionUtils::CrawlPath, this, [&](const QString& path) { seen << path; });
    tools.CrawlNavigator({"a", "b", "c"}, false, true);
    QCOMPARE(seen.size(), 3);
}

// With m_pSettings left unset the crawl hands on no taxon at all.
void TestProductionUtils::crawlNeedsSettings()
{
    ProductionUtils tools;
    QSignalSpy crawl(&tools, &ProductionUtils::CrawlPath);
    tools.CrawlNavigator({"a"}, false, false);
    QCOMPARE(crawl.count(), 0);
}

void TestProductionUtils::deleteThumbnails_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("final");
    QTest::newRow("yes") << int(QMessageBox::Yes) << "Deleted Thumbnail Cache files: Deleted: 3  Failed: 0";
    // Files kept because the user said no are not counted as failed: both numbers stay 0.
    QTest::newRow("no") << int(QMessageBox::No) << "Deleted Thumbnail Cache files: Deleted: 0  Failed: 0";
}

void TestProductionUtils::deleteThumbnails()
{
    QFETCH(int, answer);
    QFETCH(QString, final);
    QTemporaryDir one, two;
    QVERIFY(QDir(one.path()).mkpath("Birds/Kite") && QDir(two.path()).mkpath("Birds/Kite") && QDir(one.path()).mkpath("Birds/Owl"));
    // Three files end in .thm, and the same taxon has one in each source, so both sources must be
    // searched. The .jpg and the .thm.txt must be neither counted nor removed.
    for (const QString& f : {one.filePath("Birds/Kite/a.thm"), two.filePath("Birds/Kite/a.thm"), one.filePath("Birds/Owl/o.thm"),
                             one.filePath("Birds/Kite/a.jpg"), one.filePath("Birds/Kite/sub.thm.txt")}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    RecordingPrompter prompter;
    prompter.answer = QMessageBox::StandardButton(answer);
    ProductionUtils tools;
    tools.m_dataPaths = QStringList{one.path(), two.path()};
    QSignalSpy messages(&tools, &ProductionUtils::message);
    tools.DeleteThumbnailCacheFiles({"Birds/Kite", "Birds/Owl", "Birds/None"});
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(prompter.boxes[0].text, QStringLiteral("Delete 3 thumbnail cache files in 3 folders?"));
    QCOMPARE(messages.last().first().toString(), final);
    const bool gone = answer == QMessageBox::Yes;
    QCOMPARE(QFile::exists(two.filePath("Birds/Kite/a.thm")), !gone);
    QCOMPARE(QFile::exists(one.filePath("Birds/Owl/o.thm")), !gone);
    QVERIFY(QFile::exists(one.filePath("Birds/Kite/a.jpg")));
    QVERIFY(QFile::exists(one.filePath("Birds/Kite/sub.thm.txt")));
    QCOMPARE(prompter.beeps, 1);

    // Nothing to delete: no question, both counts zero.
    prompter.boxes.clear();
    tools.DeleteThumbnailCacheFiles({"Birds/None"});
    QVERIFY(prompter.boxes.isEmpty());
    QCOMPARE(messages.last().first().toString(), QStringLiteral("Deleted Thumbnail Cache files: Deleted: 0  Failed: 0"));
}

// The taxon folder is swapped for a link to a copy outside while the question is asked: the
// files removed are looked for in the folder as checked when they are removed, so nothing
// outside goes.
void TestProductionUtils::deleteThumbnailsInFolderSwappedOutside()
{
    // Does the swap inside the question, that is after the files were counted and before any is
    // removed. The rename comes first because the link needs the folder's name to be free.
    struct SwappingPrompter : RecordingPrompter {
        QString folder, outside;
        QMessageBox::StandardButton question(QWidget* w, const QString& caption, const QString& text,
                                             QMessageBox::StandardButtons b, QMessageBox::StandardButton d) override
        {
            QFile::rename(folder, folder + "-kept");
            QFile::link(outside, folder);
            RecordingPrompter::question(w, caption, text, b, d);
            return QMessageBox::Yes;
        }
    };
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("lib/Birds/Kite") && QDir(dir.path()).mkpath("outside"));
    for (const QString& f : {dir.filePath("lib/Birds/Kite/a.thm"), dir.filePath("outside/a.thm")}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    SwappingPrompter prompter;
    prompter.folder = dir.filePath("lib/Birds/Kite");
    prompter.outside = dir.filePath("outside");
    ProductionUtils tools;
    tools.m_dataPaths = QStringList{dir.filePath("lib")};
    // Both warnings are required, not merely tolerated: QtTest fails a test whose ignored message
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused .* outside the data sources"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("DeleteThumbnailCacheFiles .* FAILED"));
    tools.DeleteThumbnailCacheFiles({"Birds/Kite"});
    QCOMPARE(prompter.boxes.size(), 1);
    QVERIFY(QFile::exists(dir.filePath("outside/a.thm")));
    // The real file survives too, since it moved away with the renamed folder and is not followed
    // there.
    QVERIFY(QFile::exists(dir.filePath("lib/Birds/Kite-kept/a.thm")));
}

void TestProductionUtils::delimitedUsesDelimiter()
{
    ProductionUtils tools;
    // The delimiter is a tab until set otherwise. It is put after the closing quote, while tabs
    // and line breaks within the text stay as they are.
    QCOMPARE(tools.delimited("a\tb\nc"), QStringLiteral("\"a\tb\nc\"\t"));
    tools.m_chDelimiter = QLatin1Char(';');
    QCOMPARE(tools.delimited("a;b"), QStringLiteral("\"a;b\";"));
}

// The taxon folder keeps trading places with a link to a private folder of pictures: the crawl
// lists the pictures of the taxon folder or none, never a name of the private folder, and opens
// nothing there; with the folder in place it lists the taxon's pictures.
void TestProductionUtils::crawlListsNothingOutsideUnderSwaps()
{
    QTemporaryDir dir;
    const QString lib = dir.filePath("lib"), taxon = lib + "/Aves/AV0001", outside = dir.filePath("private");
    QVERIFY(QDir().mkpath(taxon) && QDir().mkpath(outside));
    // Listing the private folder would give two names, so secret.jpg gives it away even though the
    // other name matches the taxon's own picture.
    for (const QString& f : {taxon + "/AV0001_P01.jpg", outside + "/AV0001_P01.jpg", outside + "/secret.jpg"}) {
        QFile file(f);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(outside, lib + "/Aves/decoy"));
    const TestRoots::Guard roots({lib});
    const ThumbnailCrawler crawler(nullptr, {lib});
    // Started after the files are written, so that making them does not show up as events.
    OutsideWatch watch(outside);
    QVERIFY(watch.isValid());
    const QStringList own{taxon + "/AV0001_P01.jpg"};
    int listings = 0;
    int swaps = 0;
    QStringList wrong;
    {
        NameSwapper swapper(taxon, lib + "/Aves/decoy");
        // Goes on until there are at least 100 listings and 2000 swaps. The cap of 100000 listings
        // ends the loop if swaps are slow, and the check on swaps then fails.
        while (listings < 100000 && (listings < 100 || swapper.swaps() < 2000)) {
            ++listings;
            const QStringList files = crawler.assetFiles("Aves/AV0001");
            if (!files.isEmpty() && files != own)
                wrong = files;
        }
        swaps = swapper.swaps();
    }
    // The swapping may stop with the link under the taxon's name; the last two listings need the
    // real folder there.
    QVERIFY(putBack(taxon, lib + "/Aves/decoy"));
    qInfo("%d swaps, %d listings", swaps, listings);
    QVERIFY(swaps >= 2000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    QCOMPARE(crawler.assetFiles("Aves/AV0001"), own);
    QCOMPARE(crawler.assetFiles(taxon), own);
    // Read last, so the two listings just above are covered as well.
    const QStringList events = watch.events();
    QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
}

QTEST_MAIN(TestProductionUtils)
#include "tst_ProductionUtils.moc"
