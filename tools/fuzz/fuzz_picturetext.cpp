// Text entries of PNG and JPEG bytes, the EXIF tags and the embedded thumbnail they lead to.
#include "PictureTextReader.h"

#include <QBuffer>
#include <QByteArray>

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes = fuzzBytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray exif;
    PictureTextReader::read(&buffer, &exif);
    PictureTextReader::exifThumbnail(exif);
    // An EXIF block on its own, as libexif is handed it.
    UserData tags;
    PictureTextReader::readExif(bytes, &tags);
    return 0;
}
