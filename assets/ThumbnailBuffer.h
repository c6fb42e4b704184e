#pragma once
#include "ThumbnailBufferItem.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

// Process-wide count of live buffers; feeds only the debug log.
extern int gThumbnailBufferCount;

// The thumbnails of one asset directory, read from and written to its ".thm" file.
// Deleting a buffer never writes it.
class ThumbnailBuffer : public QObject
{
    Q_OBJECT
public:
    static const long CurrentVersion = 2;

    explicit ThumbnailBuffer(QObject* parent = nullptr, const char* name = nullptr);
    ~ThumbnailBuffer() override;

    bool Read(const QString& path);
    bool Write();
    bool hasFileToWrite() const { return !m_entries.empty() && !m_filePath.isEmpty(); }
    // For a buffer whose bytes were handed to a writer: counts as written.
    void markWritten() { m_modified = false; }
    // A whole ".thm" file put in place at once; safe on any thread.
    static bool writeFile(const QString& path, const QByteArray& bytes);
    void CullModifiedAndDeletedEntries(const QString& dirPath);
    void insert(const QString& name, const ThumbnailBufferItem* item);

    // Parses the contents of a ".thm" file into the buffer (replacing its entries). Every
    // length is checked against the bytes left; a damaged entry and all after it are dropped.
    // Returns false for a version other than 1 or 2 (no entries are read then).
    bool ReadFromBytes(const QByteArray& data);
    // The whole file as Write produces it.
    QByteArray toBytes() const;

    const ThumbnailBufferItem* find(const QString& name) const;
    int count() const { return int(m_entries.size()); }
    QStringList entryNames() const;
    long version() const { return m_version; }
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString& path) { m_filePath = path; }
    bool isLoaded() const { return m_loaded; }
    bool isModified() const { return m_modified; }

    // The folder for ".thm" files of directories that cannot hold their own.
    static QString cacheFolder();

private:
    long m_version = CurrentVersion;
    std::map<QString, std::unique_ptr<const ThumbnailBufferItem>> m_entries;
    QString m_filePath;
    bool m_loaded = false;
    bool m_modified = false;
};
