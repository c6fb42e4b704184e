/*
 * Cuts a JPEG or PNG into named parts, leaving out the first main XMP packet, so that two states
 * of a file can be compared for everything else they hold. split() picks the walker by the file's
 * first bytes, and firstLost() takes the two lists it gives and names the first part the later one
 * lacks. Bytes of another format give an empty list, so a comparison that starts from them reports
 * no loss.
 */
#include "MediaFileParts.h"

namespace {

// The lengths are given because these identifiers hold NUL bytes, at which a plain C string would
// end: here 28 characters and one NUL make 29.
const QByteArray kJpegXmp("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArray kJpegExtendedXmp("http://ns.adobe.com/xmp/extension/\0", 35);
const QByteArray kPngXmp("XML:com.adobe.xmp\0", 18);
const QByteArray kJpegExif("Exif\0\0", 6);
const QByteArray kJpegPhotoshop("Photoshop 3.0\0", 14);
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Unsigned, because char may be signed and 0xFF would then compare as -1.
uint8_t at(const QByteArray& b, qsizetype i)
{
    return uint8_t(b.at(i));
}

QList<MediaFileParts::Part> jpegParts(const QByteArray& b)
{
    QList<MediaFileParts::Part> parts;
    bool mainSeen = false;
    // Skips the two bytes of the start marker, which formatOf() has already matched.
    qsizetype pos = 2;
    while (pos < b.size()) {
        if (at(b, pos) != 0xFF || pos + 1 >= b.size()) {
            parts.append({QStringLiteral("data after the last segment"), b.mid(pos)});
            break;
        }
        const uint8_t marker = at(b, pos + 1);
        if (marker == 0xFF) { // fill byte
            parts.append({QStringLiteral("a fill byte"), b.mid(pos, 1)});
            // Steps one byte only, as the second 0xFF may begin the real marker: in FF FF E1 the
            // next round reads FF E1.
            ++pos;
            continue;
        }
        // From the start of scan or the end marker on, the rest is one part, since compressed data
        // is not laid out in segments.
        if (marker == 0xD9 || marker == 0xDA) {
            parts.append({QStringLiteral("its image data"), b.mid(pos)});
            break;
        }
        // These markers stand alone: no length follows, so reading one would swallow the next
        // bytes.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            parts.append({QStringLiteral("a JPEG marker"), b.mid(pos, 2)});
            pos += 2;
            continue;
        }
        if (pos + 4 > b.size()) {
            parts.append({QStringLiteral("data after the last segment"), b.mid(pos)});
            break;
        }
        // The stored length counts its own two bytes but not the marker: 00 10 gives 2 + 16 = 18.
        // It is at least 2 even for a stored zero, so the loop moves on.
        const qsizetype length = 2 + ((qsizetype(at(b, pos + 2)) << 8) | at(b, pos + 3));
        // A length running past the end gives a shorter segment, and the loop then stops.
        const QByteArray segment = b.mid(pos, length);
        pos += length;
        QString name;
        bool mirrored = false;
        if (marker == 0xE1 && segment.mid(4, kJpegXmp.size()) == kJpegXmp) {
            // Only the first main packet is left out; a further one is kept as a part, so its loss
            // is noticed.
            if (!mainSeen) {
                mainSeen = true;
                continue;
            }
            name = QStringLiteral("a second XMP packet");
        } else if (marker == 0xE1 && segment.mid(4, kJpegExtendedXmp.size()) == kJpegExtendedXmp) {
            name = QStringLiteral("its Extended XMP");
        } else if (marker == 0xE1 && segment.mid(4, kJpegExif.size()) == kJpegExif) {
            name = QStringLiteral("its Exif data");
            // Marks a part that firstLost() compares by name, so its bytes may differ between the
            // two files.
            mirrored = true;
        } else if (marker == 0xED && segment.mid(4, kJpegPhotoshop.size()) == kJpegPhotoshop) {
            name = QStringLiteral("its Photoshop resources");
            mirrored = true;
        } else if (marker >= 0xE0 && marker <= 0xEF) {
            name = QStringLiteral("a JPEG APP%1 segment").arg(marker - 0xE0);
        } else if (marker == 0xFE) {
            name = QStringLiteral("a JPEG comment");
        } else {
            name = QStringLiteral("a JPEG segment %1").arg(marker, 2, 16, QLatin1Char('0')).toUpper();
        }
        parts.append({name, segment, mirrored});
    }
    return parts;
}

QList<MediaFileParts::Part> pngParts(const QByteArray& b)
{
    QList<MediaFileParts::Part> parts;
    bool mainSeen = false;
    qsizetype pos = kPngSignature.size();
    while (pos < b.size()) {
        // A chunk has at least 12 bytes: four each for length, type and checksum.
        if (pos + 12 > b.size()) {
            parts.append({QStringLiteral("data after the last chunk"), b.mid(pos)});
            break;
        }
        const quint64 length = (quint64(at(b, pos)) << 24) | (quint64(at(b, pos + 1)) << 16)
                               | (quint64(at(b, pos + 2)) << 8) | at(b, pos + 3);
        const QByteArray type = b.mid(pos + 4, 4);
        // Clipped to what is left: a stored length of 100 with 50 bytes remaining gives 50. The
        // sum is made in 64 bits, so a huge length cannot wrap.
        const qsizetype size = qsizetype(qMin<quint64>(12 + length, quint64(b.size() - pos)));
        const QByteArray chunk = b.mid(pos, size);
        pos += size;
        QString name;
        // The chunk's data begins at offset 8, after length and type.
        if (type == "iTXt" && chunk.mid(8, kPngXmp.size()) == kPngXmp) {
            if (!mainSeen) {
                mainSeen = true;
                continue;
            }
            name = QStringLiteral("a second XMP packet");
        } else {
            // Encoding keeps the name readable when a damaged type holds unprintable bytes.
            name = QStringLiteral("a PNG %1 chunk").arg(QString::fromLatin1(type.toPercentEncoding()));
        }
        parts.append({name, chunk});
    }
    return parts;
}

} // namespace

MediaFileParts::Format MediaFileParts::formatOf(const QByteArray& head)
{
    if (head.size() >= 3 && at(head, 0) == 0xFF && at(head, 1) == 0xD8 && at(head, 2) == 0xFF)
        return Jpeg;
    if (head.startsWith(kPngSignature))
        return Png;
    return Other;
}

QList<MediaFileParts::Part> MediaFileParts::split(const QByteArray& bytes)
{
    switch (formatOf(bytes)) {
    case Jpeg: return jpegParts(bytes);
    case Png: return pngParts(bytes);
    default: return {};
    }
}

// Matches in order: additions in the later file are skipped, but a moved part can count as lost.
// Going from A, B to A, X, B loses nothing; going to B, A reports B, as the search has already
// passed it.
QString MediaFileParts::firstLost(const QList<Part>& before, const QList<Part>& after)
{
    qsizetype j = 0;
    for (const Part& p : before) {
        auto same = [&p](const Part& q) { return p.mirrored ? q.mirrored && q.name == p.name : q.bytes == p.bytes; };
        while (j < after.size() && !same(after.at(j)))
            ++j;
        if (j == after.size())
            return p.name;
        // Each match is used once, so two equal parts before need two after.
        ++j;
    }
    return QString();
}
