#include "DocumentRecords.h"

#include "IndexCodec.h"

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
    m_offsets = std::move(offsets);
    m_checks = std::move(checks);
    m_seed = seed;
    m_decoded.resize(m_checks.size());
    return true;
}

void DocumentRecords::clear()
{
    m_file.reset();
    m_fileCrc = 0;
    std::vector<quint32>().swap(m_offsets);
    std::vector<size_t>().swap(m_checks);
    std::vector<std::unique_ptr<DocListEntry>>().swap(m_decoded);
    m_damage.clear();
}

bool DocumentRecords::take(int i, const char* bytes, qint64 size) const
{
    auto entry = std::make_unique<DocListEntry>();
    if (size != qint64(m_offsets[size_t(i) + 1] - m_offsets[size_t(i)])
        || qHashBits(bytes, size_t(size), m_seed) != m_checks[size_t(i)]
        || !IndexCodec::decodeDoc(bytes, qsizetype(size), entry.get())) {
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
    const QByteArray bytes = readRange(m_offsets[size_t(i)], m_offsets[size_t(i) + 1]);
    return take(i, bytes.constData(), bytes.size()) ? *m_decoded[size_t(i)] : none;
}

void DocumentRecords::prefetch(std::vector<int> docs) const
{
    docs.erase(std::remove_if(docs.begin(), docs.end(), [this](int i) { return i < 0 || i >= size() || m_decoded[size_t(i)]; }),
               docs.end());
    std::sort(docs.begin(), docs.end());
    docs.erase(std::unique(docs.begin(), docs.end()), docs.end());
    // Records close together are read in one piece, in the order of the file.
    constexpr quint32 kGap = 16 << 10;
    constexpr quint32 kPiece = 1 << 20;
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
            if (!take(i, read ? piece.constData() + at : nullptr, read ? size : -1))
                return;
        }
    }
}
