// Pictures and clips through the media layer, each against the standard tool on the same files
// in the same run: thumbnails of 20 photographs of 12 Mpx against vipsthumbnail, with and without
// the embedded EXIF thumbnail, one photograph shown fitted to 1000 x 750, and probing 100 clips
// with their poster thumbnails against ffprobe -show_format -show_streams.
// VESK_BENCH_PHOTOS names a folder of photographs to use instead of the ones made here.
#include "ImageSource.h"
#include "MovieProbe.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

// As the viewers open them: once, through the checked door.
template <class Media>
short openChecked(Media& media, const QString& path)
{
    // Gives 1 when the file cannot be opened, otherwise the result of media.open; callers take 0
    // as success. The handle is a local, so it lasts until media.open has returned.
    RegularFile::Handle file;
    if (!file.openChosen(path, RegularFile::kMediaMax))
        return 1;
    return media.open(file.fd(), path);
}

namespace {

// The same box as the "80x60" given to vipsthumbnail. Change both together, or the two thumbnail
// benchmarks no longer do comparable work.
const QSize kThumbnail(80, 60);

// Points to a local of main, so it is valid only while main runs. The lists below are filled by
// makePhotos and makeClips before the benchmarks start.
QTemporaryDir* g_dir = nullptr;
QStringList g_photos;
QStringList g_clips;
QString g_clip720;      // poster at 3 s
QString g_clip720First; // no poster time: the first frame

bool run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // Waits up to ten minutes. A program that cannot be started, crashes or exits with a code
    // other than 0 gives false.
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QSize fitted(QSize source, QSize target)
{
    // Keeps the proportions, but no side falls below 1. 4000 x 3000 into 80 x 60 gives 80 x 60; a
    // strip of 4000 x 10 would come out as 80 x 0 and is raised to 80 x 1.
    return source.scaled(target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void makePhotos()
{
    const QByteArray folder = qgetenv("VESK_BENCH_PHOTOS");
    // A given folder replaces the generated pictures altogether: nothing is drawn and exiftool is
    // not run, so the "embedded" case then depends on the thumbnails those files already carry.
    if (!folder.isEmpty()) {
        const QDir dir(QString::fromLocal8Bit(folder));
        for (const QString& name : dir.entryList({"*.jpg", "*.JPG", "*.jpeg"}, QDir::Files, QDir::Name))
            g_photos << dir.filePath(name);
        return;
    }
    // Photograph-like content: a smooth gradient, shapes and fine noise, 4000 x 3000, quality 90.
    QImage base(4000, 3000, QImage::Format_RGB32);
    // The fixed seed gives the same noise and the same ellipses in every run, which keeps timings
    // comparable.
    QRandomGenerator random(20);
    for (int y = 0; y < base.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(base.scanLine(y));
        for (int x = 0; x < base.width(); ++x) {
            // One noise value of 0 to 23 goes to all three channels. The mask keeps the sums
            // within a byte by wrapping: at x = 3999 red is 254, and with n = 23 the 277 becomes
            // 21.
            const int n = int(random.bounded(24));
            line[x] = qRgb((x * 255 / 4000 + n) & 0xFF, (y * 255 / 3000 + n) & 0xFF, (128 + n) & 0xFF);
        }
    }
    QImage thumb = base.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString thumbPath = g_dir->filePath("thumb.jpg");
    thumb.save(thumbPath, "JPEG", 85);
    // The "<=" form makes exiftool take the tag's value from the content of thumb.jpg. The loop
    // appends the photo paths, so a single exiftool run handles all twenty, and each gets the same
    // thumbnail of the plain base picture.
    QStringList exiftool = {"-q", "-overwrite_original", "-ThumbnailImage<=" + thumbPath};
    for (int i = 0; i < 20; ++i) {
        // A cheap shared copy; painting on it detaches it, so base stays free of ellipses for the
        // next photo.
        QImage photo = base;
        QPainter painter(&photo);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int s = 0; s < 40; ++s) {
            painter.setBrush(QColor::fromHsv(int(random.bounded(360)), 160, 200));
            // The last two arguments are radii, growing from 40 x 30 to 352 x 264 over the forty
            // ellipses.
            painter.drawEllipse(QPoint(int(random.bounded(4000)), int(random.bounded(3000))), 40 + s * 8, 30 + s * 6);
        }
        painter.end();
        const QString path = g_dir->filePath(QString("photo%1.jpg").arg(i, 2, 10, QChar('0')));
        photo.save(path, "JPEG", 90);
        g_photos << path;
        exiftool << path;
    }
    run("exiftool", exiftool);
}

bool ffmpeg(const QStringList& arguments, const QString& output)
{
    // -nostdin keeps ffmpeg from reading the terminal, and +bitexact leaves out data that would
    // differ between builds. The output options must stand directly before the output name.
    return run("ffmpeg", QStringList{"-y", "-v", "error", "-nostdin"} + arguments + QStringList{"-fflags", "+bitexact", output});
}

// Poster time in the middle of the clip, written into the movie header.
void setPosterTime(const QString& path, quint32 units)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    QByteArray bytes = file.readAll();
    // Finds the header by its type name; a file without one is left as it is.
    const qsizetype mvhd = bytes.indexOf("mvhd");
    if (mvhd < 0)
        return;
    // Skips the four letters of the type and the 80 bytes that precede the poster time in a
    // version 0 header. The value counts in the movie's time scale and is stored big-endian.
    qToBigEndian<quint32>(units, bytes.data() + mvhd + 4 + 80);
    // readAll left the position at the end, so without the seek a second copy would be appended.
    // The length is unchanged, so nothing needs truncating.
    file.seek(0);
    file.write(bytes);
}

void makeClips()
{
    const QString d = g_dir->path() + "/";
    // Ten kinds, as the content mixes them, copied to 100 files.
    QStringList kinds;
    for (int i = 0; i < 6; ++i) {
        const QString name = d + QString("video%1.mov").arg(i);
        ffmpeg({"-f", "lavfi", "-i", QString("testsrc=s=320x240:d=4:r=15"), "-f", "lavfi", "-i", "sine=d=4",
                "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movie_timescale", "600",
                "-metadata", "title=Clip " + QString::number(i)},
               name);
        // 1200 units at the movie time scale of 600 set above are 2 s, half of the 4 s clip.
        setPosterTime(name, 1200);
        kinds << name;
    }
    ffmpeg({"-f", "lavfi", "-i", "sine=d=4:sample_rate=22050", "-ac", "1", "-c:a", "pcm_s16be", "-metadata", "title=Song"}, d + "sound.mov");
    ffmpeg({"-f", "lavfi", "-i", "sine=d=4", "-c:a", "aac", "-metadata", "title=Song"}, d + "sound.m4a");
    ffmpeg({"-f", "lavfi", "-i", "sine=d=4", "-metadata", "title=Song"}, d + "sound.aiff");
    ffmpeg({"-f", "lavfi", "-i", "sine=d=4", "-metadata", "title=Song"}, d + "sound.wav");
    kinds << d + "sound.mov" << d + "sound.m4a" << d + "sound.aiff" << d + "sound.wav";
    for (int i = 0; i < 100; ++i) {
        // Ten kinds over 100 files give ten copies of each: 60 videos and 40 sounds. The copy
        // keeps the extension of its kind, so clip007 is an .m4a.
        const QString& kind = kinds.at(i % kinds.size());
        const QString copy = d + QString("clip%1.").arg(i, 3, 10, QChar('0')) + kind.section('.', -1);
        QFile::copy(kind, copy);
        g_clips << copy;
    }
    g_clip720 = d + "clip720.mov";
    ffmpeg({"-f", "lavfi", "-i", "testsrc=s=1280x720:d=6:r=25", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
            "-movie_timescale", "600"},
           g_clip720);
    g_clip720First = d + "clip720first.mov";
    // Copied before the poster time is set, so that this file keeps a header without one.
    QFile::copy(g_clip720, g_clip720First);
    setPosterTime(g_clip720, 1800); // 3 s: a seek to the key frame before it and decoding on from there
}

void BM_ThumbnailsImageSource(benchmark::State& state)
{
    const bool embedded = state.range(0) != 0;
    for (auto _ : state) {
        for (const QString& path : g_photos) {
            ImageSource source;
            if (openChecked(source, path) != 0)
                state.SkipWithError("open failed");
            if (embedded)
                source.useThumbnail();
            benchmark::DoNotOptimize(source.image(fitted(source.naturalSize(), kThumbnail), 512));
        }
    }
    state.counters["pictures"] = double(g_photos.size());
}
BENCHMARK(BM_ThumbnailsImageSource)->Arg(0)->Arg(1)->ArgName("embedded")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ThumbnailsVips(benchmark::State& state)
{
    // vipsthumbnail puts the base name of each input in place of %s, which keeps the outputs
    // apart.
    const QString out = g_dir->filePath("vips_%s.jpg");
    for (auto _ : state) {
        // One process handles all pictures. Its start and the writing of the JPEG files are part
        // of the time, while BM_ThumbnailsImageSource keeps its results in memory.
        if (!run("vipsthumbnail", QStringList{"-s", "80x60", "-o", out} + g_photos))
            state.SkipWithError("vipsthumbnail failed");
    }
    state.counters["pictures"] = double(g_photos.size());
}
BENCHMARK(BM_ThumbnailsVips)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowPhotoFitted(benchmark::State& state)
{
    QPixmap tile(1000, 750);
    for (auto _ : state) {
        ImageSource source;
        openChecked(source, g_photos.first());
        const QSize size = fitted(source.naturalSize(), tile.size());
        // Centres the picture in the tile. 4000 x 3000 fills it from 0, 0; an upright 3000 x 4000
        // becomes 562 x 750 and starts at x = 219.
        const QRect dest(QPoint((1000 - size.width()) / 2, (750 - size.height()) / 2), size);
        if (source.draw(&tile, dest, 512) != 0)
            state.SkipWithError("draw failed");
    }
}
BENCHMARK(BM_ShowPhotoFitted)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ProbeClips(benchmark::State& state)
{
    const bool posters = state.range(0) != 0;
    for (auto _ : state) {
        for (const QString& path : g_clips) {
            MovieProbe probe;
            if (openChecked(probe, path) != 0)
                state.SkipWithError("probe failed");
            benchmark::DoNotOptimize(probe.userData().count());
            // Only clips with a picture get a poster, so the sound files add probing time alone.
            if (posters && !probe.info().isAudioOnly()) {
                const QImage poster = probe.posterImage();
                benchmark::DoNotOptimize(poster.scaled(fitted(poster.size(), kThumbnail), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            }
        }
    }
    state.counters["clips"] = double(g_clips.size());
}
BENCHMARK(BM_ProbeClips)->Arg(0)->Arg(1)->ArgName("posters")->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Ffprobe(benchmark::State& state)
{
    for (auto _ : state) {
        for (const QString& path : g_clips) {
            // One process per clip, so the time of a pass includes 100 program starts.
            if (!run("ffprobe", {"-v", "error", "-show_format", "-show_streams", path}))
                state.SkipWithError("ffprobe failed");
        }
    }
    state.counters["clips"] = double(g_clips.size());
}
BENCHMARK(BM_Ffprobe)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Poster720p(benchmark::State& state)
{
    for (auto _ : state) {
        MovieProbe probe;
        // Argument 1 takes the clip with its poster at 3 s, argument 0 the copy that shows its
        // first frame; the difference is the cost of the seek.
        openChecked(probe, state.range(0) != 0 ? g_clip720 : g_clip720First);
        const QImage poster = probe.posterImage();
        if (poster.isNull())
            state.SkipWithError("no poster");
        benchmark::DoNotOptimize(poster.scaled(fitted(poster.size(), kThumbnail), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_Poster720p)->Arg(0)->Arg(1)->ArgName("at3s")->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication, which picks its platform plugin when constructed. A value
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    // Both sets are made whichever benchmarks are selected, and outside the timed loops.
    makePhotos();
    makeClips();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
