/*
 * Holds one picture as PNG bytes, as a QImage or as a pixmap, and turns one form into the next
 * when it is asked for. encode() works on QImage alone; the constructors take over its result,
 * stored PNG bytes or a ready pixmap, and two flags say what is still to be done. thumbnail() and
 * icon() do that work once and keep the result in mutable members, so even const access changes
 * the item. The stream operator reuses PNG bytes where it can and encodes the rest.
 */
#include "ThumbnailBufferItem.h"

#include <QBuffer>
#include <QDataStream>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QtDebug>

#include <cmath>

ThumbnailBufferItem::ThumbnailBufferItem() = default;

// The picture is already a pixmap, so the icon is built at once and both flags keep their default
// of true. m_png stays empty, so the stream operator has to encode the picture.
ThumbnailBufferItem::ThumbnailBufferItem(QDateTime modified, long size, const QPixmap& thumbnail, long version)
    : m_date(modified.date()), m_time(modified.time()), m_size(size), m_version(version), m_thumbnail(thumbnail)
{
    m_pmIcon = makeIcon(m_thumbnail);
}

ThumbnailBufferItem::ThumbnailBufferItem(QDate date, QTime time, long size, const QByteArray& png, long version)
    : m_date(date), m_time(time), m_size(size), m_version(version), m_png(png), m_decoded(false), m_iconBuilt(false)
{
}

ThumbnailBufferItem::ThumbnailBufferItem(Encoded encoded, long version)
    : m_date(encoded.modified.date())
    , m_time(encoded.modified.time())
    , m_size(encoded.size)
    , m_version(version)
    , m_png(std::move(encoded.png))
    , m_iconPng(std::move(encoded.iconPng))
    , m_image(std::move(encoded.thumbnail))
    , m_decoded(false)
    , m_iconBuilt(false)
{
}

ThumbnailBufferItem::Encoded ThumbnailBufferItem::encode(const QFileInfo& file, const QImage& thumbnail)
{
    Encoded e;
    if (thumbnail.isNull())
        return e;
    e.modified = file.lastModified();
    e.size = long(file.size());
    e.png = encodePng(thumbnail);
    e.iconPng = encodePng(makeIcon(thumbnail));
    e.thumbnail = thumbnail;
    return e;
}

void ThumbnailBufferItem::decode() const
{
    if (m_decoded)
        return;
    // Set before trying, so that bytes that fail to decode are not tried again on the next call.
    m_decoded = true;
    if (!m_image.isNull()) {
        m_thumbnail = QPixmap::fromImage(m_image);
        // Drops the QImage so the picture is not held twice; m_png stays for writing.
        m_image = QImage();
        return;
    }
    if (m_png.isEmpty())
        return;
    QImage image;
    if (!image.loadFromData(m_png, "PNG")) {
        qDebug("ThumbnailBufferItem << loadFromData FAILED!");
        // With the broken bytes gone, the stream operator cannot write them out again and puts a
        // length of 0 instead.
        m_png.clear();
        return;
    }
    m_thumbnail = QPixmap::fromImage(image);
}

const QPixmap& ThumbnailBufferItem::thumbnail() const
{
    decode();
    return m_thumbnail;
}

const QPixmap& ThumbnailBufferItem::icon() const
{
    if (!m_iconBuilt) {
        m_iconBuilt = true;
        QImage image;
        if (!m_iconPng.isEmpty() && image.loadFromData(m_iconPng, "PNG"))
            m_pmIcon = QPixmap::fromImage(image);
        else
            m_pmIcon = makeIcon(thumbnail());
    }
    return m_pmIcon;
}

// Wide: 400x200 gives r = 2, height 20 and QRect(0, 5, 40, 20). Tall: 100x200 gives width 15 and
// QRect(12, 0, 15, 30). Between square and 4:3 the height exceeds the icon, as 33 for 120x100; the
// picture then starts at 0 and its lowest rows fall outside.
QRect ThumbnailBufferItem::iconPlacement(int w, int h)
{
    if (w <= 0 || h <= 0)
        return QRect();
    const float r = float(w) / float(h);
    if (r > 1.0f) {
        const int hh = int(std::lround(IconWidth / r));
        return QRect(0, hh < IconHeight ? (IconHeight - hh) / 2 : 0, IconWidth, hh);
    }
    const int ww = int(std::lround(IconHeight * r));
    return QRect(ww < IconWidth ? (IconWidth - ww) / 2 : 0, 0, ww, IconHeight);
}

QPixmap ThumbnailBufferItem::makeIcon(const QPixmap& thumbnail)
{
    if (thumbnail.width() == 0)
        return QPixmap();
    return QPixmap::fromImage(makeIcon(thumbnail.toImage()));
}

QImage ThumbnailBufferItem::makeIcon(const QImage& image)
{
    if (image.width() == 0)
        return QImage();
    const QRect place = iconPlacement(image.width(), image.height());
    QImage icon(IconWidth, IconHeight, QImage::Format_RGB32);
    if (icon.isNull()) {
        qDebug("ThumbnailBufferItem::ThumbnailBufferItem NULL m_pmIcon");
        return icon;
    }
    icon.fill(Qt::white);
    // Very long pictures round to nothing: 1000x10 gives a height of lround(0.4) = 0, and the icon
    // stays plain white.
    if (place.isEmpty()) {
        qDebug("ThumbnailBufferItem::ThumbnailBufferItem NULL QImage");
        return icon;
    }
    QPainter p(&icon);
    p.drawImage(place.topLeft(),
                image.scaled(place.width(), place.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    p.setPen(Qt::darkGray);
    p.setBrush(Qt::NoBrush);
    // The outline reaches one pixel past the given width and height, hence the -1 to keep it
    // inside.
    p.drawRect(0, 0, IconWidth - 1, IconHeight - 1);
    p.end();
    return icon;
}

QByteArray ThumbnailBufferItem::encodePng(const QPixmap& pixmap)
{
    return encodePng(pixmap.toImage());
}

QByteArray ThumbnailBufferItem::encodePng(const QImage& image)
{
    QByteArray bytes;
    if (!image.isNull()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "PNG"))
            return bytes;
    }
    qDebug("ThumbnailBufferItem << save FAILED!");
    return QByteArray("");
}

// The length is written by hand, so null and empty arrays both give 0; QDataStream's own
// QByteArray operator marks a null one differently.
static void writeBytes(QDataStream& s, const QByteArray& bytes)
{
    s << quint32(bytes.size());
    s.writeRawData(bytes.constData(), int(bytes.size()));
}

QDataStream& operator<<(QDataStream& s, const ThumbnailBufferItem& item)
{
    const QDate date = item.m_date;
    const QTime time = item.m_time;
    s << quint32(date.isValid() ? date.toJulianDay() : 0);
    s << quint32(time.isValid() ? time.msecsSinceStartOfDay() : 0);
    s << qint32(item.m_size);
    if (!item.m_png.isEmpty() && !item.m_iconPng.isEmpty()) {
        writeBytes(s, item.m_png);
        writeBytes(s, item.m_iconPng);
        return s;
    }
    // An entry read from a file that still decodes is written with its own bytes.
    const QPixmap& thumb = item.thumbnail();
    writeBytes(s, !thumb.isNull() && !item.m_png.isEmpty() ? item.m_png : ThumbnailBufferItem::encodePng(thumb));
    writeBytes(s, ThumbnailBufferItem::encodePng(item.icon()));
    return s;
}
