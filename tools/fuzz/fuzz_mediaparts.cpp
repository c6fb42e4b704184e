// JPEG and PNG files split into the parts an XMP save must keep: no part is empty, they
// hold no more than the file, and a file loses nothing against itself.
#include "MediaFileParts.h"

#include "FuzzSupport.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const QList<MediaFileParts::Part> parts = MediaFileParts::split(bytes);
    qsizetype total = 0;
    for (const MediaFileParts::Part& p : parts) {
        if (p.bytes.isEmpty() || p.name.isEmpty())
            __builtin_trap();
        total += p.bytes.size();
    }
    if (total > bytes.size() || (MediaFileParts::formatOf(bytes) == MediaFileParts::Other && !parts.isEmpty()))
        __builtin_trap();
    if (!MediaFileParts::firstLost(parts, parts).isEmpty())
        __builtin_trap();
    return 0;
}
