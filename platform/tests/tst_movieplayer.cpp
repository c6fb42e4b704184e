// One real playback of a video-only clip (no sound card needed), and the seam tests use instead.
#include "FakeMoviePlayer.h"
#include "MediaError.h"
#include "QtMoviePlayer.h"
#include "testutil_media.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

// The tests share one four-second clip and differ in what they put around the player: a shown
// tile, a missing file, a fake, or a tile that dies early.
class TestMoviePlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void realPlaybackAdvances();
    void openRefusesMissingFile();
    void factoryReplacesThePlayer();
    void tileDeletedFirst();

private:
    QTemporaryDir m_dir;
};

void TestMoviePlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:d=4:r=25", "-c:v", "mjpeg"}, m_dir.filePath("video.mov")));
}

void TestMoviePlayer::realPlaybackAdvances()
{
    QWidget tile;
    tile.resize(200, 150);
    tile.show();
    QtMoviePlayer player(&tile);
    // The spy is connected before the file is opened, so no early rate change is missed.
    QSignalSpy rates(&player, &MoviePlayer::rateChanged);
    QCOMPARE(player.open(m_dir.filePath("video.mov")), short(0));
    QVERIFY(player.videoWidget());
    QCOMPARE(player.videoWidget()->parentWidget(), &tile);

    player.setLooping(false);
    player.play(1.0);
    QTRY_COMPARE_WITH_TIMEOUT(player.rate(), 1.0, VESK_TEST_WAIT_MS);
    QVERIFY(!rates.isEmpty());
    QCOMPARE(rates.last().at(0).toDouble(), 1.0);
    const qint64 start = player.position();
    // Progress is measured from the position just read, because playback may already have moved on
    // by then. The clip's four seconds leave ample room for 300 ms more.
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > start + 300, VESK_TEST_WAIT_MS);

    player.stop();
    QTRY_COMPARE(player.rate(), 0.0);
    QCOMPARE(rates.last().at(0).toDouble(), 0.0);
    const qint64 paused = player.position();
    player.step(1);
    // One frame at 25 per second lasts 40 ms, so a step shows as a later position, while the rate
    // must stay at 0.
    QTRY_VERIFY(player.position() > paused);
    QCOMPARE(player.rate(), 0.0);
    player.rewind();
    QTRY_COMPARE(player.position(), qint64(0));
}

void TestMoviePlayer::openRefusesMissingFile()
{
    QWidget tile;
    QtMoviePlayer player(&tile);
    QCOMPARE(player.open(m_dir.filePath("missing.mov")), short(MediaError::FileNotFound));
    QVERIFY(!player.isOpen());
    player.play(1.0); // nothing open: nothing happens
    QCOMPARE(player.rate(), 0.0);
}

void TestMoviePlayer::factoryReplacesThePlayer()
{
    MoviePlayer::setFactory([](QWidget*) { return new FakeMoviePlayer; });
    std::unique_ptr<MoviePlayer> fake(MoviePlayer::create(nullptr));
    QVERIFY(qobject_cast<FakeMoviePlayer*>(fake.get()));
    // The factory is shared by the whole process. An empty one brings back the real player, which
    // the next lines and the tests after this one rely on.
    MoviePlayer::setFactory({});
    QWidget tile;
    std::unique_ptr<MoviePlayer> real(MoviePlayer::create(&tile));
    QVERIFY(qobject_cast<QtMoviePlayer*>(real.get()));
}

void TestMoviePlayer::tileDeletedFirst()
{
    // The video widget dies with its tile; the player must not delete it a second time.
    auto* tile = new QWidget;
    QtMoviePlayer player(tile);
    QCOMPARE(player.open(m_dir.filePath("video.mov")), short(0));
    // The player is on the stack and outlives its tile here. It must notice the loss by itself:
    // videoWidget() turns null, and close() still has to work.
    delete tile;
    QVERIFY(!player.videoWidget());
    player.close();
}

QTEST_MAIN(TestMoviePlayer)
#include "tst_movieplayer.moc"
