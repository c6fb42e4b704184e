/*
 * Decodes one picture on demand, at the size asked for and turned upright. Opening probes format,
 * orientation and size and collects the text entries and thumbnail bytes, but keeps no decoded
 * pixels; each later image() call reads the held file or the thumbnail afresh, and draw() paints
 * that result. Sizes are kept already turned while pixels are decoded as stored, so m_transform
 * links the two. A non-empty m_path marks the source as open, so load() sets it only after its
 * last check.
 */
#include "ImageSource.h"

#include "MediaError.h"
#include "OpenedFile.h"
#include "PictureTextReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <memory>

namespace {

// The same turn Qt applies for EXIF orientation, so the embedded thumbnail turns like the picture.
QImage oriented(QImage image, int transform)
{
    if (transform == QImageIOHandler::TransformationNone)
        return image;
    // Rotate270 has the mirror, flip and quarter-turn bits all set; the steps below would reach
    // the same picture in two operations instead of one.
    if (transform == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    // Mirroring must come before the quarter turn, because swapping the two gives a different
    // picture.
    image = image.mirrored(transform & QImageIOHandler::TransformationMirror, transform & QImageIOHandler::TransformationFlip);
    if (transform & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// Rotate270 contains the Rotate90 bit, so both quarter turns swap the sides: 4000x3000 becomes
// 3000x4000.
QSize orientedSize(QSize size, int transform)
{
    return (transform & QImageIOHandler::TransformationRotate90) ? size.transposed() : size;
}

// The stored size of the picture in `reader`, reading it all when the header does not say.
QSize storedSize(QImageReader& reader)
{
    const QSize size = reader.size();
    if (size.isValid())
        return size;
    // A failed decode gives a null image and thus an empty size, which load() treats as invalid.
    return reader.read().size();
}

} // namespace

short ImageSource::open(int fd, const QString& name)
{
    close();
    const short rc = load(fd, name);
    // load() may fail after it has already filled some members, so they are cleared again here.
    if (rc != MediaError::NoError)
        close();
    return rc;
}

short ImageSource::load(int fd, const QString& name)
{
    QFile file;
    if (!m_file.adopt(fd) || !m_file.openFile(file))
        return MediaError::ReadFailed;

    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return MediaError::InvalidImage;
    // Format and orientation are asked for before storedSize(), which may use up the reader by
    // decoding the picture.
    const QByteArray format = reader.format();
    const int transform = int(reader.transformation());
    const QSize size = storedSize(reader);
    if (size.isEmpty())
        return MediaError::InvalidImage;

    QByteArray exif;
    // Probing may have moved the file position, and the text reader needs the file from its start.
    file.seek(0);
    m_userData = PictureTextReader::read(&file, &exif);
    m_thumbnail = PictureTextReader::exifThumbnail(exif);
    if (!m_thumbnail.isEmpty()) {
        QBuffer buffer(&m_thumbnail);
        buffer.open(QIODevice::ReadOnly);
        QImageReader thumb(&buffer);
        thumb.setAutoTransform(false);
        // A thumbnail that cannot be read is dropped, so hasEmbeddedThumbnail() answers true only
        // for one whose size could be determined.
        const QSize thumbSize = thumb.canRead() ? storedSize(thumb) : QSize();
        if (thumbSize.isEmpty())
            m_thumbnail.clear();
        else
            m_thumbnailSize = orientedSize(thumbSize, transform);
    }
    // An empty name would make isOpen() answer false after a successful load, hence the dash.
    m_path = name.isEmpty() ? QStringLiteral("-") : name;
    m_format = format;
    m_transform = transform;
    m_size = orientedSize(size, transform);
    return MediaError::NoError;
}

void ImageSource::close()
{
    m_path.clear();
    m_file.reset();
    m_format.clear();
    m_size = QSize();
    m_transform = 0;
    m_thumbnail.clear();
    m_thumbnailSize = QSize();
    m_thumbnailMode = false;
    m_userData.clear();
}

QString ImageSource::formatNameFor(const QByteArray& qtFormat)
{
    static const struct {
        const char* qt;
        const char* name;
    } table[] = {
        {"jpeg", "JPEG"}, {"jpg", "JPEG"}, {"png", "PNG"}, {"gif", "GIF"}, {"bmp", "BMP"},
        {"tif", "TIFF"}, {"tiff", "TIFF"}, {"webp", "WebP"}, {"ico", "ICO"}, {"svg", "SVG"},
        {"ppm", "PPM"}, {"pgm", "PGM"}, {"pbm", "PBM"}, {"xpm", "XPM"}, {"xbm", "XBM"},
        {"tga", "TGA"}, {"wbmp", "WBMP"}, {"icns", "ICNS"},
    };
    const QByteArray key = qtFormat.toLower();
    for (const auto& row : table) {
        if (key == row.qt)
            return QString::fromLatin1(row.name);
    }
    // Formats outside the table get their Qt name in capitals, so "abc" gives "ABC".
    return QString::fromLatin1(qtFormat.toUpper());
}

bool ImageSource::useThumbnail()
{
    if (!isOpen() || m_thumbnail.isEmpty())
        return false;
    m_thumbnailMode = true;
    return true;
}

QImage ImageSource::image(const QSize& size, int quality, short* error) const
{
    auto fail = [error](short code) {
        if (error)
            *error = code;
        return QImage();
    };
    if (!isOpen() || size.isEmpty())
        return fail(MediaError::BadArgument);

    // Declared before the reader, so it is destroyed after it; the reader holds only a raw pointer
    // to it.
    std::unique_ptr<QIODevice> device;
    if (m_thumbnailMode) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(m_thumbnail);
        if (!buffer->open(QIODevice::ReadOnly))
            return fail(MediaError::ReadFailed);
        device = std::move(buffer);
    } else {
        auto file = std::make_unique<QFile>();
        if (!m_file.openFile(*file))
            return fail(MediaError::ReadFailed);
        device = std::move(file);
    }

    const bool smooth = quality >= 512;
    const QSize stored = orientedSize(size, m_transform); // transposing twice undoes the turn
    QImageReader reader(device.get());
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(stored);
        reader.setQuality(smooth ? 75 : 25);
    }
    QImage image = reader.read();
    if (image.isNull())
        return fail(MediaError::DrawFailed);
    // Handlers without scaled decoding deliver the full picture, which is brought to size here.
    // For a 300x400 request with a quarter turn, stored is 400x300 and the turn below yields
    // 300x400.
    if (image.size() != stored)
        image = image.scaled(stored, Qt::IgnoreAspectRatio, smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
    image = oriented(std::move(image), m_transform);
    if (error)
        *error = MediaError::NoError;
    return image;
}

short ImageSource::draw(QPaintDevice* target, const QRect& dest, int quality, const QColor& fill) const
{
    if (!target)
        return MediaError::BadArgument;
    QPainter painter(target);
    painter.fillRect(QRect(0, 0, target->width(), target->height()), fill);
    short error = MediaError::NoError;
    // image() also rejects a closed source and an empty dest, and its result has exactly dest's
    // size, so painting needs only a position.
    const QImage picture = image(dest.size(), quality, &error);
    if (error != MediaError::NoError)
        return error;
    painter.drawImage(dest.topLeft(), picture);
    return MediaError::NoError;
}
