/*
 * Makes the picture files and metadata that picture tests start from, and compares colours with
 * some slack.
 */
#include "testutil_pictures.h"

#include "XMP_Metadata.h"
#include "testutil_viewers.h"

#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

namespace pictest {

// texts holds keys and values in turn; a last key without a value is dropped, so three entries
// give one pair. The path's suffix picks the format.
bool writePicture(const QString& path, QSize size, QColor color, const QStringList& texts)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    for (int i = 0; i + 1 < texts.size(); i += 2)
        image.setText(texts.at(i), texts.at(i + 1));
    QImageWriter writer(path);
    writer.setQuality(95);
    return writer.write(image);
}

bool addExifThumbnail(const QString& jpegPath, QSize size, QColor color)
{
    // The thumbnail is a file of its own first, because the <= argument makes exiftool read the
    // value from a file.
    QTemporaryDir dir;
    const QString thumb = dir.filePath(QStringLiteral("thumb.jpg"));
    if (!writePicture(thumb, size, color))
        return false;
    QProcess p;
    p.start(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                         QStringLiteral("-ThumbnailImage<=") + thumb, jpegPath});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool loadPacket(XMP_Metadata* md, const QString& body, const QString& file)
{
    const QString text = ViewerTest::packet(QStringLiteral("A kite"), body);
    if (!file.isEmpty())
        return ViewerTest::writeFile(file, text.toUtf8()) && md->Load(file) && md->isLoaded();
    if (!md->LoadFromString(text))
        return false;
    // Set after parsing, so that metadata from a string carries the source type of a file.
    md->m_sourceType = XMP_Metadata::kSourceFile;
    return md->isLoaded();
}

// Inclusive on each channel, alpha ignored: 200 with tolerance 10 accepts 190 to 210.
bool near(QColor actual, QColor expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace pictest
