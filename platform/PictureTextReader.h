#pragma once
#include "UserData.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Text entries of a picture file, read from its bytes without decoding the picture.
//
// Entry types, by source:
//   PNG tEXt/zTXt (Latin-1) and iTXt (UTF-8) keywords:
//     Title '©nam', Author '©aut', Description '©des', Copyright '©cpy', Creation Time '©day',
//     Software '©swr', Disclaimer '©dis', Warning '©wrn', Source '©mak', Comment '©cmt'
//   JPEG comment (COM segment; UTF-8 when valid, else Latin-1): '©cmt'
//   EXIF ASCII tags of IFD0 (UTF-8 when valid, else Latin-1):
//     ImageDescription '©des', Make '©mak', Model '©mod', Software '©swr', DateTime '©day',
//     Artist '©aut', Copyright '©cpy'
// Other keywords and tags are not kept.
class PictureTextReader
{
public:
    // Reads PNG or JPEG from the device's current position; other formats give no entries.
    // A JPEG's EXIF block (the APP1 payload from "Exif\0\0" on) goes to `exif` when asked.
    static UserData read(QIODevice* device, QByteArray* exif = nullptr);

    // The ASCII tags of an EXIF block, through libexif.
    static void readExif(const QByteArray& exif, UserData* into);
    // The embedded (IFD1) thumbnail of an EXIF block, empty when there is none.
    static QByteArray exifThumbnail(const QByteArray& exif);

    // The type for a PNG keyword by the table above, 0 for one not listed.
    static OSType typeForPngKeyword(const QString& keyword);
    // UTF-8 when the bytes are valid UTF-8, else Latin-1; the text ends at its first NUL.
    static QString decodeText(const QByteArray& bytes);
};
