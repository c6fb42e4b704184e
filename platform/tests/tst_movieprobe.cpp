// Clips are made here with ffmpeg and sox; the atom reader and the libavformat path are checked
// against the facts those tools were asked to write.
#include "MediaError.h"
#include "MovieAtoms.h"
#include "MovieProbe.h"
#include "testutil_media.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// The clips are made once in initTestCase and then shared. A test that needs other header values
// patches a copy, so the originals keep the facts that the data rows state.
class TestMovieProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void movieHeader_data();
    void movieHeader();
    void soundFormat_data();
    void soundFormat();
    void tracks();
    void userData_data();
    void userData();
    void posterTime();
    void soundOnlyHasNoPoster();
    void nonLatin1FileNames_data();
    void nonLatin1FileNames();
    void refused_data();
    void refused();
    void truncatedMoovIsInvalid();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A copy of `from` with the 32-bit field at `offset` within its mvhd content set to `value`.
    QString patchedMvhd(const QString& from, const QString& to, int offset, quint32 value);

    QTemporaryDir m_dir;
};

void TestMovieProbe::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QStringList sine = {"-f", "lavfi", "-i", "sine=f=440:d=0.5:sample_rate=22050"};
    // 30 frames at 30 per second, movie time scale 600: duration 600.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:d=1:r=30", "-c:v", "mjpeg", "-movie_timescale", "600"}, path("second.mov")));
    // One second red, one second blue.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x48:d=1:r=30", "-f", "lavfi", "-i", "color=c=blue:s=64x48:d=1:r=30",
                    "-filter_complex", "[0][1]concat=n=2:v=1", "-c:v", "mjpeg", "-movie_timescale", "600"},
                   path("redblue.mov")));
    // The one clip with both kinds of track. Its picture size differs from the other clips' 64x48,
    // so a mixed-up size would show.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=green:s=160x120:d=0.5:r=10", "-f", "lavfi", "-i", "sine=d=0.5",
                    "-c:v", "mjpeg", "-c:a", "pcm_s16le", "-shortest"},
                   path("both.mov")));
    // The sound clips from here to six.mov each lead to another sample description: byte order,
    // channel count and the layout's version. 96000 Hz does not fit the 16.16 rate field of the
    // version 0 layout, which ends below 65536, so v2.mov needs version 2.
    QVERIFY(ffmpeg(sine + QStringList{"-ac", "1", "-c:a", "pcm_s16be"}, path("twos.mov")));
    QVERIFY(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=d=0.5:sample_rate=44100", "-ac", "2", "-c:a", "pcm_s16le"}, path("sowt.mov")));
    QVERIFY(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=d=0.5:sample_rate=48000", "-ac", "2", "-c:a", "pcm_s24be"}, path("v1.mov")));
    QVERIFY(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=d=0.5:sample_rate=96000", "-ac", "1", "-c:a", "pcm_s16be"}, path("v2.mov")));
    QVERIFY(ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=d=0.5:sample_rate=48000", "-ac", "6", "-c:a", "pcm_s16le"}, path("six.mov")));
    // Files from a second tool keep the WAV and AIFF checks from resting on ffmpeg's own way of
    // writing them.
    QVERIFY(runTool("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", path("sox.wav"), "synth", "0.5", "sine", "440"}));
    QVERIFY(runTool("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path("sox.aiff"), "synth", "0.5", "sine", "440"}));

    // User data. ffmpeg writes only packed ISO language codes; "mac.mov" gets Mac English (0)
    // written over the code afterwards, with Mac Roman bytes for "Café crème".
    QVERIFY(shell(QStringLiteral("ffmpeg -y -v error -nostdin -f lavfi -i sine=d=0.2 -c:a pcm_s16be "
                                 "-metadata \"title=$(printf 'Caf\\216 cr\\217me')\" -fflags +bitexact '%1'")
                      .arg(path("mac.mov"))));
    QByteArray mac = readBytes(path("mac.mov"));
    const qsizetype nam = mac.indexOf("\xA9nam");
    QVERIFY(nam > 0);
    // After the four bytes of the type come a two-byte text length and then the two-byte language
    // code, hence the offset of 6.
    qToBigEndian<quint16>(0, mac.data() + nam + 6);
    QVERIFY(writeBytes(path("mac.mov"), mac));
    // Valid UTF-8 bytes under a Mac language code are still Mac Roman.
    mac.replace("Caf\x8e cr\x8fme", "Caf\xc3\xa9 cr\x8fm");
    // Old and new text are both ten bytes long, the extra byte of the UTF-8 "é" being paid for
    // with the final "e". The length fields around the text therefore still fit.
    QVERIFY(writeBytes(path("macutf.mov"), mac));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", "-c:a", "pcm_s16be", "-metadata", "title=Čapek ĉu", "-metadata",
                    "comment=Ölgemälde"},
                   path("utf8.mov")));
    // In this container the title is kept under meta/ilst rather than as a classic text atom, so
    // it takes another path through the reader.
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", "-c:a", "aac", "-metadata", "title=Ærø"}, path("ilst.m4a")));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", "-metadata", "title=Sång", "-metadata", "comment=AIFF text"}, path("texts.aiff")));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", "-metadata", "title=Grüße", "-metadata", "copyright=(c) here"}, path("texts.wav")));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=d=0.2", "-c:a", "libmp3lame", "-metadata", "title=Ωmega", "-metadata", "artist=Lindqvist"},
                   path("texts.mp3")));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=green:s=64x48:d=0.5", "-c:v", "flv1"}, path("map.swf")));
}

// Gives the path of the patched copy, or an empty string when there is no mvhd or the copy cannot
// be written; callers check for that before they probe.
QString TestMovieProbe::patchedMvhd(const QString& from, const QString& to, int offset, quint32 value)
{
    QByteArray bytes = readBytes(path(from));
    const qsizetype mvhd = findAtom(bytes, "mvhd");
    if (mvhd < 0)
        return {};
    // findAtom gives the place of the size field, so 8 skips size and type. For the time scale at
    // offset 12 the value lands 20 bytes after the atom's start.
    qToBigEndian<quint32>(value, bytes.data() + mvhd + 8 + offset);
    return writeBytes(path(to), bytes) ? path(to) : QString();
}

void TestMovieProbe::movieHeader_data()
{
    // Offsets within a version-0 mvhd: time scale 12, preferred rate 20, poster time 80.
    QTest::addColumn<int>("offset");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("durationText");
    QTest::addColumn<double>("preferredRate");
    QTest::addColumn<quint32>("timeScale");

    // An offset of -1 means that the clip is used as it was made.
    QTest::newRow("600 units at 600") << -1 << 0u << "1.0s" << 1.0 << 600u;
    // With no time scale a duration in seconds cannot be worked out, and the text must read zero
    // instead.
    QTest::newRow("time scale 0 never divides") << 12 << 0u << "0.0s" << 1.0 << 0u;
    // The rate is 16.16 fixed point: 0x00028000 is 163840, and divided by 65536 that is 2.5. It
    // leaves the duration text alone.
    QTest::newRow("preferred rate 2.5") << 20 << 0x00028000u << "1.0s" << 2.5 << 600u;
    // The duration stays at 600 units, so doubling the scale halves the time: 600 / 1200 = 0.5 s.
    QTest::newRow("time scale 1200") << 12 << 1200u << "0.5s" << 1.0 << 1200u;
}

void TestMovieProbe::movieHeader()
{
    QFETCH(int, offset);
    QFETCH(quint32, value);
    QString file = path("second.mov");
    // The row's tag goes into the file name, so each patched row gets a file of its own.
    if (offset >= 0)
        file = patchedMvhd("second.mov", QStringLiteral("patched%1.mov").arg(QTest::currentDataTag()), offset, value);
    QVERIFY(!file.isEmpty());
    MovieProbe probe;
    QCOMPARE(openFixture(probe, file), short(0));
    QTEST(probe.info().durationText(), "durationText");
    QTEST(probe.info().preferredRate, "preferredRate");
    QTEST(probe.info().timeScale, "timeScale");
    // The same size is expected in each row, since a patched movie header must not disturb what is
    // read from the track.
    QCOMPARE(probe.info().naturalSize, QSize(64, 48));
}

void TestMovieProbe::soundFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("text");

    QTest::newRow("twos mono") << "twos.mov" << 0 << "twos, 22050 Hz, 16 bits, Mono";
    QTest::newRow("sowt stereo") << "sowt.mov" << 0 << "sowt, 44100 Hz, 16 bits, Stereo";
    // Version 1: the version-0 sample size says 16; the packet fields say 24.
    QTest::newRow("version 1, 24 bits") << "v1.mov" << 1 << "in24, 48000 Hz, 24 bits, Stereo";
    // Version 2: the version-0 fields hold 3 channels at 1 Hz.
    QTest::newRow("version 2, 96 kHz") << "v2.mov" << 2 << "lpcm, 96000 Hz, 16 bits, Mono";
    QTest::newRow("six channels") << "six.mov" << 0 << "sowt, 48000 Hz, 16 bits, 6 channels";
    // WAV and AIFF have no QuickTime format code of their own. The probe is expected to name them
    // by byte order: sowt for little-endian samples, twos for big-endian ones.
    QTest::newRow("WAV by sox") << "sox.wav" << 0 << "sowt, 22050 Hz, 16 bits, Mono";
    QTest::newRow("AIFF by sox") << "sox.aiff" << 0 << "twos, 44100 Hz, 16 bits, Stereo";
}

void TestMovieProbe::soundFormat()
{
    QFETCH(QString, file);
    MovieProbe probe;
    QCOMPARE(openFixture(probe, path(file)), short(0));
    QVERIFY(probe.info().hasSound);
    QTEST(probe.info().sound.version, "version");
    QTEST(probe.info().sound.formatText(), "text");
    // The rows hold sound alone and last half a second, so these facts are checked here and not in
    // columns. A missing picture must show as 0x0, not as an invalid size.
    QVERIFY(probe.info().isAudioOnly());
    QVERIFY(!probe.info().hasVideo);
    QCOMPARE(probe.info().naturalSize, QSize(0, 0));
    QCOMPARE(probe.info().durationText(), QStringLiteral("0.5s"));
}

void TestMovieProbe::tracks()
{
    MovieProbe probe;
    QCOMPARE(openFixture(probe, path("both.mov")), short(0));
    const MovieInfo& info = probe.info();
    QCOMPARE(info.tracks.size(), 2);
    // Tracks are expected in file order, with the picture first, as ffmpeg was given that input
    // first.
    QCOMPARE(info.tracks.at(0).kind, OSType('vide'));
    QCOMPARE(info.tracks.at(1).kind, OSType('soun'));
    QVERIFY(!info.isAudioOnly());
    QVERIFY(info.hasVideo);
    QCOMPARE(info.video.dataFormat, OSType('jpeg'));
    QCOMPARE(info.video.size, QSize(160, 120));
    QVERIFY(!info.video.codecName.isEmpty());
    QCOMPARE(info.naturalSize, QSize(160, 120));
    QCOMPARE(info.sound.formatText(), QStringLiteral("sowt, 44100 Hz, 16 bits, Mono"));
}

void TestMovieProbe::userData_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");

    QTest::newRow("classic, Mac English, Mac Roman") << "mac.mov" << "\u00A9nam" << "Café crème";
    QTest::newRow("classic, Mac code, UTF-8-like bytes") << "macutf.mov" << "\u00A9nam" << "Caf\u221A\u00A9 cr\u00E8m";
    // "Č" and "ĉ" exist in neither Latin-1 nor Mac Roman, so only a UTF-8 reading gives this text.
    QTest::newRow("classic, ISO code, UTF-8") << "utf8.mov" << "\u00A9nam" << "Čapek ĉu";
    QTest::newRow("classic comment") << "utf8.mov" << "\u00A9cmt" << "Ölgemälde";
    QTest::newRow("meta/ilst") << "ilst.m4a" << "\u00A9nam" << "Ærø";
    QTest::newRow("AIFF name") << "texts.aiff" << "\u00A9nam" << "Sång";
    QTest::newRow("AIFF comment") << "texts.aiff" << "\u00A9cmt" << "AIFF text";
    QTest::newRow("WAV title") << "texts.wav" << "\u00A9nam" << "Grüße";
    QTest::newRow("WAV copyright") << "texts.wav" << "\u00A9cpy" << "(c) here";
    QTest::newRow("MP3 title") << "texts.mp3" << "\u00A9nam" << "Ωmega";
    QTest::newRow("MP3 artist") << "texts.mp3" << "\u00A9ART" << "Lindqvist";
}

void TestMovieProbe::userData()
{
    QFETCH(QString, file);
    QFETCH(QString, type);
    const OSType code = fourCC(type.toLatin1());
    MovieProbe probe;
    QCOMPARE(openFixture(probe, path(file)), short(0));
    QString text;
    QCOMPARE(probe.userData().GetUserDataText(code, 1, &text), short(0));
    QTEST(text, "text");
    // Entries count from 1 and each row's type is expected once. A second one would mean that the
    // same text was taken in twice.
    QCOMPARE(probe.userData().GetUserDataText(code, 2, &text), short(MediaError::NoUserDataEntry));
}

void TestMovieProbe::posterTime()
{
    // The poster at 1.5 s (900 units at 600) lies in the blue second.
    const QString poster = patchedMvhd("redblue.mov", "poster.mov", 80, 900);
    QVERIFY(!poster.isEmpty());
    MovieProbe first;
    QCOMPARE(openFixture(first, path("redblue.mov")), short(0));
    QCOMPARE(first.info().posterTime, quint64(0));
    MovieProbe probe;
    QCOMPARE(openFixture(probe, poster), short(0));
    QCOMPARE(probe.info().posterTime, quint64(900));

    short error = -1;
    // With poster time 0 the picture comes from the start of the clip, which is red. Comparing
    // both files shows that the header field, not a fixed position, selects the frame.
    const QImage firstFrame = first.posterImage(&error);
    QCOMPARE(error, short(0));
    const QImage posterFrame = probe.posterImage(&error);
    QCOMPARE(error, short(0));
    QCOMPARE(posterFrame.size(), QSize(64, 48));
    if (!near(firstFrame.pixelColor(32, 24), Qt::red))
        firstFrame.save(path("first-failed.png"));
    QVERIFY(near(firstFrame.pixelColor(32, 24), Qt::red));
    QVERIFY(near(posterFrame.pixelColor(32, 24), Qt::blue));
}

void TestMovieProbe::soundOnlyHasNoPoster()
{
    MovieProbe probe;
    QCOMPARE(openFixture(probe, path("twos.mov")), short(0));
    // It starts as success, so the check below shows that the missing picture is really reported
    // and not just returned as a null image.
    short error = 0;
    QVERIFY(probe.posterImage(&error).isNull());
    QCOMPARE(error, short(MediaError::NoPosterFrame));
}

// One row for each way of reading a file, since the two may treat its name differently. Only the
// first has a picture to ask for.
void TestMovieProbe::nonLatin1FileNames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("poster");
    QTest::newRow("atom reader and poster") << "redblue.mov" << true;
    QTest::newRow("libavformat") << "texts.wav" << false;
}

void TestMovieProbe::nonLatin1FileNames()
{
    QFETCH(QString, file);
    const QString named = path(QStringLiteral("蝶 Ωμέγα ") + file);
    // QFile::copy refuses to overwrite, so a copy that is already there is accepted.
    QVERIFY(QFile::exists(named) || QFile::copy(path(file), named));
    MovieProbe probe;
    QCOMPARE(openFixture(probe, named), short(0));
    QVERIFY(!probe.info().tracks.isEmpty());
    if (QFETCH(bool, poster); poster)
        QVERIFY(near(probe.posterImage().pixelColor(10, 10), Qt::red));
}

void TestMovieProbe::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes"); // written first when not empty
    QTest::addColumn<short>("error");

    // No bytes are written for this row or for the Flash one: the folder is there already and the
    // clip was made at the start.
    QTest::newRow("folder") << "." << QByteArray() << short(MediaError::ReadFailed);
    QTest::newRow("text as .mov") << "text.mov" << QByteArray("just some words, no atoms") << short(MediaError::InvalidMovie);
    // The right first four bytes are not enough; without the rest of the header the file must
    // still be refused.
    QTest::newRow("text as .wav") << "text.wav" << QByteArray("RIFF and nothing else") << short(MediaError::InvalidMovie);
    // Flash is not a container the layer opens, however well-formed.
    QTest::newRow("swf") << "map.swf" << QByteArray() << short(MediaError::InvalidMovie);
}

void TestMovieProbe::refused()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    if (!bytes.isEmpty())
        QVERIFY(writeBytes(path(file), bytes));
    MovieProbe probe;
    QTEST(openFixture(probe, path(file)), "error");
    // After a refusal the probe must hold nothing, not even tracks found before the error.
    QVERIFY(!probe.isOpen());
    QCOMPARE(probe.info().tracks.size(), 0);
}

void TestMovieProbe::truncatedMoovIsInvalid()
{
    // ffmpeg writes the movie atom last: cut it in half.
    QByteArray bytes = readBytes(path("both.mov"));
    const qsizetype moov = findAtom(bytes, "moov");
    // Finding it at 0 would also fail, as the media data is expected to come before it.
    QVERIFY(moov > 0);
    // Half of the atom stays, but its size field still gives the full length. With moov at 1000 in
    // a file of 1800 bytes, the cut falls at 1400. The reader must report this and not return the
    // tracks it could still see.
    bytes.truncate(moov + (bytes.size() - moov) / 2);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    MovieInfo info;
    QCOMPARE(MovieAtoms::read(&buffer, &info), short(MediaError::InvalidMovie));
}

// No window system is needed: poster frames are plain QImage objects, so this test can run without
// a display.
QTEST_GUILESS_MAIN(TestMovieProbe)
#include "tst_movieprobe.moc"
