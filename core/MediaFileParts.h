#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// The pieces of a JPEG or PNG file that putting a new XMP packet must leave as they are:
// every segment or chunk but the one that holds the main packet, in file order.
class MediaFileParts
{
public:
    struct Part {
        QString name; // what the file would lose without it, e.g. "its Extended XMP"
        QByteArray bytes;
        // Exif and Photoshop resources: the library writes them anew from the packet, so
        // they must stay but may change.
        bool mirrored = false;
    };
    enum Format { Other, Jpeg, Png };

    static Format formatOf(const QByteArray& head);
    // Other formats give no parts; a damaged tail is kept as one part.
    static QList<Part> split(const QByteArray& bytes);
    // The name of the first part of before that after no longer holds (in order, byte for
    // byte, or by name for a mirrored part); empty when nothing was lost. Parts added are no loss.
    static QString firstLost(const QList<Part>& before, const QList<Part>& after);
};
