/*
 * Extracts timing, tracks, codec formats and text entries from a QuickTime or MP4 file without
 * decoding any media. MovieAtoms::read() steps over the top-level atoms on the device and loads
 * only moov into memory; readMoov() then passes each trak to readTrack() and each udta to
 * readUserData(), which descend with child() and forEachAtom(). The parsers work on Bytes views
 * that borrow the loaded buffer, so no view may outlive it. Missing atoms and short fields read as
 * 0, so they mostly leave zeros in the result instead of failing the file.
 */
#include "MovieAtoms.h"

#include "MediaError.h"

#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>

#include <cstring>
#include <functional>

namespace {

// A movie header larger than this is not a clip of ours; refuse rather than allocate.
constexpr qint64 kMaxMoovBytes = 64 << 20;
constexpr int kMaxDepth = 16;

// Packs four characters in the big-endian order that u32() uses, so the result compares directly
// with a type read from the file: "moov" is 0x6D6F6F76. The array bound of 5 admits only four
// characters plus the terminator.
constexpr OSType fcc(const char (&s)[5])
{
    return (OSType(uchar(s[0])) << 24) | (OSType(uchar(s[1])) << 16) | (OSType(uchar(s[2])) << 8) | OSType(uchar(s[3]));
}

// Bounds-checked big-endian reads over one atom's content; out-of-range reads give 0.
struct Bytes {
    // Borrowed, never freed here. Null means that an atom was not found or a range did not fit; an
    // atom that exists but is empty has a non-null pointer and size 0.
    const uchar* data = nullptr;
    qint64 size = 0;

    // Compares by subtraction because offset + n could overflow. With size 10, offset 4 and n 8,
    // the test 8 <= 6 fails.
    bool has(qint64 offset, qint64 n) const { return offset >= 0 && n >= 0 && offset <= size && n <= size - offset; }
    // Shifts bytes in from the most significant end; n may be at most 8, or the first bytes are
    // lost.
    quint64 be(qint64 offset, int n) const
    {
        if (!has(offset, n))
            return 0;
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | data[offset + i];
        return v;
    }
    quint16 u16(qint64 o) const { return quint16(be(o, 2)); }
    quint32 u32(qint64 o) const { return quint32(be(o, 4)); }
    quint64 u64(qint64 o) const { return be(o, 8); }
    Bytes sub(qint64 offset, qint64 n) const
    {
        if (!has(offset, n))
            return {};
        return {data + offset, n};
    }
    QByteArray bytes(qint64 offset, qint64 n) const
    {
        if (!has(offset, n))
            return {};
        return QByteArray(reinterpret_cast<const char*>(data + offset), qsizetype(n));
    }
};

// Calls `visit(type, content)` for every child atom in `range`; stops at the first malformed one.
void forEachAtom(const Bytes& range, const std::function<void(OSType, const Bytes&)>& visit)
{
    qint64 pos = 0;
    while (range.has(pos, 8)) {
        quint64 size = range.u32(pos);
        const OSType type = range.u32(pos + 4);
        qint64 header = 8;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits; 0 means that
        // the atom runs to the end of the range.
        if (size == 1) {
            if (!range.has(pos, 16))
                return;
            size = range.u64(pos + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(range.size - pos);
        }
        // The size counts the header too. The lower bound makes every pass advance, so a tiny size
        // cannot loop forever; the upper bound is tested unsigned, before the casts to qint64
        // below. An atom of size 24 at position 0 has 16 bytes of content and the next one starts
        // at 24.
        if (size < quint64(header) || size > quint64(range.size - pos))
            return;
        visit(type, range.sub(pos + header, qint64(size) - header));
        pos += qint64(size);
    }
}

Bytes child(const Bytes& range, OSType wanted)
{
    // The walk cannot be ended from the callback, so a flag keeps the first match when a type
    // occurs more than once.
    Bytes found;
    bool have = false;
    forEachAtom(range, [&](OSType type, const Bytes& content) {
        if (!have && type == wanted) {
            found = content;
            have = true;
        }
    });
    return found;
}

QString macRomanOrUtf8(const QByteArray& bytes, bool macRoman)
{
    if (!macRoman) {
        // Stateless makes a sequence cut off at the end count as an error, which leads to the Mac
        // Roman fallback. That one cannot fail, since each byte maps to one character.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(bytes);
        if (!utf8.hasError())
            return text;
    }
    return MovieAtoms::fromMacRoman(bytes);
}

QString codecNameFor(OSType format)
{
    static const struct {
        OSType format;
        const char* name;
    } table[] = {
        {fcc("avc1"), "H.264"}, {fcc("hvc1"), "HEVC"}, {fcc("hev1"), "HEVC"}, {fcc("mp4v"), "MPEG-4 Video"},
        {fcc("jpeg"), "Photo - JPEG"}, {fcc("png "), "PNG"}, {fcc("rle "), "Animation"}, {fcc("raw "), "None"},
        {fcc("cvid"), "Cinepak"}, {fcc("mjpa"), "Motion JPEG A"}, {fcc("mjpb"), "Motion JPEG B"},
        {fcc("s263"), "H.263"}, {fcc("h263"), "H.263"},
    };
    for (const auto& row : table) {
        if (row.format == format)
            return QString::fromLatin1(row.name);
    }
    return {};
}

void readVideoEntry(const Bytes& entry, MovieInfo* info)
{
    // Image description: size, format, 6 reserved, data reference index, version, revision,
    // vendor, temporal and spatial quality, width, height, resolutions, data size, frame count,
    // then the compressor name as a length byte and 31 characters at offset 50.
    if (!entry.has(0, 86))
        return;
    // Offsets count from the entry's own size field, which is why the format stands at 4.
    info->video.dataFormat = entry.u32(4);
    info->video.size = QSize(entry.u16(32), entry.u16(34));
    // The name field ends after 31 characters, so a larger length byte must not pull in the fields
    // behind it.
    const int length = qMin<int>(entry.be(50, 1), 31);
    info->video.codecName = MovieAtoms::fromMacRoman(entry.bytes(51, length)).trimmed();
    if (info->video.codecName.isEmpty())
        info->video.codecName = codecNameFor(info->video.dataFormat);
    // Set only once the entry was long enough; until then readTrack() tries the next video track.
    info->hasVideo = true;
}

void readSoundEntry(const Bytes& entry, MovieInfo* info)
{
    if (!entry.has(0, 36))
        return;
    MovieInfo::SoundFormat& s = info->sound;
    s.dataFormat = entry.u32(4);
    s.version = entry.u16(16);
    s.channels = entry.u16(24);
    s.sampleSize = entry.u16(26);
    // The rate is 16.16 fixed point: 0xAC440000 / 65536 gives 44100.
    s.sampleRate = entry.u32(32) / 65536.0;
    if (s.version == 1 && entry.has(0, 52)) {
        // The version-0 sample size is a placeholder here: one byte count per channel for
        // uncompressed sound (one sample per packet), else the size of an uncompressed sample.
        const quint32 samplesPerPacket = entry.u32(36);
        const quint32 bytesPerPacket = entry.u32(40);
        const quint32 bytesPerSample = entry.u32(48);
        // Three bytes per packet give 24 bits. Counts outside 1 to 8 are ignored and leave the
        // version-0 value in place.
        if (samplesPerPacket == 1 && bytesPerPacket > 0 && bytesPerPacket <= 8)
            s.sampleSize = int(bytesPerPacket * 8);
        else if (bytesPerSample > 0 && bytesPerSample <= 8)
            s.sampleSize = int(bytesPerSample * 8);
    } else if (s.version == 2) {
        // Every version-0 field is a placeholder (3 channels, 16 bits, 1 Hz).
        if (!entry.has(0, 72))
            return;
        double rate = 0;
        // The integer is assembled by value and its bits are then copied into the double, so the
        // result does not depend on the machine's byte order.
        const quint64 bits = entry.u64(40);
        std::memcpy(&rate, &bits, sizeof rate);
        // NaN fails both comparisons and becomes 0, like negative and absurdly large rates.
        s.sampleRate = (rate >= 0 && rate < 1e9) ? rate : 0;
        // Capped before the conversion, so a huge count cannot turn into a negative int.
        s.channels = int(qMin<quint32>(entry.u32(48), 0xFFFF));
        const quint32 bitsPerChannel = entry.u32(56);
        s.sampleSize = bitsPerChannel <= 64 ? int(bitsPerChannel) : 0;
    }
    info->hasSound = true;
}

void readTrack(const Bytes& trak, MovieInfo* info)
{
    MovieInfo::Track track;
    const Bytes tkhd = child(trak, fcc("tkhd"));
    // Version 1 stores times in 64 bits, which moves the later fields back: the id from 12 to 20,
    // the matrix from 40 to 52.
    const bool v1 = tkhd.be(0, 1) == 1;
    track.id = tkhd.u32(v1 ? 20 : 12);
    const qint64 matrix = v1 ? 52 : 40;
    const qint64 dims = v1 ? 88 : 76;
    // Width and height are 16.16 fixed point and the shift drops the fraction: 0x02800000 gives
    // 640.
    QSize size(int(tkhd.u32(dims) >> 16), int(tkhd.u32(dims + 4) >> 16));
    // Both diagonal scale terms are zero when the matrix swaps the axes, so 1920x1080 is shown as
    // 1080x1920.
    if (tkhd.u32(matrix) == 0 && tkhd.u32(matrix + 16) == 0)
        size.transpose(); // turned a quarter
    track.size = size;

    const Bytes mdia = child(trak, fcc("mdia"));
    const Bytes mdhd = child(mdia, fcc("mdhd"));
    if (mdhd.be(0, 1) == 1) {
        track.timeScale = mdhd.u32(20);
        track.duration = mdhd.u64(24);
    } else {
        track.timeScale = mdhd.u32(12);
        track.duration = mdhd.u32(16);
    }
    track.kind = child(mdia, fcc("hdlr")).u32(8);
    // Appended before the format is examined, so a track without a usable description is still
    // listed and counts towards the natural size.
    info->tracks.append(track);

    const bool firstVideo = track.kind == fcc("vide") && !info->hasVideo;
    const bool firstSound = track.kind == fcc("soun") && !info->hasSound;
    if (!firstVideo && !firstSound)
        return;
    // After version, flags and entry count, the descriptions start at offset 8; only the first is
    // read. A size reaching past the atom yields a null view and ends the work on this track.
    const Bytes stsd = child(child(child(mdia, fcc("minf")), fcc("stbl")), fcc("stsd"));
    if (stsd.u32(4) == 0 || !stsd.has(8, 8))
        return;
    const quint32 entrySize = stsd.u32(8);
    const Bytes entry = stsd.sub(8, entrySize);
    if (!entry.data)
        return;
    if (firstVideo)
        readVideoEntry(entry, info);
    else
        readSoundEntry(entry, info);
}

// 'data' atoms of an ilst item, or of a udta item written in that style.
void readDataAtoms(OSType type, const Bytes& item, UserData* into)
{
    forEachAtom(item, [&](OSType atom, const Bytes& data) {
        if (atom != fcc("data") || !data.has(0, 8))
            return;
        // The low 24 bits give the value's type: 1 is UTF-8 and 2 is big-endian UTF-16. Other
        // types leave the text empty and add nothing.
        const quint32 kind = data.u32(0) & 0xFFFFFF;
        const QByteArray value = data.bytes(8, data.size - 8);
        QString text;
        if (kind == 1)
            text = QString::fromUtf8(value);
        else if (kind == 2)
            text = QStringDecoder(QStringDecoder::Utf16BE).decode(value);
        if (!text.isEmpty())
            into->add(type, text);
    });
}

// The layouts are told apart by the hdlr type, which stands at offset 4 only when no version field
// comes first. A meta shorter than 4 bytes gives an empty view and no entries.
void readMeta(const Bytes& meta, UserData* into)
{
    // ISO 'meta' is a full atom (4 bytes of version and flags first); QuickTime's is not.
    const Bytes children = meta.u32(4) == fcc("hdlr") ? meta : meta.sub(4, meta.size - 4);
    const Bytes ilst = child(children, fcc("ilst"));
    forEachAtom(ilst, [&](OSType type, const Bytes& item) { readDataAtoms(type, item, into); });
}

void readUserData(const Bytes& udta, UserData* into)
{
    forEachAtom(udta, [&](OSType type, const Bytes& item) {
        if (type == fcc("meta")) {
            readMeta(item, into);
            return;
        }
        if ((type >> 24) != 0xA9)
            return;
        if (item.u32(4) == fcc("data")) {
            readDataAtoms(type, item, into);
            return;
        }
        // Classic text items: length, language code, text; repeated per language.
        qint64 pos = 0;
        while (item.has(pos, 4)) {
            const quint16 length = item.u16(pos);
            const quint16 language = item.u16(pos + 2);
            if (!item.has(pos + 4, length))
                break;
            // Codes below 0x400 are Macintosh languages and are read as Mac Roman; larger ones are
            // packed ISO codes, such as 0x55C4 for "und", and try UTF-8 first.
            const QString text = macRomanOrUtf8(item.bytes(pos + 4, length), language < 0x400);
            if (!text.isEmpty())
                into->add(type, text, language);
            // Moves on by at least 4, so an empty text cannot stall the loop. A length of 5 at
            // position 0 puts the next entry at 9.
            pos += 4 + length;
        }
    });
}

void readMoov(const Bytes& moov, MovieInfo* info)
{
    const Bytes mvhd = child(moov, fcc("mvhd"));
    const bool v1 = mvhd.be(0, 1) == 1;
    const qint64 rest = v1 ? 32 : 20; // preferred rate, then volume, matrix, preview, poster time
    if (v1) {
        info->timeScale = mvhd.u32(20);
        info->duration = mvhd.u64(24);
    } else {
        info->timeScale = mvhd.u32(12);
        info->duration = mvhd.u32(16);
    }
    // Read as signed, so a backward rate stays negative: 0xFFFF0000 gives -1.0.
    info->preferredRate = qint32(mvhd.u32(rest)) / 65536.0;
    // Rate, volume and reserved bytes take 16, the matrix 36 and the two preview fields 8, which
    // makes 60.
    info->posterTime = mvhd.u32(rest + 60);

    forEachAtom(moov, [&](OSType type, const Bytes& content) {
        if (type == fcc("trak"))
            readTrack(content, info);
        else if (type == fcc("udta"))
            readUserData(content, &info->userData);
    });
    for (const MovieInfo::Track& t : std::as_const(info->tracks)) {
        if (t.kind == fcc("soun"))
            continue;
        // Takes the larger width and height separately: 640x480 and 320x600 give 640x600.
        info->naturalSize = info->naturalSize.expandedTo(t.size);
    }
}

} // namespace

short MovieAtoms::read(QIODevice* device, MovieInfo* info)
{
    *info = MovieInfo();
    qint64 pos = 0;
    const qint64 end = device->size();
    while (pos + 8 <= end) {
        if (!device->seek(pos))
            break;
        // Sixteen bytes cover the long header form; a last atom of only 8 bytes still passes with
        // a shorter read.
        const QByteArray head = device->read(16);
        if (head.size() < 8)
            break;
        const Bytes h{reinterpret_cast<const uchar*>(head.constData()), head.size()};
        quint64 size = h.u32(0);
        const OSType type = h.u32(4);
        qint64 header = 8;
        if (size == 1) {
            if (head.size() < 16)
                break;
            size = h.u64(8);
            header = 16;
        } else if (size == 0) {
            size = quint64(end - pos);
        }
        if (size < quint64(header) || size > quint64(end - pos))
            break;
        if (type == fcc("moov")) {
            const qint64 length = qint64(size) - header;
            if (length > kMaxMoovBytes || !device->seek(pos + header))
                break;
            const QByteArray moov = device->read(length);
            if (moov.size() != length)
                break;
            const Bytes content{reinterpret_cast<const uchar*>(moov.constData()), moov.size()};
            // A moov without a movie header is refused, since the time scale and duration come
            // from there.
            if (!child(content, fcc("mvhd")).data)
                break;
            readMoov(content, info);
            return MediaError::NoError;
        }
        // Other atoms are stepped over without reading their content, so moov may follow large
        // media data.
        pos += qint64(size);
    }
    *info = MovieInfo();
    return MediaError::InvalidMovie;
}

// Goes by the suffix alone, ignoring case; the content is not looked at.
bool MovieAtoms::handlesFile(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("mov") || ext == QLatin1String("mp4") || ext == QLatin1String("m4a")
        || ext == QLatin1String("3gp") || ext == QLatin1String("m4v");
}

QString MovieAtoms::fromMacRoman(const QByteArray& bytes)
{
    static const char16_t high[128] = {
        0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
        0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
        0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
        0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
        0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
        0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
        0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
        0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
    };
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed, and without this cast bytes from 0x80 up could give a negative table
        // index.
        const uchar b = uchar(c);
        out += b < 0x80 ? QChar(b) : QChar(high[b - 0x80]);
    }
    return out;
}
