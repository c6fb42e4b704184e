/*
 * Turns document records and term postings into one big-endian byte form and back. Writing appends
 * to a QByteArray. Reading runs in two stages: parseDict and scanDocs walk a device through a
 * reused buffer and check structure, handing each entry or record to a callback, while
 * decodePostings and decodeDoc turn the bytes of a single one into objects. The order and layout
 * written by appendDictEntry and appendDocs are what the readers check for, so both sides must
 * change together. Dates are stored as a local calendar day plus milliseconds into that day, with
 * day 0 for no date.
 */
#include "IndexCodec.h"

#include "IndexSideFiles.h"

#include <QBuffer>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <ctime>

namespace {

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// Bounds-checked cursor used by decodeDoc. It keeps bare pointers into the bytes, so these must
// outlive it. A read that fails may already have consumed a length word, so the caller has to give
// up on the record rather than try again.
class Reader
{
public:
    explicit Reader(const QByteArray& bytes) : m_p(bytes.constData()), m_end(bytes.constData() + bytes.size()) {}
    qsizetype left() const { return m_end - m_p; }
    bool atEnd() const { return m_p == m_end; }
    bool u32(quint32* v)
    {
        if (left() < 4)
            return false;
        *v = qFromBigEndian<quint32>(m_p);
        m_p += 4;
        return true;
    }
    bool i16(qint16* v)
    {
        if (left() < 2)
            return false;
        *v = qFromBigEndian<qint16>(m_p);
        m_p += 2;
        return true;
    }
    // A text equal to same is shared with it, not made again.
    bool string(QString* s, const QString* same = nullptr)
    {
        quint32 n = 0;
        if (!u32(&n))
            return false;
        // Null and empty stay distinct: this length gives a null string, length 0 gives an empty
        // one that is not null.
        if (n == 0xFFFFFFFFu) {
            *s = QString();
            return true;
        }
        // Lengths count bytes of UTF-16, so an odd one is corrupt. Checking against what is left
        // comes before the allocation, so a damaged length cannot ask for gigabytes.
        if ((n & 1u) || n > quint64(left()))
            return false;
        if (same && n && same->size() == qsizetype(n / 2) && equals(*same)) {
            *s = *same;
            m_p += n;
            return true;
        }
        QString out(qsizetype(n / 2), Qt::Uninitialized);
        qFromBigEndian<quint16>(m_p, qsizetype(n / 2), out.data());
        m_p += n;
        *s = n ? std::move(out) : QString(QLatin1String(""));
        return true;
    }

private:
    bool equals(const QString& text) const
    {
        const QChar* c = text.constData();
        for (qsizetype i = 0; i < text.size(); ++i)
            if (c[i].unicode() != qFromBigEndian<quint16>(m_p + 2 * i))
                return false;
        return true;
    }

    const char* m_p;
    const char* m_end;
};

} // namespace

// The result is wall-clock time in the zone of the machine: the same instant gives other numbers
// in another zone. An invalid date leaves both at 0, which dateFromWire turns back into an invalid
// one.
void IndexCodec::dateToWire(const QDateTime& date, quint32* day, quint32* msecs)
{
    *day = 0;
    *msecs = 0;
    if (!date.isValid())
        return;
    // A build's dates come in UTC, and are made local here by the C library: Qt's own conversion
    // looked at the zone file by name for every document.
    if (date.timeSpec() == Qt::UTC) {
        const qint64 ms = date.toMSecsSinceEpoch();
        // Rounds down for times before 1970 too, so that the remaining milliseconds are never
        // negative: -1500 ms gives second -2 and 500 ms, where plain division would give -1 and
        // -500.
        const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        const time_t t = time_t(secs);
        struct tm tm;
        // A leap second is reported as 60 and is held at 59; 23:59:60 would otherwise come to
        // 86400000, a time of day that scanDocs and decodeDoc refuse.
        if (localtime_r(&t, &tm)) {
            *day = quint32(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).toJulianDay());
            *msecs = quint32(((tm.tm_hour * 60 + tm.tm_min) * 60 + qMin(tm.tm_sec, 59)) * 1000 + int(ms - secs * 1000));
            return;
        }
    }
    // Reached for dates not in UTC, or when the C library could not convert the time.
    const QDateTime local = date.toLocalTime();
    *day = quint32(local.date().toJulianDay());
    *msecs = quint32(local.time().msecsSinceStartOfDay());
}

QDateTime IndexCodec::dateFromWire(quint32 day, quint32 msecs)
{
    if (day == 0)
        return QDateTime();
    return QDateTime(QDate::fromJulianDay(qint64(day)), QTime::fromMSecsSinceStartOfDay(int(msecs % 86400000u)));
}

// Does the work of dateFromWire with one zone lookup per distinct day, remembered in m_offsets.
// The lookup changes the object, so threads must not share one without a lock.
QDateTime IndexCodec::LocalDays::make(quint32 day, quint32 msecs)
{
    if (day == 0)
        return QDateTime();
    auto it = m_offsets.constFind(day);
    if (it == m_offsets.constEnd()) {
        const QDate date = QDate::fromJulianDay(qint64(day));
        const QDateTime first(date, QTime(0, 0));
        const QDateTime last(date, QTime(23, 59, 59, 999));
        // One offset can stand for the whole day only if it is the same at both ends. A day on
        // which the clocks change is stored as INT_MIN, and its times go through dateFromWire one
        // by one.
        const bool steady = first.isValid() && last.isValid() && first.offsetFromUtc() == last.offsetFromUtc();
        it = m_offsets.insert(day, steady ? first.offsetFromUtc() : INT_MIN);
    }
    if (*it == INT_MIN)
        return dateFromWire(day, msecs);
    // Milliseconds since 1970 as if the wall clock were UTC; taking the offset away gives the
    // instant. For 1970-01-01 01:00 at offset 3600: 3600000 - 3600 * 1000 = 0.
    const qint64 local = (qint64(day) - QDate(1970, 1, 1).toJulianDay()) * 86400000 + qint64(msecs % 86400000u);
    // The same instant, with the day's offset as its own: a local time would ask the system
    // for its zone again.
    return QDateTime::fromMSecsSinceEpoch(local - qint64(*it) * 1000, Qt::OffsetFromUTC, *it);
}

// A byte length, then UTF-16 units: "ab" becomes 00 00 00 04 00 61 00 62. Real lengths are even,
// so none can be mistaken for the null mark 0xFFFFFFFF.
void IndexCodec::appendString(QByteArray& out, const QString& text)
{
    if (text.isNull()) {
        put32(out, 0xFFFFFFFFu);
        return;
    }
    put32(out, quint32(text.size() * 2));
    const qsizetype at = out.size();
    out.resize(at + text.size() * 2);
    char* d = out.data() + at;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        qToBigEndian(quint16(s[i]), d + 2 * i);
}

// Postings go out with the highest document number first, as parseDict and decodePostings require.
// Pass ascending for a list sorted upwards, which is then walked from its end; otherwise the list
// must already run downwards. Document numbers are read back as signed 16-bit values, so they must
// not exceed 32767, and the term must not be empty, since parseDict refuses length 0.
void IndexCodec::appendDictEntry(QByteArray& out, const QString& term, const QList<Document>& postings,
                                 bool ascending)
{
    appendString(out, term);
    put32(out, quint32(postings.size()));
    const qsizetype at = out.size();
    out.resize(at + postings.size() * 4);
    char* p = out.data() + at;
    const qsizetype n = postings.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Document& d = postings[ascending ? n - 1 - i : i];
        qToBigEndian(quint16(d.docNumber), p + 4 * i);
        qToBigEndian(quint16(d.frequency), p + 4 * i + 2);
    }
}

QByteArray IndexCodec::docsBytes(const QList<DocListEntry>& docs)
{
    QByteArray out;
    appendDocs(out, docs, 0, docs.size());
    return out;
}

// Lets a long list be written in pieces. The piece starting at 0 also writes the count, which is
// that of the whole list, so the pieces must follow one another without gaps and together reach
// docs.size().
void IndexCodec::appendDocs(QByteArray& out, const QList<DocListEntry>& docs, qsizetype from, qsizetype to)
{
    if (from == 0)
        put32(out, quint32(docs.size()));
    for (qsizetype i = from; i < to; ++i) {
        const DocListEntry& e = docs[i];
        appendString(out, e.path);
        put32(out, quint32(e.dataSourceId));
        appendString(out, e.title);
        put32(out, quint32(qint32(e.frequency)));
        quint32 day = 0, msecs = 0;
        dateToWire(e.lastModified, &day, &msecs);
        put32(out, day);
        put32(out, msecs);
        put32(out, quint32(qint32(e.size)));
        appendString(out, e.reference);
    }
}

namespace {

// Sequential reads through one reused buffer.
class ChunkReader
{
public:
    // Positions count from where the device stands now, not from its beginning.
    ChunkReader(QIODevice* device, quint32* crc)
        : m_device(device), m_total(device->size() - device->pos()), m_crc(crc)
    {
    }
    // The position in the data of the next unread byte.
    qint64 position() const { return m_consumed + m_at; }
    qint64 left() const { return m_total - position(); }
    // Makes n bytes available at data(); false when the data ends first.
    bool need(qint64 n)
    {
        if (n > left())
            return false;
        // With enough buffered nothing moves. Past this point the buffer is shifted and refilled,
        // so pointers taken earlier from data() or marked() no longer hold.
        if (m_at + n <= m_buffer.size())
            return true;
        // Bytes from the mark on stay.
        const qsizetype drop = m_mark >= 0 ? m_mark : m_at;
        m_buffer.remove(0, drop);
        m_consumed += drop;
        m_at -= drop;
        if (m_mark >= 0)
            m_mark = 0;
        // Reads ahead to a full chunk, or further when a single item is larger than one, but not
        // past the end of the data. With 10 unread bytes kept and n = 100, it asks for 1048576 -
        // 10 more.
        const qint64 want = std::max<qint64>(m_at + n, kChunk) - m_buffer.size();
        const qsizetype old = m_buffer.size();
        m_buffer.resize(old + qsizetype(std::min(want, m_total - m_consumed - old)));
        const qint64 got = m_device->read(m_buffer.data() + old, m_buffer.size() - old);
        if (got != m_buffer.size() - old)
            return false;
        if (m_crc)
            *m_crc = IndexSideFiles::crc(*m_crc, m_buffer.constData() + old, got);
        return m_at + n <= m_buffer.size();
    }
    const char* data() const { return m_buffer.constData() + m_at; }
    // Does no check of its own: call need() for at least n bytes first.
    void skip(qint64 n) { m_at += qsizetype(n); }
    // Keeps the bytes from here on in the buffer, until the next mark.
    void mark() { m_mark = m_at; }
    const char* marked() const { return m_buffer.constData() + m_mark; }
    qsizetype markedSize() const { return m_at - m_mark; }

private:
    static constexpr qint64 kChunk = 1 << 20;
    QIODevice* m_device;
    qint64 m_total;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    // -1 until mark() is called. parseDict sets no mark, so each refill there drops everything
    // already read.
    qsizetype m_mark = -1;
    // Bytes already dropped from the front of m_buffer; m_at is relative to what remains.
    qint64 m_consumed = 0;
    // May be null. The sum is carried on from the value found here and takes in bytes as they
    // leave the device, ahead of parsing, so it covers all the data only once the parse has
    // succeeded.
    quint32* m_crc;
};

} // namespace

// There is no entry count: entries follow one another until the data ends, so empty data succeeds
// with no callback. Each callback gets the term, the position of its postings and their number,
// enough to fetch count * 4 bytes later for decodePostings. For "ab" with 2 postings at the start,
// the position is 4 + 4 + 4 = 12 and the next entry begins at 20. Callbacks made before a failure
// are not undone.
bool IndexCodec::parseDict(QIODevice* device, int docCount,
                           const std::function<bool(QString&&, qint64, quint32)>& entry, QString* error,
                           quint32* crc)
{
    if (crc)
        *crc = 0;
    ChunkReader r(device, crc);
    while (r.left() > 0) {
        const qint64 at = r.position();
        if (!r.need(4)) {
            *error = QStringLiteral("truncated at byte %1").arg(at);
            return false;
        }
        const quint32 bytes = qFromBigEndian<quint32>(r.data());
        r.skip(4);
        if (bytes == 0 || bytes == 0xFFFFFFFFu || (bytes & 1u)) {
            *error = QStringLiteral("bad term at byte %1").arg(at);
            return false;
        }
        // The term and the posting count after it are made available together, so the reads below
        // need no further check. The sum is done in 64 bits because bytes can be close to the
        // 32-bit limit.
        if (!r.need(qint64(bytes) + 4)) {
            *error = QStringLiteral("truncated at byte %1").arg(at);
            return false;
        }
        QString term(qsizetype(bytes / 2), Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(term.data());
        for (quint32 i = 0; i < bytes / 2; ++i)
            d[i] = qFromBigEndian<quint16>(r.data() + 2 * i);
        r.skip(bytes);
        const quint32 n = qFromBigEndian<quint32>(r.data());
        r.skip(4);
        if (!r.need(qint64(n) * 4)) {
            *error = QStringLiteral("truncated in the postings of '%1'").arg(term);
            return false;
        }
        const char* p = r.data();
        // Starting from docCount makes one comparison check both the range and the strictly
        // falling order. With docCount 5, the numbers 4, 2, 2 fail at the second 2, so duplicates
        // are refused as well.
        int previous = docCount;
        for (quint32 i = 0; i < n; ++i) {
            const int doc = qFromBigEndian<qint16>(p + 4 * i);
            if (doc < 0 || doc >= previous) {
                *error = QStringLiteral("bad document number %1 for '%2'").arg(doc).arg(term);
                return false;
            }
            previous = doc;
        }
        // Taken before the skip, while the reader still stands on the first posting.
        const qint64 offset = r.position();
        r.skip(qint64(n) * 4);
        // The term is moved away here, so the message below names the byte position instead.
        if (!entry(std::move(term), offset, n)) {
            *error = QStringLiteral("refused entry at byte %1").arg(at);
            return false;
        }
    }
    return true;
}

bool IndexCodec::parseDict(const QByteArray& bytes, int docCount,
                           const std::function<bool(QString&&, qint64, quint32)>& entry, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return parseDict(&buffer, docCount, entry, error);
}

// Reads count * 4 bytes at p, which the caller must have made sure of. The order is checked again
// as in parseDict, and on failure the list is left empty.
bool IndexCodec::decodePostings(const char* p, quint32 count, int docCount, QList<Document>* out)
{
    out->resize(count);
    int previous = docCount;
    for (quint32 i = 0; i < count; ++i) {
        // Fills from the back to turn the falling order into a rising one: 7, 4, 1 in the bytes
        // become 1, 4, 7 in the list.
        Document& d = (*out)[count - 1 - i];
        d.docNumber = qFromBigEndian<qint16>(p + 4 * i);
        d.frequency = qFromBigEndian<qint16>(p + 4 * i + 2);
        if (d.docNumber < 0 || d.docNumber >= previous) {
            out->clear();
            return false;
        }
        previous = d.docNumber;
    }
    return true;
}

// Finds the borders of the records without building any strings. The bytes handed to the callback
// lie in the reused buffer, so they must be decoded or copied before it returns.
bool IndexCodec::scanDocs(QIODevice* device,
                          const std::function<void(quint32 offset, const char* bytes, qsizetype size)>& record,
                          QString* error, quint32* crc)
{
    ChunkReader r(device, crc);
    // Record offsets are handed out as 32-bit numbers, so larger data could not be addressed.
    if (r.left() > qint64(0xFFFFFFFFu)) {
        *error = QStringLiteral("too large");
        return false;
    }
    quint32 count = 0;
    if (r.need(4))
        count = qFromBigEndian<quint32>(r.data());
    // The smallest record takes 40 bytes (three null strings and seven words).
    if (!r.need(4) || quint64(count) * 40 > quint64(r.left() - 4)) {
        *error = QStringLiteral("bad record count");
        return false;
    }
    r.skip(4);
    auto take = [&](qint64 n) {
        if (!r.need(n))
            return false;
        r.skip(n);
        return true;
    };
    auto string = [&] {
        if (!r.need(4))
            return false;
        const quint32 n = qFromBigEndian<quint32>(r.data());
        return take(4) && (n == 0xFFFFFFFFu || (!(n & 1u) && take(n)));
    };
    for (quint32 i = 0; i < count; ++i) {
        const quint32 offset = quint32(r.position());
        // Keeps the record in one piece in the buffer even if a refill falls in the middle of it.
        r.mark();
        // path, data source, title, frequency and day, then time and size, then reference.
        bool ok = string() && take(4) && string() && take(8) && r.need(4);
        // Looked at without being consumed; the take(8) below passes over it together with the
        // size.
        const quint32 msecs = ok ? qFromBigEndian<quint32>(r.data()) : 0;
        ok = ok && take(8) && string();
        if (!ok) {
            *error = QStringLiteral("truncated in record %1").arg(i);
            return false;
        }
        if (msecs >= 86400000u) {
            *error = QStringLiteral("bad time in record %1").arg(i);
            return false;
        }
        record(offset, r.marked(), r.markedSize());
    }
    // Data left over means that the count and the records disagree, so the whole is refused even
    // though every record has already been handed out.
    if (r.left() != 0) {
        *error = QStringLiteral("%1 bytes after the last record").arg(r.left());
        return false;
    }
    return true;
}

// The bytes must be exactly one record, as scanDocs delimits it; anything left over fails. On
// failure *out is untouched. With days the date carries a fixed UTC offset, without it the date is
// in local time; the wall-clock reading is the same.
bool IndexCodec::decodeDoc(const char* bytes, qsizetype size, DocListEntry* out, LocalDays* days)
{
    DocListEntry e;
    Reader r(QByteArray::fromRawData(bytes, size));
    quint32 id = 0, frequency = 0, day = 0, msecs = 0, length = 0;
    if (!r.string(&e.path) || !r.u32(&id) || !r.string(&e.title) || !r.u32(&frequency) || !r.u32(&day)
        || !r.u32(&msecs) || !r.u32(&length) || !r.string(&e.reference, days ? &days->m_reference : nullptr)
        || !r.atEnd() || msecs >= 86400000u)
        return false;
    e.dataSourceId = id;
    e.frequency = qint32(frequency);
    e.lastModified = days ? days->make(day, msecs) : dateFromWire(day, msecs);
    e.size = qint32(length);
    // Remembered for the next call, so that a run of records with the same reference shares one
    // string.
    if (days)
        days->m_reference = e.reference;
    *out = std::move(e);
    return true;
}

// All or nothing: *docs is replaced only when every record has been scanned and decoded.
bool IndexCodec::parseDocs(const QByteArray& bytes, QList<DocListEntry>* docs, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QList<DocListEntry> out;
    bool decoded = true;
    const bool ok = scanDocs(
        &buffer,
        [&](quint32, const char* record, qsizetype size) {
            DocListEntry e;
            // The callback cannot stop the scan, so after the first failure the remaining records
            // are passed over without decoding.
            decoded = decoded && decodeDoc(record, size, &e);
            out.append(std::move(e));
        },
        error);
    // Set only if the scan itself succeeded, so that its own message is not overwritten.
    if (ok && !decoded)
        *error = QStringLiteral("undecodable record");
    if (!ok || !decoded)
        return false;
    *docs = std::move(out);
    return true;
}
