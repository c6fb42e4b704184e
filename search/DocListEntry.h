#pragma once
#include <QDateTime>
#include <QString>

class QDataStream;

// One document of an index, and one search result (then frequency is the score and indexId
// names the index). The first seven fields are the record of the ".docs" file.
class DocListEntry
{
public:
    DocListEntry() = default;
    DocListEntry(const QString& path, unsigned long dataSourceId, const QString& title, QDateTime lastModified,
                 long size, const QString& reference);

    QString path;
    unsigned long dataSourceId = 0;
    QString title;
    int frequency = 0;
    QDateTime lastModified;
    long size = 0;
    QString reference;
    QString indexId;
};

// The stream must be big-endian; dates are written as the old stream form (Julian day and
// milliseconds since midnight, local time) whatever the stream version.
QDataStream& operator<<(QDataStream& out, const DocListEntry& entry);
QDataStream& operator>>(QDataStream& in, DocListEntry& entry);
