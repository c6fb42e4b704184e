// ".thm" thumbnail cache files: parse, decode every picture, rebuild the icons, write back.
#include "ThumbnailBuffer.h"

#include <QGuiApplication>

#include "FuzzSupport.h"

#include <cstdint>



// Takes accepted bytes through each entry's thumbnail and icon, then writes the buffer out and
// loads it again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QGuiApplication>();
    ThumbnailBuffer buffer;
    if (!buffer.ReadFromBytes(fuzzBytes(data, size)))
        return 0;
    for (const QString& name : buffer.entryNames()) {
        const ThumbnailBufferItem* item = buffer.find(name);
        item->thumbnail();
        item->icon();
    }
    const QByteArray written = buffer.toBytes();
    ThumbnailBuffer again;
    // The round trip is judged by the number of entries alone; names and pictures are not
    // compared.
    if (!again.ReadFromBytes(written) || again.count() != buffer.count())
        __builtin_trap();
    return 0;
}
