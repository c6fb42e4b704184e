/*
 * Finds, reads and shares the metadata of one asset, and converts its path between absolute and
 * relative to the data sources. A load goes through the data paths from last to first, gets each
 * candidate folder from a FolderCache, and tries the sidecar files before the packet inside the
 * asset itself. What is found sets the type and caption of the item. A cache handed to many loads
 * keeps folder listings, a limited number of open descriptors and the parsed metadata between
 * them. setFilename must come before a load, because the names to look for are derived from
 * m_fileInfo.
 */
#include "CAssetListItem.h"

#include "CAssetList.h"
#include "CommonUtils.h"
#include "RegularFile.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <memory>
#include <sys/stat.h>

namespace {

// Callers append "/" to the result, so the root becomes an empty string: "/" ends up as "/" and
// not "//", while "/d/a/" becomes "/d/a".
QString withoutTrailingSlash(const QString& path)
{
    QString p = QDir::cleanPath(path);
    return p == QLatin1String("/") ? QString() : p;
}

// Order is kept, but positions shift once an entry is dropped, so the result must not be indexed
// in step with the original list.
QStringList nonEmpty(const QStringList& paths)
{
    QStringList out;
    for (const QString& p : paths)
        if (!p.isEmpty())
            out.append(p);
    return out;
}

} // namespace

// Only the last list is remembered: asking in turn for two different lists resolves them every
// time. The reference returned changes its contents when another list is asked for.
const QStringList& CAssetListItem::FolderCache::resolvedRoots(const QStringList& roots)
{
    // rootsKnown is needed because an empty list equals the initial rootsGiven and would otherwise
    // pass for resolved.
    if (!rootsKnown || roots != rootsGiven) {
        rootsGiven = roots;
        rootsResolved = RegularFile::ResolvedRoots(roots);
        rootsKnown = true;
    }
    return rootsResolved;
}

// The reference points into the hash, so use it only until the next call of folder(), which may
// insert and move entries or let this folder's descriptor go.
const CAssetListItem::FolderCache::Folder& CAssetListItem::FolderCache::folder(const QString& path)
{
    // One key for all spellings of a path: "/d/a/../b" and "/d/b/" both become "/d/b" and share an
    // entry.
    const QString key = QDir::cleanPath(QDir(path).absolutePath());
    auto it = folders.find(key);
    if (it != folders.end()) {
        Folder& f = it.value();
        if (f.opened && !f.handle) {
            // Let go for others since: opened and checked again, and taken only when it is
            // still the folder that was listed.
            auto handle = std::make_shared<RegularFile::Folder>();
            struct stat st;
            // Device and inode together identify the folder; the same path alone could by now lead
            // to a different one, for which the stored listing would be wrong.
            if (handle->open(key, RegularFile::RootsOver(key), &f.why) && ::fstat(handle->fd(), &st) == 0 && quint64(st.st_dev) == f.dev
                && quint64(st.st_ino) == f.ino) {
                f.handle = std::move(handle);
            } else {
                // An open that gave no reason means the identity check failed, and openFile()
                // needs something to log.
                if (f.why.isEmpty())
                    f.why = QStringLiteral("changed while it was read");
                // With opened and listed both off, mayHold() answers no for any name, and the
                // reopening above is not tried again: the folder stays refused for the life of
                // this cache.
                f.opened = f.readable = f.listed = false;
                f.entries.clear();
                f.files.clear();
            }
        }
        if (f.handle)
            hold(key);
        return f;
    }
    // The entry is stored even when opening fails, so a missing folder is tried once per cache and
    // not once per asset.
    Folder f;
    f.path = key;
    auto handle = std::make_shared<RegularFile::Folder>();
    struct stat st;
    if (handle->open(key, RegularFile::RootsOver(key), &f.why) && ::fstat(handle->fd(), &st) == 0) {
        // A folder that opens but cannot be listed is not readable, yet it stays opened, so
        // mayHold() lets any name be tried in it. With listing turned off, having opened is enough
        // to be readable.
        f.listed = listFolders && handle->list(&f.entries, &f.why);
        f.readable = f.listed || !listFolders;
        for (const RegularFile::Folder::Entry& e : std::as_const(f.entries))
            if (e.kind != RegularFile::Folder::Entry::SubFolder)
                f.files.insert(e.name);
        f.handle = std::move(handle);
        f.opened = true;
        // Taken from the open descriptor, not from the path, so they describe the very folder that
        // was listed.
        f.dev = quint64(st.st_dev);
        f.ino = quint64(st.st_ino);
    }
    const bool held = bool(f.handle);
    // Stored before hold() is called; hold() looks entries up but inserts none, so the reference
    // stays valid through it.
    Folder& stored = folders.insert(key, f).value();
    if (held)
        hold(key);
    return stored;
}

// The folder just used goes last; the least recently used beyond kOpenMax lets its descriptor go.
void CAssetListItem::FolderCache::hold(const QString& key)
{
    // Consecutive assets mostly share a folder, and this spares them the linear search in
    // removeOne().
    if (!openOrder.isEmpty() && openOrder.constLast() == key)
        return;
    openOrder.removeOne(key);
    openOrder.append(key);
    // With 48 folders open, a 49th pushes out the first in the order. Only its handle is dropped:
    // listing, device and inode stay, so folder() can open and compare it again.
    while (openOrder.size() > kOpenMax) {
        const auto it = folders.find(openOrder.takeFirst());
        if (it != folders.end())
            it.value().handle.reset();
    }
}

bool CAssetListItem::FolderCache::Folder::openFile(const QString& name, qint64 maxBytes, RegularFile::Handle* file,
                                                   const char* where) const
{
    // Starts as the folder's own reason, so that a file in a folder that never opened is logged
    // with the cause of that.
    QString reason = why;
    if (handle && handle->openFile(file, name, maxBytes, &reason))
        return true;
    RegularFile::LogRefusal(where, filePath(name), reason);
    return false;
}

CAssetListItem::CAssetListItem() = default;

CAssetListItem::CAssetListItem(const CAssetListItem* other)
{
    CopyFrom(other);
}

CAssetListItem::~CAssetListItem() = default;

// Path, file info and type must stay in step, so change the path only through here. The type is
// guessed anew, which discards one read from metadata.
void CAssetListItem::setFilename(const QString& path)
{
    m_path = path;
    m_fileInfo = QFileInfo(path);
    m_type = CAssetList::GuessAssetTypeFromFilename(path);
}

void CAssetListItem::CopyFrom(const CAssetListItem* other)
{
    if (!other || other == this)
        return;
    // Must come before m_type is copied, since it replaces the type with a guess from the name.
    setFilename(other->m_path);
    m_caption = other->m_caption;
    m_type = other->m_type;
    m_dataSource = other->m_dataSource;
    if (other->m_metadata)
        m_metadata = other->m_metadata;
}

// Copy on write: the document is cloned when anyone else holds it, and that includes the parsed
// table of a FolderCache still alive. A pointer taken earlier from metadata() may then refer to
// the old document, so fetch it again. Null when nothing is loaded.
XMP_Metadata* CAssetListItem::editableMetadata()
{
    if (m_metadata && m_metadata.use_count() > 1) {
        auto own = std::make_shared<XMP_Metadata>();
        own->CopyFrom(m_metadata.get());
        // Set after CopyFrom, so the clone carries the same modified state as the shared document.
        own->m_modified = m_metadata->m_modified;
        m_metadata = std::move(own);
    }
    return m_metadata.get();
}

bool CAssetListItem::isMetadataLoaded() const
{
    return m_metadata && m_metadata->isLoaded();
}

// A file read once per cache, through the descriptor of its folder: an asset named again gets
// the same parsed metadata.
std::shared_ptr<XMP_Metadata> CAssetListItem::readMetadata(const FolderCache::Folder& folder, const QString& name,
                                                           Reader reader, FolderCache* cache) const
{
    const QString path = folder.filePath(name);
    // The key is the path without the reader, so the first reader that tries a file settles the
    // answer for this cache. A stored null is a hit too: a file that failed is not opened again.
    const auto it = cache->parsed.constFind(path);
    if (it != cache->parsed.constEnd())
        return it.value();
    auto md = std::make_shared<XMP_Metadata>();
    const qint64 limit = reader == Reader::Sidecar   ? RegularFile::kSidecarMax
                         : reader == Reader::PageHead ? RegularFile::kPageMax
                                                      : RegularFile::kMediaMax;
    const char* where = reader == Reader::Sidecar   ? "XMP_Metadata::Load"
                        : reader == Reader::PageHead ? "XMP_Metadata::LoadFromHTMLHeader"
                                                     : "XMP_Metadata::LoadFromFile";
    RegularFile::Handle file;
    bool loaded = folder.openFile(name, limit, &file, where);
    if (loaded && reader == Reader::Sidecar)
        loaded = md->LoadFromHandle(file, path);
    else if (loaded && reader == Reader::PageHead)
        loaded = md->LoadFromHTMLHandle(file, path);
    else if (loaded)
        loaded = md->LoadPacketFromHandle(file, path);
    // A reader may report success and still leave nothing loaded; both cases end as null, which
    // sends the caller on to its next candidate.
    if (!loaded || !md->isLoaded())
        md.reset();
    cache->parsed.insert(path, md);
    return md;
}

// Searches one folder, or the asset's own when directory is empty. On failure the earlier metadata
// is released, while type and caption keep their values.
bool CAssetListItem::LoadMetadata(const QString& directory, FolderCache* cache)
{
    FolderCache own;
    own.listFolders = false;
    if (!cache)
        cache = &own;
    const QString searchDir = directory.isEmpty() ? m_fileInfo.absolutePath() : directory;
    // Only the last suffix is cut: "a.b.jpg" looks for "a.b.xmp" and then "a.b.xml".
    const QString baseName = m_fileInfo.completeBaseName();
    const FolderCache::Folder& folder = cache->folder(searchDir);

    std::shared_ptr<XMP_Metadata> md;
    if (folder.mayHold(baseName + ".xmp"))
        md = readMetadata(folder, baseName + ".xmp", Reader::Sidecar, cache);
    // Reached with a null md also when the .xmp exists but did not load, so a damaged .xmp falls
    // back to the .xml.
    if (!md && folder.mayHold(baseName + ".xml"))
        md = readMetadata(folder, baseName + ".xml", Reader::Sidecar, cache);
    if (!md) {
        // The file's own packet only when the search has reached the asset's own folder.
        const QString absFile = m_fileInfo.absoluteFilePath();
        // The closing "/" keeps "/d/a" from matching an asset in "/d/ab".
        const QString dirPrefix = withoutTrailingSlash(directory) + "/";
        if (directory.isEmpty() || absFile.startsWith(dirPrefix)) {
            // This call may insert into the cache, so the reference named folder must not be used
            // after it.
            md = readMetadata(cache->folder(m_fileInfo.absolutePath()), m_fileInfo.fileName(),
                              m_type == 'html' ? Reader::PageHead : Reader::MediaFile, cache);
        }
    }
    if (!md) {
        ReleaseMetadata();
        return false;
    }
    m_metadata = std::move(md);
    // A type stated in the metadata overrides the guess made from the file name; without one the
    // guess stands.
    const QString type = m_metadata->getPropertyValue("asset", "type");
    if (!type.isEmpty())
        m_type = CommonUtils::OSTypeFromQString(type);
    m_caption = m_metadata->getPropertyValue("dc", "description");
    if (m_caption.isEmpty())
        m_caption = m_metadata->getPropertyValue("dc", "title");
    return true;
}

// The asset's folder is taken relative to the sources and then looked up in each of them, the last
// first. With sources "/base" and "/user", an asset in "/base/123" gets a sidecar from "/user/123"
// before one lying beside it.
bool CAssetListItem::LoadMetadata(const QStringList& dataPaths, FolderCache* cache)
{
    FolderCache own;
    own.listFolders = false;
    if (!cache)
        cache = &own;
    const QString relDir = VeskUtils::getRelativePath(m_fileInfo.absolutePath(), nonEmpty(dataPaths));
    for (int i = dataPaths.size() - 1; i >= 0; --i) {
        QString candidate = dataPaths.at(i);
        if (!relDir.isEmpty())
            candidate += "/" + relDir;
        // Testing readable first skips folders that are absent from a source; the lookup is
        // repeated inside LoadMetadata but then answered by the cache.
        if (cache->folder(candidate).readable && LoadMetadata(candidate, cache))
            return true;
    }
    // An asset outside every data source (the user's notes pages) carries its own metadata.
    if (!RegularFile::PathIsInside(m_fileInfo.absolutePath(), cache->resolvedRoots(dataPaths), RegularFile::RootsResolved)
        && LoadMetadata(QString(), cache))
        return true;
    qDebug("CAssetListItem::LoadMetadata  FAILED [%s]", qPrintable(m_path));
    return false;
}

// ids runs parallel to dataPaths. Lists that are empty or differ in length leave the data source
// as it was; otherwise it becomes 'xxxx' unless a path matches. The comparison ignores case, and
// the last match wins.
void CAssetListItem::LookupDataSource(const QStringList& dataPaths, const QList<unsigned long>& ids)
{
    if (dataPaths.isEmpty() || dataPaths.size() != ids.size())
        return;
    m_dataSource = 'xxxx';
    const QString dir = QDir::cleanPath(m_fileInfo.absolutePath()).toLower();
    for (int i = dataPaths.size() - 1; i >= 0; --i) {
        // An empty path would become an empty root, and its "/" prefix would match every path that
        // starts with a slash.
        if (dataPaths.at(i).isEmpty())
            continue;
        // The folder must be followed by "/": "/d/a" is no source of "/d/ab/x".
        const QString root = withoutTrailingSlash(dataPaths.at(i)).toLower();
        if (dir == root || dir.startsWith(root + "/")) {
            m_dataSource = OSType(ids.at(i));
            return;
        }
    }
}

// Works on the text alone, without following links. "a/../b" stays inside, "a/../../b" cleans to
// "../b" and escapes, and a name such as "..a" is allowed.
bool CAssetListItem::EscapesRoot(const QString& relPath)
{
    if (!QDir::isRelativePath(relPath))
        return true;
    const QString clean = QDir::cleanPath(relPath);
    return clean == QLatin1String("..") || clean.startsWith(QLatin1String("../"));
}

QString CAssetListItem::ResolveRelativePath(const QString& relPath, const QStringList& dataPaths,
                                            const QStringList* resolvedPaths)
{
    if (EscapesRoot(relPath))
        return QString();
    for (int i = dataPaths.size() - 1; i >= 0; --i) {
        const QString dp = dataPaths.at(i);
        if (dp.isEmpty())
            continue;
        const bool sep = dp.endsWith('/') || dp.endsWith('\\');
        const QString candidate = QDir::cleanPath(sep ? dp + relPath : dp + "/" + relPath);
        // Links resolved, the file must still lie in that source: a taxon folder may be a link out.
        if (QFile::exists(candidate)) {
            // Without a matching list of resolved paths the data path is resolved here on each
            // call. Either way the first existing candidate decides: if it lies outside its source
            // the result is null, and earlier sources are not tried.
            if (!resolvedPaths || resolvedPaths->size() != dataPaths.size())
                return RegularFile::PathIsInside(candidate, QStringList{dp}) ? candidate : QString();
            const QString& root = resolvedPaths->at(i);
            return !root.isEmpty() && RegularFile::PathIsInside(candidate, QStringList{root}, RegularFile::RootsResolved)
                ? candidate
                : QString();
        }
    }
    return QString();
}

// False leaves the item unchanged, including when the path is already absolute.
bool CAssetListItem::ToAbsolutePath(const QStringList& dataPaths)
{
    if (!QDir::isRelativePath(m_path))
        return false;
    // ResolveRelativePath would refuse such a path as well; testing here lets the refusal be
    // logged.
    if (EscapesRoot(m_path)) {
        qWarning("CAssetListItem::ToAbsolutePath: **REFUSED** path leaves the data sources [%s]", qPrintable(m_path));
        return false;
    }
    const QString resolved = ResolveRelativePath(m_path, dataPaths);
    if (resolved.isNull())
        return false;
    setFilename(resolved);
    return true;
}

// Afterwards m_fileInfo holds a relative path, which Qt resolves against the working directory, so
// call ToAbsolutePath before loading metadata again.
bool CAssetListItem::ToRelativePath(const QStringList& dataPaths)
{
    if (m_path.isEmpty())
        return false;
    const QString rel = VeskUtils::getRelativePath(m_path, nonEmpty(dataPaths));
    if (rel.isEmpty())
        return false;
    setFilename(rel);
    return true;
}

bool CAssetListItem::CreateNewMetadataFromTemplate(const QString& templateName)
{
    const QString path = QDir::isRelativePath(templateName) ? VeskUtils::getAppDirPath() + "/" + templateName
                                                             : templateName;
    // Loaded into a fresh object so that a template that fails leaves the earlier metadata alone.
    auto md = std::make_unique<XMP_Metadata>();
    if (!md->Load(path)) {
        qWarning("CAssetListItem::LoadMetadataTemplate : Unable to load template :%s", qPrintable(templateName));
        return false;
    }
    // Points the new metadata at the asset's own external file in place of the template it was
    // loaded from.
    md->m_filePath = VeskUtils::GetExternalMetadataFileName(m_fileInfo.absoluteFilePath(), QString());
    // The taxon is the first six characters of the file name: "123456_a.jpg" gives "123456", and a
    // shorter name is taken whole.
    md->setPropertyValue("asset", "taxon", m_fileInfo.fileName().left(6));
    md->setPropertyValue("asset", "type", CommonUtils::QStringFromOSType(m_type));
    md->setRDFDescriptionsAbout(m_fileInfo.fileName());
    // Replaces only this item's pointer; copies that shared the earlier metadata keep it.
    m_metadata = std::move(md);
    return true;
}

QPixmap CAssetListItem::pixmapForType(const QString& prefix) const
{
    return CommonUtils::getPixmap(prefix + CommonUtils::QStringFromOSType(m_type) + ".png");
}
