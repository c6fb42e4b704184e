// ".dict" full-text dictionaries and the side files beside them: every input is read as a
// ".dict" (every entry parsed, its postings decoded, written back and compared with the input),
// as a ".terms" file (every block and record read, written anew and read back the same), as a ".pos" file (every word looked up
// again, the file written anew and read back to the same words and positions) and as a
// ".volumes" record (written back and compared).
#include "IndexCodec.h"
#include "IndexSideFiles.h"

#include "FuzzSupport.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void dictionary(const QByteArray& bytes)
{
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
}

struct TermRow {
    QString term;
    qint64 offset;
    quint32 count;
    quint32 crc;
    bool operator==(const TermRow& o) const { return term == o.term && offset == o.offset && count == o.count && crc == o.crc; }
};

// Every block and the record table of a ".terms" file; false when any is refused.
bool readTerms(const QByteArray& bytes, IndexStamp* stamp, std::vector<TermRow>* rows, std::vector<quint32>* offsets,
               std::vector<quint32>* crcs)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    TermDirectory directory;
    QString error;
    if (!directory.open(std::move(buffer), &error))
        return false;
    *stamp = directory.stamp();
    directory.blockFor(QStringLiteral("owl"));
    for (int b = 0; b < directory.blockCount(); ++b) {
        const bool ok = directory.readBlock(
            b,
            [&](QString&& term, qint64 offset, quint32 count, quint32 crc) {
                rows->push_back({term, offset, count, crc});
                return true;
            },
            &error);
        if (!ok)
            return false;
    }
    const bool whole = directory.readRecords(offsets, crcs, &error);
    // The table read where records lie agrees with it read whole.
    std::vector<quint32> spanOffsets, spanCrcs;
    if (whole && !crcs->empty()
        && (!directory.readRecordSpan(0, quint32(crcs->size() - 1), &spanOffsets, &spanCrcs, &error)
            || spanOffsets != *offsets || spanCrcs != *crcs))
        abort();
    return whole;
}

// A sound directory written anew reads back the same terms and records.
void terms(const QByteArray& bytes)
{
    IndexStamp stamp;
    std::vector<TermRow> rows;
    std::vector<quint32> offsets, crcs;
    if (!readTerms(bytes, &stamp, &rows, &offsets, &crcs))
        return;
    TermDirectory::Writer writer;
    for (size_t k = 0; k < rows.size(); ++k) {
        const qint64 end = k + 1 < rows.size() ? rows[k + 1].offset - 8 - 2 * rows[k + 1].term.size() : qint64(stamp.dictSize);
        writer.append(rows[k].term, rows[k].count, rows[k].crc, quint64(end - (rows[k].offset - 8 - 2 * rows[k].term.size())));
    }
    writer.setRecords(offsets, crcs);
    IndexStamp again;
    std::vector<TermRow> rowsAgain;
    std::vector<quint32> offsetsAgain, crcsAgain;
    if (!readTerms(writer.bytes(stamp), &again, &rowsAgain, &offsetsAgain, &crcsAgain) || rowsAgain != rows
        || offsetsAgain != offsets || crcsAgain != crcs)
        __builtin_trap();
}

void volumes(const QByteArray& bytes)
{
    std::vector<IndexStamp> stamps;
    QString error;
    if (IndexSideFiles::parseVolumes(bytes, &stamps, &error) && IndexSideFiles::volumesBytes(stamps) != bytes)
        __builtin_trap();
}

using Words = std::vector<std::pair<QString, QByteArray>>;

bool readPositions(QBuffer* buffer, IndexSideFiles::PositionsReader* reader, Words* words)
{
    QString error;
    if (!reader->open(buffer, &error))
        return false;
    QByteArray found;
    reader->find(QStringLiteral("owl"), &found, &error);
    return reader->forEach([&](const QString& w, const QByteArray& p) { words->emplace_back(w, p); }, &error);
}

void positions(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    IndexSideFiles::PositionsReader reader;
    Words words;
    if (!readPositions(&buffer, &reader, &words))
        return;
    QString error;
    for (const auto& [word, blob] : words) {
        QByteArray found;
        if (reader.find(word, &found, &error) != IndexSideFiles::PositionsReader::Found || found != blob)
            __builtin_trap();
    }
    IndexSideFiles::PositionsWriter writer(
        reader.stamp(), int(words.size()), [&](int k) { return QStringView(words[size_t(k)].first); },
        [&](int k) -> const QByteArray& { return words[size_t(k)].second; }, reader.bucketCount());
    QByteArray again;
    while (writer.next(again)) {
    }
    QBuffer rewritten;
    rewritten.setData(again);
    rewritten.open(QIODevice::ReadOnly);
    IndexSideFiles::PositionsReader back;
    Words read;
    if (!readPositions(&rewritten, &back, &read) || read != words)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QCoreApplication>();
    const QByteArray bytes = fuzzBytes(data, size);
    dictionary(bytes);
    terms(bytes);
    positions(bytes);
    volumes(bytes);
    return 0;
}
