/*
 * Serves document records from an open file, decoding them on demand. Whichever open() was used,
 * span() finds where records lie, readRange() fetches their bytes, and decode() checks and decodes
 * them. at() and prefetch() keep their results in m_decoded, while read() hands records to a sink.
 * The first damage met stays in m_damage and stops further reading until clear(), though at()
 * still returns records already decoded. The const methods change mutable members without a lock,
 * so threads sharing one object must take turns.
 */
#include "DocumentRecords.h"

#include "IndexCodec.h"
#include "IndexSideFiles.h"

#include <QIODevice>
#include <QHashFunctions>

#include <algorithm>

bool DocumentRecords::open(std::unique_ptr<QIODevice> file, QString* error)
{
    clear();
    // Filled as locals and moved into the members only after the scan succeeds, so a refused file
    // leaves the object empty.
    std::vector<quint32> offsets;
    std::vector<size_t> checks;
    // With no records the callback does not run, and end stays 4 as the table's only offset.
    quint32 crc = 0, end = 4;
    // Stored with the hashes, because decode() gets equal values only with the same seed.
    const size_t seed = QHashSeed::globalSeed();
    const bool ok = file->seek(0)
                    && IndexCodec::scanDocs(
                        file.get(),
                        [&](quint32 offset, const char* bytes, qsizetype size) {
                            offsets.push_back(offset);
                            checks.push_back(qHashBits(bytes, size_t(size), seed));
                            end = offset + quint32(size);
                        },
                        error, &crc);
    if (!ok)
        return false;
    // The closing offset lets record i run from offset i to offset i + 1, the last record
    // included.
    offsets.push_back(end);
    m_file = std::move(file);
    m_fileCrc = crc;
    m_count = int(checks.size());
    m_size = end;
    m_offsets = std::move(offsets);
    m_checks = std::move(checks);
    m_seed = seed;
    return true;
}

void DocumentRecords::open(std::unique_ptr<QIODevice> file, int count, quint64 size, Layout layout)
{
    clear();
    m_file = std::move(file);
    m_count = count;
    m_size = size;
    m_layout = std::move(layout);
}

bool DocumentRecords::span(int first, int last, Span* out) const
{
    out->first = first;
    if (!m_layout.span) {
        // Records 3 to 5 take entries 3 to 6, the last being the end of record 5. The CRC list
        // stays empty, which tells decode() to compare with m_checks.
        out->offsets.assign(m_offsets.begin() + first, m_offsets.begin() + last + 2);
        return true;
    }
    QString error;
    // The sizes are checked here because later code indexes both lists without bounds checks.
    if (!m_layout.span(quint32(first), quint32(last), &out->offsets, &out->crcs, &error)
        || out->offsets.size() != size_t(last - first) + 2 || out->crcs.size() != size_t(last - first) + 1) {
        if (m_damage.isEmpty())
            m_damage = error.isEmpty() ? QStringLiteral("record layout does not match") : error;
        return false;
    }
    return true;
}

void DocumentRecords::clear()
{
    m_file.reset();
    m_fileCrc = 0;
    m_count = 0;
    m_size = 0;
    m_layout = Layout();
    // Swapping with a temporary releases the memory, which a plain clear() of the vector would
    // keep.
    std::vector<quint32>().swap(m_offsets);
    std::vector<size_t>().swap(m_checks);
    std::unordered_map<int, DocListEntry>().swap(m_decoded);
    std::vector<bool>().swap(m_seen);
    m_damage.clear();
}

bool DocumentRecords::decode(int i, const Span& span, const char* bytes, qint64 size, DocListEntry* out,
                             IndexCodec::LocalDays* days) const
{
    const size_t k = size_t(i - span.first);
    // Compared before any hashing, so the null pointer and size -1 passed for a short read are
    // never dereferenced.
    const bool fits = size == qint64(span.offsets[k + 1] - span.offsets[k]);
    const bool same = fits
                      && (span.crcs.empty() ? qHashBits(bytes, size_t(size), m_seed) == m_checks[size_t(i)]
                                            : IndexSideFiles::crc(0, bytes, qsizetype(size)) == span.crcs[k]);
    if (!same || !IndexCodec::decodeDoc(bytes, qsizetype(size), out, days)) {
        if (m_damage.isEmpty())
            m_damage = QStringLiteral("record %1 changed since it was read").arg(i);
        return false;
    }
    return true;
}

void DocumentRecords::readRange(quint32 from, quint32 to, QByteArray* bytes) const
{
    // Once a reason for refusal is recorded, the file is not asked for again.
    if (!m_file && m_layout.file && m_damage.isEmpty()) {
        QString error;
        m_file = m_layout.file(&error);
        if (!m_file)
            m_damage = error;
    }
    // Emptied on failure, so decode() meets a size that does not fit and reports the damage.
    if (!m_file || !IndexSideFiles::readAt(m_file.get(), from, to - from, bytes))
        bytes->clear();
}

// The reference to a decoded record survives later insertions, as the map's nodes do not move, but
// not clear().
const DocListEntry& DocumentRecords::at(int i) const
{
    static const DocListEntry none;
    const auto it = m_decoded.find(i);
    if (it != m_decoded.end())
        return it->second;
    Span s;
    if (i < 0 || i >= m_count || !m_damage.isEmpty() || !span(i, i, &s))
        return none;
    QByteArray bytes;
    readRange(s.offsets[0], s.offsets[1], &bytes);
    DocListEntry e;
    if (!decode(i, s, bytes.constData(), bytes.size(), &e))
        return none;
    return m_decoded.emplace(i, std::move(e)).first->second;
}

void DocumentRecords::prefetch(std::vector<int> docs) const
{
    docs.erase(std::remove_if(docs.begin(), docs.end(),
                              [this](int i) { return i < 0 || i >= size() || m_decoded.count(i); }),
               docs.end());
    // read() needs ascending, unique numbers; its range check looks only at the first and last.
    std::sort(docs.begin(), docs.end());
    docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
    m_decoded.reserve(m_decoded.size() + docs.size());
    // readFromFile() may already have kept a record seen before; emplace then leaves that entry
    // alone.
    read(docs, [&](size_t k, DocListEntry&& e) { m_decoded.emplace(docs[k], std::move(e)); });
}

bool DocumentRecords::read(const std::vector<int>& docs, const std::function<void(size_t, DocListEntry&&)>& sink) const
{
    if (docs.empty())
        return m_damage.isEmpty();
    if (docs.front() < 0 || docs.back() >= size() || !m_damage.isEmpty())
        return false;
    if (m_decoded.empty())
        return readFromFile(docs, sink);
    // Records kept are handed over as they are: neither the table nor the file is read for them.
    std::vector<int> rest;
    std::vector<size_t> places;
    for (size_t k = 0; k < docs.size(); ++k) {
        const auto known = m_decoded.find(docs[k]);
        if (known != m_decoded.end()) {
            // A copy is handed over, since the sink may move from it.
            sink(k, DocListEntry(known->second));
        } else {
            rest.push_back(docs[k]);
            places.push_back(k);
        }
    }
    // Kept records reach the sink first: for docs 2, 5, 9 with 5 kept, the places arrive as 1, 0,
    // 2.
    return rest.empty() || readFromFile(rest, [&](size_t j, DocListEntry&& e) { sink(places[j], std::move(e)); });
}

bool DocumentRecords::readFromFile(const std::vector<int>& docs,
                                   const std::function<void(size_t, DocListEntry&&)>& sink) const
{
    // The table is read where the documents lie, a few thousand entries at most at a time;
    // records close together are read in one piece, in the order of the file. Pieces of a few
    // pages, read into one buffer: fresh memory costs more than a read.
    constexpr int kSpanGap = 512;
    constexpr int kSpanMax = 4096;
    constexpr quint32 kGap = 16 << 10;
    constexpr quint32 kPiece = 64 << 10;
    IndexCodec::LocalDays days;
    Span s;
    QByteArray piece;
    // Sized at the first read; later calls find the same size and keep the marks.
    m_seen.resize(size_t(m_count));
    size_t k = 0;
    while (k < docs.size()) {
        size_t spanEnd = k + 1;
        // Documents 10 and 500 share a span, being 490 apart; 1100 is 600 further on and starts
        // another.
        while (spanEnd < docs.size() && docs[spanEnd] - docs[spanEnd - 1] <= kSpanGap && docs[spanEnd] - docs[k] < kSpanMax)
            ++spanEnd;
        if (!span(docs[k], docs[spanEnd - 1], &s))
            return false;
        auto offset = [&](int i) { return s.offsets[size_t(i - s.first)]; };
        while (k < spanEnd) {
            const quint32 from = offset(docs[k]);
            quint32 to = offset(docs[k] + 1);
            size_t last = k;
            while (last + 1 < spanEnd) {
                const quint32 start = offset(docs[last + 1]), end = offset(docs[last + 1] + 1);
                // These limits apply only to adding a record, so a single one larger than kPiece
                // is still read whole.
                if (start - to > kGap || end - from > kPiece)
                    break;
                to = end;
                ++last;
            }
            readRange(from, to, &piece);
            for (; k <= last; ++k) {
                const int i = docs[k];
                const qint64 at = qint64(offset(i)) - from;
                const qint64 size = qint64(offset(i + 1)) - offset(i);
                // A piece cut short by the end of the file must not be read past its end.
                const bool whole = at + size <= piece.size();
                DocListEntry e;
                if (!decode(i, s, whole ? piece.constData() + at : nullptr, whole ? size : -1, &e, &days))
                    return false;
                // A record read a second time is kept: the first query of a session keeps
                // nothing, a query asked again reads nothing.
                if (m_seen[size_t(i)])
                    m_decoded.emplace(i, e);
                m_seen[size_t(i)] = true;
                // Moved only after the copy above is made. Records ahead of a damaged one have
                // already reached the sink when false is returned.
                sink(k, std::move(e));
            }
        }
    }
    return true;
}
