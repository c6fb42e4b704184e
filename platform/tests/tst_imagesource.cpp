// Pictures are made here with QImageWriter and exiftool; sizes, colours and texts are checked.
#include "ImageSource.h"
#include "MediaError.h"
#include "PictureTextReader.h"
#include "testutil_media.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

// The fixtures are written once by initTestCase into a folder the tests share, and the tests find
// them by name. Damage is done to separate files or to bytes in memory, so the good fixtures stay
// usable whatever the order of the tests.
class TestImageSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatNames_data();
    void formatNames();
    void refused_data();
    void refused();
    void orientationRulesSizeDrawAndThumbnail();
    void noThumbnailKeepsMainPicture();
    void scaledDecodeGivesExactSize_data();
    void scaledDecodeGivesExactSize();
    void drawFillsTargetFirst();
    void failedDrawLeavesOnlyTheFill();
    void nonLatin1FileName();
    void textEntries_data();
    void textEntries();
    void damagedTextChunksAreSkipped();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestImageSource::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Main picture red | blue, its EXIF thumbnail green | yellow, both turned by orientation 6
    // (a quarter clockwise): the left half ends up on top.
    QVERIFY(halves(1200, 900, Qt::red, Qt::blue).save(path("photo.jpg"), "JPEG", 90));
    // The thumbnail has other colours than the main picture, so a test can tell from one pixel
    // which of the two was decoded.
    QVERIFY(halves(160, 120, Qt::green, Qt::yellow).save(path("thumb.jpg"), "JPEG", 90));
    // The # after Orientation makes exiftool take 6 as the raw value rather than as a description,
    // and <= reads the thumbnail's bytes from the named file.
    QVERIFY(runTool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", "-ThumbnailImage<=" + path("thumb.jpg"),
                                 "-Artist=Zoë Ångström", "-Copyright=© Ærø", "-Make=Nikkor", "-ImageDescription=Fjäril",
                                 path("photo.jpg")}));
    // The counterpart without orientation or thumbnail. It is also the base for the files with
    // comments below.
    QVERIFY(halves(300, 200, Qt::red, Qt::blue).save(path("plain.jpg"), "JPEG", 90));

    QImageWriter png(path("texts.png"), "png");
    png.setText("Title", "Café");                                                    // tEXt, Latin-1
    png.setText("Description", QString("Blåvinge, sett ved Øvre Årdal i juli, på blåklokke")); // zTXt, over 40
    png.setText("Author", "Дмитрий");                                                // iTXt, UTF-8
    png.setText("Unlisted", "ignored");
    QVERIFY(png.write(halves(40, 30, Qt::red, Qt::blue)));

    // JPEG comments as raw COM segments right after the start marker.
    const QByteArray jpeg = readBytes(path("plain.jpg"));
    // The length field of a COM segment counts its own two bytes but not the marker. "Ölgemälde"
    // is 11 bytes in UTF-8, so the field holds 13; in Latin-1 it is 9 bytes and the field holds
    // 11. The segment goes in after the two bytes of the start marker.
    auto withComment = [&](const QByteArray& text) {
        QByteArray segment("\xFF\xFE");
        segment.append(char((text.size() + 2) >> 8)).append(char((text.size() + 2) & 0xFF)).append(text);
        return jpeg.left(2) + segment + jpeg.mid(2);
    };
    QVERIFY(writeBytes(path("com-utf8.jpg"), withComment("Ölgemälde")));
    QVERIFY(writeBytes(path("com-latin1.jpg"), withComment(QString("Ölgemälde").toLatin1())));

    QByteArray truncated = readBytes(path("texts.png"));
    // This keeps the chunk type and 16 bytes of its data. The header before it stays whole, so the
    // size can still be read while the pixels cannot.
    truncated.truncate(truncated.indexOf("IDAT") + 20);
    QVERIFY(writeBytes(path("truncated.png"), truncated));
    QVERIFY(writeBytes(path("garbage.jpg"), QByteArray(400, 'x')));
}

void TestImageSource::formatNames_data()
{
    QTest::addColumn<QByteArray>("qt");
    QTest::addColumn<QString>("name");
    // The name is shown and searched: these must not change.
    QTest::newRow("jpeg") << QByteArray("jpeg") << "JPEG";
    QTest::newRow("jpg") << QByteArray("jpg") << "JPEG";
    QTest::newRow("png") << QByteArray("png") << "PNG";
    QTest::newRow("gif") << QByteArray("gif") << "GIF";
    QTest::newRow("bmp") << QByteArray("bmp") << "BMP";
    QTest::newRow("tiff") << QByteArray("tiff") << "TIFF";
    QTest::newRow("tif") << QByteArray("tif") << "TIFF";
    QTest::newRow("webp") << QByteArray("webp") << "WebP";
    // A format missing from the table falls back to its Qt name in capitals, and an empty one
    // stays empty.
    QTest::newRow("unlisted") << QByteArray("xyz") << "XYZ";
    QTest::newRow("none") << QByteArray() << "";
}

void TestImageSource::formatNames()
{
    QFETCH(QByteArray, qt);
    QTEST(ImageSource::formatNameFor(qt), "name");
    // The real files name themselves through the same table.
    const QStringList written = {"jpeg", "png", "bmp", "tiff"};
    // The other rows check the table alone; "jpg" and "tif" are second spellings of formats that
    // are written here.
    if (!written.contains(QString::fromLatin1(qt)))
        return;
    const QString file = path("format." + QString::fromLatin1(qt) + ".pic"); // content decides, not the name
    QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(file, qt.constData()));
    ImageSource source;
    QCOMPARE(openFixture(source, file), short(0));
    QTEST(source.formatName(), "name");
}

void TestImageSource::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<short>("error");
    // The name "." resolves to the temporary folder itself. Opening a folder read-only succeeds,
    // so this error has to come from ImageSource and not from the helper's FileNotFound.
    QTest::newRow("folder") << "." << short(MediaError::ReadFailed);
    QTest::newRow("not a picture") << "garbage.jpg" << short(MediaError::InvalidImage);
}

// A refused source must act as one that was never opened: no size, and a request for an image
// gives a null picture with BadArgument.
void TestImageSource::refused()
{
    QFETCH(QString, file);
    ImageSource source;
    QTEST(openFixture(source, path(file)), "error");
    QVERIFY(!source.isOpen());
    QVERIFY(source.naturalSize().isEmpty());
    // It starts at 0, the success value, so the comparison below passes only if image() reports
    // the failure.
    short error = 0;
    QVERIFY(source.image(QSize(10, 10), 512, &error).isNull());
    QCOMPARE(error, short(MediaError::BadArgument));
}

// The stored 1200x900 picture must show as 900x1200. Scaled to 90x120, its colours meet at y = 60,
// so the samples at y = 10 and 110 lie well inside each half, away from the blur of scaling and
// compression.
void TestImageSource::orientationRulesSizeDrawAndThumbnail()
{
    ImageSource source;
    QCOMPARE(openFixture(source, path("photo.jpg")), short(0));
    QCOMPARE(source.naturalSize(), QSize(900, 1200));
    QCOMPARE(source.formatName(), QStringLiteral("JPEG"));
    const QImage main = source.image(QSize(90, 120), 512);
    QCOMPARE(main.size(), QSize(90, 120));
    QVERIFY(near(main.pixelColor(45, 10), Qt::red));
    QVERIFY(near(main.pixelColor(45, 110), Qt::blue));

    QVERIFY(source.hasEmbeddedThumbnail());
    // From here on the same source answers for the thumbnail. Its stored 160x120 turns into
    // 120x160, and at 60x80 the colours meet at y = 40, between the samples at 10 and 70.
    QVERIFY(source.useThumbnail());
    QCOMPARE(source.naturalSize(), QSize(120, 160));
    const QImage thumb = source.image(QSize(60, 80), 512);
    QCOMPARE(thumb.size(), QSize(60, 80));
    QVERIFY(near(thumb.pixelColor(30, 10), Qt::green));
    QVERIFY(near(thumb.pixelColor(30, 70), Qt::yellow));
}

void TestImageSource::noThumbnailKeepsMainPicture()
{
    ImageSource source;
    QCOMPARE(openFixture(source, path("plain.jpg")), short(0));
    QVERIFY(!source.hasEmbeddedThumbnail());
    // A failed switch must leave the source as it was, which the size and the red pixel below
    // confirm.
    QVERIFY(!source.useThumbnail());
    QCOMPARE(source.naturalSize(), QSize(300, 200));
    QVERIFY(near(source.image(QSize(30, 20), 0).pixelColor(5, 10), Qt::red));
}

// None of the sizes keeps the picture's proportions, and 601x401 is one pixel more than double the
// stored 300x200. A decoder that scales by whole steps or keeps the aspect ratio would miss them.
void TestImageSource::scaledDecodeGivesExactSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("quality");
    QTest::newRow("jpeg odd size, smooth") << "photo.jpg" << QSize(37, 23) << 1024;
    QTest::newRow("jpeg odd size, fast") << "photo.jpg" << QSize(37, 23) << 0;
    QTest::newRow("jpeg larger than stored") << "plain.jpg" << QSize(601, 401) << 512;
    QTest::newRow("png free proportions") << "texts.png" << QSize(100, 7) << 256;
}

void TestImageSource::scaledDecodeGivesExactSize()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    QFETCH(int, quality);
    ImageSource source;
    QCOMPARE(openFixture(source, path(file)), short(0));
    // It starts at -1, so the check for 0 shows that success is written too, not just failure.
    short error = -1;
    QCOMPARE(source.image(size, quality, &error).size(), size);
    QCOMPARE(error, short(0));
}

void TestImageSource::drawFillsTargetFirst()
{
    ImageSource source;
    QCOMPARE(openFixture(source, path("plain.jpg")), short(0));
    QImage target(100, 100, QImage::Format_RGB32);
    target.fill(Qt::magenta); // stale pixels that must not survive
    // The rectangle covers x 10 to 69 and y 20 to 59, so both corners checked below lie outside it
    // and must hold the fill. The colours meet at x = 40, twenty pixels from either sample.
    QCOMPARE(source.draw(&target, QRect(10, 20, 60, 40), 512, Qt::white), short(0));
    QCOMPARE(target.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(target.pixelColor(99, 99), QColor(Qt::white));
    QVERIFY(near(target.pixelColor(20, 40), Qt::red));
    QVERIFY(near(target.pixelColor(60, 40), Qt::blue));
}

void TestImageSource::failedDrawLeavesOnlyTheFill()
{
    ImageSource source;
    // The header is sound, so it opens; the picture data is cut off, so drawing fails.
    QCOMPARE(openFixture(source, path("truncated.png")), short(0));
    QCOMPARE(source.naturalSize(), QSize(40, 30));
    QImage target(50, 50, QImage::Format_RGB32);
    target.fill(Qt::magenta);
    // The sampled point lies inside the picture's rectangle. Black there means that the fill was
    // done before decoding failed, and that no partly decoded rows were left on the target.
    QCOMPARE(source.draw(&target, QRect(0, 0, 40, 30), 512, Qt::black), short(MediaError::DrawFailed));
    QCOMPARE(target.pixelColor(20, 15), QColor(Qt::black));
    // A zero-sized rectangle is refused, never divided by.
    QCOMPARE(source.draw(&target, QRect(0, 0, 0, 30), 512), short(MediaError::BadArgument));
}

// The name mixes Japanese and Greek, which no single 8-bit code page holds. Both the picture and
// its texts must be reachable under it, since they may be read in separate passes.
void TestImageSource::nonLatin1FileName()
{
    const QString name = path("蝶 Ωμέγα.png");
    QVERIFY(QFile::copy(path("texts.png"), name));
    ImageSource source;
    QCOMPARE(openFixture(source, name), short(0));
    QCOMPARE(source.naturalSize(), QSize(40, 30));
    QCOMPARE(source.userData().text(fourCC("\xA9nam")), QStringLiteral("Café"));
}

void TestImageSource::textEntries_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("PNG tEXt, Latin-1") << "texts.png" << QByteArray("\xA9nam") << "Café";
    // The literal is split after \xA9 because a hex escape takes in every hex digit that follows:
    // "d" and "e" would become part of it. The same goes for "aut", "cmt" and "cpy", while "nam"
    // and "mak" start with letters that end the escape.
    QTest::newRow("PNG zTXt, Latin-1") << "texts.png" << QByteArray("\xA9""des") << "Blåvinge, sett ved Øvre Årdal i juli, på blåklokke";
    QTest::newRow("PNG iTXt, UTF-8") << "texts.png" << QByteArray("\xA9""aut") << "Дмитрий";
    QTest::newRow("JPEG comment, UTF-8") << "com-utf8.jpg" << QByteArray("\xA9""cmt") << "Ölgemälde";
    // Both encodings must give the same text. The Latin-1 bytes are not valid UTF-8, as 0xD6 is
    // followed by a plain "l", so a reader can tell the two apart.
    QTest::newRow("JPEG comment, Latin-1") << "com-latin1.jpg" << QByteArray("\xA9""cmt") << "Ölgemälde";
    QTest::newRow("EXIF Artist") << "photo.jpg" << QByteArray("\xA9""aut") << "Zoë Ångström";
    QTest::newRow("EXIF Copyright") << "photo.jpg" << QByteArray("\xA9""cpy") << "© Ærø";
    QTest::newRow("EXIF Make") << "photo.jpg" << QByteArray("\xA9mak") << "Nikkor";
    QTest::newRow("EXIF ImageDescription") << "photo.jpg" << QByteArray("\xA9""des") << "Fjäril";
}

void TestImageSource::textEntries()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, type);
    ImageSource source;
    QCOMPARE(openFixture(source, path(file)), short(0));
    QString text;
    // Entries of a type are counted from 1, so this asks for the first.
    QCOMPARE(source.userData().GetUserDataText(fourCC(type), 1, &text), short(0));
    QTEST(text, "text");
    if (file == QLatin1String("texts.png"))
        QCOMPARE(source.userData().count(), 3); // "Unlisted" is not kept
}

void TestImageSource::damagedTextChunksAreSkipped()
{
    // A PNG whose text chunk claims more bytes than the file has, and a zTXt that does not inflate.
    QByteArray png = readBytes(path("texts.png"));
    const qsizetype ztxt = png.indexOf("zTXt");
    QVERIFY(ztxt > 4);
    // Counted from the type, the keyword "Description" and its zero end at 15, the method byte is
    // at 16 and the two-byte zlib header at 17. Offset 20 is thus inside the deflate data. The
    // text must come back empty, while the title in another chunk is still found.
    png[ztxt + 20] = char(png[ztxt + 20] ^ 0x55);
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    const UserData data = PictureTextReader::read(&buffer);
    QCOMPARE(data.text(fourCC("\xA9nam")), QStringLiteral("Café"));
    QCOMPARE(data.text(fourCC("\xA9""des")), QString());

    // Four bytes of type and six of content remain of the first tEXt chunk.
    QByteArray cut = png.left(png.indexOf("tEXt") + 10);
    // This is the lowest byte of the chunk's big-endian length. The field now claims 127 bytes
    // where six are left, and the reader must stop there without taking a partial text.
    cut[cut.indexOf("tEXt") - 1] = char(0x7F);
    QBuffer shortBuffer(&cut);
    shortBuffer.open(QIODevice::ReadOnly);
    QCOMPARE(PictureTextReader::read(&shortBuffer).text(fourCC("\xA9nam")), QString());
}

QTEST_MAIN(TestImageSource)
#include "tst_imagesource.moc"
