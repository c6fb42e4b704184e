#pragma once
#include "DocListEntry.h"
#include "Document.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;

// The bytes of the ".dict" and ".docs" files: big-endian, strings as a byte count and UTF-16
// code units (0xFFFFFFFF for a null string), dates as a Julian day and milliseconds.
// Readers check every count against the bytes left and refuse anything that does not fit.
class IndexCodec
{
public:
    static void dateToWire(const QDateTime& date, quint32* day, quint32* msecs);
    static QDateTime dateFromWire(quint32 day, quint32 msecs);

    // dateFromWire for many records at once: the same instant and local date and time, with
    // the offset from UTC of each day met asked for once and kept in the date; a day whose
    // offset changes within it is made as dateFromWire makes it.
    // Records decoded one after another with it also share their reference with the record
    // before when it is the same: the images of one species name it alike.
    class LocalDays
    {
    public:
        QDateTime make(quint32 day, quint32 msecs);

    private:
        friend class IndexCodec;
        QHash<quint32, int> m_offsets;
        QString m_reference;
    };

    static void appendString(QByteArray& out, const QString& text);
    // One dictionary entry; the postings go to the file in descending document order, so an
    // ascending list is written from its end.
    static void appendDictEntry(QByteArray& out, const QString& term, const QList<Document>& postings,
                                bool ascending = false);
    static QByteArray docsBytes(const QList<DocListEntry>& docs);
    // The same bytes in pieces: records [from, to), after the record count when from is 0.
    static void appendDocs(QByteArray& out, const QList<DocListEntry>& docs, qsizetype from, qsizetype to);

    // Calls entry() for every dictionary entry in file order. False, with a reason, when the
    // bytes are not a sound dictionary: a count past the end, a null or empty term, a
    // document number outside [0, docCount) or postings not strictly descending.
    // entry() gets the byte offset of the postings and their count, and may refuse (false)
    // to stop the read, e.g. for a repeated term.
    // The device is read in chunks through one buffer; *crc, when given, gets the CRC-32 of
    // every byte read.
    static bool parseDict(QIODevice* device, int docCount,
                          const std::function<bool(QString&& term, qint64 offset, quint32 count)>& entry,
                          QString* error, quint32* crc = nullptr);
    static bool parseDict(const QByteArray& bytes, int docCount,
                          const std::function<bool(QString&& term, qint64 offset, quint32 count)>& entry,
                          QString* error);
    // count postings as the file holds them, in ascending document order; false when they
    // are not strictly descending within [0, docCount).
    static bool decodePostings(const char* bytes, quint32 count, int docCount, QList<Document>* out);
    // Reads a ".docs" file through, calling record() with each record's offset and bytes. False,
    // with a reason, when a record does not fit, a time is out of range or bytes follow the last
    // record. *crc, when given, gets the CRC-32 of the whole file.
    static bool scanDocs(QIODevice* device,
                         const std::function<void(quint32 offset, const char* bytes, qsizetype size)>& record,
                         QString* error, quint32* crc = nullptr);
    // One record's bytes, all of them; false when they are not one sound record.
    static bool decodeDoc(const char* bytes, qsizetype size, DocListEntry* out, LocalDays* days = nullptr);
    static bool parseDocs(const QByteArray& bytes, QList<DocListEntry>* docs, QString* error);
};
