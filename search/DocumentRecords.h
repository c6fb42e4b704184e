#pragma once
#include "DocListEntry.h"
#include "IndexCodec.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QIODevice;

// The records of a ".docs" file as read: the file is read through once, through a small
// buffer, to check the layout of every record, take the file's CRC-32 and hash each record; it
// stays open, and a record is read, checked against its hash and decoded when first asked for,
// so a query decodes the records of the documents it finds and no others.
// Opened with a layout (a table of where each record lies and its CRC-32), the file is not read
// through: the table is read only where the records asked for lie, each entry checked against
// its neighbours and each record against its CRC-32 when read. Damage elsewhere in the table is
// met by the query that reads there.
class DocumentRecords
{
public:
    // span: the offsets of records first..last (the end of the last after them) and their CRCs;
    // false, with a reason, when that piece of the table is damaged.
    struct Layout {
        std::function<bool(quint32 first, quint32 last, std::vector<quint32>* offsets, std::vector<quint32>* crcs,
                           QString* error)>
            span;
        // Opens and checks the file when a record is first read, when open() was given none;
        // null, with a reason, when it is refused.
        std::function<std::unique_ptr<QIODevice>(QString* error)> file;
    };

    // False, with a reason, and nothing kept, when the file is not a sound ".docs" file.
    bool open(std::unique_ptr<QIODevice> file, QString* error);
    // count records, laid out as layout says.
    void open(std::unique_ptr<QIODevice> file, int count, quint64 size, Layout layout);
    void clear();
    int size() const { return m_count; }
    quint64 fileSize() const { return m_size; }
    quint32 fileCrc() const { return m_fileCrc; }
    // An empty record, and isDamaged() from then on, when the record no longer reads as it did.
    const DocListEntry& at(int i) const;
    // Reads the records of docs that are not decoded yet, those close together in one piece of
    // the file.
    void prefetch(std::vector<int> docs) const;
    // Hands the records of docs (ascending, each once) to sink with their place in docs, read
    // as prefetch reads them but kept nowhere; false, and damage, when one does not read as it did.
    bool read(const std::vector<int>& docs, const std::function<void(size_t, DocListEntry&&)>& sink) const;
    bool isDamaged() const { return !m_damage.isEmpty(); }
    QString damage() const { return m_damage; }

private:
    // Where records first..last lie, and what each must check out as.
    struct Span {
        int first = 0;
        std::vector<quint32> offsets;
        std::vector<quint32> crcs;
    };
    // read() for records not kept.
    bool readFromFile(const std::vector<int>& docs, const std::function<void(size_t, DocListEntry&&)>& sink) const;
    // Checks record i's bytes and decodes them; false, and damage, when they differ.
    bool decode(int i, const Span& span, const char* bytes, qint64 size, DocListEntry* out,
                IndexCodec::LocalDays* days = nullptr) const;
    bool span(int first, int last, Span* out) const;
    // Bytes [from, to) of the file into *bytes; fewer when the file ends before.
    void readRange(quint32 from, quint32 to, QByteArray* bytes) const;

    mutable std::unique_ptr<QIODevice> m_file;
    quint32 m_fileCrc = 0;
    int m_count = 0;
    quint64 m_size = 0;
    Layout m_layout;
    // Read through: where each record starts, and the end of the last; a hash of each record's
    // bytes as the load read them.
    std::vector<quint32> m_offsets;
    std::vector<size_t> m_checks;
    size_t m_seed = 0;
    // Only the records decoded so far: a table for every record would cost a few to find.
    mutable std::unordered_map<int, DocListEntry> m_decoded;
    // Records read once by read(), and not kept.
    mutable std::vector<bool> m_seen;
    mutable QString m_damage;
};
