// ".dict" full-text dictionaries: parse every entry, decode its postings, write them back and
// compare with the input.
#include "IndexCodec.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    const QByteArray bytes = fuzzBytes(data, size);
    const int docCount = 32767;
    QByteArray written;
    QString error;
    const bool ok = IndexCodec::parseDict(
        bytes, docCount,
        [&](QString&& term, qint64 offset, quint32 count) {
            QList<Document> postings;
            if (offset + qint64(count) * 4 > bytes.size()
                || !IndexCodec::decodePostings(bytes.constData() + offset, count, docCount, &postings))
                __builtin_trap();
            IndexCodec::appendDictEntry(written, term, postings, true);
            return true;
        },
        &error);
    if (ok && written != bytes)
        __builtin_trap();
    return 0;
}
