/*
 * Checks which part of a JPEG or PNG would be lost when one version of the file is replaced by
 * another. Small helpers build both files in memory from markers, lengths and payloads, so nothing
 * is read from disk. Each table row holds the bytes before, the bytes after and the expected
 * description of the loss. The test splits both byte strings into parts and compares the answer
 * with that text, where an empty string means nothing was lost.
 */
#include "MediaFileParts.h"

#include <QtTest>

namespace {

QByteArray segment(uint8_t marker, const QByteArray& payload)
{
    // The length counts its own two bytes but not the marker, high byte first: "note" has 4 bytes,
    // so 6 is written as 00 06.
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff") + char(marker) + char(length >> 8) + char(length & 0xff) + payload;
}

// The explicit size keeps the closing NUL, which a plain C string conversion would drop.
const QByteArray kXmp = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29);

QByteArray jpeg(const QList<QByteArray>& segments)
{
    QByteArray out("\xff\xd8", 2);
    for (const QByteArray& s : segments)
        out += s;
    // The scan header is followed by two bytes of image data and the end marker.
    return out + segment(0xda, "scan") + QByteArray("\x12\x34\xff\xd9", 4);
}

QByteArray chunk(const QByteArray& type, const QByteArray& body)
{
    const quint32 n = quint32(body.size());
    // Unlike a JPEG segment, the length covers the body alone. The empty array in front makes +
    // append bytes; without it the leading chars would be summed as integers. Zeros fill the CRC
    // field, so the rows rely on splitting without a CRC check.
    return QByteArray() + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + type + body + QByteArray(4, '\0');
}

QByteArray png(const QList<QByteArray>& chunks)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    for (const QByteArray& c : chunks)
        out += c;
    // No IEND chunk is added, so bytes appended by a row follow directly after its last chunk.
    return out;
}

} // namespace

class TestMediaFileParts : public QObject
{
    Q_OBJECT
private slots:
    // What a file written back would lose against the original, by the first part missing.
    void firstLost_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("lost");

        const QByteArray app0 = segment(0xe0, "JFIF");
        const QByteArray com = segment(0xfe, "note");
        const QByteArray exif = segment(0xe1, QByteArray("Exif\0\0MM", 8));
        const QByteArray exif2 = segment(0xe1, QByteArray("Exif\0\0II-changed", 16));
        const QByteArray xmp = segment(0xe1, kXmp + "<x/>");
        const QByteArray xmp2 = segment(0xe1, kXmp + "<x>new</x>");
        const QByteArray ext = segment(0xe1, QByteArray("http://ns.adobe.com/xmp/extension/\0", 35) + "GUID");
        QTest::newRow("jpeg packet rewritten") << jpeg({app0, xmp, com}) << jpeg({app0, xmp2, com}) << QString();
        QTest::newRow("jpeg packet added") << jpeg({app0, com}) << jpeg({app0, xmp, com}) << QString();
        QTest::newRow("jpeg comment dropped") << jpeg({app0, xmp, com}) << jpeg({app0, xmp2}) << "a JPEG comment";
        QTest::newRow("jpeg extended xmp dropped") << jpeg({xmp, ext, com}) << jpeg({xmp2, com}) << "its Extended XMP";
        QTest::newRow("jpeg second packet dropped") << jpeg({xmp, xmp}) << jpeg({xmp2}) << "a second XMP packet";
        QTest::newRow("jpeg exif rewritten") << jpeg({exif, xmp}) << jpeg({exif2, xmp2}) << QString();
        QTest::newRow("jpeg exif dropped") << jpeg({exif, xmp}) << jpeg({xmp2}) << "its Exif data";
        // The replacement has the same length, so the segment's length field stays valid and only
        // the content differs.
        QTest::newRow("jpeg image data changed") << jpeg({xmp}) << jpeg({xmp2}).replace("scan", "SCAN") << "its image data";
        // Both parts survive, but matched in order, app0 is found second and no comment follows
        // it.
        QTest::newRow("jpeg order kept") << jpeg({app0, com}) << jpeg({com, app0}) << "a JPEG comment";

        const QByteArray ihdr = chunk("IHDR", "0123456789abc");
        const QByteArray text = chunk("tEXt", QByteArray("Comment\0kept", 12));
        const QByteArray pxmp = chunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0<x/>", 27));
        const QByteArray pxmp2 = chunk("iTXt", QByteArray("XML:com.adobe.xmp\0\0\0\0\0<x>new</x>", 33));
        // The packet may also move behind the text chunk without counting as a loss.
        QTest::newRow("png packet rewritten") << png({ihdr, pxmp, text}) << png({ihdr, text, pxmp2}) << QString();
        QTest::newRow("png text chunk dropped") << png({ihdr, pxmp, text}) << png({ihdr, pxmp2}) << "a PNG tEXt chunk";
        QTest::newRow("png second packet dropped") << png({ihdr, pxmp, pxmp}) << png({ihdr, pxmp2}) << "a second XMP packet";
        QTest::newRow("png damaged tail kept") << png({ihdr}) + "\x01\x02" << png({ihdr}) << "data after the last chunk";
        QTest::newRow("other formats have no parts") << QByteArray("RIFF....AVI ") << QByteArray() << QString();
    }
    void firstLost()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, lost);
        QCOMPARE(MediaFileParts::firstLost(MediaFileParts::split(before), MediaFileParts::split(after)), lost);
    }
};

QTEST_MAIN(TestMediaFileParts)
#include "tst_mediafileparts.moc"
