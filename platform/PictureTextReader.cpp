/*
 * Collects the captions stored in PNG and JPEG files as user-data items, without decoding the
 * picture. The first bytes choose the walker: one steps through PNG chunks, the other through JPEG
 * segments, and each seeks past what it does not need. Text is mapped to an item type by PNG
 * keyword or Exif tag, while JPEG comments have one fixed type. Damage ends the walk, but items
 * found before it are still returned.
 */
#include "PictureTextReader.h"

#include <QIODevice>
#include <QStringDecoder>

#include <libexif/exif-data.h>
#include <zlib.h>

namespace {

// Text chunks and segments larger than this are skipped: no picture needs a longer caption.
constexpr qint64 kMaxTextBytes = 1 << 20;

// Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would reach
// the sign bit.
quint32 be32(const uchar* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool skip(QIODevice* device, qint64 bytes)
{
    return device->seek(device->pos() + bytes);
}

// zlib stream to bytes, or empty on any error or past the size limit.
QByteArray inflateText(const QByteArray& in)
{
    // The output is collected in pieces of 16 KB, and the size check after each piece bounds the
    // memory a small, highly compressed chunk can claim. Only a stream that reaches its proper end
    // counts. Input that runs out while the buffer still has room can produce nothing more, so it
    // is treated as an error.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    QByteArray out;
    char buffer[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    z.avail_in = uInt(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        if (out.size() > kMaxTextBytes)
            rc = Z_MEM_ERROR;
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            rc = Z_DATA_ERROR; // truncated stream
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// The three chunk types start with a keyword and a zero byte; a missing or empty keyword, or one
// not in the table, drops the chunk. For iTXt with the keyword "Title", the zero is at 5, the
// compression flag at 6, the method at 7, and the language starts at 8. Method 0, zlib, is the
// only one accepted.
void readPngChunk(const QByteArray& type, const QByteArray& data, UserData* into)
{
    const int nul = data.indexOf('\0');
    if (nul <= 0)
        return;
    const QString keyword = QString::fromLatin1(data.left(nul));
    const OSType code = PictureTextReader::typeForPngKeyword(keyword);
    if (code == 0)
        return;
    QString text;
    if (type == "tEXt") {
        text = QString::fromLatin1(data.mid(nul + 1));
    } else if (type == "zTXt") {
        if (data.size() < nul + 2 || data.at(nul + 1) != 0)
            return;
        text = QString::fromLatin1(inflateText(data.mid(nul + 2)));
    } else { // iTXt: flag, method, language\0, translated keyword\0, text
        if (data.size() < nul + 3)
            return;
        const bool compressed = data.at(nul + 1) != 0;
        const int language = data.indexOf('\0', nul + 3);
        const int translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
        if (translated < 0 || (compressed && data.at(nul + 2) != 0))
            return;
        const QByteArray bytes = data.mid(translated + 1);
        text = QString::fromUtf8(compressed ? inflateText(bytes) : bytes);
    }
    if (!text.isEmpty())
        into->add(code, text);
}

// Expects the device just past the signature. A chunk is a length, a type, the data and a 4-byte
// checksum, which is skipped unchecked: a 13-byte IHDR means a skip of 17. The walk goes on to
// IEND, since text may also follow the image data.
UserData readPng(QIODevice* device)
{
    UserData out;
    uchar header[8];
    while (device->read(reinterpret_cast<char*>(header), 8) == 8) {
        const quint32 length = be32(header);
        const QByteArray type(reinterpret_cast<const char*>(header + 4), 4);
        if (type == "IEND" || length > 0x7FFFFFFFu)
            break;
        if ((type == "tEXt" || type == "zTXt" || type == "iTXt") && length <= kMaxTextBytes) {
            const QByteArray data = device->read(length);
            if (data.size() != qsizetype(length))
                break;
            readPngChunk(type, data, &out);
            if (!skip(device, 4))
                break;
        } else if (!skip(device, qint64(length) + 4)) {
            break;
        }
    }
    return out;
}

UserData readJpeg(QIODevice* device, QByteArray* exif)
{
    UserData out;
    bool haveExif = false;
    char c = 0;
    for (;;) {
        if (!device->getChar(&c))
            break;
        if (uchar(c) != 0xFF)
            break; // not at a marker: the stream is damaged, keep what was read
        // A marker may be preceded by any number of 0xFF fill bytes.
        uchar marker = 0xFF;
        while (marker == 0xFF) {
            if (!device->getChar(&c))
                return out;
            marker = uchar(c);
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0xDA || marker == 0xD9)
            break; // image data: no text follows that we read
        const QByteArray len = device->read(2);
        if (len.size() != 2)
            break;
        // The stored length counts its own two bytes: 00 10 leaves 14 bytes of data. A value below
        // 2 is invalid and ends the walk.
        const int length = (uchar(len[0]) << 8 | uchar(len[1])) - 2;
        if (length < 0)
            break;
        // Segments of type 0xE1 also carry other data, so they are read until one proves to be
        // Exif; later ones are skipped.
        if (marker == 0xFE || (marker == 0xE1 && !haveExif)) {
            const QByteArray data = device->read(length);
            if (data.size() != length)
                break;
            if (marker == 0xFE) {
                const QString text = PictureTextReader::decodeText(data);
                if (!text.isEmpty())
                    out.add(UserData::copyright('c', 'm', 't'), text);
            } else if (data.startsWith(QByteArrayLiteral("Exif\0\0"))) {
                haveExif = true;
                PictureTextReader::readExif(data, &out);
                // The caller gets the segment with its "Exif" header, the form exifThumbnail
                // takes.
                if (exif)
                    *exif = data;
            }
        } else if (!skip(device, length)) {
            break;
        }
    }
    return out;
}

} // namespace

UserData PictureTextReader::read(QIODevice* device, QByteArray* exif)
{
    if (exif)
        exif->clear();
    // Peeking leaves the position alone. The PNG walker needs the signature skipped, whereas the
    // JPEG walker takes the leading FF D8 as a marker without length.
    const QByteArray magic = device->peek(8);
    if (magic == QByteArrayLiteral("\x89PNG\r\n\x1a\n")) {
        skip(device, 8);
        return readPng(device);
    }
    if (magic.startsWith("\xFF\xD8"))
        return readJpeg(device, exif);
    return {};
}

void PictureTextReader::readExif(const QByteArray& exif, UserData* into)
{
    static const struct {
        ExifTag tag;
        OSType type;
    } table[] = {
        {EXIF_TAG_IMAGE_DESCRIPTION, UserData::copyright('d', 'e', 's')},
        {EXIF_TAG_MAKE, UserData::copyright('m', 'a', 'k')},
        {EXIF_TAG_MODEL, UserData::copyright('m', 'o', 'd')},
        {EXIF_TAG_SOFTWARE, UserData::copyright('s', 'w', 'r')},
        {EXIF_TAG_DATE_TIME, UserData::copyright('d', 'a', 'y')},
        {EXIF_TAG_ARTIST, UserData::copyright('a', 'u', 't')},
        {EXIF_TAG_COPYRIGHT, UserData::copyright('c', 'p', 'y')},
    };
    ExifData* data = exif_data_new();
    if (!data)
        return;
    // Read the tags as written: no repairs, no added defaults.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(exif.constData()), unsigned(exif.size()));
    for (const auto& row : table) {
        ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], row.tag);
        if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data)
            continue;
        // The stored size may include a terminating zero and padding, which decodeText and trimmed
        // remove.
        const QString text = decodeText(QByteArray(reinterpret_cast<const char*>(entry->data), int(entry->size))).trimmed();
        if (!text.isEmpty())
            into->add(row.type, text);
    }
    exif_data_unref(data);
}

QByteArray PictureTextReader::exifThumbnail(const QByteArray& exif)
{
    if (exif.isEmpty())
        return {};
    ExifData* data = exif_data_new();
    if (!data)
        return {};
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(exif.constData()), unsigned(exif.size()));
    QByteArray out;
    // The thumbnail belongs to the ExifData, so it is copied before the release below.
    if (data->data && data->size > 0)
        out = QByteArray(reinterpret_cast<const char*>(data->data), int(data->size));
    exif_data_unref(data);
    return out;
}

// The match is exact, including case; 0 means that the keyword has no item type and its text is
// dropped.
OSType PictureTextReader::typeForPngKeyword(const QString& keyword)
{
    static const struct {
        const char* keyword;
        OSType type;
    } table[] = {
        {"Title", UserData::copyright('n', 'a', 'm')},
        {"Author", UserData::copyright('a', 'u', 't')},
        {"Description", UserData::copyright('d', 'e', 's')},
        {"Copyright", UserData::copyright('c', 'p', 'y')},
        {"Creation Time", UserData::copyright('d', 'a', 'y')},
        {"Software", UserData::copyright('s', 'w', 'r')},
        {"Disclaimer", UserData::copyright('d', 'i', 's')},
        {"Warning", UserData::copyright('w', 'r', 'n')},
        {"Source", UserData::copyright('m', 'a', 'k')},
        {"Comment", UserData::copyright('c', 'm', 't')},
    };
    for (const auto& row : table) {
        if (keyword == QLatin1String(row.keyword))
            return row.type;
    }
    return 0;
}

QString PictureTextReader::decodeText(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    const QByteArray text = nul < 0 ? bytes : bytes.left(nul);
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. The decoding itself happens on conversion to QString, so decoded must have that
    // type before hasError is asked. The bytes "caf" and 0xE9 fail as UTF-8 and become "café"
    // through Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    if (!utf8.hasError())
        return decoded;
    return QString::fromLatin1(text);
}
