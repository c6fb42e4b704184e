#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QPixmap>

class QDataStream;
class QFileInfo;

// One asset's entry in a directory's thumbnail buffer. Entries read from a ".thm" file keep
// their PNG bytes and decode the thumbnail (and build the icon) on first use, so that loading
// a large directory does not pay for pictures nobody looks at.
class ThumbnailBufferItem
{
public:
    static const int IconWidth = 40;
    static const int IconHeight = 30;

    // An entry made away from the GUI thread (no pixmaps there): the file's date and size,
    // the thumbnail and both PNGs as a file holds them.
    struct Encoded {
        QDateTime modified;
        long size = 0;
        QImage thumbnail;
        QByteArray png;
        QByteArray iconPng;
    };
    // Safe on any thread; a null thumbnail gives an empty result.
    static Encoded encode(const QFileInfo& file, const QImage& thumbnail);

    ThumbnailBufferItem();
    ThumbnailBufferItem(Encoded encoded, long version);
    ThumbnailBufferItem(QDateTime modified, long size, const QPixmap& thumbnail, long version);
    // An entry read from a file: the thumbnail is decoded from png when first asked for.
    ThumbnailBufferItem(QDate date, QTime time, long size, const QByteArray& png, long version);

    QDateTime modificationTime() const { return QDateTime(m_date, m_time); }
    QDate modificationDate() const { return m_date; }
    long size() const { return m_size; }
    long version() const { return m_version; }
    const QPixmap& thumbnail() const;
    const QPixmap& icon() const;

    // Where the icon's picture goes inside the 40x30 icon for a thumbnail of w by h.
    static QRect iconPlacement(int w, int h);
    static QPixmap makeIcon(const QPixmap& thumbnail);
    static QImage makeIcon(const QImage& thumbnail);
    // PNG bytes of a picture; empty (not null) when it cannot be encoded.
    static QByteArray encodePng(const QPixmap& pixmap);
    static QByteArray encodePng(const QImage& image);

    friend QDataStream& operator<<(QDataStream& s, const ThumbnailBufferItem& item);

private:
    void decode() const;

    // Kept apart: building a local date-time for every entry read costs more than the read.
    QDate m_date;
    QTime m_time;
    long m_size = 0;
    long m_version = 0;
    mutable QByteArray m_png;
    QByteArray m_iconPng; // only for encoded entries, written as it is
    mutable QImage m_image; // an encoded entry's thumbnail until first asked for
    mutable QPixmap m_thumbnail;
    mutable QPixmap m_pmIcon;
    mutable bool m_decoded = true;
    mutable bool m_iconBuilt = true;
};

// Writes one entry body in the version-2 form: date, time, size, thumbnail and icon as PNG.
QDataStream& operator<<(QDataStream& s, const ThumbnailBufferItem& item);
