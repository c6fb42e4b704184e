/*
 * Writes and reads the little-endian files kept beside an index's dictionary and document list:
 * volume records, a directory of terms, word positions and document checksums. Their headers carry
 * IndexStamp values, the sizes, CRCs and document count of the files described, which tie them to
 * one index. The writers store the places and CRC-32s of the sections, and the readers use these
 * to check a section before they use it. TermDirectory and PositionsReader check the header and
 * layout in open() and fetch single blocks later through readAt(). Their lookups rely on the
 * ranges checked there, so open() has to succeed first.
 */
#include "IndexSideFiles.h"

#include "IndexStore.h"
#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

#include <unistd.h>
#include <zlib.h>

namespace {

// The last digit is the format version. A change of layout needs a new digit, so that open()
// refuses files of the old layout instead of misreading them.
const char kTermsMagic[8] = {'V', 'K', 'T', 'R', 'M', '0', '0', '3'};
const char kPositionsMagic[8] = {'V', 'K', 'P', 'O', 'S', '0', '0', '2'};
const char kVolumesMagic[8] = {'V', 'K', 'V', 'O', 'L', '0', '0', '1'};
// "VKSUM00" and the version's digit.
const char kSumsMagic[8] = {'V', 'K', 'S', 'U', 'M', '0', '0', '0' + IndexSideFiles::SumsVersion};
// The bytes of putStamp(): 8 + 4 + 8 + 4 + 4. The header sizes and size checks below build on it,
// so it changes together with putStamp() and LeCursor::stamp().
const int kStampSize = 28;
// Magic, stamp, three 32-bit counts, two 64-bit offsets and the header's own CRC: 8 + 28 + 12 + 16
// + 4 = 68. The first block starts there.
const int kTermsHeader = 8 + kStampSize + 12 + 16 + 4;
// Magic, stamp, word count, bucket count, table offset and CRC: 8 + 28 + 4 + 4 + 8 + 4 = 56.
const int kPositionsHeader = 8 + kStampSize + 4 + 4 + 8 + 4;
// A bucket's slot holds the block's offset (8), size (4) and CRC (4). The fixed size lets the
// reader compute a slot's place from the bucket number.
const int kTableEntry = 16;

void putLe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void putLe64(QByteArray& out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

// The length counts UTF-16 code units, not bytes: "cat" takes 4 + 6 = 10 bytes.
void putLeText(QByteArray& out, QStringView text)
{
    putLe32(out, quint32(text.size()));
    const qsizetype at = out.size();
    out.resize(at + text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian(quint16(text[i].unicode()), out.data() + at + 2 * i);
}

void putStamp(QByteArray& out, const IndexStamp& s)
{
    putLe64(out, s.dictSize);
    putLe32(out, s.dictCrc);
    putLe64(out, s.docsSize);
    putLe32(out, s.docsCrc);
    putLe32(out, s.docCount);
}

// Bounds-checked reads over a piece of memory.
class LeCursor
{
public:
    // The bytes are borrowed and must outlive the cursor. A number that does not fit is refused
    // without moving m_p; callers that ignore the result have settled the size beforehand.
    LeCursor(const char* p, qsizetype size) : m_p(reinterpret_cast<const uchar*>(p)), m_end(m_p + size) {}
    qsizetype left() const { return m_end - m_p; }
    bool u32(quint32* v)
    {
        if (left() < 4)
            return false;
        *v = qFromLittleEndian<quint32>(m_p);
        m_p += 4;
        return true;
    }
    bool u64(quint64* v)
    {
        if (left() < 8)
            return false;
        *v = qFromLittleEndian<quint64>(m_p);
        m_p += 8;
        return true;
    }
    bool u8(quint8* v)
    {
        if (left() < 1)
            return false;
        *v = *m_p++;
        return true;
    }
    // A non-empty text, or with mayBeEmpty also an empty one.
    bool text(QString* out, bool mayBeEmpty = false)
    {
        quint32 len = 0;
        // The length is widened before it is doubled, so a damaged 0x80000000 becomes 0x100000000
        // and cannot wrap to 0 and pass.
        if (!u32(&len) || (len == 0 && !mayBeEmpty) || quint64(len) * 2 > quint64(left()))
            return false;
        QString t(qsizetype(len), Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(t.data());
        for (quint32 c = 0; c < len; ++c)
            d[c] = qFromLittleEndian<quint16>(m_p + 2 * c);
        m_p += qsizetype(len) * 2;
        *out = std::move(t);
        return true;
    }
    // The same as a view: of the bytes themselves where they are UTF-16 as this machine has it,
    // else of *scratch.
    bool text(QStringView* out, QString* scratch)
    {
        // Nothing is copied here, so the view lasts as long as the bytes do.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            quint32 len = 0;
            if (!u32(&len) || len == 0 || quint64(len) * 2 > quint64(left()))
                return false;
            *out = QStringView(reinterpret_cast<const char16_t*>(m_p), qsizetype(len));
            m_p += qsizetype(len) * 2;
            return true;
        }
        // Here the view points into *scratch, and the next call with the same string ends it;
        // walkBlock() swaps two strings for that reason.
        if (!text(scratch))
            return false;
        *out = *scratch;
        return true;
    }
    bool stamp(IndexStamp* s)
    {
        // The order has to match putStamp(). Reading stops at the first field that does not fit.
        return u64(&s->dictSize) && u32(&s->dictCrc) && u64(&s->docsSize) && u32(&s->docsCrc) && u32(&s->docCount);
    }

private:
    const uchar* m_p;
    const uchar* m_end;
};

// Writer and reader must agree on this, hash included, or a word is looked for in the wrong
// bucket. buckets must not be 0: the writer falls back to at least 1, and the reader's open()
// refuses a file with 0.
quint32 bucketOf(QStringView word, quint32 buckets)
{
    return IndexStore::hash(word) % buckets;
}

} // namespace

// Passing the result for one piece as crc for the next gives the CRC of both joined; the first
// piece starts from 0. With no bytes, crc comes back unchanged.
quint32 IndexSideFiles::crc(quint32 crc, const char* data, qsizetype size)
{
    uLong c = crc;
    while (size > 0) {
        // zlib takes the length as an unsigned int, so longer data goes in pieces of at most 1
        // GiB: 2.5 GiB takes three rounds.
        const uInt n = uInt(std::min<qsizetype>(size, 1 << 30));
        c = crc32(c, reinterpret_cast<const Bytef*>(data), n);
        data += n;
        size -= n;
    }
    return quint32(c);
}

IndexFile::~IndexFile()
{
    close();
}

// A given folder decides how m_path is opened, whatever chosen says; without one, chosen picks
// between the two ways. A file already open is closed first, so the object can be used again.
bool IndexFile::open(bool chosen, QString* why, const RegularFile::Folder* folder)
{
    close();
    const bool opened = folder ? folder->openFile(&m_file, QFileInfo(m_path).fileName(), RegularFile::kCacheMax, why)
                        : chosen ? m_file.openChosen(m_path, RegularFile::kCacheMax, why)
                                 : m_file.openOwn(m_path, RegularFile::kCacheMax, why);
    // Unbuffered, so QIODevice keeps no bytes of its own and a read goes to readData() with pos()
    // as the file offset.
    return opened && QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void IndexFile::close()
{
    if (isOpen())
        QIODevice::close();
    // Outside the test, because m_file can be open while QIODevice is not, when the second of the
    // two opens failed.
    m_file.close();
}

// Reads at an absolute offset with pread(), which leaves both QIODevice's position and the
// descriptor's alone. A short read returns false, with the bytes it did get in *out. Zero bytes
// need no system call.
bool IndexFile::readAt(quint64 offset, quint64 size, QByteArray* out) const
{
    out->clear();
    // Both limits come before the casts and the allocation: an offset from a damaged file could
    // turn negative as off_t, and a wild size would be allocated before the read could fail.
    if (!m_file.isOpen() || size > quint64(RegularFile::kCacheMax) || offset > quint64(std::numeric_limits<off_t>::max()))
        return false;
    out->resize(qsizetype(size));
    const ssize_t n = size == 0 ? 0 : ::pread(m_file.fd(), out->data(), size_t(size), off_t(offset));
    // A failed pread() gives -1, which leaves *out empty and, as quint64, equals no size let
    // through above.
    out->resize(qsizetype(std::max<ssize_t>(n, 0)));
    return quint64(n) == size;
}

qint64 IndexFile::readData(char* data, qint64 maxSize)
{
    // QIODevice advances pos() after each read, so the descriptor's own offset plays no part.
    const ssize_t n = ::pread(m_file.fd(), data, size_t(maxSize), off_t(pos()));
    return n < 0 ? -1 : qint64(n);
}

// ---- ".volumes"

QByteArray IndexSideFiles::volumesBytes(const std::vector<IndexStamp>& volumes)
{
    // Magic, count, the stamps in the given order, then the CRC of all before it: two volumes take
    // 8 + 4 + 2 * 28 + 4 = 72 bytes.
    QByteArray out(kVolumesMagic, 8);
    putLe32(out, quint32(volumes.size()));
    for (const IndexStamp& v : volumes)
        putStamp(out, v);
    putLe32(out, crc(out));
    return out;
}

// *volumes is empty after a failure. A record of zero volumes is refused as well.
bool IndexSideFiles::parseVolumes(const QByteArray& bytes, std::vector<IndexStamp>* volumes, QString* error)
{
    volumes->clear();
    quint32 count = 0, check = 0;
    if (bytes.size() < 16 || memcmp(bytes.constData(), kVolumesMagic, 8) != 0) {
        *error = QStringLiteral("not a volume record");
        return false;
    }
    // The 16 below is magic, count and CRC. With the count tied to the exact size, the reads in
    // the loop cannot run short, which is why their results are ignored.
    LeCursor body(bytes.constData() + 8, bytes.size() - 8);
    if (!body.u32(&count) || count == 0 || count > MaxVolumes
        || qint64(count) * kStampSize + 16 != bytes.size()) {
        *error = QStringLiteral("volume count does not match the size");
        return false;
    }
    for (quint32 k = 0; k < count; ++k) {
        IndexStamp stamp;
        body.stamp(&stamp);
        volumes->push_back(stamp);
    }
    body.u32(&check);
    if (check != crc(0, bytes.constData(), bytes.size() - 4)) {
        volumes->clear();
        *error = QStringLiteral("volume record CRC mismatch");
        return false;
    }
    return true;
}

// ---- ".terms"

void TermDirectory::Writer::append(QStringView term, quint32 count, quint32 entryCrc, quint64 entryBytes)
{
    // Every BlockTerms-th term starts a block and becomes its key. Terms must come non-empty and
    // strictly ascending: open() and walkBlock() refuse another order, and blockFor() searches by
    // it.
    if (m_count % BlockTerms == 0) {
        Block b;
        b.first = term.toString();
        // This offset counts from the start of the body until bytes() adds the header. dictOffset
        // is where the block's first entry starts in the dictionary: 36 after earlier entries of
        // 22 and 14 bytes.
        b.offset = quint64(m_body.size());
        b.dictOffset = m_dictSize;
        m_blocks.push_back(b);
    }
    putLeText(m_body, term);
    putLe32(m_body, count);
    putLe32(m_body, entryCrc);
    ++m_blocks.back().terms;
    // entryBytes must be the size of the term's dictionary entry, 8 + 2 * length + 4 * count.
    // walkBlock() computes the same sum and refuses a block whose total differs.
    m_blocks.back().dictSize += entryBytes;
    m_dictSize += entryBytes;
    ++m_count;
}

// offsets holds one value more than crcs: the end of the last record, which readRecords() expects
// to be the size of the documents file. It must not be shorter than crcs, as bytes() reads an
// offset for each CRC.
void TermDirectory::Writer::setRecords(std::vector<quint32> offsets, std::vector<quint32> crcs)
{
    m_offsets = std::move(offsets);
    m_crcs = std::move(crcs);
}

// The file is header, blocks, block table and record table. The tables are built first because the
// header stores where each of them starts.
QByteArray TermDirectory::Writer::bytes(const IndexStamp& stamp) const
{
    QByteArray table;
    for (size_t k = 0; k < m_blocks.size(); ++k) {
        const Block& b = m_blocks[k];
        // A block ends where the next one begins, the last one at the end of the body.
        const quint64 end = k + 1 < m_blocks.size() ? m_blocks[k + 1].offset : quint64(m_body.size());
        putLeText(table, b.first);
        putLe32(table, b.terms);
        putLe64(table, kTermsHeader + b.offset);
        putLe32(table, quint32(end - b.offset));
        putLe32(table, IndexSideFiles::crc(0, m_body.constData() + b.offset, qsizetype(end - b.offset)));
        putLe64(table, b.dictOffset);
        putLe64(table, b.dictSize);
    }
    putLe32(table, IndexSideFiles::crc(table));
    QByteArray records;
    const size_t n = m_crcs.size();
    for (size_t i = 0; i < n; ++i) {
        putLe32(records, m_offsets[i]);
        putLe32(records, m_crcs[i]);
    }
    // The closing entry has an end offset and no CRC of its own; the table's CRC takes that place,
    // which makes the section n * 8 + 8 bytes long.
    putLe32(records, m_offsets.size() > n ? m_offsets[n] : 0);
    putLe32(records, IndexSideFiles::crc(records));

    QByteArray out(kTermsMagic, 8);
    putStamp(out, stamp);
    putLe32(out, m_count);
    putLe32(out, quint32(m_blocks.size()));
    putLe32(out, quint32(n));
    // Where the block table starts, which is also where the blocks end, then where the record
    // table starts.
    putLe64(out, kTermsHeader + quint64(m_body.size()));
    putLe64(out, kTermsHeader + quint64(m_body.size()) + quint64(table.size()));
    putLe32(out, IndexSideFiles::crc(out));
    out.reserve(out.size() + m_body.size() + table.size() + records.size());
    return out + m_body + table + records;
}

// Reads exactly size bytes or returns false. With a file descriptor at hand it uses pread() and
// moves no position; any other device is read with seek() and read(), which does move it.
bool IndexSideFiles::readAt(QIODevice* device, quint64 offset, quint64 size, QByteArray* out)
{
    if (const auto* index = dynamic_cast<const IndexFile*>(device))
        return index->readAt(offset, size, out);
    out->clear();
    auto* file = qobject_cast<QFileDevice*>(device);
    if (file && file->handle() >= 0) {
        if (size > quint64(RegularFile::kCacheMax) || offset > quint64(std::numeric_limits<off_t>::max()))
            return false;
        out->resize(qsizetype(size));
        const ssize_t n = size == 0 ? 0 : ::pread(file->handle(), out->data(), size_t(size), off_t(offset));
        out->resize(qsizetype(std::max<ssize_t>(n, 0)));
        return quint64(n) == size;
    }
    // Tested by subtraction because offset + size could wrap. In a device of 10 bytes, 8 bytes can
    // start at 2 at the latest.
    if (size > quint64(device->size()) || offset > quint64(device->size()) - size || !device->seek(qint64(offset)))
        return false;
    *out = device->read(qint64(size));
    return quint64(out->size()) == size;
}

bool TermDirectory::readAt(quint64 offset, quint64 size, QByteArray* out)
{
    return IndexSideFiles::readAt(m_device.get(), offset, size, out);
}

// Takes the device over and reads the header and the block table. Blocks and records stay unread:
// walkBlock(), readRecords() and readRecordSpan() check those when they are asked for.
bool TermDirectory::open(std::unique_ptr<QIODevice> device, QString* error)
{
    m_device = std::move(device);
    m_blocks.clear();
    QByteArray header;
    if (!readAt(0, kTermsHeader, &header) || memcmp(header.constData(), kTermsMagic, 8) != 0) {
        *error = QStringLiteral("not a term directory of this version");
        return false;
    }
    LeCursor h(header.constData() + 8, header.size() - 8);
    quint32 blocks = 0, headerCrc = 0;
    quint64 tableOffset = 0;
    // The header was read in full, so these reads cannot run short. The values mean nothing until
    // the CRC and the layout tests below have passed.
    h.stamp(&m_stamp);
    h.u32(&m_terms);
    h.u32(&blocks);
    h.u32(&m_records);
    h.u64(&tableOffset);
    h.u64(&m_recordsOffset);
    h.u32(&headerCrc);
    const quint64 size = quint64(m_device->size());
    if (IndexSideFiles::crc(0, header.constData(), kTermsHeader - 4) != headerCrc) {
        *error = QStringLiteral("header checksum mismatch");
        return false;
    }
    // A term takes at least 14 bytes in a block; a table entry at least 42.
    if (m_records != m_stamp.docCount || tableOffset < quint64(kTermsHeader) || m_recordsOffset < tableOffset + 4
        || m_recordsOffset > size || size - m_recordsOffset != quint64(m_records) * 8 + 8
        || quint64(m_terms) * 14 > tableOffset - kTermsHeader || quint64(blocks) * 42 > m_recordsOffset - tableOffset
        || blocks > m_terms || (m_terms > 0) != (blocks > 0)) {
        *error = QStringLiteral("bad layout");
        return false;
    }
    // The layout test left this section at least the four bytes of its CRC, so the subtractions
    // here stay at zero or above.
    QByteArray table;
    if (!readAt(tableOffset, m_recordsOffset - tableOffset, &table)
        || IndexSideFiles::crc(0, table.constData(), table.size() - 4) != qFromLittleEndian<quint32>(table.constData() + table.size() - 4)) {
        *error = QStringLiteral("block table checksum mismatch");
        return false;
    }
    LeCursor t(table.constData(), table.size() - 4);
    m_blocks.reserve(blocks);
    // Running totals of the blocks so far. An entry must begin exactly where the one before ended,
    // in this file and in the dictionary. With blocks of 700 and 500 bytes, the second must give
    // offset 768 and the table must start at 1268.
    quint64 offset = kTermsHeader, dictOffset = 0, terms = 0;
    for (quint32 k = 0; k < blocks; ++k) {
        Block b{};
        // Besides continuing the totals, an entry needs at least one term, 14 bytes for each, an
        // end no later than the table and a first term greater than the last block's, on which the
        // binary search in blockFor() depends.
        if (!t.text(&b.first) || !t.u32(&b.terms) || !t.u64(&b.offset) || !t.u32(&b.size) || !t.u32(&b.crc)
            || !t.u64(&b.dictOffset) || !t.u64(&b.dictSize) || b.terms == 0 || b.offset != offset
            || quint64(b.size) < quint64(b.terms) * 14 || b.size > tableOffset - offset || b.dictOffset != dictOffset
            || (k > 0 && !(m_blocks.back().first < b.first))) {
            m_blocks.clear();
            *error = QStringLiteral("block %1 of the table is damaged").arg(k);
            return false;
        }
        offset += b.size;
        dictOffset += b.dictSize;
        terms += b.terms;
        m_blocks.push_back(std::move(b));
    }
    // Catches a table that ends too early: its blocks must reach the table itself, the
    // dictionary's full size and the header's number of terms.
    if (t.left() != 0 || offset != tableOffset || dictOffset != m_stamp.dictSize || terms != m_terms) {
        m_blocks.clear();
        *error = QStringLiteral("the block table does not cover the terms");
        return false;
    }
    return true;
}

// The one block that can hold word is the last whose first term is not greater. With first terms
// "ab", "car" and "dog", "cat" gives 1 and "aa" gives -1, as does a directory without blocks.
int TermDirectory::blockFor(QStringView word) const
{
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), word,
                                     [](QStringView w, const Block& b) { return w < QStringView(b.first); });
    return int(it - m_blocks.begin()) - 1;
}

void TermDirectory::blocksWithPrefix(QStringView prefix, int* first, int* end) const
{
    *first = std::max(0, blockFor(prefix));
    // The first match may lie inside a block. With first terms "ab", "car", "cat" and "dog" and
    // the prefix "ca", block 0 may still hold "cab", so the range is 0 to 3, the end not included.
    int e = *first;
    // Terms with the prefix follow one another: past the first block, only blocks that start
    // with it hold more.
    while (e < int(m_blocks.size()) && (e == *first || QStringView(m_blocks[size_t(e)].first).startsWith(prefix)))
        ++e;
    *end = prefix.isEmpty() ? int(m_blocks.size()) : e;
}

bool TermDirectory::readBlock(int block, const TermVisitor& visit, QString* error)
{
    // Set before the read, so a block that turns out damaged is marked too. block must be a valid
    // index; it is not checked.
    m_blocks[size_t(block)].loaded = true;
    QByteArray bytes;
    return walkBlock(block, &bytes,
                     [&](QStringView term, qint64 offset, quint32 count, quint32 entryCrc, QString* why) {
                         // The view ends with the walk's buffers, so the visitor gets a string of
                         // its own. Its refusal stops the walk and is reported like damage.
                         if (visit(term.toString(), offset, count, entryCrc))
                             return true;
                         *why = QStringLiteral("refused");
                         return false;
                     },
                     error);
}

// block must be a valid index, so a -1 from blockFor() has to be handled before. On Damaged the
// outputs may already be set and do not count.
TermDirectory::Lookup TermDirectory::find(int block, QStringView word, qint64* offset, quint32* count,
                                          quint32* entryCrc, QString* error)
{
    // One buffer for every lookup on this thread: a query that looks a word up in many volumes
    // touches no fresh memory for each.
    thread_local QByteArray bytes;
    bool found = false;
    const bool sound = walkBlock(block, &bytes,
                                 [&](QStringView term, qint64 at, quint32 n, quint32 crc, QString*) {
                                     if (term == word) {
                                         found = true;
                                         *offset = at;
                                         *count = n;
                                         *entryCrc = crc;
                                     }
                                     // The walk goes on after a match, so Found is given only once
                                     // the whole block has proved sound.
                                     return true;
                                 },
                                 error);
    return !sound ? Damaged : found ? Found : Absent;
}

bool TermDirectory::walkBlock(int block, QByteArray* bytes,
                              const std::function<bool(QStringView, qint64, quint32, quint32, QString*)>& visit,
                              QString* error)
{
    // Posting offsets are not stored in the block. They are summed up from the sizes of the
    // entries before, starting at the block's dictOffset.
    const Block& b = m_blocks[size_t(block)];
    if (!readAt(b.offset, b.size, bytes) || IndexSideFiles::crc(*bytes) != b.crc) {
        *error = QStringLiteral("block %1 damaged").arg(block);
        return false;
    }
    // The next block's first term is an upper bound for the terms in this one; the last block has
    // none.
    const QString* next = size_t(block) + 1 < m_blocks.size() ? &m_blocks[size_t(block) + 1].first : nullptr;
    LeCursor c(bytes->constData(), bytes->size());
    qint64 dict = qint64(b.dictOffset);
    QStringView previous;
    QString scratch, previousScratch;
    for (quint32 k = 0; k < b.terms; ++k) {
        QStringView term;
        quint32 count = 0, entryCrc = 0;
        // The first term must repeat the table's, later ones must ascend strictly, and all must
        // stay below the next block's first. This rules out duplicates and keeps a word in the one
        // block blockFor() names.
        const bool ordered = c.text(&term, &scratch) && (k == 0 ? term == QStringView(b.first) : previous < term)
                             && (!next || term < QStringView(*next));
        if (!ordered || !c.u32(&count) || !c.u32(&entryCrc)) {
            *error = QStringLiteral("block %1 damaged at term %2").arg(block).arg(k);
            return false;
        }
        // A dictionary entry is two 4-byte counts, the term's UTF-16 and 4 bytes for each posting.
        // "cat" with 2 postings has a head of 14 and an entry of 22: its postings start at dict +
        // 14, the next entry at dict + 22.
        const qint64 head = 8 + 2 * qint64(term.size());
        const qint64 entry = head + 4 * qint64(count);
        if (dict + entry > qint64(b.dictOffset + b.dictSize)) {
            *error = QStringLiteral("block %1 runs past its dictionary entries").arg(block);
            return false;
        }
        QString why;
        if (!visit(term, dict + head, count, entryCrc, &why)) {
            *error = QStringLiteral("block %1: %2 term %3").arg(block).arg(why).arg(k);
            return false;
        }
        // A term held in scratch would be overwritten by the next text(), so the swap keeps it for
        // the next comparison. A view into bytes stays valid without that.
        if (term.data() == scratch.constData()) {
            previousScratch.swap(scratch);
            previous = previousScratch;
        } else {
            previous = term;
        }
        dict += entry;
    }
    if (c.left() != 0 || dict != qint64(b.dictOffset + b.dictSize)) {
        *error = QStringLiteral("block %1 does not match its dictionary entries").arg(block);
        return false;
    }
    return true;
}

// Reads the whole table, so that record i spans (*offsets)[i] to (*offsets)[i + 1]. Both lists are
// empty after a failure.
bool TermDirectory::readRecords(std::vector<quint32>* offsets, std::vector<quint32>* crcs, QString* error)
{
    offsets->clear();
    crcs->clear();
    QByteArray bytes;
    const quint64 size = quint64(m_records) * 8 + 8;
    if (!readAt(m_recordsOffset, size, &bytes)
        || IndexSideFiles::crc(0, bytes.constData(), bytes.size() - 4) != qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4)) {
        *error = QStringLiteral("record table damaged");
        return false;
    }
    LeCursor c(bytes.constData(), bytes.size() - 4);
    offsets->reserve(size_t(m_records) + 1);
    crcs->reserve(m_records);
    // The record count comes first; the smallest record takes 40 bytes.
    quint32 previous = 0, offset = 0, crc = 0;
    // One round more than there are records: the last one brings the end offset, which has no CRC.
    for (quint32 i = 0; i <= m_records; ++i) {
        c.u32(&offset);
        if (i < m_records)
            c.u32(&crc);
        if (i == 0 ? offset != 4 : quint64(offset) < quint64(previous) + 40) {
            offsets->clear();
            crcs->clear();
            *error = QStringLiteral("record table damaged at record %1").arg(i);
            return false;
        }
        offsets->push_back(offset);
        if (i < m_records)
            crcs->push_back(crc);
        previous = offset;
    }
    if (quint64(offsets->back()) != m_stamp.docsSize) {
        offsets->clear();
        crcs->clear();
        *error = QStringLiteral("record table for another file");
        return false;
    }
    return true;
}

// The part of readRecords() that records first to last need, both included: for 2 to 4 it reads 32
// bytes and gives four offsets and three CRCs. The table's CRC cannot be checked from a part, so
// the offsets are held against each other and against the documents file's size.
bool TermDirectory::readRecordSpan(quint32 first, quint32 last, std::vector<quint32>* offsets,
                                   std::vector<quint32>* crcs, QString* error)
{
    offsets->clear();
    crcs->clear();
    QByteArray bytes;
    if (first > last || last >= m_records || !readAt(m_recordsOffset + quint64(first) * 8, (quint64(last - first) + 2) * 8, &bytes)) {
        *error = QStringLiteral("record table damaged");
        return false;
    }
    for (quint32 k = 0; k <= last - first + 1; ++k) {
        const quint32 offset = qFromLittleEndian<quint32>(bytes.constData() + k * 8);
        // The closing entry's offset must be the size of the documents file. The four bytes after
        // it are the table's CRC, and the test further down keeps them out of *crcs.
        const bool end = first + k == m_records;
        if ((first + k == 0 ? offset != 4 : offset < 4) || quint64(offset) > m_stamp.docsSize
            || (!offsets->empty() && quint64(offset) < quint64(offsets->back()) + 40)
            || (end && quint64(offset) != m_stamp.docsSize)) {
            offsets->clear();
            crcs->clear();
            *error = QStringLiteral("record table damaged at record %1").arg(first + k);
            return false;
        }
        offsets->push_back(offset);
        if (k <= last - first)
            crcs->push_back(qFromLittleEndian<quint32>(bytes.constData() + k * 8 + 4));
    }
    return true;
}

// ---- ".pos" writer

IndexSideFiles::PositionsWriter::PositionsWriter(const IndexStamp& stamp, int count,
                                                 std::function<QStringView(int)> word,
                                                 std::function<const QByteArray&(int)> positions, quint32 buckets)
    : m_stamp(stamp), m_word(std::move(word)), m_positions(std::move(positions)),
      m_buckets(buckets ? buckets : std::max<quint32>(1, quint32(count) / 4))
{
    // Words in bucket order (a counting sort), so each bucket's positions lie together.
    std::vector<quint32> bucket(static_cast<size_t>(count));
    // Each count goes one place further on, so that the running sum turns counts into starts.
    // Three words in buckets 1, 0 and 1 of two give the starts 0, 1, 3 and the order 1, 0, 2.
    m_bucketStart.assign(size_t(m_buckets) + 1, 0);
    for (int k = 0; k < count; ++k) {
        bucket[size_t(k)] = bucketOf(m_word(k), m_buckets);
        ++m_bucketStart[bucket[size_t(k)] + 1];
    }
    for (quint32 b = 0; b < m_buckets; ++b)
        m_bucketStart[b + 1] += m_bucketStart[b];
    m_order.resize(size_t(count));
    // The next free place of each bucket. It is a copy because next() still needs the starts
    // themselves.
    std::vector<quint32> fill(m_bucketStart.begin(), m_bucketStart.end() - 1);
    quint64 blobs = 0, blocks = 0;
    for (int k = 0; k < count; ++k) {
        m_order[fill[bucket[size_t(k)]]++] = k;
        blobs += quint64(m_positions(k).size());
        // Length, text, blob offset, blob size and blob CRC, just as next() writes them. The sums
        // must agree to the byte, since m_tableOffset goes out in the header before the rest is
        // written.
        blocks += 4 + 2 * quint64(m_word(k).size()) + 16;
    }
    // A bucket with words also takes 8 bytes for its number and word count; an empty one has no
    // block.
    for (quint32 b = 0; b < m_buckets; ++b)
        blocks += m_bucketStart[b + 1] > m_bucketStart[b] ? 8 : 0;
    m_tableOffset = kPositionsHeader + blobs + blocks;
    m_blobOffset = kPositionsHeader;
    m_blobCrc.resize(size_t(count));
    m_blockCrc.assign(m_buckets, 0);
    m_blockSize.assign(m_buckets, 0);
}

// Appends the next piece of the file. The last piece comes with false and still has to be written.
// The caller must empty out between calls, because the blob and block stages add nothing while it
// holds a megabyte or more. The word and positions callbacks are asked again here and must answer
// as they did in the constructor.
bool IndexSideFiles::PositionsWriter::next(QByteArray& out)
{
    const qsizetype piece = 1 << 20;
    switch (m_stage) {
    case Header: {
        // out may already hold bytes, so the CRC starts from this place.
        const qsizetype at = out.size();
        out.append(kPositionsMagic, 8);
        putStamp(out, m_stamp);
        putLe32(out, quint32(m_order.size()));
        putLe32(out, m_buckets);
        putLe64(out, m_tableOffset);
        putLe32(out, crc(0, out.constData() + at, out.size() - at));
        m_stage = Blobs;
        m_at = 0;
        break;
    }
    case Blobs:
        // A blob is not split, so out can end up larger than piece by most of one blob.
        while (m_at < m_order.size() && out.size() < piece) {
            const QByteArray& blob = m_positions(m_order[m_at]);
            m_blobCrc[m_at++] = crc(blob);
            out += blob;
        }
        if (m_at == m_order.size()) {
            m_stage = Blocks;
            m_at = 0;
        }
        break;
    case Blocks:
        while (m_at < m_buckets && out.size() < piece) {
            const quint32 b = quint32(m_at++);
            const quint32 first = m_bucketStart[b], end = m_bucketStart[b + 1];
            // No block is written, so size and CRC stay 0 as the constructor set them.
            if (first == end)
                continue;
            const qsizetype at = out.size();
            putLe32(out, b);
            putLe32(out, end - first);
            for (quint32 k = first; k < end; ++k) {
                const quint32 size = quint32(m_positions(m_order[k]).size());
                putLeText(out, m_word(m_order[k]));
                // The blobs were written in m_order, so adding up their sizes in the same order
                // gives each one's place. m_blobCrc is indexed by that order as well, not by word
                // number.
                putLe64(out, m_blobOffset);
                putLe32(out, size);
                putLe32(out, m_blobCrc[k]);
                m_blobOffset += size;
            }
            m_blockCrc[b] = crc(0, out.constData() + at, out.size() - at);
            m_blockSize[b] = quint32(out.size() - at);
        }
        if (m_at == m_buckets)
            m_stage = Table;
        break;
    case Table: {
        // The blocks end where the table starts, so taking off all their sizes gives the place of
        // the first.
        quint64 offset = m_tableOffset;
        for (quint32 size : m_blockSize)
            offset -= size;
        for (quint32 b = 0; b < m_buckets; ++b) {
            // An empty bucket gets sixteen zero bytes, the one form readBlock() accepts for it.
            putLe64(out, m_blockSize[b] ? offset : 0);
            putLe32(out, m_blockSize[b]);
            putLe32(out, m_blockCrc[b]);
            offset += m_blockSize[b];
        }
        m_stage = Done;
        break;
    }
    case Done:
        break;
    }
    return m_stage != Done;
}

// ---- ".pos" reader

bool IndexSideFiles::PositionsReader::readAt(quint64 offset, quint64 size, QByteArray* out)
{
    return IndexSideFiles::readAt(m_device, offset, size, out);
}

// The device is kept but not owned, so it must live as long as the reader is used.
bool IndexSideFiles::PositionsReader::open(QIODevice* device, QString* error)
{
    m_device = device;
    QByteArray header;
    if (!readAt(0, kPositionsHeader, &header) || memcmp(header.constData(), kPositionsMagic, 8) != 0) {
        *error = QStringLiteral("not a positions file of this version");
        return false;
    }
    LeCursor c(header.constData() + 8, header.size() - 8);
    quint32 headerCrc = 0;
    c.stamp(&m_stamp);
    c.u32(&m_words);
    c.u32(&m_buckets);
    c.u64(&m_tableOffset);
    c.u32(&headerCrc);
    const quint64 size = quint64(device->size());
    if (crc(0, header.constData(), kPositionsHeader - 4) != headerCrc) {
        *error = QStringLiteral("header checksum mismatch");
        return false;
    }
    // The table must fill the rest of the file exactly, one slot for each bucket. This ties
    // m_buckets to the file's size and keeps readBlock() inside the table.
    if (m_buckets == 0 || m_tableOffset < quint64(kPositionsHeader) || m_tableOffset > size
        || (size - m_tableOffset) / kTableEntry != m_buckets || (size - m_tableOffset) % kTableEntry != 0) {
        *error = QStringLiteral("bad bucket table");
        return false;
    }
    return true;
}

// Loads one bucket's words with the places of their positions, which readBlob() fetches. An empty
// bucket gives true and no entries. bucket must be below m_buckets.
bool IndexSideFiles::PositionsReader::readBlock(quint32 bucket, std::vector<Entry>* entries, QString* error)
{
    entries->clear();
    QByteArray slot;
    if (!readAt(m_tableOffset + quint64(bucket) * kTableEntry, kTableEntry, &slot)) {
        *error = QStringLiteral("bucket %1 unreadable").arg(bucket);
        return false;
    }
    LeCursor s(slot.constData(), slot.size());
    quint64 offset = 0;
    quint32 size = 0, blockCrc = 0;
    s.u64(&offset);
    s.u32(&size);
    s.u32(&blockCrc);
    if (size == 0) {
        if (offset == 0 && blockCrc == 0)
            return true;
        *error = QStringLiteral("bad empty bucket %1").arg(bucket);
        return false;
    }
    QByteArray block;
    // The offset is tested before it is subtracted, so the difference cannot wrap, and a block
    // that would reach into the table is refused unread.
    if (offset < quint64(kPositionsHeader) || size < 8 || offset > m_tableOffset || size > m_tableOffset - offset
        || !readAt(offset, size, &block) || crc(block) != blockCrc) {
        *error = QStringLiteral("bucket %1 damaged").arg(bucket);
        return false;
    }
    LeCursor c(block.constData(), block.size());
    quint32 number = 0, count = 0;
    c.u32(&number);
    c.u32(&count);
    // The block repeats its own number, so a slot that points at another bucket's block is caught.
    // An entry takes at least 4 + 2 + 16 = 22 bytes, which keeps reserve() from acting on a wild
    // count.
    if (number != bucket || count == 0 || quint64(count) * 22 > quint64(c.left())) {
        *error = QStringLiteral("bucket %1 damaged").arg(bucket);
        return false;
    }
    entries->reserve(count);
    for (quint32 k = 0; k < count; ++k) {
        Entry e;
        if (!c.text(&e.word) || !c.u64(&e.offset) || !c.u32(&e.size) || !c.u32(&e.crc)) {
            *error = QStringLiteral("bucket %1 damaged").arg(bucket);
            return false;
        }
        entries->push_back(std::move(e));
    }
    if (c.left() != 0) {
        *error = QStringLiteral("bucket %1 damaged").arg(bucket);
        return false;
    }
    return true;
}

// The positions must lie between the header and the table. *positions is emptied on failure, so
// bytes that did not pass the CRC are not handed out.
bool IndexSideFiles::PositionsReader::readBlob(const Entry& e, QByteArray* positions, QString* error)
{
    if (e.offset < quint64(kPositionsHeader) || e.offset > m_tableOffset || e.size > m_tableOffset - e.offset
        || !readAt(e.offset, e.size, positions) || crc(*positions) != e.crc) {
        positions->clear();
        *error = QStringLiteral("positions of '%1' damaged").arg(e.word);
        return false;
    }
    return true;
}

// Reads one slot, one block and at most one blob. Absent after a lookup means the word's bucket
// was sound and does not hold it; an empty word or no device gives Absent without any read.
IndexSideFiles::PositionsReader::Lookup IndexSideFiles::PositionsReader::find(QStringView word, QByteArray* positions,
                                                                              QString* error)
{
    positions->clear();
    if (!m_device || word.isEmpty())
        return Absent;
    std::vector<Entry> entries;
    if (!readBlock(bucketOf(word, m_buckets), &entries, error))
        return Damaged;
    for (const Entry& e : entries)
        if (e.word == word)
            return readBlob(e, positions, error) ? Found : Damaged;
    return Absent;
}

// Walks the buckets in number order and checks what find() does not. visit() is called along the
// way, so a caller can count on what it received only after true.
bool IndexSideFiles::PositionsReader::forEach(const std::function<void(const QString&, const QByteArray&)>& visit,
                                              QString* error)
{
    quint64 total = 0;
    std::vector<Entry> entries;
    QByteArray blob;
    for (quint32 b = 0; b < m_buckets; ++b) {
        if (!readBlock(b, &entries, error))
            return false;
        for (size_t k = 0; k < entries.size(); ++k) {
            const Entry& e = entries[k];
            // find() looks in the bucket a word hashes to and takes the first match, so it could
            // not reach a misfiled or repeated word. By default there are about four words to a
            // bucket, which keeps this comparison with all earlier ones short.
            const bool repeated = std::any_of(entries.begin(), entries.begin() + qsizetype(k),
                                              [&](const Entry& o) { return o.word == e.word; });
            if (bucketOf(e.word, m_buckets) != b || repeated) {
                *error = QStringLiteral("bucket %1 damaged").arg(b);
                return false;
            }
            if (!readBlob(e, &blob, error))
                return false;
            visit(e.word, blob);
        }
        total += entries.size();
    }
    // Catches words missing from the file even where each remaining bucket is sound in itself.
    if (total != m_words) {
        *error = QStringLiteral("%1 words where the header says %2").arg(total).arg(m_words);
        return false;
    }
    return true;
}

// ---- ".sums"

FileVersion FileVersion::of(const struct stat& st)
{
    FileVersion v;
    // -1 stands for anything but a regular file.
    v.size = S_ISREG(st.st_mode) ? qint64(st.st_size) : -1;
    // Seconds and nanoseconds in one number: 1.5 s is 1500000000. The cast comes first so that the
    // product is made in 64 bits.
    v.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    v.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    v.device = quint64(st.st_dev);
    v.inode = quint64(st.st_ino);
    return v;
}

namespace {

// Bits of an entry's first byte. parseSumsEntry() checks them with one comparison, which works
// while they are the lowest bits without a gap.
enum SumsFlag { SumKnown = 1, SumIdentified = 2, SumListedSource = 4 };

} // namespace

QByteArray IndexSideFiles::sumsBytes(const IndexStamp& stamp, const std::vector<DocumentSum>& sums)
{
    // Sized once and written in place: an append a field cost a build more than the fields.
    qsizetype units = 0;
    for (const DocumentSum& s : sums)
        units += s.source.size();
    QByteArray out(kSumsMagic, 8);
    putStamp(out, stamp);
    putLe32(out, quint32(sums.size()));
    // This size is in bytes, while the entries give places and lengths in code units.
    putLe32(out, quint32(units * 2));
    putLe32(out, crc(out));
    const qsizetype head = out.size();
    // Entries of a fixed size come first and the sources after them, end to end, so entry k can be
    // found by multiplication. The final size is set before the pointers below are taken, as a
    // later resize could move the bytes.
    out.resize(head + qsizetype(sums.size()) * SumsEntrySize + units * 2);
    char* entry = out.data() + head;
    char* const sources = entry + qsizetype(sums.size()) * SumsEntrySize;
    qsizetype at = 0;
    for (const DocumentSum& s : sums) {
        char* p = entry;
        *p++ = char((s.known ? SumKnown : 0) | (s.identified ? SumIdentified : 0) | (s.listedSource ? SumListedSource : 0));
        for (quint64 v : {quint64(s.file.size), quint64(s.file.modified), quint64(s.file.changed), quint64(s.file.device),
                          quint64(s.file.inode)}) {
            qToLittleEndian(v, p);
            p += 8;
        }
        // at is where this source starts, in code units: after "ab" and "cde" the next one gets 5,
        // which is byte 10 of the sources.
        for (quint32 v : {s.textCrc, s.textLength, quint32(at), quint32(s.source.size())}) {
            qToLittleEndian(v, p);
            p += 4;
        }
        char* const source = sources + at * 2;
        for (qsizetype i = 0; i < s.source.size(); ++i)
            qToLittleEndian(quint16(s.source[i].unicode()), source + 2 * i);
        // The CRC covers the entry without its last four bytes and then its source, so one
        // document can be checked without the others. sumsSource() must go in the same order.
        quint32 c = crc(0, entry, p - entry);
        c = crc(c, source, s.source.size() * 2);
        qToLittleEndian(c, p);
        entry += SumsEntrySize;
        at += s.source.size();
    }
    return out;
}

// header may be longer than the header itself, as parseSums() passes the whole file. Versions from
// 1 to SumsVersion are taken, and *version tells the caller how to read the rest.
bool IndexSideFiles::parseSumsHeader(const QByteArray& header, IndexStamp* stamp, quint32* count, QString* error,
                                     int* version)
{
    const int read = header.size() >= SumsHeaderSize && memcmp(header.constData(), kSumsMagic, 7) == 0
                         ? header[7] - '0'
                         : 0;
    if (read < 1 || read > SumsVersion) {
        *error = QStringLiteral("not a document checksum file of this version");
        return false;
    }
    LeCursor c(header.constData() + 8, SumsHeaderSize - 8);
    quint32 third = 0, check = 0;
    c.stamp(stamp);
    c.u32(count);
    // This number depends on the version: in the first it is the CRC of all that follows the
    // header, later the size of the sources in bytes. parseSums() and parseSumsFirst() read it
    // again at 8 + 28 + 4 = 40.
    c.u32(&third);
    c.u32(&check);
    if (check != crc(0, header.constData(), SumsHeaderSize - 4)) {
        *error = QStringLiteral("header checksum mismatch");
        return false;
    }
    if (version)
        *version = read;
    return true;
}

// entry must point at SumsEntrySize bytes, which is why the reads are not checked. The values are
// unproven until sumsSource() has compared the CRC; it needs the source that *sourceAt and
// *sourceUnits locate, both in code units.
bool IndexSideFiles::parseSumsEntry(const char* entry, DocumentSum* sum, quint32* sourceAt, quint32* sourceUnits,
                                    QString* error, int version)
{
    LeCursor c(entry, SumsEntrySize);
    quint8 flags = 0;
    quint64 size = 0, modified = 0, changed = 0;
    c.u8(&flags);
    c.u64(&size);
    c.u64(&modified);
    c.u64(&changed);
    c.u64(&sum->file.device);
    c.u64(&sum->file.inode);
    c.u32(&sum->textCrc);
    c.u32(&sum->textLength);
    c.u32(sourceAt);
    c.u32(sourceUnits);
    // With the bits 1, 2 and 4, values up to 3 are valid in an older version and up to 7 in the
    // current one.
    if (flags > (version < SumsVersion ? SumKnown | SumIdentified : SumKnown | SumIdentified | SumListedSource)) {
        *error = QStringLiteral("bad entry flags");
        return false;
    }
    sum->known = flags & SumKnown;
    // An older file may have this bit set, but it counts in the current version alone.
    sum->identified = (flags & SumIdentified) && version == SumsVersion;
    sum->listedSource = flags & SumListedSource;
    sum->file.size = qint64(size);
    sum->file.modified = qint64(modified);
    sum->file.changed = qint64(changed);
    return true;
}

// source must be exactly the bytes the entry points at, two for each code unit. sum->source is set
// only after the CRC has matched.
bool IndexSideFiles::sumsSource(const char* entry, const QByteArray& source, DocumentSum* sum, QString* error)
{
    quint32 c = crc(0, entry, SumsEntrySize - 4);
    c = crc(c, source.constData(), source.size());
    if (c != qFromLittleEndian<quint32>(entry + SumsEntrySize - 4)) {
        *error = QStringLiteral("entry checksum mismatch");
        return false;
    }
    QString text(source.size() / 2, Qt::Uninitialized);
    char16_t* d = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        d[i] = qFromLittleEndian<quint16>(source.constData() + 2 * i);
    sum->source = std::move(text);
    return true;
}

namespace {

// The first version: per entry the flag, size, modification time (ms), the text's CRC-32 and
// length and the source, after a CRC-32 of them all.
bool parseSumsFirst(const QByteArray& bytes, quint32 count, std::vector<DocumentSum>* sums, QString* error)
{
    const char* body = bytes.constData() + IndexSideFiles::SumsHeaderSize;
    const qsizetype bodySize = bytes.size() - IndexSideFiles::SumsHeaderSize;
    if (qFromLittleEndian<quint32>(bytes.constData() + 8 + 28 + 4) != IndexSideFiles::crc(0, body, bodySize)) {
        *error = QStringLiteral("checksum mismatch");
        return false;
    }
    // An entry takes at least 29 bytes.
    if (quint64(count) * 29 > quint64(bodySize)) {
        *error = QStringLiteral("bad document count");
        return false;
    }
    LeCursor c(body, bodySize);
    sums->reserve(count);
    for (quint32 k = 0; k < count; ++k) {
        DocumentSum s;
        quint8 known = 0;
        quint64 size = 0, modified = 0;
        // A source may be empty here, unlike a term, and a flag byte other than 0 or 1 is refused.
        if (!c.u8(&known) || !c.u64(&size) || !c.u64(&modified) || !c.u32(&s.textCrc) || !c.u32(&s.textLength)
            || !c.text(&s.source, true) || known > 1) {
            sums->clear();
            *error = QStringLiteral("truncated in entry %1").arg(k);
            return false;
        }
        s.known = known == 1;
        s.file.size = qint64(size);
        // Milliseconds become the nanoseconds FileVersion uses: 1500 turns into 1500000000. This
        // version stores no change time, device or inode, so those keep what DocumentSum starts
        // with.
        s.file.modified = qint64(modified) * 1000000;
        sums->push_back(std::move(s));
    }
    if (c.left() != 0) {
        sums->clear();
        *error = QStringLiteral("%1 bytes after the last entry").arg(c.left());
        return false;
    }
    return true;
}

} // namespace

// Reads each version parseSumsHeader() accepts. *sums is empty after a failure, even if entries
// before the bad one were sound.
bool IndexSideFiles::parseSums(const QByteArray& bytes, std::vector<DocumentSum>* sums, QString* error)
{
    sums->clear();
    IndexStamp stamp;
    quint32 count = 0;
    int version = 0;
    if (!parseSumsHeader(bytes, &stamp, &count, error, &version))
        return false;
    if (version == 1)
        return parseSumsFirst(bytes, count, sums, error);
    const quint32 sourcesSize = qFromLittleEndian<quint32>(bytes.constData() + 8 + 28 + 4);
    const quint64 entriesEnd = quint64(SumsHeaderSize) + quint64(count) * SumsEntrySize;
    // The size is matched in 64 bits before the first entry is touched, so each of the count
    // entries is known to lie within bytes.
    if (entriesEnd + sourcesSize != quint64(bytes.size()) || sourcesSize % 2) {
        *error = QStringLiteral("not of the size its header says");
        return false;
    }
    const char* sources = bytes.constData() + entriesEnd;
    sums->reserve(count);
    for (quint32 k = 0; k < count; ++k) {
        const char* entry = bytes.constData() + SumsHeaderSize + qsizetype(k) * SumsEntrySize;
        DocumentSum s;
        quint32 at = 0, units = 0;
        // The source's range is tested before sumsSource() touches it, and the order of the ||
        // terms keeps it so. fromRawData() borrows from bytes, which outlives the call, and
        // sumsSource() makes its own copy of the text.
        if (!parseSumsEntry(entry, &s, &at, &units, error, version) || quint64(at) * 2 + quint64(units) * 2 > sourcesSize
            || !sumsSource(entry, QByteArray::fromRawData(sources + qsizetype(at) * 2, qsizetype(units) * 2), &s, error)) {
            sums->clear();
            *error = QStringLiteral("entry %1: %2").arg(k).arg(*error);
            return false;
        }
        sums->push_back(std::move(s));
    }
    return true;
}
