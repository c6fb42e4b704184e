#pragma once
#include "IndexSideFiles.h"

#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class QFile;

// What every document of a volume read as when it was built (the ".sums" file): a document read
// again is compared with it, so one that changed since, whatever its size or time, is known.
// A file read is checked by its header at once; an entry is read alone when first asked for.
class DocumentSums
{
public:
    enum Open { Absent, Opened, Damaged };

    void clear();
    void set(int doc, DocumentSum sum);
    void reserve(int docs) { m_sums.reserve(size_t(docs)); }
    // Checks the file's header against the index files; false, with a reason, when absent or damaged.
    // chosen, folder: as IndexFile::open takes them.
    Open open(const QString& path, const IndexStamp& files, bool chosen, QString* error,
              const RegularFile::Folder* folder = nullptr);
    // The same, put off until an entry is first asked for: a file missing or refused then makes
    // every entry damaged, as a damaged entry does.
    void openLater(const QString& path, const IndexStamp& files, bool chosen,
                   std::shared_ptr<const RegularFile::Folder> folder);
    // Document doc's entry, read alone on first use; null, with a reason, when it is damaged.
    const DocumentSum* at(int doc, QString* error);
    // Every entry, the file read through; null, with a reason, when damaged.
    const std::vector<DocumentSum>* all(QString* error);
    // The file's bytes for docCount documents (those never set are unknown); false when the
    // entries read are damaged.
    bool bytes(const IndexStamp& stamp, int docCount, QByteArray* out, QString* error);

    // The entry of a document the walk listed as listed, whose text came from source, read as
    // text, with the record naming recordFile; file: the version of source that was read.
    static DocumentSum make(const QString& listed, const QString& recordFile, const QString& source,
                            const QString& text, const FileVersion& file);
    // The file an entry names, with the record naming recordFile.
    static QString sourceOf(const DocumentSum& sum, const QString& recordFile);
    static quint32 textCrc(const QString& text);

private:
    // Opens the file openLater named; false, with m_damage set, when it cannot be.
    bool openDeferred(QString* error);
    // The whole file into m_sums.
    bool load(QString* error);
    bool readAt(quint64 offset, qint64 size, QByteArray* out) const;

    std::vector<DocumentSum> m_sums;
    // Entries read alone, by document.
    std::unordered_map<int, DocumentSum> m_read;
    std::unique_ptr<IndexFile> m_file;
    quint32 m_count = 0;
    // The file's version (IndexSideFiles::parseSumsHeader).
    int m_version = 0;
    QString m_damage;
    struct Deferred {
        QString path;
        IndexStamp files;
        bool chosen = false;
        std::shared_ptr<const RegularFile::Folder> folder;
    };
    std::unique_ptr<Deferred> m_deferred;
};
