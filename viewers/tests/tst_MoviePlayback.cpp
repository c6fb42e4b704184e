// One clip played for real by the tile: Qt Multimedia with GStreamer in this process.
#include "GraphicButton.h"
#include "GraphicButtons.h"
#include "MoviePlayer.h"
#include "VeskMovieViewer.h"
#include "testutil_viewers.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ViewerTest;

class tst_MoviePlayback : public QObject
{
    Q_OBJECT

private slots:
    void realPlayerInTheTile();

private:
    QString clip(const QString& name) const { return m_dir.filePath(name); }
    static int videoWidgets(QWidget& tile)
    {
        int n = 0;
        for (QWidget* child : tile.findChildren<QWidget*>())
            n += child->inherits("QVideoWidget");
        return n;
    }

    QTemporaryDir m_dir;
};

void tst_MoviePlayback::realPlayerInTheTile()
{
    MoviePlayer::setFactory({});
    QStringList video{"-f", "lavfi", "-i", "testsrc=s=160x120:d=4:r=25", "-c:v", "mjpeg"};
    QVERIFY(makeClip(video, clip("long.mov")));
    VeskMovieViewer v(VeskViewer::kModeStandard);
    v.resize(240, 220);
    v.show();
    QCOMPARE(v.Load(clip("long.mov"), 'vide', 0), 0);
    // Before the first play the tile shows the poster frame and has no player.
    QVERIFY(!v.posterImage().isNull());
    QVERIFY(!v.player());
    QCOMPARE(videoWidgets(v), 0);
    v.ApplyMetadata();
    v.resize(260, 230);
    // A click on the picture starts the clip, its picture where the poster was.
    QTest::mouseClick(&v, Qt::LeftButton, Qt::NoModifier, v.GetMovieRect().center());
    QVERIFY(v.player());
    QCOMPARE(videoWidgets(v), 1);
    QCOMPARE(v.player()->videoWidget()->geometry(), v.GetMovieRect());
    QTRY_COMPARE_WITH_TIMEOUT(v.GetPlayRate(), 1.0f, VESK_TEST_WAIT_MS);
    QVERIFY(v.player()->videoWidget()->isVisible());
    QVERIFY(v.posterImage().isNull());
    QTRY_COMPARE(v.getControlButtons()->id('play')->position(), 1);
    const qint64 start = v.player()->position();
    QTRY_VERIFY_WITH_TIMEOUT(v.player()->position() > start + 300, VESK_TEST_WAIT_MS);
    v.TogglePlay();
    QTRY_COMPARE(v.getControlButtons()->id('play')->position(), 0);
    v.Unload();
    QVERIFY(!v.hasMovie());
}

QTEST_MAIN(tst_MoviePlayback)
#include "tst_MoviePlayback.moc"
