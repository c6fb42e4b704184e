/*
 * Streams a document record as untagged fields in one fixed order, so the writing and reading
 * operators must change together. The date travels as a day and a millisecond count converted by
 * IndexCodec. indexId is not streamed, and reading leaves it as it was.
 */
#include "DocListEntry.h"

#include "IndexCodec.h"

#include <QDataStream>

DocListEntry::DocListEntry(const QString& path, unsigned long dataSourceId, const QString& title,
                           QDateTime lastModified, long size, const QString& reference)
    : path(path), dataSourceId(dataSourceId), title(title), lastModified(lastModified), size(size), reference(reference)
{
}

QDataStream& operator<<(QDataStream& out, const DocListEntry& entry)
{
    quint32 day = 0;
    quint32 msecs = 0;
    IndexCodec::dateToWire(entry.lastModified, &day, &msecs);
    // The width of long varies by platform; the casts fix these numbers at 32 bits.
    out << entry.path << quint32(entry.dataSourceId) << entry.title << qint32(entry.frequency) << day << msecs
        << qint32(entry.size) << entry.reference;
    return out;
}

QDataStream& operator>>(QDataStream& in, DocListEntry& entry)
{
    quint32 id = 0, day = 0, msecs = 0;
    qint32 frequency = 0, size = 0;
    in >> entry.path >> id >> entry.title >> frequency >> day >> msecs >> size >> entry.reference;
    entry.dataSourceId = id;
    entry.frequency = frequency;
    entry.lastModified = IndexCodec::dateFromWire(day, msecs);
    entry.size = size;
    return in;
}
