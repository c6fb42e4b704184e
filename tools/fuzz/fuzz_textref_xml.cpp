// Text-reference XML sources: parse, and the cache written from them reads back the same.
#include "TextReference.h"
#include "TextReferenceItem.h"

#include <QBuffer>
#include <QCoreApplication>

#include "FuzzSupport.h"

#include <cstdint>

// Builds a table from accepted XML, writes it to memory in the cache form and loads that into a
// second table. A failed write or read, or a difference in keys, texts, titles or types, traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    QByteArray bytes = fuzzBytes(data, size);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    TextReference table;
    if (!table.ParseXML(&in))
        return 0;
    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    if (!table.WriteTo(&out))
        __builtin_trap();
    out.close();
    out.open(QIODevice::ReadOnly);
    TextReference again;
    if (!again.ReadFrom(&out) || again.keys() != table.keys())
        __builtin_trap();
    // The key lists are known to be equal by now, so the keys of one table cover both.
    for (const QString& key : table.keys()) {
        const TextReferenceItem* a = table.find(key);
        const TextReferenceItem* b = again.find(key);
        if (!a || !b || a->m_text != b->m_text || a->m_title != b->m_title || a->m_type != b->m_type)
            __builtin_trap();
    }
    return 0;
}
