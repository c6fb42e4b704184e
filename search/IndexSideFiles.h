#pragma once
#include "RegularFile.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringView>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <vector>

// One of an index's files, opened as RegularFile::Open does and read where its pieces lie, each
// piece with one pread: its size is the one its descriptor gave when it was opened, and neither
// its position nor its size is looked at again.
class IndexFile : public QIODevice
{
public:
    explicit IndexFile(const QString& path) : m_path(path) {}
    ~IndexFile() override;
    // In the program's own folders, or, chosen, where the user named the index's folder. With
    // folder, the file's one name is opened from that folder, held open for all the index's
    // files (a link there is refused).
    bool open(bool chosen, QString* why, const RegularFile::Folder* folder = nullptr);
    void close() override;
    QString fileName() const { return m_path; }
    qint64 size() const override { return m_file.size(); }
    bool isSequential() const override { return false; }
    // size bytes at offset; false when the file holds fewer there.
    bool readAt(quint64 offset, quint64 size, QByteArray* out) const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QString m_path;
    RegularFile::Handle m_file;
};

// The ".dict" and ".docs" files a side file was written with: their sizes and CRC-32s and the
// number of records. A side file whose stamp differs does not belong to the files beside it.
struct IndexStamp {
    quint64 dictSize = 0;
    quint32 dictCrc = 0;
    quint64 docsSize = 0;
    quint32 docsCrc = 0;
    quint32 docCount = 0;
    // Everything but the ".dict" CRC, which a load does not read the whole ".dict" to learn.
    bool sameFiles(const IndexStamp& o) const
    {
        return dictSize == o.dictSize && docsSize == o.docsSize && docsCrc == o.docsCrc && docCount == o.docCount;
    }
};

// One version of a file as its descriptor gave it: a write, a truncation or a time set back
// changes the change time, which no program can set back; a file put in its place, the identity.
struct FileVersion {
    // A file that kept changing while the build read it: no file is ever of this size.
    static constexpr qint64 Unsettled = -2;
    // -1 when it was no regular file, or Unsettled.
    qint64 size = -1;
    // Modification and change times in ns.
    qint64 modified = 0;
    qint64 changed = 0;
    quint64 device = 0;
    quint64 inode = 0;
    static FileVersion of(const struct stat& st);
    bool operator==(const FileVersion& o) const
    {
        return size == o.size && modified == o.modified && changed == o.changed && device == o.device
               && inode == o.inode;
    }
    bool operator!=(const FileVersion& o) const { return !(*this == o); }
};

// What one document read as when a build indexed it, so that a document read again can be
// told from the one indexed.
struct DocumentSum {
    // The file its text came from: empty for the file the record names, a bare name for a
    // file beside that one (a metadata file whose record names its asset), else absolute.
    QString source;
    // The version of that file the build read.
    FileVersion file;
    // CRC-32 and length (UTF-16 units) of the text the build indexed.
    quint32 textCrc = 0;
    quint32 textLength = 0;
    // False for a document no build read (listed by hand): nothing to compare it with.
    bool known = false;
    // False for an entry of an earlier file format, which kept no change time or identity, or not
    // which file the walk listed: the look at the documents builds such an index anew.
    bool identified = false;
    // The walk listed the file the text came from (a metadata file standing for the asset its
    // record names), not the record's own (a picture read through its sidecar).
    bool listedSource = false;
};

// The index's own files beside ".dict" and ".docs", little-endian, texts as a length and UTF-16
// code units, each starting with a magic and the stamp:
// ".terms": see TermDirectory below.
// ".pos": a word count, a bucket count, the offset of the bucket table and the CRC-32 of the
// header; then the position lists; then one block per non-empty bucket (its number, its entry
// count, and per word its text and the offset, size and CRC-32 of its positions); then the
// table, per bucket the offset, size and CRC-32 of its block. A word lies in bucket
// IndexStore::hash(word) % bucket count, so a phrase reads three small pieces per word.
class IndexSideFiles
{
public:
    static quint32 crc(quint32 crc, const char* data, qsizetype size);
    static quint32 crc(const QByteArray& bytes) { return crc(0, bytes.constData(), bytes.size()); }
    // size bytes at offset; false when the device holds fewer there. A file is read with one
    // pread, neither its size nor its position looked at: a warm query reads a few such pieces.
    static bool readAt(QIODevice* device, quint64 offset, quint64 size, QByteArray* out);

    // ".volumes": the record of an index split into volumes (the magic, a volume count, the
    // stamp of each volume's ".dict" and ".docs" files, volume 0 first, and the CRC-32 of what
    // went before). Without it an index is one volume.
    static const quint32 MaxVolumes = 4096;
    static QByteArray volumesBytes(const std::vector<IndexStamp>& volumes);
    // False, with a reason, when the bytes are not a sound record.
    static bool parseVolumes(const QByteArray& bytes, std::vector<IndexStamp>* volumes, QString* error);

    // ".sums": the magic, the stamp, a document count, the byte count of the sources and the
    // CRC-32 of the header; then per document an entry of SumsEntrySize bytes (flags known,
    // identified and listed source, the size, modification and change times, device, inode, the text's CRC-32 and
    // length, where its source lies among the sources and its length, and the entry's CRC-32 with
    // its source), so that one document's entry is read alone; then the sources, UTF-16 texts.
    // A file of the first version (entries of varying size, no change time or identity) is read
    // whole; its entries, and those of the second (which did not say which file was listed), are
    // not identified.
    static const int SumsHeaderSize = 8 + 28 + 4 + 4 + 4;
    static const int SumsEntrySize = 1 + 5 * 8 + 5 * 4;
    static QByteArray sumsBytes(const IndexStamp& stamp, const std::vector<DocumentSum>& sums);
    // The header alone; false, with a reason, when it is not the header of a sound ".sums" file.
    // *version: the file's version, 3 for this one; from the second on, its entries can be read one
    // at a time (parseSumsEntry).
    static bool parseSumsHeader(const QByteArray& header, IndexStamp* stamp, quint32* count, QString* error,
                                int* version = nullptr);
    static const int SumsVersion = 3;
    // One entry of a file of that version whose entries are read alone, given its SumsEntrySize
    // bytes; *sourceAt and *sourceUnits say where its source lies among the sources (in UTF-16
    // units). Then sumsSource checks it with its source's bytes.
    static bool parseSumsEntry(const char* entry, DocumentSum* sum, quint32* sourceAt, quint32* sourceUnits,
                               QString* error, int version = SumsVersion);
    static bool sumsSource(const char* entry, const QByteArray& source, DocumentSum* sum, QString* error);
    // The whole file; false, with a reason, when it is not sound.
    static bool parseSums(const QByteArray& bytes, std::vector<DocumentSum>* sums, QString* error);

    // Writes a ".pos" file in pieces: next() appends the next piece and returns false after the last.
    class PositionsWriter
    {
    public:
        // word(k) and positions(k) for k in [0, count); the references must stay valid while writing.
        PositionsWriter(const IndexStamp& stamp, int count, std::function<QStringView(int)> word,
                        std::function<const QByteArray&(int)> positions, quint32 buckets = 0);
        bool next(QByteArray& out);

    private:
        enum Stage { Header, Blobs, Blocks, Table, Done };
        IndexStamp m_stamp;
        std::function<QStringView(int)> m_word;
        std::function<const QByteArray&(int)> m_positions;
        quint32 m_buckets;
        // Words in bucket order, and where each bucket's words start in it.
        std::vector<int> m_order;
        std::vector<quint32> m_bucketStart;
        std::vector<quint32> m_blobCrc;
        std::vector<quint32> m_blockCrc;
        std::vector<quint32> m_blockSize;
        quint64 m_blobOffset = 0;
        quint64 m_tableOffset = 0;
        Stage m_stage = Header;
        size_t m_at = 0;
    };

    class PositionsReader
    {
    public:
        enum Lookup { Found, Absent, Damaged };
        // Reads and checks the header; the device must stay open while the reader is used.
        bool open(QIODevice* device, QString* error);
        const IndexStamp& stamp() const { return m_stamp; }
        quint32 wordCount() const { return m_words; }
        quint32 bucketCount() const { return m_buckets; }
        // The positions of one word, each piece checked against its CRC.
        Lookup find(QStringView word, QByteArray* positions, QString* error);
        // Every word and its positions, bucket by bucket; false when a piece is damaged, a word
        // lies in another bucket or appears twice, or the count differs from the header.
        bool forEach(const std::function<void(const QString& word, const QByteArray& positions)>& visit,
                     QString* error);

    private:
        struct Entry {
            QString word;
            quint64 offset;
            quint32 size;
            quint32 crc;
        };
        bool readBlock(quint32 bucket, std::vector<Entry>* entries, QString* error);
        bool readBlob(const Entry& e, QByteArray* positions, QString* error);
        bool readAt(quint64 offset, quint64 size, QByteArray* out);

        QIODevice* m_device = nullptr;
        IndexStamp m_stamp;
        quint32 m_words = 0;
        quint32 m_buckets = 0;
        quint64 m_tableOffset = 0;
    };
};

// The ".terms" file: where each term and each document record lies, so that a load reads a
// small table and a query reads only the pieces it needs. Little-endian, texts as a length and
// UTF-16 code units:
// - a header: the magic, the stamp, the term, block and record counts, the offsets of the
//   block table and of the record table, and the CRC-32 of the header;
// - blocks of up to BlockTerms terms in ".dict" order, per term its text, its posting count and
//   the CRC-32 of its whole ".dict" entry;
// - the block table: per block its first term, its term count, its offset, size and CRC-32,
//   and the offset and size of its terms' entries in ".dict"; then the CRC-32 of the table;
// - the record table: per ".docs" record its offset and the CRC-32 of its bytes, then the end
//   of the last record and the CRC-32 of the table.
class TermDirectory
{
public:
    static const int BlockTerms = 128;

    class Writer
    {
    public:
        // entryBytes: the size of the term's whole ".dict" entry.
        void append(QStringView term, quint32 count, quint32 entryCrc, quint64 entryBytes);
        // Where each record starts, the end of the last one after them; the CRC-32 of each.
        void setRecords(std::vector<quint32> offsets, std::vector<quint32> crcs);
        QByteArray bytes(const IndexStamp& stamp) const;

    private:
        struct Block {
            QString first;
            quint32 terms = 0;
            quint64 offset = 0;
            quint64 dictOffset = 0;
            quint64 dictSize = 0;
        };
        QByteArray m_body;
        std::vector<Block> m_blocks;
        quint32 m_count = 0;
        quint64 m_dictSize = 0;
        std::vector<quint32> m_offsets;
        std::vector<quint32> m_crcs;
    };

    // term, the offset of its postings in ".dict", their count and the CRC-32 of its entry;
    // false refuses the term.
    using TermVisitor = std::function<bool(QString&& term, qint64 offset, quint32 count, quint32 entryCrc)>;

    // Reads and checks the header and the block table. False, with a reason, when they are not
    // sound; the device must stay open while the directory is used.
    bool open(std::unique_ptr<QIODevice> device, QString* error);
    const IndexStamp& stamp() const { return m_stamp; }
    quint32 termCount() const { return m_terms; }
    int blockCount() const { return int(m_blocks.size()); }
    bool isLoaded(int block) const { return m_blocks[size_t(block)].loaded; }
    // The block that would hold the word; -1 when it comes before every term.
    int blockFor(QStringView word) const;
    // The blocks that may hold a term starting with prefix: [first, end).
    void blocksWithPrefix(QStringView prefix, int* first, int* end) const;
    // Visits every term of the block, each checked against its neighbours and the table; the
    // block counts as loaded afterwards, read or not. False, with a reason, when it is damaged.
    bool readBlock(int block, const TermVisitor& visit, QString* error);
    // One word looked for in its block, checked as readBlock checks it, nothing of it kept.
    enum Lookup { Found, Absent, Damaged };
    Lookup find(int block, QStringView word, qint64* offset, quint32* count, quint32* entryCrc, QString* error);
    // The record table: offsets (the end last) and CRCs; false, with a reason, when damaged or
    // not the layout of a file of docsSize bytes.
    bool readRecords(std::vector<quint32>* offsets, std::vector<quint32>* crcs, QString* error);
    // Records first..last of the table: their offsets (the end of the last after them) and CRCs.
    bool readRecordSpan(quint32 first, quint32 last, std::vector<quint32>* offsets, std::vector<quint32>* crcs,
                        QString* error);

private:
    struct Block {
        QString first;
        quint32 terms;
        quint64 offset;
        quint32 size;
        quint32 crc;
        quint64 dictOffset;
        quint64 dictSize;
        bool loaded;
    };
    bool readAt(quint64 offset, quint64 size, QByteArray* out);
    // Reads block into *bytes and visits its terms; visit may refuse one, with a reason.
    bool walkBlock(int block, QByteArray* bytes,
                   const std::function<bool(QStringView, qint64, quint32, quint32, QString*)>& visit, QString* error);

    std::unique_ptr<QIODevice> m_device;
    IndexStamp m_stamp;
    quint32 m_terms = 0;
    quint32 m_records = 0;
    quint64 m_recordsOffset = 0;
    std::vector<Block> m_blocks;
};
