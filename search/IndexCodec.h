#pragma once
#include "DocListEntry.h"
#include "Document.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The bytes of the ".dict" and ".docs" files: big-endian, strings as a byte count and UTF-16
// code units (0xFFFFFFFF for a null string), dates as a Julian day and milliseconds.
// Readers check every count against the bytes left and refuse anything that does not fit.
class IndexCodec
{
public:
    static void dateToWire(const QDateTime& date, quint32* day, quint32* msecs);
    static QDateTime dateFromWire(quint32 day, quint32 msecs);

    static void appendString(QByteArray& out, const QString& text);
    // One dictionary entry; postings as they go to the file (descending document numbers).
    static void appendDictEntry(QByteArray& out, const QString& term, const QList<Document>& postings);
    static QByteArray docsBytes(const QList<DocListEntry>& docs);

    // Calls entry() for every dictionary entry in file order. False, with a reason, when the
    // bytes are not a sound dictionary: a count past the end, a null or empty term, a
    // document number outside [0, docCount) or postings not strictly descending.
    // entry() may refuse (false) to stop the read, e.g. for a repeated term.
    static bool parseDict(const QByteArray& bytes, int docCount,
                          const std::function<bool(QString&& term, QList<Document>&& postings)>& entry,
                          QString* error);
    static bool parseDocs(const QByteArray& bytes, QList<DocListEntry>* docs, QString* error);
};
