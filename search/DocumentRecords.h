#pragma once
#include "DocListEntry.h"
#include "IndexCodec.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QFile;

// The records of a ".docs" file as read: the file is read through once, through a small
// buffer, to check the layout of every record, take the file's CRC-32 and hash each record; it
// stays open, and a record is read, checked against its hash and decoded when first asked for,
// so a query decodes the records of the documents it finds and no others.
// Opened with a layout (where each record lies and its CRC-32), the file is not read through:
// the layout is taken when the first record is asked for, and each record is checked against
// its CRC-32 when read.
class DocumentRecords
{
public:
    // Record offsets (the end of the last after them) and CRCs; false, with a reason, when they
    // cannot be had.
    using Layout = std::function<bool(std::vector<quint32>* offsets, std::vector<quint32>* crcs, QString* error)>;

    // False, with a reason, and nothing kept, when the file is not a sound ".docs" file.
    bool open(std::unique_ptr<QFile> file, QString* error);
    // count records, laid out as layout says.
    void open(std::unique_ptr<QFile> file, int count, quint64 size, Layout layout);
    void clear();
    int size() const { return m_count; }
    quint64 fileSize() const { return m_size; }
    quint32 fileCrc() const { return m_fileCrc; }
    // An empty record, and isDamaged() from then on, when the record no longer reads as it did.
    const DocListEntry& at(int i) const;
    // Reads the records of docs that are not decoded yet, those close together in one piece of
    // the file.
    void prefetch(std::vector<int> docs) const;
    bool isDamaged() const { return !m_damage.isEmpty(); }
    QString damage() const { return m_damage; }

private:
    // Checks record i's bytes against its hash and decodes them; false, and damage, when they differ.
    bool take(int i, const char* bytes, qint64 size, IndexCodec::LocalDays* days = nullptr) const;
    // False, and damage, when the layout cannot be had.
    bool laidOut() const;
    QByteArray readRange(quint32 from, quint32 to) const;

    std::unique_ptr<QFile> m_file;
    quint32 m_fileCrc = 0;
    int m_count = 0;
    quint64 m_size = 0;
    mutable Layout m_layout;
    // Where each record starts, and the end of the last.
    mutable std::vector<quint32> m_offsets;
    // A hash of each record's bytes as the load read them, or their CRC-32s from the layout.
    mutable std::vector<size_t> m_checks;
    mutable std::vector<quint32> m_crcs;
    size_t m_seed = 0;
    mutable std::vector<std::unique_ptr<DocListEntry>> m_decoded;
    mutable QString m_damage;
};
