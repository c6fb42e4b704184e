/*
 * Makes the sample's sounds and video by running sox and ffmpeg in a temporary folder, then reads
 * the results into memory. The two WAV files come first because the compressed sounds and the
 * video's sound track are derived from them. The video frames must be on disk before the last
 * ffmpeg call. Each step waits for the one before, and the first failure ends make() with its
 * message in error.
 */
#include "SampleMedia.h"
#include "SampleFiles.h"
#include "SampleImages.h"

#include <QProcess>
#include <QTemporaryDir>

bool SampleMedia::run(const QString& program, const QStringList& args, const QString& dir, QString* error)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Puts error output into the same stream as normal output, so readAll() below finds the
    // program's messages for the error text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        *error = QStringLiteral("Unable to start %1: %2 (is it installed?)").arg(program, process.errorString());
        return false;
    }
    // A program that reads its input now meets the end of it instead of waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Gives the killed process a moment to end before QProcess is destroyed.
        process.waitForFinished(2000);
        *error = QStringLiteral("%1 did not finish in time").arg(program);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is checked for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed:\n%3")
                     .arg(program, args.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool SampleMedia::make(QString* error)
{
    // The folder and its contents are deleted when make() returns, on failure too, so the results
    // have to be read before that.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        *error = QStringLiteral("Unable to create a temporary folder: %1").arg(scratch.errorString());
        return false;
    }
    const QString dir = scratch.path();
    const QStringList ff = { "-hide_banner", "-nostdin", "-loglevel", "error", "-y" };

    // A rising whistle in two notes, and a lower wavering tone that stands for a voice.
    if (!run("sox", { "-n", "-r", "11025", "-c", "1", "-b", "16", "song.wav",
                      "synth", "0.35", "sine", "2400-3600", ":", "synth", "0.45", "sine", "3000-2200",
                      "fade", "q", "0.03", "0", "0.05", "gain", "-6" }, dir, error))
        return false;
    if (!run("sox", { "-n", "-r", "11025", "-c", "1", "-b", "16", "voice.wav",
                      "synth", "1.2", "triangle", "170-230", "tremolo", "5", "60",
                      "fade", "q", "0.05", "0", "0.1", "gain", "-8" }, dir, error))
        return false;
    if (!run("ffmpeg", ff + QStringList{ "-i", "song.wav", "-c:a", "libmp3lame", "-b:a", "32k", "song.mp3" }, dir, error))
        return false;
    if (!run("ffmpeg", ff + QStringList{ "-i", "song.wav", "-c:a", "aac", "-b:a", "32k", "-f", "mov", "sound_S.mov" }, dir, error))
        return false;
    if (!run("ffmpeg", ff + QStringList{ "-i", "voice.wav", "-c:a", "aac", "-b:a", "32k", "-f", "mov", "comment_C.mov" }, dir, error))
        return false;

    const int frames = 24;
    for (int i = 0; i < frames; ++i) {
        // Three digits with leading zeros, frame000.png to frame023.png, match the frame%03d.png
        // pattern that ffmpeg is given below.
        const QString name = dir + QStringLiteral("/frame%1.png").arg(i, 3, 10, QLatin1Char('0'));
        if (!SampleImages::videoFrame(i, frames, QSize(160, 120)).save(name, "PNG")) {
            *error = QStringLiteral("Unable to write video frame %1").arg(name);
            return false;
        }
    }
    // 24 frames at 12 per second make two seconds of picture. The yuv420p format halves the colour
    // resolution both ways, so the frame's width and height must stay even.
    if (!run("ffmpeg", ff + QStringList{ "-framerate", "12", "-i", "frame%03d.png", "-i", "song.wav",
                                         "-c:v", "libx264", "-preset", "veryfast", "-crf", "30", "-pix_fmt", "yuv420p",
                                         "-c:a", "aac", "-b:a", "32k", "-movflags", "+faststart", "clip.mp4" }, dir, error))
        return false;

    // The chain stops at the first file that cannot be read; fields filled before it keep their
    // bytes.
    return SampleFiles::readAll(dir + "/song.wav", &songWav, error)
        && SampleFiles::readAll(dir + "/song.mp3", &songMp3, error)
        && SampleFiles::readAll(dir + "/sound_S.mov", &soundMov, error)
        && SampleFiles::readAll(dir + "/comment_C.mov", &commentMov, error)
        && SampleFiles::readAll(dir + "/clip.mp4", &videoMp4, error)
        && clips.make(error);
}
