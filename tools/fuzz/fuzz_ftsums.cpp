// ".sums" document checksum files: parse, write back, parse again.
#include "IndexSideFiles.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdint>

// Holds the header reader, the whole-file reader and the single-entry reader to one another. Input
// that parseSums() accepts is written by sumsBytes(), then read back both whole and entry by
// entry, and each result must match the first parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    const QByteArray bytes = fuzzBytes(data, size);
    IndexStamp stamp;
    quint32 count = 0;
    QString error;
    // The result is ignored: this tries the header reader on a header alone, or on less when the
    // input is shorter.
    IndexSideFiles::parseSumsHeader(bytes.left(IndexSideFiles::SumsHeaderSize), &stamp, &count, &error);
    std::vector<DocumentSum> sums;
    if (!IndexSideFiles::parseSums(bytes, &sums, &error))
        return 0;
    // This call also sets the stamp that sumsBytes() writes below.
    if (!IndexSideFiles::parseSumsHeader(bytes, &stamp, &count, &error) || count != sums.size())
        __builtin_trap();
    const QByteArray written = IndexSideFiles::sumsBytes(stamp, sums);
    std::vector<DocumentSum> again;
    if (!IndexSideFiles::parseSums(written, &again, &error) || again.size() != sums.size())
        __builtin_trap();
    auto same = [](const DocumentSum& a, const DocumentSum& b) {
        return a.source == b.source && a.file == b.file && a.textCrc == b.textCrc && a.textLength == b.textLength
               && a.known == b.known && a.identified == b.identified && a.listedSource == b.listedSource;
    };
    // Each entry read alone, as a first query reads the entries of its candidates.
    const qsizetype sources = IndexSideFiles::SumsHeaderSize + qsizetype(sums.size()) * IndexSideFiles::SumsEntrySize;
    for (size_t i = 0; i < sums.size(); ++i) {
        if (!same(again[i], sums[i]))
            __builtin_trap();
        const char* entry = written.constData() + IndexSideFiles::SumsHeaderSize + qsizetype(i) * IndexSideFiles::SumsEntrySize;
        DocumentSum alone;
        quint32 at = 0, units = 0;
        // Offset and length count two-byte units from the end of the entry table: at 3 with units
        // 5 reads 10 bytes from sources + 6. parseSumsEntry() must come first, as it fills both.
        if (!IndexSideFiles::parseSumsEntry(entry, &alone, &at, &units, &error)
            || !IndexSideFiles::sumsSource(entry, written.mid(sources + qsizetype(at) * 2, qsizetype(units) * 2), &alone, &error)
            || !same(alone, sums[i]))
            __builtin_trap();
    }
    return 0;
}
