/*
 * Makes a handful of short test clips with ffmpeg and sox and later writes them out under a
 * taxon's code. make() has to run first: it creates the clips in a temporary folder, reads them
 * into memory, patches the bytes of two of them and fills m_clips. write() only reads m_clips,
 * adding an XMP sidecar for the clips that have an asset type. Without a successful make() the
 * list is empty, and write() succeeds without writing anything.
 */
#include "SampleClips.h"
#include "SampleFiles.h"
#include "SampleMedia.h"
#include "SampleTaxa.h"
#include "SampleXmp.h"

#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Offset of the first atom of the type (its size field), or -1.
qsizetype atom(const QByteArray& file, const char* type)
{
    const qsizetype at = file.indexOf(type);
    // The type follows a four-byte size field, so a type found at byte 40 gives offset 36. The
    // test also covers a failed search (-1) and a match too near the start to have a size before
    // it.
    return at < 4 ? -1 : at - 4;
}

} // namespace

bool SampleClips::make(QString* error)
{
    // Emptied first and filled only at the very end, so a failed run leaves no clips, not even
    // from an earlier run.
    m_clips.clear();
    // The folder and its files vanish when this object goes out of scope, which is why every
    // result must be read into a byte array before returning.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        *error = QStringLiteral("Unable to create a temporary folder: %1").arg(scratch.errorString());
        return false;
    }
    const QString dir = scratch.path();
    // ffmpeg applies options to the next file named, so the bitexact flag has to stand directly
    // before the output. It keeps version strings out of the file and helps make runs repeatable.
    auto ffmpeg = [&](const QStringList& args, const QString& out) {
        return SampleMedia::run("ffmpeg", QStringList{ "-hide_banner", "-nostdin", "-loglevel", "error", "-y" } + args
                                    + QStringList{ "-fflags", "+bitexact", out },
                                dir, error);
    };
    auto read = [&](const QString& name, QByteArray* bytes) { return SampleFiles::readAll(dir + "/" + name, bytes, error); };

    // Red for a second, blue for a second; the poster time is set to 1.5 s afterwards.
    QByteArray poster;
    if (!ffmpeg({ "-f", "lavfi", "-i", "color=c=red:s=160x120:d=1:r=10", "-f", "lavfi", "-i",
                  "color=c=blue:s=160x120:d=1:r=10", "-filter_complex", "[0][1]concat=n=2:v=1", "-c:v", "mjpeg",
                  "-movie_timescale", "600" },
                "poster.mov")
        || !read("poster.mov", &poster))
        return false;
    const qsizetype mvhd = atom(poster, "mvhd");
    if (mvhd < 0) {
        *error = QStringLiteral("poster.mov has no movie header");
        return false;
    }
    // Skips the size and type (8 bytes), then the 80 bytes that precede the poster time in a
    // version 0 movie header. The value counts in the movie time scale set to 600 above: 900 / 600
    // = 1.5 s, in the middle of the blue second.
    qToBigEndian<quint32>(900, poster.data() + mvhd + 8 + 80);

    // Mono, 22050 Hz, 16-bit big-endian ('twos'); its title gets Mac Roman bytes and the Mac
    // English language code written over what ffmpeg put there.
    QByteArray mono;
    if (!ffmpeg({ "-f", "lavfi", "-i", "sine=f=660:sample_rate=22050:d=1", "-ac", "1", "-c:a", "pcm_s16be",
                  "-metadata", "title=Cafe creme" },
                "mono.mov")
        || !read("mono.mov", &mono))
        return false;
    const qsizetype nam = mono.indexOf("\xA9nam");
    // Both the item and its text must be present before any patching; otherwise the offset below
    // would be meaningless or the replacement would silently do nothing.
    if (nam < 0 || !mono.contains("Cafe creme")) {
        *error = QStringLiteral("mono.mov has no title item");
        return false;
    }
    // Here nam points at the type, not at the size field. Four bytes of type and two of text
    // length come before the language code, and 0 is English in the Mac codes.
    qToBigEndian<quint16>(0, mono.data() + nam + 6);
    // 8E and 8F are the accented e's of Mac Roman. The new text has ten bytes like the old one, so
    // the atom sizes and data offsets in the file stay valid.
    mono.replace("Cafe creme", "Caf\x8e cr\x8fme");

    QByteArray stereo, v2, aiff, wav, swf;
    // The order of this chain matters: sox must write tone.wav before the AIFF and WAV steps read
    // it, and the files are read back last. 96000 Hz exceeds 65535, the most that the 16-bit whole
    // part of the older rate field holds, hence the newer sound description.
    if (!ffmpeg({ "-f", "lavfi", "-i", "sine=f=440:sample_rate=44100:d=1", "-ac", "2", "-c:a", "pcm_s16le",
                  "-metadata", QString::fromUtf8("title=Grünfink – Morgengesang"), "-metadata",
                  QString::fromUtf8("comment=Aufnahme am Waldrand, 5 Uhr früh") },
                "stereo.mov")
        || !ffmpeg({ "-f", "lavfi", "-i", "sine=f=880:sample_rate=96000:d=1", "-ac", "1", "-c:a", "pcm_s16be" }, "v2.mov")
        || !SampleMedia::run("sox", { "-n", "-r", "22050", "-c", "1", "-b", "16", "tone.wav", "synth", "1", "sine", "520-780" },
                             dir, error)
        || !ffmpeg({ "-i", "tone.wav", "-f", "aiff", "-metadata", QString::fromUtf8("title=Sång i skogen"), "-metadata",
                     "comment=AIFF with texts" },
                   "texts.aif")
        || !ffmpeg({ "-i", "tone.wav", "-metadata", QString::fromUtf8("title=Grüße vom Teich"), "-metadata",
                     "copyright=(c) Vesk sample" },
                   "texts.wav")
        || !ffmpeg({ "-f", "lavfi", "-i", "color=c=green:s=160x120:d=0.5", "-c:v", "flv1" }, "map.swf")
        || !read("stereo.mov", &stereo) || !read("v2.mov", &v2) || !read("texts.aif", &aiff)
        || !read("texts.wav", &wav) || !read("map.swf", &swf))
        return false;

    m_clips = {
        { "_V02.mov", poster, "vide", "Poster in the second half" },
        { "_S02.mov", mono, QString(), QString() },
        { "_V03.mov", stereo, QString(), QString() },
        { "_S03.mov", v2, "soun", "96 kHz sound" },
        { "_A03.aif", aiff, QString(), QString() },
        { "_A04.wav", wav, QString(), QString() },
        { "_M01.swf", swf, "maps", "Range map" },
    };
    return true;
}

// dir must end with a slash, since names are simply appended. Stops at the first failure and
// leaves the files written so far.
bool SampleClips::write(const SampleTaxon& t, const QString& dir, QString* error) const
{
    for (const Clip& clip : m_clips) {
        const QString name = t.code + clip.suffix;
        if (!SampleFiles::writePlain(dir + name, clip.bytes, error))
            return false;
        if (clip.type.isEmpty())
            continue;
        SampleXmp::Asset a;
        a.fileName = name;
        a.type = clip.type;
        a.taxon = t.code;
        a.titleEn = a.titleDe = a.descriptionEn = a.descriptionDe = t.english + QStringLiteral(" - ") + clip.what;
        a.nameEn = t.english;
        a.nameDe = t.german;
        a.nameSc = t.scientific;
        // Swaps the extension only: a code followed by _V02.mov gets a sidecar ending in _V02.xmp.
        const QString sidecar = name.left(name.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".xmp");
        if (!SampleFiles::writePlain(dir + sidecar, SampleXmp::assetPacket(a).toUtf8(), error))
            return false;
    }
    return true;
}
