#include "IndexCodec.h"

#include <QtEndian>

namespace {

void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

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
    bool string(QString* s)
    {
        quint32 n = 0;
        if (!u32(&n))
            return false;
        if (n == 0xFFFFFFFFu) {
            *s = QString();
            return true;
        }
        if ((n & 1u) || n > quint64(left()))
            return false;
        QString out(qsizetype(n / 2), Qt::Uninitialized);
        char16_t* d = reinterpret_cast<char16_t*>(out.data());
        for (quint32 i = 0; i < n / 2; ++i)
            d[i] = qFromBigEndian<quint16>(m_p + 2 * i);
        m_p += n;
        *s = n ? out : QString(QLatin1String(""));
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
};

} // namespace

void IndexCodec::dateToWire(const QDateTime& date, quint32* day, quint32* msecs)
{
    *day = 0;
    *msecs = 0;
    if (!date.isValid())
        return;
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

void IndexCodec::appendDictEntry(QByteArray& out, const QString& term, const QList<Document>& postings)
{
    appendString(out, term);
    put32(out, quint32(postings.size()));
    for (const Document& d : postings) {
        put16(out, quint16(d.docNumber));
        put16(out, quint16(d.frequency));
    }
}

QByteArray IndexCodec::docsBytes(const QList<DocListEntry>& docs)
{
    QByteArray out;
    put32(out, quint32(docs.size()));
    for (const DocListEntry& e : docs) {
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
    return out;
}

bool IndexCodec::parseDict(const QByteArray& bytes, int docCount,
                           const std::function<bool(QString&&, QList<Document>&&)>& entry, QString* error)
{
    Reader r(bytes);
    while (!r.atEnd()) {
        QString term;
        quint32 n = 0;
        if (!r.string(&term) || !r.u32(&n) || quint64(n) * 4 > quint64(r.left())) {
            *error = QStringLiteral("truncated at byte %1").arg(bytes.size() - r.left());
            return false;
        }
        if (term.isEmpty()) {
            *error = QStringLiteral("empty term at byte %1").arg(bytes.size() - r.left());
            return false;
        }
        QList<Document> postings(n);
        int previous = docCount;
        for (quint32 i = 0; i < n; ++i) {
            Document& d = postings[i];
            r.i16(&d.docNumber);
            r.i16(&d.frequency);
            if (d.docNumber < 0 || d.docNumber >= previous) {
                *error = QStringLiteral("bad document number %1 for '%2'").arg(d.docNumber).arg(term);
                return false;
            }
            previous = d.docNumber;
        }
        if (!entry(std::move(term), std::move(postings))) {
            *error = QStringLiteral("refused entry at byte %1").arg(bytes.size() - r.left());
            return false;
        }
    }
    return true;
}

bool IndexCodec::parseDocs(const QByteArray& bytes, QList<DocListEntry>* docs, QString* error)
{
    Reader r(bytes);
    quint32 count = 0;
    // The smallest record takes 40 bytes (three null strings and seven words).
    if (!r.u32(&count) || quint64(count) * 40 > quint64(r.left())) {
        *error = QStringLiteral("bad record count");
        return false;
    }
    QList<DocListEntry> out;
    out.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        DocListEntry e;
        quint32 id = 0, frequency = 0, day = 0, msecs = 0, size = 0;
        if (!r.string(&e.path) || !r.u32(&id) || !r.string(&e.title) || !r.u32(&frequency) || !r.u32(&day)
            || !r.u32(&msecs) || !r.u32(&size) || !r.string(&e.reference)) {
            *error = QStringLiteral("truncated in record %1").arg(i);
            return false;
        }
        if (msecs >= 86400000u) {
            *error = QStringLiteral("bad time in record %1").arg(i);
            return false;
        }
        e.dataSourceId = id;
        e.frequency = qint32(frequency);
        e.lastModified = dateFromWire(day, msecs);
        e.size = qint32(size);
        out.append(std::move(e));
    }
    if (!r.atEnd()) {
        *error = QStringLiteral("%1 bytes after the last record").arg(r.left());
        return false;
    }
    *docs = std::move(out);
    return true;
}
