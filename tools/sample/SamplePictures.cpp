/*
 * Makes JPEG files that carry an EXIF block, a thumbnail and a comment, and PNG files with text
 * entries, and writes them to disk. Both writers encode a picture and its thumbnail first and pass
 * the bytes to jpegWithExif(), which builds the EXIF data with the small helpers and inserts it
 * near the start of the JPEG. An empty byte array from there means failure, which the writers turn
 * into an error text.
 */
#include "SamplePictures.h"

#include "SampleFiles.h"
#include "SampleImages.h"
#include "SampleTaxa.h"

#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>

namespace {

// Low byte first whatever the machine's own order, to agree with the "II" mark at the start of the
// TIFF header.
void put16(QByteArray& b, quint16 v)
{
    char x[2];
    qToLittleEndian(v, x);
    b.append(x, 2);
}

void put32(QByteArray& b, quint32 v)
{
    char x[4];
    qToLittleEndian(v, x);
    b.append(x, 4);
}

// Takes twelve bytes when written: 2 + 2 + 4 + 4. For ASCII, count is the number of bytes
// including the closing zero.
struct Entry {
    quint16 tag;
    quint16 type; // 2 ASCII, 3 SHORT, 4 LONG
    quint32 count;
    quint32 value; // inline value or offset
};

// One IFD at `at` (offset from the TIFF header), its entries sorted by tag.
QByteArray ifd(const QList<Entry>& entries, quint32 next)
{
    // The result is 2 + 12 × entries + 4 bytes long, and the offsets in jpegWithExif() rely on
    // that. The order of the entries is not checked here; a next of 0 ends the chain.
    QByteArray b;
    put16(b, quint16(entries.size()));
    for (const Entry& e : entries) {
        put16(b, e.tag);
        put16(b, e.type);
        put32(b, e.count);
        // A SHORT sits in the first two bytes of the four-byte value field; the other two are
        // padding.
        if (e.type == 3) {
            put16(b, quint16(e.value));
            put16(b, 0);
        } else {
            put32(b, e.value);
        }
    }
    put32(b, next);
    return b;
}

QByteArray segment(quint8 marker, const QByteArray& payload)
{
    QByteArray b;
    b.append(char(0xFF));
    b.append(char(marker));
    // The length counts its own two bytes but not the marker, and is stored high byte first,
    // unlike the TIFF data inside. A payload of 300 bytes gives 302, written as 01 2E.
    const int length = int(payload.size()) + 2;
    b.append(char((length >> 8) & 0xFF));
    b.append(char(length & 0xFF));
    return b + payload;
}

QImage plain(QSize size, QColor from, QColor to)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    return image;
}

} // namespace

QByteArray SamplePictures::jpegWithExif(const QByteArray& jpeg, const QByteArray& thumbnailJpeg,
                                        const QString& description, const QString& copyright, const QString& comment)
{
    // Data that does not begin with the JPEG start marker FF D8 is refused, empty data included.
    if (jpeg.size() < 2 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
        return QByteArray();
    const QByteArray desc = description.toUtf8() + '\0';
    const QByteArray copy = copyright.toUtf8() + '\0';
    // Layout: header (8), IFD0 with 2 entries (2 + 24 + 4), IFD1 with 3 entries (2 + 36 + 4),
    // then the two strings and the thumbnail.
    const quint32 ifd0 = 8;
    const quint32 ifd1 = ifd0 + 2 + 2 * 12 + 4;
    const quint32 data = ifd1 + 2 + 3 * 12 + 4;
    const quint32 descAt = data;
    const quint32 copyAt = descAt + quint32(desc.size());
    const quint32 thumbAt = copyAt + quint32(copy.size());

    // The explicit size keeps the zero byte, which is the high half of the TIFF number 42; the
    // asterisk is the low half.
    QByteArray tiff("II*\0", 4);
    put32(tiff, ifd0);
    tiff += ifd({{0x010E, 2, quint32(desc.size()), descAt}, {0x8298, 2, quint32(copy.size()), copyAt}}, ifd1);
    // Compression 6 marks a JPEG thumbnail; the other two entries give its offset and its length.
    tiff += ifd({{0x0103, 3, 1, 6}, {0x0201, 4, 1, thumbAt}, {0x0202, 4, 1, quint32(thumbnailJpeg.size())}}, 0);
    // The order must match descAt, copyAt and thumbAt above.
    tiff += desc + copy + thumbnailJpeg;

    const QByteArray exif = segment(0xE1, QByteArray("Exif\0\0", 6) + tiff);
    const QByteArray com = segment(0xFE, comment.toUtf8());
    // The segment's size includes the two marker bytes, which its 16-bit length does not count,
    // hence the + 2. An overly large thumbnail ends here.
    if (exif.size() > 65535 + 2)
        return QByteArray();
    // The start marker has to stay first; the rest of the source JPEG follows unchanged.
    return jpeg.left(2) + exif + com + jpeg.mid(2);
}

bool SamplePictures::writeTaxonExtras(const SampleTaxon& t, const QString& dir, QString* error)
{
    const QString c = t.code;
    // The picture green to blue, its embedded thumbnail magenta: a tile that shows magenta
    // took the thumbnail.
    const QByteArray main = SampleImages::encode(SampleImages::taxonPicture(t, QSize(480, 360), 1), "JPEG", 85);
    const QByteArray thumb = SampleImages::encode(plain(QSize(160, 120), QColor(255, 0, 255), QColor(200, 0, 200)), "JPEG", 80);
    const QByteArray jpg = jpegWithExif(main, thumb, QStringLiteral("%1 on a branch").arg(t.english),
                                        QStringLiteral("© Sample Library, Zoë Ångström"),
                                        QStringLiteral("%1 – %2 (comment)").arg(t.scientific, t.german));
    QImage png = SampleImages::taxonPicture(t, QSize(240, 180), 1, true);
    // The texts must be set before encoding, as the PNG writer takes them from the image.
    png.setText(QStringLiteral("Title"), QStringLiteral("%1 (%2)").arg(t.english, t.german));
    png.setText(QStringLiteral("Copyright"), QStringLiteral("© Sample Library"));
    png.setText(QStringLiteral("Comment"), QStringLiteral("Zeichnung: %1 – Grüße aus Zürich").arg(t.scientific));
    const QByteArray pngBytes = SampleImages::encode(png, "PNG");
    if (jpg.isEmpty() || pngBytes.isEmpty()) {
        *error = QStringLiteral("Unable to encode the pictures with text entries of %1").arg(c);
        return false;
    }
    // dir is joined directly to the code, so it must end with a separator. If the PNG fails, the
    // JPEG already written stays.
    return SampleFiles::writePlain(dir + c + QStringLiteral("_P04.jpg"), jpg, error)
        && SampleFiles::writePlain(dir + c + QStringLiteral("_P05.png"), pngBytes, error);
}

QImage SamplePictures::photograph(int number, QSize size)
{
    // The hue moves 37 degrees per number, so photographs 1 to 20 each start from a different one.
    // Number 10 gives 370 % 360 = 10, and 160 for the other corner.
    const QColor from = QColor::fromHsv((number * 37) % 360, 120, 200);
    const QColor to = QColor::fromHsv((number * 37 + 150) % 360, 200, 90);
    QImage image = plain(size, from, to);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Detail for the encoder: rings and stripes at several scales.
    for (int i = 0; i < 60; ++i) {
        const QColor c = QColor::fromHsv((number * 53 + i * 23) % 360, 160, 220, 140);
        p.setPen(QPen(c, 4 + (i % 7) * 3));
        // At a height of 3000 the radius lies between 40 and 1039. A height below 3 would make the
        // divisor zero.
        const int r = 40 + (i * 97 + number * 31) % (size.height() / 3);
        p.drawEllipse(QPoint((i * 211 + number * 17) % size.width(), (i * 137 + number * 7) % size.height()), r, r);
    }
    p.setPen(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(size.height() / 10);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Photograph %1").arg(number, 2, 10, QLatin1Char('0')));
    return image;
}

bool SamplePictures::writePhotographs(const QString& root, QString* error)
{
    const QString dir = root + QStringLiteral("/Photographs/");
    if (!SampleFiles::makePath(dir, error))
        return false;
    for (int n = 1; n <= kPhotographs; ++n) {
        // About 48 MB of pixels at four bytes each, held for one round of the loop only.
        const QImage big = photograph(n, QSize(kPhotoWidth, kPhotoHeight));
        const QByteArray main = SampleImages::encode(big, "JPEG", 85);
        // Scaled from the photograph itself, so here the thumbnail shows the same picture; 4000 ×
        // 3000 fits 160 × 120 exactly.
        const QByteArray thumb = SampleImages::encode(
            big.scaled(160, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation), "JPEG", 80);
        const QByteArray jpg = jpegWithExif(main, thumb, QStringLiteral("Photograph %1").arg(n),
                                            QStringLiteral("© Sample Library"), QStringLiteral("Benchmark photograph"));
        if (jpg.isEmpty()) {
            *error = QStringLiteral("Unable to encode photograph %1").arg(n);
            return false;
        }
        if (!SampleFiles::writePlain(dir + QStringLiteral("photo_%1.jpg").arg(n, 2, 10, QLatin1Char('0')), jpg, error))
            return false;
    }
    return true;
}
