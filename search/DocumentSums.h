#pragma once
#include "IndexSideFiles.h"

#include <QString>

#include <memory>
#include <vector>

class QFile;

// What every document of a volume read as when it was built (the ".sums" file): a document read
// again is compared with it, so one that changed since, whatever its size or time, is known.
// A file read is checked by its header at once; its entries are read on first use.
class DocumentSums
{
public:
    enum Open { Absent, Opened, Damaged };

    void clear();
    void set(int doc, DocumentSum sum);
    // Checks the file's header against the index files; false, with a reason, when absent or damaged.
    // chosen: the file lies where the user named the index's folder (IndexSideFiles::openUnbuffered).
    Open open(const QString& path, const IndexStamp& files, bool chosen, QString* error);
    // Document doc's entry, reading the file's entries on first use; null, with a reason, when
    // they are damaged.
    const DocumentSum* at(int doc, QString* error);
    // The file's bytes for docCount documents (those never set are unknown); false when the
    // entries read are damaged.
    bool bytes(const IndexStamp& stamp, int docCount, QByteArray* out, QString* error);

    // What the file at path is now: its size (-1 when it is no regular file) and modification time.
    static void describe(const QString& path, qint64* size, qint64* modified);
    // The entry of a document whose text came from source, read as text, with the record naming
    // recordFile; size and modified as describe gives them.
    static DocumentSum make(const QString& recordFile, const QString& source, const QString& text, qint64 size,
                            qint64 modified);
    // The file an entry names, with the record naming recordFile.
    static QString sourceOf(const DocumentSum& sum, const QString& recordFile);
    static quint32 textCrc(const QString& text);

private:
    bool load(QString* error);

    std::vector<DocumentSum> m_sums;
    std::unique_ptr<QFile> m_file;
    quint32 m_count = 0;
    QString m_damage;
};
