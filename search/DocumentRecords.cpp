#include "DocumentRecords.h"

#include "IndexCodec.h"
#include "IndexSideFiles.h"

#include <QFile>
#include <QHashFunctions>

#include <algorithm>

bool DocumentRecords::open(std::unique_ptr<QFile> file, QString* error)
{
    clear();
    std::vector<quint32> offsets;
    std::vector<size_t> checks;
    quint32 crc = 0, end = 4;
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

void DocumentRecords::open(std::unique_ptr<QFile> file, int count, quint64 size, Layout layout)
{
    clear();
    m_file = std::move(file);
    m_count = count;
    m_size = size;
    m_layout = std::move(layout);
}

bool DocumentRecords::laidOut() const
{
    if (!m_damage.isEmpty())
        return false;
    if (!m_layout.check || m_layoutChecked)
        return true;
    QString error;
    if (!m_layout.check(&error)) {
        m_damage = error.isEmpty() ? QStringLiteral("record layout does not match") : error;
        return false;
    }
    m_layoutChecked = true;
    return true;
}

bool DocumentRecords::span(int first, int last, Span* out) const
{
    out->first = first;
    if (!m_layout.span) {
        out->offsets.assign(m_offsets.begin() + first, m_offsets.begin() + last + 2);
        return true;
    }
    QString error;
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
    m_layoutChecked = false;
    std::vector<quint32>().swap(m_offsets);
    std::vector<size_t>().swap(m_checks);
    std::unordered_map<int, DocListEntry>().swap(m_decoded);
    m_damage.clear();
}

bool DocumentRecords::take(int i, const Span& span, const char* bytes, qint64 size, IndexCodec::LocalDays* days) const
{
    const size_t k = size_t(i - span.first);
    DocListEntry entry;
    const bool fits = size == qint64(span.offsets[k + 1] - span.offsets[k]);
    const bool same = fits
                      && (span.crcs.empty() ? qHashBits(bytes, size_t(size), m_seed) == m_checks[size_t(i)]
                                            : IndexSideFiles::crc(0, bytes, qsizetype(size)) == span.crcs[k]);
    if (!same || !IndexCodec::decodeDoc(bytes, qsizetype(size), &entry, days)) {
        if (m_damage.isEmpty())
            m_damage = QStringLiteral("record %1 changed since it was read").arg(i);
        return false;
    }
    m_decoded.emplace(i, std::move(entry));
    return true;
}

QByteArray DocumentRecords::readRange(quint32 from, quint32 to) const
{
    QByteArray bytes;
    if (m_file->seek(from))
        bytes = m_file->read(qint64(to) - from);
    return bytes;
}

const DocListEntry& DocumentRecords::at(int i) const
{
    static const DocListEntry none;
    const auto it = m_decoded.find(i);
    if (it != m_decoded.end())
        return it->second;
    Span s;
    if (i < 0 || i >= m_count || !laidOut() || !span(i, i, &s))
        return none;
    const QByteArray bytes = readRange(s.offsets[0], s.offsets[1]);
    return take(i, s, bytes.constData(), bytes.size()) ? m_decoded.at(i) : none;
}

void DocumentRecords::prefetch(std::vector<int> docs) const
{
    docs.erase(std::remove_if(docs.begin(), docs.end(),
                              [this](int i) { return i < 0 || i >= size() || m_decoded.count(i); }),
               docs.end());
    if (docs.empty() || !laidOut())
        return;
    std::sort(docs.begin(), docs.end());
    docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
    m_decoded.reserve(m_decoded.size() + docs.size());
    // The table is read where the documents lie, a few thousand entries at most at a time;
    // records close together are read in one piece, in the order of the file.
    constexpr int kSpanGap = 512;
    constexpr int kSpanMax = 4096;
    constexpr quint32 kGap = 16 << 10;
    constexpr quint32 kPiece = 1 << 20;
    IndexCodec::LocalDays days;
    Span s;
    size_t k = 0;
    while (k < docs.size()) {
        size_t spanEnd = k + 1;
        while (spanEnd < docs.size() && docs[spanEnd] - docs[spanEnd - 1] <= kSpanGap && docs[spanEnd] - docs[k] < kSpanMax)
            ++spanEnd;
        if (!span(docs[k], docs[spanEnd - 1], &s))
            return;
        auto offset = [&](int i) { return s.offsets[size_t(i - s.first)]; };
        while (k < spanEnd) {
            const quint32 from = offset(docs[k]);
            quint32 to = offset(docs[k] + 1);
            size_t last = k;
            while (last + 1 < spanEnd) {
                const quint32 start = offset(docs[last + 1]), end = offset(docs[last + 1] + 1);
                if (start - to > kGap || end - from > kPiece)
                    break;
                to = end;
                ++last;
            }
            const QByteArray piece = readRange(from, to);
            for (; k <= last; ++k) {
                const int i = docs[k];
                const qint64 at = qint64(offset(i)) - from;
                const qint64 size = qint64(offset(i + 1)) - offset(i);
                const bool read = at + size <= piece.size();
                if (!take(i, s, read ? piece.constData() + at : nullptr, read ? size : -1, &days))
                    return;
            }
        }
    }
}
