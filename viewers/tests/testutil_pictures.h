#pragma once
// Pictures for the picture-tile tests, made here; packets and prompter come from testutil_viewers.
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>

class XMP_Metadata;

namespace pictest {

// A one-colour picture written with QImageWriter (format by the file's extension), with text
// entries for PNG as key/value pairs.
bool writePicture(const QString& path, QSize size, QColor color, const QStringList& texts = {});
// Puts a one-colour EXIF thumbnail into a JPEG with exiftool.
bool addExifThumbnail(const QString& jpegPath, QSize size, QColor color);
// Loads a packet with the given properties into md: from a sidecar written at `file`, else
// as an in-memory template.
bool loadPacket(XMP_Metadata* md, const QString& body, const QString& file = QString());
bool near(QColor actual, QColor expected, int tolerance = 40);

} // namespace pictest
