/*
 * Loads a taxon's metadata file by id, from one directory or from the data sources searched last
 * to first. LoadFromDataPathList makes the path relative to the sources and calls Load on each
 * until one succeeds. The metadata object is created once and filled again by later loads and
 * copies.
 */
#include "CTaxon.h"

#include "RegularFile.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QtDebug>

CTaxon::CTaxon() = default;

CTaxon::~CTaxon()
{
    delete m_metadata;
}

bool CTaxon::Load(const QString& directory, const QString& id, CAssetListItem::FolderCache* folders)
{
    if (!m_metadata)
        m_metadata = new XMP_Metadata;
    CAssetListItem::FolderCache own;
    own.listFolders = false;
    const CAssetListItem::FolderCache::Folder& folder = (folders ? folders : &own)->folder(directory);
    bool loaded = false;
    // The .xml is tried only when the .xmp is absent or did not load.
    for (const char* ext : {".xmp", ".xml"}) {
        const QString name = id + QLatin1String(ext);
        if (loaded || !folder.mayHold(name))
            continue;
        RegularFile::Handle file;
        if (folder.openFile(name, RegularFile::kSidecarMax, &file, "XMP_Metadata::Load"))
            loaded = m_metadata->LoadFromHandle(file, directory + "/" + name);
    }
    if (m_metadata->isLoaded())
        m_type = m_metadata->getPropertyValue("taxon", "type");
    // Set even when nothing loaded, so after a failed search m_dir names the directory tried last.
    m_id = id;
    m_dir = directory;
    return loaded;
}

bool CTaxon::LoadFromDataPathList(const QStringList& dataPaths, const QString& path,
                                  CAssetListItem::FolderCache* folders)
{
    // "Taxa/123456" gives "123456"; a trailing slash would give an empty id.
    const QString id = path.section('/', -1, -1);
    QString relDir = path;
    if (!QDir::isRelativePath(path)) {
        QStringList roots;
        for (const QString& dp : dataPaths)
            if (!dp.isEmpty())
                roots.append(dp);
        relDir = VeskUtils::getRelativePath(path, roots);
        // No relative form exists, so the directory is read where it is.
        if (relDir.isEmpty())
            return Load(path, id, folders);
    } else if (CAssetListItem::EscapesRoot(path)) {
        qWarning("CTaxon::LoadFromDataPathList: **REFUSED** path leaves the data sources [%s]", qPrintable(path));
        return false;
    }
    for (int i = dataPaths.size() - 1; i >= 0; --i) {
        if (Load(dataPaths.at(i) + "/" + relDir, id, folders))
            return true;
    }
    return false;
}

void CTaxon::CopyFrom(const CTaxon* other)
{
    if (!other || other == this)
        return;
    m_type = other->m_type;
    m_id = other->m_id;
    m_dir = other->m_dir;
    if (other->m_metadata) {
        if (!m_metadata)
            m_metadata = new XMP_Metadata;
        // A deep copy, unlike the sharing between asset items: each taxon deletes its own object.
        m_metadata->CopyFrom(other->m_metadata);
    }
}
