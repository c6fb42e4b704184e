// Text-reference ".dat" caches: read, look every key up, write back and read again.
#include "TextReference.h"
#include "TextReferenceItem.h"

#include <QBuffer>
#include <QCoreApplication>

#include "FuzzSupport.h"

#include <cstdint>

// Input the reader refuses ends the run early. Once a table is accepted, each key it lists must be
// found, writing it must succeed, and the written bytes must load with the same keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    QByteArray bytes = fuzzBytes(data, size);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TextReference table;
    if (!table.ReadFrom(&in))
        return 0;
    for (const QString& key : table.keys())
        if (!table.find(key))
            __builtin_trap();
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    if (!table.WriteTo(&out))
        __builtin_trap();
    out.close();
    // Reopening puts the buffer back at position 0; the write had left it at the end.
    out.open(QIODevice::ReadOnly);
    TextReference again;
    if (!again.ReadFrom(&out) || again.keys() != table.keys())
        __builtin_trap();
    return 0;
}
