// ".sums" document checksum files: parse, write back, parse again.
#include "IndexSideFiles.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    const QByteArray bytes = fuzzBytes(data, size);
    IndexStamp stamp;
    quint32 count = 0;
    QString error;
    IndexSideFiles::parseSumsHeader(bytes.left(IndexSideFiles::SumsHeaderSize), &stamp, &count, &error);
    std::vector<DocumentSum> sums;
    if (!IndexSideFiles::parseSums(bytes, &sums, &error))
        return 0;
    if (!IndexSideFiles::parseSumsHeader(bytes, &stamp, &count, &error) || count != sums.size())
        __builtin_trap();
    std::vector<DocumentSum> again;
    if (!IndexSideFiles::parseSums(IndexSideFiles::sumsBytes(stamp, sums), &again, &error) || again.size() != sums.size())
        __builtin_trap();
    for (size_t i = 0; i < sums.size(); ++i)
        if (again[i].source != sums[i].source || again[i].size != sums[i].size || again[i].textCrc != sums[i].textCrc
            || again[i].known != sums[i].known)
            __builtin_trap();
    return 0;
}
