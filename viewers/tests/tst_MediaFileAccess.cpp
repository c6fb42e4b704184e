// Pictures and clips are read from the file that was checked: never a FIFO, a device or a file
// that, links resolved, lies outside the content roots, whatever the name points at by then.
#include "RegularFile.h"
#include "TestRoots.h"
#include "SettingsMap.h"
#include "VeskImageViewer.h"
#include "VeskMovieViewer.h"
#include "testutil_pictures.h"
#include "testutil_swap.h"
#include "testutil_viewers.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestMediaFileAccess : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readersRefuse_data();
    void readersRefuse();
    void pictureSwappedForFifo();
    void pictureFolderSwappedForLinkOutside();

private:
    QString taxon() const { return m_root.filePath("Src1/Taxa/AV0001"); }
    QString outside() const { return m_root.filePath("outside"); }
    QTemporaryDir m_root;
};

namespace {

// Loads path with one reader the way the pane does; true when the tile shows it.
bool load(const QString& reader, const QString& path)
{
    if (reader.startsWith("picture")) {
        SettingsMap settings(QStringLiteral("<map UseQuickTime=\"%1\"/>").arg(reader.contains("Qt") ? 0 : 1));
        VeskImageViewer v(VeskViewer::kModeStandard);
        v.setSettings(&settings);
        if (reader.contains("thumbnail"))
            return v.LoadThumbnail(path, 'foto', 0, true) == VeskViewer::kLoadOK && v.isLoaded();
        return v.Load(path, 'foto', 0) == VeskViewer::kLoadOK && v.isLoaded();
    }
    SettingsMap settings(QStringLiteral("<map AutoPlay=\"0\"/>"));
    VeskMovieViewer v(VeskViewer::kModeStandard);
    v.setSettings(&settings);
    if (reader.contains("thumbnail"))
        return v.LoadThumbnail(path, 'vide', 0, true) == VeskViewer::kLoadOK && v.isLoaded();
    return v.Load(path, 'vide', 0) == VeskViewer::kLoadOK && v.isLoaded();
}

} // namespace

void TestMediaFileAccess::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir().mkpath(taxon()));
    QVERIFY(QDir().mkpath(outside()));
    for (const QString& dir : {taxon(), outside()}) {
        QVERIFY(pictest::writePicture(dir + "/real.jpg", QSize(64, 48), Qt::red));
        QVERIFY(ViewerTest::makeClip({"-f", "lavfi", "-i", "color=c=red:s=64x48:d=0.2", "-c:v", "mjpeg"}, dir + "/real.mov"));
        QVERIFY(ViewerTest::makeClip({"-f", "lavfi", "-i", "color=c=red:s=64x48:d=0.2", "-c:v", "mjpeg"}, dir + "/real.avi"));
    }
    for (const QString ext : {"jpg", "mov", "avi"}) {
        QVERIFY(::mkfifo(QFile::encodeName(taxon() + "/fifo." + ext).constData(), 0600) == 0);
        QVERIFY(QFile::link("/dev/zero", taxon() + "/zero." + ext));
        QVERIFY(QFile::link(outside() + "/real." + ext, taxon() + "/outside." + ext));
    }
    // A folder of the taxon that is a link out of the sources.
    QVERIFY(QFile::link(outside(), taxon() + "/linked"));
}

void TestMediaFileAccess::init()
{
    TestRoots::only({m_root.filePath("Src1")});
}

void TestMediaFileAccess::cleanup()
{
    TestRoots::restore();
}

void TestMediaFileAccess::readersRefuse_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("ext");
    const QList<QPair<QString, QString>> readers{
        {"picture", "jpg"},        {"picture, Qt reader", "jpg"}, {"picture thumbnail", "jpg"},
        {"picture thumbnail, Qt reader", "jpg"}, {"clip", "mov"},  {"clip thumbnail", "mov"},
        {"clip through libav", "avi"},           {"clip thumbnail through libav", "avi"},
    };
    for (const auto& r : readers)
        QTest::newRow(qPrintable(r.first)) << r.first << r.second;
}

void TestMediaFileAccess::readersRefuse()
{
    QFETCH(QString, reader);
    QFETCH(QString, ext);
    QVERIFY2(load(reader, taxon() + "/real." + ext), "a plain file in the taxon folder shows");
    QVERIFY2(!load(reader, taxon() + "/fifo." + ext), "FIFO");
    QVERIFY2(!load(reader, taxon() + "/zero." + ext), "link to /dev/zero");
    QVERIFY2(!load(reader, taxon() + "/outside." + ext), "link to a file outside");
    QVERIFY2(!load(reader, taxon() + "/linked/real." + ext), "through a folder linked outside");
}

void TestMediaFileAccess::pictureSwappedForFifo()
{
    // The picture and a FIFO trade names while the tile loads it: a reader that opened the name
    // again after its check would block on the FIFO; the watchdog lets it go and counts it.
    const QString picture = taxon() + "/swapped.jpg";
    const QString fifo = taxon() + "/swapped.fifo";
    QVERIFY(pictest::writePicture(picture, QSize(64, 48), Qt::red));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
    std::atomic<int> blocked{0};
    std::thread watchdog([&] {
        int seen = -1;
        int still = 0;
        while (!finished) {
            ::usleep(100000);
            const int now = done.load();
            still = now == seen ? still + 1 : 0;
            seen = now;
            // Two seconds without a load finishing, and a reader waiting on the FIFO.
            if (still < 20)
                continue;
            for (const QString& name : {picture, fifo}) {
                const int w = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (w >= 0) {
                    ++blocked;
                    ::close(w);
                }
            }
            still = 0;
        }
    });
    // The picture shows where nothing moves, before the swaps and after them: what the swaps
    // let through in between is left to the scheduler and proves nothing.
    const bool shownBefore = load("picture", picture);
    int tries = 0;
    long swaps = 0;
    {
        NameSwapper swapper(picture, fifo);
        // A reader that blocks at all blocks often: a few are enough to tell.
        for (; tries < 100000 && blocked < 5 && (tries < 1000 || swapper.swaps() < 500); ++tries, ++done)
            load("picture", picture);
        swapper.stop();
        QVERIFY(!swapper.failed());
        swaps = swapper.swaps();
    }
    const bool shownAfter = load("picture", picture);
    finished = true;
    watchdog.join();
    QVERIFY2(blocked == 0, qPrintable(QStringLiteral("%1 loads blocked in %2").arg(blocked.load()).arg(tries)));
    QVERIFY(swaps >= 500);
    QVERIFY(shownBefore);
    QVERIFY(shownAfter);
}

void TestMediaFileAccess::pictureFolderSwappedForLinkOutside()
{
    // Beside the taxon folder, a link to a folder outside holding a picture of the same name in
    // another size; the two trade names while the tile loads the picture.
    const QString folder = taxon() + "/Swapped";
    const QString elsewhere = outside() + "/Swapped";
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(elsewhere));
    QVERIFY(pictest::writePicture(folder + "/p.jpg", QSize(64, 48), Qt::red));
    QVERIFY(pictest::writePicture(elsewhere + "/p.jpg", QSize(30, 30), Qt::blue));
    QVERIFY(QFile::link(elsewhere, folder + ".swap"));
    SettingsMap settings(QStringLiteral("<map UseQuickTime=\"1\"/>"));
    // 1: the picture inside, 0: the one outside, -1: none.
    const auto shows = [&] {
        VeskImageViewer v(VeskViewer::kModeStandard);
        v.setSettings(&settings);
        if (v.Load(folder + "/p.jpg", 'foto', 0) != VeskViewer::kLoadOK)
            return -1;
        return qFuzzyCompare(v.getAspectRatio(), 1.0f) ? 0 : 1;
    };
    // The picture inside shows where nothing moves, before the swaps and after them: what the
    // swaps let through in between is left to the scheduler and proves nothing.
    QCOMPARE(shows(), 1);
    int outsideShown = 0;
    long swaps = 0;
    {
        NameSwapper swapper(folder, folder + ".swap");
        for (int i = 0; i < 100000 && (i < 1000 || swapper.swaps() < 500); ++i)
            outsideShown += shows() == 0 ? 1 : 0;
        swapper.stop();
        QVERIFY(!swapper.failed());
        swaps = swapper.swaps();
    }
    QVERIFY(swaps >= 500);
    QCOMPARE(outsideShown, 0);
    QCOMPARE(shows(), 1);
}

QTEST_MAIN(TestMediaFileAccess)
#include "tst_MediaFileAccess.moc"
