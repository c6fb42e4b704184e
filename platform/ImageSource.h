#pragma once
#include "OpenedFile.h"
#include "UserData.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class QPaintDevice;

// One picture file opened for drawing at any size: the stand-in for a graphics importer.
// EXIF orientation is always applied: the natural size, every drawing and the embedded
// thumbnail show the picture the way it is meant to be seen.
class ImageSource
{
public:
    ImageSource() = default;

    // Reads the picture from fd, a regular file the caller opened and checked; the source
    // keeps a duplicate and never opens the name again. `name` is only for path(). 0 or a
    // MediaError code; a failed open leaves the source closed.
    short open(int fd, const QString& name);
    void close();
    bool isOpen() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // Size after orientation; of the embedded thumbnail once `useThumbnail` switched to it.
    QSize naturalSize() const { return m_thumbnailMode ? m_thumbnailSize : m_size; }
    // Stable display name of the file's format ("JPEG", "PNG", "TIFF"...), by `formatNameFor`.
    QString formatName() const { return formatNameFor(m_format); }
    static QString formatNameFor(const QByteArray& qtFormat);

    bool hasEmbeddedThumbnail() const { return !m_thumbnail.isEmpty(); }
    // Switches size and drawing to the EXIF thumbnail; false (and nothing changes) without one.
    bool useThumbnail();
    bool usesThumbnail() const { return m_thumbnailMode; }

    // Fills all of `target` with `fill`, then draws the whole picture scaled into `dest`.
    // Quality is the codec quality 0..1024: 512 and above scale smoothly. A zero-sized `dest`,
    // a closed source or a failed decode is a failure; the target then holds only the fill.
    short draw(QPaintDevice* target, const QRect& dest, int quality, const QColor& fill = Qt::white) const;
    // The picture decoded at exactly `size` (scaled decode where the format allows it).
    QImage image(const QSize& size, int quality, short* error = nullptr) const;

    // Text entries of the file (PNG text chunks, JPEG comments, EXIF ASCII tags), read at open.
    const UserData& userData() const { return m_userData; }

private:
    short load(int fd, const QString& name);

    QString m_path;
    OpenedFile m_file;
    QByteArray m_format;
    QSize m_size;
    int m_transform = 0; // QImageIOHandler::Transformations of the main picture
    QByteArray m_thumbnail;
    QSize m_thumbnailSize;
    bool m_thumbnailMode = false;
    UserData m_userData;
};
