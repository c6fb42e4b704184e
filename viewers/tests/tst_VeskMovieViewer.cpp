// The movie tile against clips made here with ffmpeg; playback through FakeMoviePlayer.
#include "FakeMoviePlayer.h"
#include "GraphicButton.h"
#include "GraphicButtons.h"
#include "MediaError.h"
#include "MoviePlayer.h"
#include "SettingsMap.h"
#include "CommonUtils.h"
#include "ThumbnailCache.h"
#include "UserData.h"
#include "VeskMovieViewer.h"
#include "ViewerFactory.h"
#include "ViewerGeometry.h"
#include "XMP_Metadata.h"
#include "testutil_viewers.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_VeskMovieViewer_cpp {

using namespace ViewerTest;

namespace {
// Resolves every symbolic link on the way, so a clip's own path and a /proc/self/fd link to the
// same file come out as one string and can be compared. A path that does not exist gives an empty
// string.
QString real(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The player's calls, its open named by the file behind the descriptor it was given: the clip
// that was checked, never its name opened again.
QStringList opened(QStringList calls)
{
    // "open " is five characters, so mid(5) leaves the path: "open /proc/self/fd/12" is looked up
    // as "/proc/self/fd/12" and becomes "open " plus the clip's real path. The link resolves just
    // while that descriptor is open, so the tests call this before they unload the tile. An empty
    // list, or a first call that names no descriptor, passes through unchanged.
    if (!calls.isEmpty() && calls.first().startsWith("open /proc/self/fd/"))
        calls.first() = "open " + real(calls.first().mid(5));
    return calls;
}

// The ids of the caption strip's visible buttons, left to right.
QStringList visibleButtons(VeskViewer& v)
{
    // The loop condition tests the strip as well, so a tile without control buttons gives an empty
    // list instead of a crash.
    QList<GraphicButton*> buttons;
    GraphicButtons* strip = v.getControlButtons();
    for (int i = 0; strip && i < strip->buttonCount(); ++i)
        if (strip->button(i)->isVisible())
            buttons << strip->button(i);
    // Sorting by x makes the result the order seen on screen; the strip's index order need not be
    // the same.
    std::sort(buttons.begin(), buttons.end(), [](GraphicButton* a, GraphicButton* b) { return a->m_rect.x() < b->m_rect.x(); });
    QStringList ids;
    for (GraphicButton* b : buttons)
        ids << CommonUtils::QStringFromOSType(OSType(b->m_id));
    return ids;
}

// Looks at the top level of the menu. Separators are skipped because their missing data would read
// as id 0. A missing id gives nullptr, which callers that use the result at once rely on not
// happening.
QAction* menuItem(QMenu* menu, int id)
{
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && a->data().toInt() == id)
            return a;
    return nullptr;
}

// Sends the event synchronously, so its effect can be checked on the next line and the event may
// live on the stack. Following Qt's convention, a release reports no button as still held, while a
// press or double click reports the button itself.
void mouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
} // namespace

// Qt Test runs the slots in the order declared here, and calls a test once for each row of the
// slot of the same name ending in _data. The clips are made once for all of them; the player
// factory and the settings are renewed around every row.
class tst_VeskMovieViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void factoryMakesMovieTiles();
    void loadDecidesTypeAndButtons_data();
    void loadDecidesTypeAndButtons();
    void narrowTileHidesStepAndRewind();
    void playStateFollowsThePlayer();
    void autoPlayAndLooping_data();
    void autoPlayAndLooping();
    void playerMadeOnFirstUse_data();
    void playerMadeOnFirstUse();
    void keysAndClicksOnTheVideo();
    void popupMenu();
    void soundTileOpensOnFirstPlay();
    void transientMetadata_data();
    void transientMetadata();
    void userDataReachesMetadataInEveryLayout();
    void userDataRefusals();
    void posterThumbnail_data();
    void posterThumbnail();
    void posterShowsUntilFirstPlay_data();
    void posterShowsUntilFirstPlay();
    void clipWithoutPictureStaysSoundUnderVideoMetadata_data();
    void clipWithoutPictureStaysSoundUnderVideoMetadata();
    void thumbnailCache();
    void flashMapFailsCleanly();
    void clipThePlayerCannotPlayStaysStill();
    void deletedTileUnloadsItself();

private:
    // Path of a clip in the shared folder. It does not check that the file exists: initTestCase()
    // has to have made it.
    QString clip(const QString& name) const { return m_dir.filePath(name); }
    // A loaded metadata object with dc:title, for the tile's own metadata.
    void loadPacket(VeskViewer& v);

    // Holds the generated clips for the whole run and removes them when the test object goes.
    // Tests that overwrite a clip work on a copy in a folder of their own.
    QTemporaryDir m_dir;
    // Every player the factory from init() has handed out, oldest first. The entries are guarded
    // pointers: a deleted player turns null but still counts in size(), so the size tells how many
    // were ever made.
    QList<QPointer<FakeMoviePlayer>> m_players;
    SettingsMap m_settings;
};

void tst_VeskMovieViewer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // One second at ten frames a second is what transientMetadata() later reads back as "1.0s" and
    // "160 x 120". The umlaut in the title makes the user data test prove that UTF-8 text survives
    // the way into dc:title.
    const QStringList video{"-f", "lavfi", "-i", "testsrc=s=160x120:d=1:r=10", "-c:v", "mjpeg", "-metadata",
                            QString::fromUtf8("title=Grünfink im Flug"), "-metadata", "comment=Morgens"};
    QVERIFY(makeClip(video, clip("video.mov")));
    // Big-endian 16-bit samples at 22050 Hz, with no video stream. The tests use this clip to see
    // how a tile treats a movie file that has no picture.
    QVERIFY(makeClip({"-f", "lavfi", "-i", "sine=f=440:sample_rate=22050:d=1", "-c:a", "pcm_s16be"}, clip("sound.mov")));
    // A 4:3 clip, and below it a 3:4 one, so that both ways of fitting a picture into a thumbnail
    // are covered.
    QVERIFY(makeClip({"-f", "lavfi", "-i", "color=c=blue:s=320x240:d=0.5", "-c:v", "mjpeg"}, clip("wide.mov")));
    QVERIFY(makeClip({"-f", "lavfi", "-i", "color=c=blue:s=240x320:d=0.5", "-c:v", "mjpeg"}, clip("tall.mov")));
    // A Flash file with a .swf name, for flashMapFailsCleanly(), which expects the tile to refuse
    // it as an invalid movie.
    QVERIFY(makeClip({"-f", "lavfi", "-i", "color=c=green:s=64x48:d=0.5", "-c:v", "flv1"}, clip("map.swf")));
    // Red for a second, then blue; the poster time (version-0 movie header, 88 bytes in) at 1.5 s.
    QVERIFY(makeClip({"-f", "lavfi", "-i", "color=c=red:s=320x240:d=1:r=10", "-f", "lavfi", "-i",
                      "color=c=blue:s=320x240:d=1:r=10", "-filter_complex", "[0][1]concat=n=2:v=1", "-c:v", "mjpeg",
                      "-movie_timescale", "600"},
                     clip("redblue.mov")));
    QByteArray bytes = readFile(clip("redblue.mov"));
    // indexOf() finds the four letters of the type, which come after the atom's 4-byte size, so
    // going back 4 gives the start of the atom. Not found would give -1 - 4 = -5, which the next
    // check catches before anything is written.
    const qsizetype mvhd = bytes.indexOf("mvhd") - 4;
    QVERIFY(mvhd > 0);
    // The clip was made with a movie timescale of 600, so 900 units are 900 / 600 = 1.5 seconds,
    // the middle of the blue half. QuickTime stores its numbers big-endian, hence the conversion.
    qToBigEndian<quint32>(900, bytes.data() + mvhd + 88);
    // Saved under a new name. A tile that shows the first frame of poster.mov shows red, one that
    // honours the poster time shows blue, so the colour alone tells which frame was taken.
    QVERIFY(writeFile(clip("poster.mov"), bytes));
}

void tst_VeskMovieViewer::init()
{
    // Runs before every data row too, so the player counts checked in the tests start from zero
    // each time.
    m_players.clear();
    // The factory is global to MoviePlayer and this one captures the fixture, which is why
    // cleanup() takes it out again. The player goes to the caller, and the list keeps just a
    // guarded pointer to it.
    MoviePlayer::setFactory([this](QWidget*) {
        auto* p = new FakeMoviePlayer;
        m_players << p;
        return p;
    });
    m_settings.clear();
}

void tst_VeskMovieViewer::cleanup()
{
    // An empty factory replaces the one set for the test, including the one
    // clipThePlayerCannotPlayStaysStill() installs, whose lambda refers to a local variable of
    // that test.
    MoviePlayer::setFactory({});
}

void tst_VeskMovieViewer::loadPacket(VeskViewer& v)
{
    // A failed QVERIFY returns from this helper alone; the test is marked as failed but its body
    // goes on.
    QVERIFY(v.getMetadata()->LoadFromString(packet(QStringLiteral("A clip"), QStringLiteral("   <dc:title>old</dc:title>"))));
    // The packet comes from memory, so the source is set by hand to what a packet read from a file
    // would have, before isLoaded() is asked.
    v.getMetadata()->m_sourceType = XMP_Metadata::kSourceFile;
    QVERIFY(v.getMetadata()->isLoaded());
}

void tst_VeskMovieViewer::factoryMakesMovieTiles()
{
    // Created without a parent, so the unique_ptr is its owner.
    std::unique_ptr<VeskViewer> tile(ViewerFactory::create(ViewerFactory::kMovieViewer, VeskViewer::kModeThumbnail, nullptr));
    QVERIFY(qobject_cast<VeskMovieViewer*>(tile.get()));
    QCOMPARE(tile->objectName(), QStringLiteral("VeskMovieViewer"));
    QCOMPARE(tile->getMode(), OSType(VeskViewer::kModeThumbnail));
}

void tst_VeskMovieViewer::loadDecidesTypeAndButtons_data()
{
    // "type" is what the caller claims the clip to be and "typeAfter" what the tile makes of it
    // once the clip is open. The buttons are listed left to right, as visibleButtons() returns
    // them.
    QTest::addColumn<QString>("file");
    QTest::addColumn<OSType>("type");
    QTest::addColumn<OSType>("mode");
    QTest::addColumn<OSType>("typeAfter");
    QTest::addColumn<QStringList>("buttons");

    // A test row compares the exact C++ type of each value with its column. The modes are
    // therefore copied into OSType constants, and the four-character literals, which are plain
    // ints, are cast.
    const OSType std = VeskViewer::kModeStandard;
    const OSType thum = VeskViewer::kModeThumbnail;
    QTest::newRow("video") << "video.mov" << OSType('vide') << std << OSType('vide')
                           << QStringList{"rwnd", "play", "back", "fwrd", "info"};
    // The clip has no picture, so the claim 'vide' is corrected to 'soun' and the two step buttons
    // drop out. The next row gets the same result from the claim 'cmnt'.
    QTest::newRow("sound listed as video") << "sound.mov" << OSType('vide') << std << OSType('soun')
                                           << QStringList{"rwnd", "play", "info"};
    QTest::newRow("comment clip") << "sound.mov" << OSType('cmnt') << std << OSType('soun')
                                  << QStringList{"rwnd", "play", "info"};
    // The claim 'maps' is kept although the clip has a picture, and it leaves Info as the sole
    // button.
    QTest::newRow("map") << "video.mov" << OSType('maps') << std << OSType('maps') << QStringList{"info"};
    // In the thumbnail layout a sound can still be played from its strip, without Info; the video
    // in the next row has no buttons at all.
    QTest::newRow("thumbnail sound") << "sound.mov" << OSType('soun') << thum << OSType('soun')
                                     << QStringList{"rwnd", "play"};
    QTest::newRow("thumbnail video") << "video.mov" << OSType('vide') << thum << OSType('vide') << QStringList{};
}

void tst_VeskMovieViewer::loadDecidesTypeAndButtons()
{
    QFETCH(QString, file);
    QFETCH(OSType, type);
    QFETCH(OSType, mode);
    QFETCH(OSType, typeAfter);
    QFETCH(QStringList, buttons);

    VeskMovieViewer v(mode);
    // Wide enough for the full set of buttons, which narrowTileHidesStepAndRewind() shows to need
    // 200 pixels.
    v.resize(320, 260);
    // Attached before Load(), because the message is sent while Load() runs. Just one is allowed,
    // and it carries the URL.
    QSignalSpy messages(&v, &VeskViewer::message);
    QCOMPARE(v.Load(clip(file), type, 3), 0);
    QVERIFY(v.isLoaded());
    QCOMPARE(v.getUrl(), clip(file));
    QCOMPARE(v.getType(), typeAfter);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Loaded document %1").arg(clip(file)));
    v.ApplyMetadata();
    v.ApplyMetadata(); // a second application adds nothing
    QCOMPARE(visibleButtons(v), buttons);
}

void tst_VeskMovieViewer::narrowTileHidesStepAndRewind()
{
    VeskMovieViewer v(VeskViewer::kModeStandard);
    v.resize(300, 240);
    v.show();
    QCOMPARE(v.Load(clip("video.mov"), 'vide', 0), 0);
    v.ApplyMetadata();
    const QStringList all{"rwnd", "play", "back", "fwrd", "info"};
    QCOMPARE(visibleButtons(v), all);
    // 200 is the limit: at 199 the step and rewind buttons go, and at 200 below they are all back.
    v.resize(199, 240);
    QCOMPARE(visibleButtons(v), (QStringList{"play", "info"}));
    // Play sits where the first button after Info goes.
    GraphicButtons* strip = v.getControlButtons();
    // The places are handed out from Info leftwards, so with the others hidden Play moves up to
    // the slot 30 pixels left of Info instead of leaving a gap.
    QCOMPARE(strip->id('play')->m_rect.x(), strip->id('info')->m_rect.x() - 30);
    v.resize(200, 240);
    QCOMPARE(visibleButtons(v), all);
    const int info = strip->id('info')->m_rect.x();
    // With all buttons shown Forward has that first slot. Rewind is the fourth from Info and
    // starts at info - 90, so the four share 60 pixels, 20 a step on average.
    QCOMPARE(strip->id('fwrd')->m_rect.x(), info - 30);
    QCOMPARE(strip->id('rwnd')->m_rect.x(), info - 90);

    // Narrower still, Play would cover the type icon: it waits, Info stays.
    v.resize(60, 60);
    // In the base tile Info starts at width - 22. At a width of 60 that would be 38, and Play, 30
    // further left, would start at 8, on top of the type icon, which covers x 3 to 18.
    QVERIFY(!strip->id('play')->isShown());
    QVERIFY(strip->id('info')->isShown());
    QVERIFY(strip->boundingRect().left() >= ViewerGeometry::kCaptionLabelX);
    // The hiding must be undone by the next layout, not remembered.
    v.resize(200, 240);
    QVERIFY(strip->id('play')->isShown());
}

void tst_VeskMovieViewer::playStateFollowsThePlayer()
{
    VeskMovieViewer v(VeskViewer::kModeStandard);
    v.resize(320, 260);
    QCOMPARE(v.Load(clip("video.mov"), 'vide', 0), 0);
    // Without this ApplyMetadata() would start the clip, and the button would already be at
    // position 1 in the first check.
    m_settings.SetSettingBool("AutoPlay", false);
    v.setSettings(&m_settings);
    v.ApplyMetadata();
    GraphicButton* play = v.getControlButtons()->id('play');
    // Position 0 is the button's resting state with the caption Play, position 1 the playing state
    // with Stop. The rest of the test checks that the position follows the play rate whichever way
    // playback was started or stopped.
    QCOMPARE(play->position(), 0);
    QCOMPARE(play->caption(0), QStringLiteral("Play"));
    QCOMPARE(play->caption(1), QStringLiteral("Stop"));

    v.OnControlButtonClicked(0, 'play');
    QCOMPARE(v.GetPlayRate(), 1.0f);
    QCOMPARE(play->position(), 1);
    // Stop() is called on the tile and not through the button, so the button has to be set back by
    // the tile.
    v.Stop(); // the pane's suspend
    QCOMPARE(play->position(), 0);
    v.TogglePlay();
    QCOMPARE(play->position(), 1);
    v.TogglePlay();
    QCOMPARE(play->position(), 0);

    // The Play click above has made the player, so last() is valid here. Its earlier calls are
    // cleared so that the list below holds just the three clicks.
    FakeMoviePlayer* p = m_players.last();
    p->calls.clear();
    v.OnControlButtonClicked(0, 'fwrd');
    v.OnControlButtonClicked(0, 'back');
    v.OnControlButtonClicked(0, 'rwnd');
    QCOMPARE(p->calls, (QStringList{"step 1", "step -1", "rewind"}));

    QSignalSpy actions(&v, &VeskViewer::action);
    // Info is not a movie button: it leaves the player alone and ends in the tile's action signal.
    v.OnControlButtonClicked(0, 'info');
    QCOMPARE(actions.size(), 1);
}

void tst_VeskMovieViewer::autoPlayAndLooping_data()
{
    QTest::addColumn<QString>("autoPlay");
    QTest::addColumn<QString>("looping");
    QTest::addColumn<OSType>("mode");
    QTest::addColumn<QStringList>("calls");
    // The calls after the player's open; none when no player was made.
    const OSType std = VeskViewer::kModeStandard;
    // With neither setting present both count as on. The loop state is handed to the player before
    // it starts.
    QTest::newRow("defaults") << QString() << QString() << std << QStringList{"loop 1", "play 1"};
    // Looping alone is no reason to make a player: with AutoPlay off none exists after the tile
    // has been set up.
    QTest::newRow("autoplay off") << "0" << "1" << std << QStringList{};
    QTest::newRow("looping off") << "1" << "0" << std << QStringList{"loop 0", "play 1"};
    QTest::newRow("thumbnail never starts") << "1" << "1" << OSType(VeskViewer::kModeThumbnail) << QStringList{};
}

void tst_VeskMovieViewer::autoPlayAndLooping()
{
    QFETCH(QString, autoPlay);
    QFETCH(QString, looping);
    QFETCH(OSType, mode);
    QFETCH(QStringList, calls);
    // An empty string in the row means that the key stays out of the map, which is a different
    // case from a stored "0".
    if (!autoPlay.isEmpty())
        m_settings.insert("AutoPlay", autoPlay);
    if (!looping.isEmpty())
        m_settings.insert("Looping", looping);
    VeskMovieViewer v(mode);
    v.setSettings(&m_settings);
    QCOMPARE(v.Load(clip("sound.mov"), 'soun', 0), 0);
    // Playback starts here and not in Load(). The settings were attached before, since they decide
    // whether it starts at all.
    v.ApplyMetadata();
    // An empty call list stands for no player made, so the count is checked first and last() is
    // used just when there is one.
    QCOMPARE(m_players.size(), calls.isEmpty() ? 0 : 1);
    if (!calls.isEmpty())
        QCOMPARE(opened(m_players.last()->calls), QStringList{"open " + real(clip("sound.mov"))} + calls);
}

void tst_VeskMovieViewer::playerMadeOnFirstUse_data()
{
    // Names what is done to the tile; the chain of comparisons in the test turns it into a call.
    // Names without a branch of their own are taken as button ids.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("calls"); // of the player after its open; none: no player made
    QTest::newRow("nothing") << "" << QStringList{};
    QTest::newRow("the pane's suspend") << "stop" << QStringList{};
    // A clip that has not been played is already at its start, so neither way of rewinding makes a
    // player.
    QTest::newRow("rewind button") << "rwnd" << QStringList{};
    QTest::newRow("rewind item") << "menu rewind" << QStringList{};
    QTest::newRow("menu shown") << "menu" << QStringList{};
    QTest::newRow("full-screen switch") << "recreate" << QStringList{};
    QTest::newRow("resize") << "resize" << QStringList{};
    // From here on the actions need a player. It is opened, told the loop setting, which is off in
    // this test, and then gets the one call that was asked for.
    QTest::newRow("play button") << "play" << QStringList{"loop 0", "play 1"};
    QTest::newRow("forward button") << "fwrd" << QStringList{"loop 0", "step 1"};
    QTest::newRow("left key") << "left" << QStringList{"loop 0", "step -1"};
}

void tst_VeskMovieViewer::playerMadeOnFirstUse()
{
    QFETCH(QString, action);
    QFETCH(QStringList, calls);
    // AutoPlay is off so that ApplyMetadata() makes no player and any player found later comes
    // from the action under test.
    m_settings.insert("AutoPlay", "0");
    m_settings.insert("Looping", "0");
    VeskMovieViewer v(VeskViewer::kModeStandard);
    v.resize(320, 260);
    v.setSettings(&m_settings);
    QCOMPARE(v.Load(clip("video.mov"), 'vide', 0), 0);
    v.ApplyMetadata();
    // The tile knows that it has a movie and where to show it from the clip itself, before any
    // player exists.
    QVERIFY(v.hasMovie());
    QVERIFY(!v.GetMovieRect().isEmpty());
    // "rwnd", "play" and "fwrd" fall through to the last branch, where the string becomes the
    // button's four-character id. The empty action does nothing at all.
    if (action == "stop")
        v.Stop();
    else if (action == "recreate")
        QCOMPARE(v.RecreateMovieControl(), short(0));
    else if (action == "menu")
        v.ViewerPopupMenu();
    else if (action == "menu rewind")
        v.ActionViewerPopUpMenu(VeskMovieViewer::kPopupRewind);
    else if (action == "resize")
        v.resize(200, 200);
    else if (action == "left")
        QTest::keyClick(&v, Qt::Key_Left);
    else if (!action.isEmpty())
        v.OnControlButtonClicked(0, CommonUtils::OSTypeFromQString(action));
    QCOMPARE(v.player() != nullptr, !calls.isEmpty());
    QCOMPARE(m_players.size(), calls.isEmpty() ? 0 : 1);
    // Checked before Unload() below, while the descriptor named in the open call can still be
    // resolved.
    if (!calls.isEmpty())
        QCOMPARE(opened(m_players.last()->calls), QStringList{"open " + real(clip("video.mov"))} + calls);
    // Stepping makes a player but does not start it, so the rate is 1 for "play" alone.
    QCOMPARE(v.GetPlayRate(), action == "play" ? 1.0f : 0.0f);
    QCOMPARE(v.getControlButtons()->id('play')->position(), action == "play" ? 1 : 0);
    // Unloading a tile that never played must not make a player just to close it, hence the second
    // count.
    v.Unload();
    QVERIFY(!v.hasMovie());
    QCOMPARE(m_players.size(), calls.isEmpty() ? 0 : 1);
}

void tst_VeskMovieViewer::keysAndClicksOnTheVideo()
{
    VeskMovieViewer v(VeskViewer::kModeStandard);
    v.resize(320, 260);
    v.show();
    QCOMPARE(v.Load(clip("video.mov"), 'vide', 0), 0);
    // Space plays, Right and Left step one frame, Home rewinds. All four keys go to the one player
    // made by the first.
    QTest::keyClick(&v, Qt::Key_Space);
    QTest::keyClick(&v, Qt::Key_Right);
    QTest::keyClick(&v, Qt::Key_Left);
    QTest::keyClick(&v, Qt::Key_Home);
    QCOMPARE(m_players.size(), 1);
    // There is no "loop" call in this list, unlike in the tests above, because this tile was given
    // no settings.
    QCOMPARE(opened(m_players.last()->calls), (QStringList{"open " + real(clip("video.mov")), "play 1", "step 1", "step -1", "rewind"}));

    const QPoint inMovie = v.GetMovieRect().center();
    QVERIFY(!inMovie.isNull());
    // A click toggles playback. The first one gives rate 1 and the second 0, so the clip was
    // standing still after the keys above.
    mouse(&v, QEvent::MouseButtonPress, inMovie, Qt::LeftButton);
    mouse(&v, QEvent::MouseButtonRelease, inMovie, Qt::LeftButton);
    QCOMPARE(v.GetPlayRate(), 1.0f);
    mouse(&v, QEvent::MouseButtonPress, inMovie, Qt::LeftButton);
    mouse(&v, QEvent::MouseButtonRelease, inMovie, Qt::LeftButton);
    QCOMPARE(v.GetPlayRate(), 0.0f);

    // A double click on the picture is the player's; on the caption strip it is the tile's.
    QSignalSpy doubles(&v, &VeskViewer::doubleClicked);
    mouse(&v, QEvent::MouseButtonDblClick, inMovie, Qt::LeftButton);
    QCOMPARE(doubles.size(), 0);
    // The base tile's label starts at x 19, right of the type icon, so x 20 at the label's middle
    // height lies on the caption strip.
    mouse(&v, QEvent::MouseButtonDblClick, QPoint(20, v.getCaptionLabel()->geometry().center().y()), Qt::LeftButton);
    QCOMPARE(doubles.size(), 1);
}

void tst_VeskMovieViewer::popupMenu()
{
    VeskMovieViewer v(VeskViewer::kModeStandard);
    QCOMPARE(v.Load(clip("video.mov"), 'vide', 0), 0);
    // The menu is built from the clip's state and needs no player; playerMadeOnFirstUse() checks
    // that none is made for it.
    QMenu* menu = v.ViewerPopupMenu();
    QVERIFY(menu);
    for (int id : {105, 106, 200, 201})
        QVERIFY2(menuItem(menu, id) && menuItem(menu, id)->isVisible(), qPrintable(QString::number(id)));
    // The item exists but is hidden: it shows just when the data source is 'user', which is set
    // further down.
    QVERIFY(!menuItem(menu, 107)->isVisible());
    QCOMPARE(menuItem(menu, 200)->text(), QStringLiteral("Play"));

    menuItem(menu, 200)->trigger();
    QCOMPARE(v.GetPlayRate(), 1.0f);
    // The same menu object comes back, but each call brings its texts and visibility up to date,
    // so Play now reads Stop.
    QCOMPARE(v.ViewerPopupMenu(), menu); // built once
    QCOMPARE(menuItem(menu, 200)->text(), QStringLiteral("Stop"));
    menuItem(menu, 201)->trigger();
    QCOMPARE(m_players.last()->calls.last(), QStringLiteral("rewind"));
    // Rewinding left the clip running, so this same item now stops it.
    menuItem(menu, 200)->trigger();
    QCOMPARE(v.GetPlayRate(), 0.0f);

    v.m_dataSource = 'user';
    QVERIFY(menuItem(v.ViewerPopupMenu(), 107)->isVisible());
    // The type is changed on the loaded tile. The menu is asked for again afterwards, because the
    // items are adjusted on that call and not by setType().
    v.setType('maps');
    v.ViewerPopupMenu();
    QVERIFY(!menuItem(menu, 200)->isVisible());
    QVERIFY(!menuItem(menu, 201)->isVisible());

    // A thumbnail tile offers no Play item even for a sound, although its caption strip has a Play
    // button.
    VeskMovieViewer thumb(VeskViewer::kModeThumbnail);
    thumb.setType('soun');
    QVERIFY(!menuItem(thumb.ViewerPopupMenu(), 200)->isVisible());
}

void tst_VeskMovieViewer::soundTileOpensOnFirstPlay()
{
    VeskMovieViewer v(VeskViewer::kModeThumbnail);
    // Succeeds without opening the clip, so the file is not examined at this point.
    QCOMPARE(v.LoadThumbnail(clip("sound.mov"), 'soun', 2), 0);
    // Nothing is opened, but the tile is loaded with its URL so that Play can open it.
    QVERIFY(v.isLoaded());
    QCOMPARE(v.getUrl(), clip("sound.mov"));
    // hasMovie() turns true just with the first click on Play, which opens the clip and starts it
    // in one step.
    QVERIFY(!v.hasMovie());
    QVERIFY(m_players.isEmpty());
    v.ApplyMetadata();
    v.OnControlButtonClicked(0, 'play');
    QVERIFY(v.hasMovie());
    QCOMPARE(v.GetPlayRate(), 1.0f);
    QCOMPARE(v.getControlButtons()->id('play')->position(), 1);
    // The second click stops the same player; the count below stays at one.
    v.OnControlButtonClicked(0, 'play');
    QCOMPARE(v.GetPlayRate(), 0.0f);
    QCOMPARE(m_players.size(), 1);
}

void tst_VeskMovieViewer::transientMetadata_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("dimensions");
    QTest::addColumn<bool>("hasVideoFormat");
    QTest::addColumn<QString>("soundFormat");
    // A null string in the last column means that the clip has no sound to describe; in the row
    // below it is the dimensions that are missing.
    QTest::newRow("video") << "video.mov" << "160 x 120" << true << QString();
    QTest::newRow("sound listed as video") << "sound.mov" << QString() << false << "twos, 22050 Hz, 16 bits, Mono";
}

void tst_VeskMovieViewer::transientMetadata()
{
    QFETCH(QString, file);
    QFETCH(QString, dimensions);
    QFETCH(bool, hasVideoFormat);
    QFETCH(QString, soundFormat);
    VeskMovieViewer v(VeskViewer::kModeStandard);
    // The properties are written into loaded metadata, so the packet has to be there before the
    // clip is opened.
    loadPacket(v);
    QCOMPARE(v.Load(clip(file), 'vide', 0), 0);
    XMP_Metadata* md = v.getMetadata();
    QCOMPARE(md->getPropertyValue("asset", "duration"), QStringLiteral("1.0s"));
    // An absent property and one with empty text both read back as an empty string. Asking for the
    // element tells them apart: a sound must have no dimensions element at all.
    QCOMPARE(md->getPropertyElement("asset", "dimensions").isNull(), dimensions.isEmpty());
    QCOMPARE(md->getPropertyValue("asset", "dimensions"), dimensions);
    QCOMPARE(!md->getPropertyValue("asset", "videoformat").isEmpty(), hasVideoFormat);
    QCOMPARE(md->getPropertyValue("asset", "soundformat"), soundFormat);
    // This mark tells the properties made from the clip from those the user stored. tst_VeskViewer
    // checks that transient ones stay out of the saved file.
    QCOMPARE(md->getPropertyElement("asset", "duration").attribute("transient"), QStringLiteral("1"));
    // Opened again, the properties are remade, not added twice.
    QCOMPARE(v.Load(clip(file)), 0);
    // Counting below the parent element finds a duplicate that getPropertyValue() would not
    // reveal.
    const QDomElement duration = md->getPropertyElement("asset", "duration");
    QCOMPARE(duration.parentNode().toElement().elementsByTagName("asset:duration").count(), 1);
}

void tst_VeskMovieViewer::userDataReachesMetadataInEveryLayout()
{
    SettingsMap map;
    map.insert("XXnam", "dc:title");
    map.insert("XXcmt", "dc:subject"); // a property the metadata does not have
    // A target without the prefix:name form. The load below must still report success and fill the
    // title.
    map.insert("XXART", "nocolon");
    for (OSType mode : {OSType(VeskViewer::kModeStandard), OSType(VeskViewer::kModeThumbnail)}) {
        VeskMovieViewer v(mode);
        loadPacket(v);
        v.setUserDataMap(&map);
        // LoadThumbnail() reads the clip's user data when its last argument is true; Load() needs
        // no such request.
        if (mode == VeskViewer::kModeThumbnail)
            QCOMPARE(v.LoadThumbnail(clip("video.mov"), 'vide', 0, true), 0);
        else
            QCOMPARE(v.Load(clip("video.mov"), 'vide', 0), 0);
        QVERIFY(v.getUserData());
        QVERIFY(v.LoadMetadataFromUserData(v.getUserData(), v.getMetadata()));
        QCOMPARE(v.getMetadata()->getPropertyValue("dc", "title"), QString::fromUtf8("Grünfink im Flug"));
        // The clip does have a comment, but user data replaces the text of properties that exist
        // and does not add new ones.
        QVERIFY(v.getMetadata()->getPropertyElement("dc", "subject").isNull());
        // The user data goes with the clip, so a pointer taken from getUserData() must not be used
        // after this.
        v.Unload();
        QVERIFY(!v.getUserData());
    }
}

void tst_VeskMovieViewer::userDataRefusals()
{
    SettingsMap map;
    map.insert("XXnam", "dc:title");
    UserData data;
    // One entry made by hand, so that the refusals do not depend on what a clip contains.
    data.add(UserData::copyright('n', 'a', 'm'), "x");
    XMP_Metadata unloaded;

    VeskMovieViewer v(VeskViewer::kModeStandard);
    loadPacket(v);
    // Each refusal lacks one condition: the map, a loaded clip, the data, a target, and a target
    // with a loaded packet. With all of them in place the last call succeeds and changes the
    // title.
    QVERIFY(!v.LoadMetadataFromUserData(&data, v.getMetadata())); // no map
    v.setUserDataMap(&map);
    QVERIFY(!v.LoadMetadataFromUserData(&data, v.getMetadata())); // nothing loaded
    QCOMPARE(v.Load(clip("video.mov"), 'vide', 0), 0);
    QVERIFY(!v.LoadMetadataFromUserData(nullptr, v.getMetadata()));
    QVERIFY(!v.LoadMetadataFromUserData(&data, nullptr));
    QVERIFY(!v.LoadMetadataFromUserData(&data, &unloaded));
    QVERIFY(v.LoadMetadataFromUserData(&data, v.getMetadata()));
    QCOMPARE(v.getMetadata()->getPropertyValue("dc", "title"), QStringLiteral("x"));
}

void tst_VeskMovieViewer::posterThumbnail_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    // Pictures are fitted into 80 by 60 with their proportions kept. 320x240 is divided by 4. For
    // 240x320 the height decides: 60 / 320 of 240 is 45.
    QTest::newRow("320x240") << "wide.mov" << QSize(80, 60);
    QTest::newRow("240x320") << "tall.mov" << QSize(45, 60);
    QTest::newRow("poster in the blue second, red first frame") << "poster.mov" << QSize(80, 60);
}

void tst_VeskMovieViewer::posterThumbnail()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    VeskMovieViewer v(VeskViewer::kModeThumbnail);
    QCOMPARE(v.LoadThumbnail(clip(file), 'vide', 4), 0);
    QVERIFY(v.isLoaded());
    QCOMPARE(v.getUrl(), clip(file));
    QCOMPARE(v.m_pixmapThumbnail.size(), size);
    // The middle of the picture, away from edges that scaling may blend.
    const QColor centre = v.m_pixmapThumbnail.toImage().pixelColor(size.width() / 2, size.height() / 2);
    // Limits and not an exact colour, since the frame has been through lossy MJPEG compression.
    // The test colour is blue in each row, so red here means the first frame of poster.mov was
    // taken.
    QVERIFY2(centre.blue() > 200 && centre.red() < 60, qPrintable(centre.name()));
    QVERIFY(m_players.isEmpty()); // nothing plays for a thumbnail
}

void tst_VeskMovieViewer::posterShowsUntilFirstPlay_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<OSType>("type");
    QTest::addColumn<bool>("poster");
    QTest::newRow("video: the poster frame, not the red first frame") << "poster.mov" << OSType('vide') << true;
    QTest::newRow("sound: plain") << "sound.mov" << OSType('soun') << false;
}

void tst_VeskMovieViewer::posterShowsUntilFirstPlay()
{
    QFETCH(QString, file);
    QFETCH(OSType, type);
    QFETCH(bool, poster);
    VeskMovieViewer v(VeskViewer::kModeStandard);
    v.resize(400, 260);
    QCOMPARE(v.Load(clip(file), type, 0), 0);
    // A sound has no poster image, and the tile must say so instead of offering an empty picture.
    QCOMPARE(!v.posterImage().isNull(), poster);
    // grab() draws the tile into a pixmap without showing it on screen. The movie area is read
    // afterwards, so it belongs to the same layout.
    const QImage shot = v.grab().toImage();
    const QRect movie = v.GetMovieRect();
    const QColor centre = shot.pixelColor(movie.center());
    // For a sound the movie area stays the tile's plain background, and there are no black bars to
    // look for.
    if (!poster) {
        QCOMPARE(centre, v.palette().color(v.backgroundRole()));
        return;
    }
    if (!(centre.blue() > 200 && centre.red() < 60))
        shot.save(clip("poster-tile.png"));
    QVERIFY2(centre.blue() > 200 && centre.red() < 60, qPrintable(centre.name()));
    // The tile is wider than the 4:3 clip: the bars either side are black, as in playback.
    QCOMPARE(shot.pixelColor(movie.left() + 1, movie.center().y()), QColor(Qt::black));
}

void tst_VeskMovieViewer::clipWithoutPictureStaysSoundUnderVideoMetadata_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stored"); // asset:type in the tile's metadata
    QTest::addColumn<OSType>("mode");
    QTest::addColumn<OSType>("typeAfter");
    const OSType std = VeskViewer::kModeStandard;
    const OSType thum = VeskViewer::kModeThumbnail;
    QTest::newRow("sound stored as video, thumbnail") << "sound.mov" << "vide" << thum << OSType('soun');
    QTest::newRow("sound stored as video, normal") << "sound.mov" << "vide" << std << OSType('soun');
    // A sound recorded as a comment is still a sound, so the stored 'cmnt' is accepted, whereas a
    // stored 'vide' is overruled by what the clip contains.
    QTest::newRow("sound stored as comment keeps it") << "sound.mov" << "cmnt" << thum << OSType('cmnt');
    QTest::newRow("video stays video") << "video.mov" << "vide" << thum << OSType('vide');
}

void tst_VeskMovieViewer::clipWithoutPictureStaysSoundUnderVideoMetadata()
{
    QFETCH(QString, file);
    QFETCH(QString, stored);
    QFETCH(OSType, mode);
    QFETCH(OSType, typeAfter);
    VeskMovieViewer v(mode);
    // The stored type is in the metadata before the clip is loaded, as it is for a tile whose
    // packet was read first.
    QVERIFY(v.getMetadata()->LoadFromString(packet("A clip", "   <asset:type>" + stored + "</asset:type>")));
    v.getMetadata()->m_sourceType = XMP_Metadata::kSourceFile;
    // Each row asks for a video, so a result other than 'vide' comes from the clip or the stored
    // type.
    const OSType asked = 'vide';
    if (mode == VeskViewer::kModeThumbnail)
        QCOMPARE(v.LoadThumbnail(clip(file), asked, 0), 0);
    else
        QCOMPARE(v.Load(clip(file), asked, 0), 0);
    // This is the step that could bring the stored type back after loading had settled it.
    v.ApplyMetadata();
    QCOMPARE(v.getType(), typeAfter);
}

void tst_VeskMovieViewer::thumbnailCache()
{
    // A folder of its own, because the clip is overwritten below and the shared one is needed by
    // other tests.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("clip.mov");
    QVERIFY(QFile::copy(clip("wide.mov"), path));
    ThumbnailCache cache(nullptr, 5);
    SettingsMap thumbs;
    thumbs.insert("Size", "80,60");
    thumbs.insert("Caching", "true");

    VeskMovieViewer first(VeskViewer::kModeThumbnail);
    first.setThumbnailSettings(&thumbs);
    first.m_thumbnailCache = &cache;
    QCOMPARE(first.LoadThumbnail(path, 'vide', 0), 0);
    QPixmap cached;
    // The first tile has put its thumbnail into the cache under the clip's path, at the size set
    // above.
    QVERIFY(cache.find(path, ThumbnailCache::Thumbnail, cached));
    QCOMPARE(cached.size(), QSize(80, 60));

    // A cached thumbnail is used as it is, without opening the clip.
    QFile::remove(path);
    // Same path, but no longer a movie. The second tile can succeed just by taking the cached
    // picture, and it keeps the type it was asked for.
    QVERIFY(writeFile(path, "not a clip"));
    VeskMovieViewer second(VeskViewer::kModeThumbnail);
    second.setThumbnailSettings(&thumbs);
    second.m_thumbnailCache = &cache;
    QCOMPARE(second.LoadThumbnail(path, 'vide', 0), 0);
    QCOMPARE(second.m_pixmapThumbnail.size(), QSize(80, 60));
    QCOMPARE(second.getType(), OSType('vide'));

    // An entry whose picture is null does not make a video a sound: the clip is opened.
    const QString other = dir.filePath("other.mov");
    QVERIFY(QFile::copy(clip("tall.mov"), other));
    // Finding an entry is not enough: the picture in it has to be usable. Otherwise the tile would
    // end up without a thumbnail and could be taken for a sound.
    cache.insert(other, QPixmap());
    VeskMovieViewer third(VeskViewer::kModeThumbnail);
    third.m_thumbnailCache = &cache;
    QCOMPARE(third.LoadThumbnail(other, 'vide', 0), 0);
    QCOMPARE(third.getType(), OSType('vide'));
    // Taken from the clip itself: 240x320 fitted to 60 pixels in height is 45 wide.
    QCOMPARE(third.m_pixmapThumbnail.size(), QSize(45, 60));
}

void tst_VeskMovieViewer::flashMapFailsCleanly()
{
    const int expected = VeskViewer::MediaLoadError(MediaError::InvalidMovie);
    VeskMovieViewer v(VeskViewer::kModeStandard);
    // Shown first, so that isVisible() being false below is the work of the failed load and not
    // just the state of a new tile.
    v.show();
    QSignalSpy messages(&v, &VeskViewer::message);
    QCOMPARE(v.Load(clip("map.swf"), 'maps', 1), expected);
    QVERIFY(!v.isLoaded());
    QVERIFY(!v.isVisible());
    QVERIFY(!v.hasMovie());
    QVERIFY(m_players.isEmpty());
    // The "Loaded document" message belongs to successful loads.
    QCOMPARE(messages.size(), 0);
    QCOMPARE(v.getAspectRatio(), 0.0f);
    v.TogglePlay(); // nothing to play
    v.Unload();

    // In the thumbnail layout a thumbnail already cached still shows.
    QTemporaryDir dir;
    const QString path = dir.filePath("map.swf");
    QVERIFY(QFile::copy(clip("map.swf"), path));
    // No cache is attached, so the thumbnail layout fails with the same error as the standard one.
    VeskMovieViewer plain(VeskViewer::kModeThumbnail);
    QCOMPARE(plain.LoadThumbnail(path, 'maps', 0), expected);
    QVERIFY(!plain.isLoaded());
    QVERIFY(plain.m_pixmapThumbnail.isNull());

    ThumbnailCache cache(nullptr, 5);
    QPixmap stored(64, 48);
    stored.fill(Qt::green);
    cache.insert(path, stored);
    VeskMovieViewer cached(VeskViewer::kModeThumbnail);
    cached.m_thumbnailCache = &cache;
    // Asking for user data would normally mean opening the clip. Here that cannot work, yet the
    // cached picture must still show, with no user data. Its size stays 64x48, as stored.
    for (bool readUserData : {false, true}) {
        QCOMPARE(cached.LoadThumbnail(path, 'maps', 0, readUserData), 0);
        QVERIFY(cached.isLoaded());
        QCOMPARE(cached.m_pixmapThumbnail.size(), QSize(64, 48));
        QVERIFY(!cached.getUserData());
    }
}

// The clip loads and shows its poster; without a player that can open it playback does nothing.
void tst_VeskMovieViewer::clipThePlayerCannotPlayStaysStill()
{
    // Counts the calls of the factory below, which holds a reference to it; cleanup() removes that
    // factory after the test.
    int made = 0;
    for (bool noPlayer : {true, false}) {
        MoviePlayer::setFactory([&made, noPlayer](QWidget*) -> MoviePlayer* {
            ++made;
            // Two ways to fail: first the factory has no player to give, then it gives one whose
            // open is refused.
            if (noPlayer)
                return nullptr;
            auto* p = new FakeMoviePlayer;
            p->openResult = MediaError::InvalidMovie;
            return p;
        });
        VeskMovieViewer v(VeskViewer::kModeStandard);
        v.resize(320, 260);
        QCOMPARE(v.Load(clip("video.mov"), 'vide', 0), 0);
        QVERIFY(v.isLoaded());
        QVERIFY(!v.posterImage().isNull());
        v.ApplyMetadata();
        v.OnControlButtonClicked(0, 'play');
        v.OnControlButtonClicked(0, 'fwrd');
        // A player that could not open the clip is not kept, so both rounds end in the same state:
        // no player, rate 0, button at Play and the poster still showing.
        QVERIFY(!v.player());
        QCOMPARE(v.GetPlayRate(), 0.0f);
        QCOMPARE(v.getControlButtons()->id('play')->position(), 0);
        QVERIFY(!v.posterImage().isNull());
    }
    // Without this the test would also pass if the tile had never asked for a player.
    QVERIFY(made > 0);
}

void tst_VeskMovieViewer::deletedTileUnloadsItself()
{
    // On the heap, since the deletion itself is what the end of the test looks at.
    auto* v = new VeskMovieViewer(VeskViewer::kModeStandard);
    QCOMPARE(v->RecreateMovieControl(), short(0)); // no clip: nothing to do
    QCOMPARE(v->Load(clip("video.mov"), 'vide', 0), 0);
    // Play() makes the player without ApplyMetadata(), so last() on the next line has something to
    // return.
    v->Play();
    QPointer<FakeMoviePlayer> p = m_players.last();
    // The two halves of a full-screen switch: the control is given up and made again while the
    // tile keeps its clip and its play rate.
    v->DisposeMovieControl();
    QCOMPARE(v->RecreateMovieControl(), short(0));
    QCOMPARE(v->GetPlayRate(), 1.0f); // the full-screen switch does not stop the clip
    delete v;
    // The guarded pointer is null, so deleting the tile has also deleted the player.
    QVERIFY(p.isNull());
}

} // namespace tst_VeskMovieViewer_cpp

// The moc output is included after this because the class with Q_OBJECT is defined in a .cpp file:
// its generated code needs the full class above it.
QTEST_MAIN(tst_VeskMovieViewer_cpp::tst_VeskMovieViewer)
#include "tst_VeskMovieViewer.moc"
