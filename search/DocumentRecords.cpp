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
    m_decoded.resize(m_checks.size());
    return true;
}

void DocumentRecords::open(std::unique_ptr<QFile> file, int count, quint64 size, Layout layout)
{
    clear();
    m_file = std::move(file);
    m_count = count;
    m_size = size;
    m_layout = std::move(layout);
    m_decoded.resize(size_t(count));
}

bool DocumentRecords::laidOut() const
{
    if (!m_layout)
        return m_offsets.size() == size_t(m_count) + 1;
    QString error;
    std::vector<quint32> offsets, crcs;
    const Layout layout = std::move(m_layout);
    m_layout = nullptr;
    if (!layout(&offsets, &crcs, &error) || offsets.size() != size_t(m_count) + 1 || crcs.size() != size_t(m_count)) {
        if (m_damage.isEmpty())
            m_damage = error.isEmpty() ? QStringLiteral("record layout does not match") : error;
        return false;
    }
    m_offsets = std::move(offsets);
    m_crcs = std::move(crcs);
    return true;
}

void DocumentRecords::clear()
{
    m_file.reset();
    m_fileCrc = 0;
    m_count = 0;
    m_size = 0;
    m_layout = nullptr;
    std::vector<quint32>().swap(m_crcs);
    std::vector<quint32>().swap(m_offsets);
    std::vector<size_t>().swap(m_checks);
    std::vector<std::unique_ptr<DocListEntry>>().swap(m_decoded);
    m_damage.clear();
}

bool DocumentRecords::take(int i, const char* bytes, qint64 size, IndexCodec::LocalDays* days) const
{
    auto entry = std::make_unique<DocListEntry>();
    const bool fits = size == qint64(m_offsets[size_t(i) + 1] - m_offsets[size_t(i)]);
    const bool same = fits
                      && (m_crcs.empty() ? qHashBits(bytes, size_t(size), m_seed) == m_checks[size_t(i)]
                                         : IndexSideFiles::crc(0, bytes, qsizetype(size)) == m_crcs[size_t(i)]);
    if (!same
        || !IndexCodec::decodeDoc(bytes, qsizetype(size), entry.get(), days)) {
        if (m_damage.isEmpty())
            m_damage = QStringLiteral("record %1 changed since it was read").arg(i);
        return false;
    }
    m_decoded[size_t(i)] = std::move(entry);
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
    if (const std::unique_ptr<DocListEntry>& d = m_decoded.at(size_t(i)))
        return *d;
    if (!laidOut())
        return none;
    const QByteArray bytes = readRange(m_offsets[size_t(i)], m_offsets[size_t(i) + 1]);
    return take(i, bytes.constData(), bytes.size()) ? *m_decoded[size_t(i)] : none;
}

void DocumentRecords::prefetch(std::vector<int> docs) const
{
    if (!laidOut())
        return;
    docs.erase(std::remove_if(docs.begin(), docs.end(), [this](int i) { return i < 0 || i >= size() || m_decoded[size_t(i)]; }),
               docs.end());
    std::sort(docs.begin(), docs.end());
    docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
    // Records close together are read in one piece, in the order of the file.
    constexpr quint32 kGap = 16 << 10;
    constexpr quint32 kPiece = 1 << 20;
    IndexCodec::LocalDays days;
    size_t k = 0;
    while (k < docs.size()) {
        const quint32 from = m_offsets[size_t(docs[k])];
        quint32 to = m_offsets[size_t(docs[k]) + 1];
        size_t last = k;
        while (last + 1 < docs.size()) {
            const quint32 start = m_offsets[size_t(docs[last + 1])], end = m_offsets[size_t(docs[last + 1]) + 1];
            if (start - to > kGap || end - from > kPiece)
                break;
            to = end;
            ++last;
        }
        const QByteArray piece = readRange(from, to);
        for (; k <= last; ++k) {
            const int i = docs[k];
            const qint64 at = qint64(m_offsets[size_t(i)]) - from;
            const qint64 size = qint64(m_offsets[size_t(i) + 1]) - m_offsets[size_t(i)];
            const bool read = at + size <= piece.size();
            if (!take(i, read ? piece.constData() + at : nullptr, read ? size : -1, &days))
                return;
        }
    }
}
