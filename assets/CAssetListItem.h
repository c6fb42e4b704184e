#pragma once
#include "OSType.h"
#include "RegularFile.h"

#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <memory>

class XMP_Metadata;

// One asset: a file in a taxon directory of a data source, or one named in a snapshot file,
// a search result or an import. Copies share the parsed metadata until one of them edits it,
// so a list copied for a pane of 100,000 assets does not hold 100,000 more documents.
class CAssetListItem
{
public:
    // The folders one load reads, each opened once and checked to lie in the content roots:
    // its listing and every file read from it go through that descriptor, so a folder swapped
    // for a link meanwhile reaches nothing outside. Listing each candidate folder once also
    // spares probing it file by file.
    struct FolderCache {
        struct Folder {
            QString path;
            bool readable = false;
            // Why the folder was not opened ("missing", "outside the data sources", ...).
            QString why;
            // Open while the folder is among the last used (kOpenMax): folder() opens it again,
            // and takes it only when it is the very folder first checked.
            std::shared_ptr<RegularFile::Folder> handle;
            bool opened = false;
            quint64 dev = 0;
            quint64 ino = 0;
            QList<RegularFile::Folder::Entry> entries;
            // Names of all but the subfolders, hidden ones too, when listed: a link or a FIFO
            // where a sidecar is looked for is refused with a word in the log.
            QSet<QString> files;
            bool listed = false;
            // Whether the folder may hold a file of that name: without a listing, any name
            // is tried (one that is not there is refused as missing, quietly).
            bool mayHold(const QString& name) const { return listed ? files.contains(name) : opened; }
            QString filePath(const QString& name) const { return path + QLatin1Char('/') + name; }
            // Opens the file `name` of the folder; a refusal is logged as `where`'s.
            bool openFile(const QString& name, qint64 maxBytes, RegularFile::Handle* file, const char* where) const;
        };
        // Folders are listed unless this is off: a search for a single asset tries its few
        // names instead of reading the whole folder.
        bool listFolders = true;
        // By path as given, made absolute and clean; its handle is open when it was opened.
        const Folder& folder(const QString& path);
        QHash<QString, Folder> folders;
        // Descriptors held at once: a view over thousands of folders keeps a few open, not all.
        static constexpr int kOpenMax = 48;
        // The folders holding a descriptor, the least recently used first.
        QStringList openOrder;
        void hold(const QString& key);
        // The roots resolved once per list of roots asked about.
        const QStringList& resolvedRoots(const QStringList& roots);
        QStringList rootsGiven, rootsResolved;
        bool rootsKnown = false;
        // Metadata read so far by file, null where it did not load: assets named more than
        // once (a snapshot repeating them) share one parse.
        QHash<QString, std::shared_ptr<XMP_Metadata>> parsed;
    };

    CAssetListItem();
    explicit CAssetListItem(const CAssetListItem* other);
    ~CAssetListItem();
    CAssetListItem(const CAssetListItem&) = delete;
    CAssetListItem& operator=(const CAssetListItem&) = delete;

    void setFilename(const QString& path);
    void CopyFrom(const CAssetListItem* other);
    bool isMetadataLoaded() const;
    // The metadata, null when none was loaded; possibly shared with copies of this item.
    const XMP_Metadata* metadata() const { return m_metadata.get(); }
    // The metadata to change: from here on this item's own, the copies keep what they had.
    XMP_Metadata* editableMetadata();
    // Lets go of the parsed metadata; the type and caption read from it stay.
    void ReleaseMetadata() { m_metadata.reset(); }
    bool LoadMetadata(const QString& directory, FolderCache* cache = nullptr);
    bool LoadMetadata(const QStringList& dataPaths, FolderCache* cache = nullptr);
    void LookupDataSource(const QStringList& dataPaths, const QList<unsigned long>& ids);
    bool ToAbsolutePath(const QStringList& dataPaths);
    bool ToRelativePath(const QStringList& dataPaths);
    bool CreateNewMetadataFromTemplate(const QString& templateName);
    QPixmap pixmapForType(const QString& prefix) const;

    // Whether a path given as relative climbs out of whatever it is taken relative to
    // (".." after normalising), or is not relative at all.
    static bool EscapesRoot(const QString& relPath);
    // The first existing file for a relative path under the data paths, the last one first,
    // normalised; null when none exists or the path would leave its data path. resolvedPaths, when
    // given, holds RegularFile::ResolvedPath of each data path, in the same order.
    static QString ResolveRelativePath(const QString& relPath, const QStringList& dataPaths,
                                       const QStringList* resolvedPaths = nullptr);

    QString m_path;
    QFileInfo m_fileInfo;
    QString m_caption;
    OSType m_type = 0;
    OSType m_dataSource = 'xxxx';

private:
    enum class Reader { Sidecar, PageHead, MediaFile };
    std::shared_ptr<XMP_Metadata> readMetadata(const FolderCache::Folder& folder, const QString& name, Reader reader,
                                               FolderCache* cache) const;

    std::shared_ptr<XMP_Metadata> m_metadata;
};
