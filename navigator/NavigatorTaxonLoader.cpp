/*
 * Turns a taxon path into the directories that hold it under the enabled data sources, then builds
 * one ordered asset list from them. Load reads folders through one shared cache, gathers plain
 * files first and snapshot entries second, and then resolves paths, reads metadata, drops skipped
 * assets, filters and sorts. Nothing is kept between calls: what spans several directories travels
 * in the seen map and the folder cache.
 */
#include "NavigatorTaxonLoader.h"

#include "BrowserSnapshot.h"
#include "CAssetList.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "NavigatorFilters.h"
#include "VeskUtils.h"

#include <QDir>

#include <algorithm>

QStringList NavigatorTaxonLoader::directoriesForPath(const QString& path, const Sources& sources,
                                                     const NavigatorFilters& filters, QString* relPath)
{
    QString rel = path;
    if (!path.isEmpty() && !QDir::isRelativePath(path)) {
        // With a source at /d, the path /d/Birds/Gull becomes Birds/Gull. An empty result leaves
        // rel absolute, which the check further down relies on.
        const QString r = VeskUtils::getRelativePath(QDir::cleanPath(path), sources.enabledPaths);
        if (!r.isEmpty())
            rel = r;
    }
    if (relPath)
        *relPath = rel;
    QStringList dirs;
    if (rel.isEmpty())
        return dirs;
    // Still absolute means that no relative form was found, so the path stands as its own single
    // directory and source filters are not consulted.
    if (!QDir::isRelativePath(rel))
        return QStringList{rel};
    for (int i = 0; i < sources.enabledPaths.size(); ++i) {
        const QString& dataPath = sources.enabledPaths.at(i);
        if (dataPath.isEmpty())
            continue;
        // enabledIds runs parallel to enabledPaths; a path beyond its end gets id 0.
        const unsigned long id = i < sources.enabledIds.size() ? sources.enabledIds.at(i) : 0;
        if (filters.isSourceSkipped(id)) {
            qDebug("Navigator::setPath : SKIPPING data source : %s",
                   qPrintable(CommonUtils::QStringFromOSType(OSType(id))));
            continue;
        }
        const bool sep = dataPath.endsWith(QLatin1Char('/')) || dataPath.endsWith(QLatin1Char('\\'));
        dirs.append(sep ? dataPath + rel : dataPath + QLatin1Char('/') + rel);
    }
    return dirs;
}

QStringList NavigatorTaxonLoader::GetUrlListFromSnapshotsInDirectory(const QString& dir, QMap<QString, int>& seen,
                                                                     const QStringList& dataPaths,
                                                                     CAssetListItem::FolderCache* folders)
{
    QStringList urls;
    CAssetListItem::FolderCache own;
    // The local cache serves callers that pass none. It lives to the end of the function, so the
    // reference stays usable throughout.
    const CAssetListItem::FolderCache::Folder& folder = (folders ? folders : &own)->folder(dir);
    if (!folder.listed)
        return urls;
    QStringList names;
    for (const RegularFile::Folder::Entry& e : folder.entries)
        if (e.kind == RegularFile::Folder::Entry::File && !e.name.startsWith(QLatin1Char('.'))
            && e.name.endsWith(QLatin1String(".lxt"), Qt::CaseInsensitive))
            names.append(e.name);
    std::sort(names.begin(), names.end());
    for (const QString& name : std::as_const(names)) {
        if (seen.contains(name))
            continue;
        BrowserSnapshot snapshot;
        // A file that fails to load is not entered in seen, so one of the same name in a later
        // folder still gets its turn.
        if (!snapshot.Load(*folder.handle, name))
            continue;
        // Entries that lead out of the data sources are dropped, not shown.
        snapshot.ResolveUrls(dataPaths);
        urls += snapshot.m_urls;
        seen.insert(name, 1);
    }
    return urls;
}

void NavigatorTaxonLoader::Load(const QStringList& dirs, const Sources& sources, const NavigatorFilters& filters,
                                const Options& options, CTaxon* taxon, CAssetList* display)
{
    if (!taxon || !display)
        return;
    // Each folder is opened and checked once; everything of the taxon is read through it.
    CAssetListItem::FolderCache folders;
    CAssetList gathered;
    for (const QString& dir : dirs) {
        if (!folders.folder(dir).listed)
            continue;
        // Files are gathered from each listed directory, a later duplicate replacing the earlier
        // one. The taxon works the other way round: once a directory has given it a type, later
        // ones are not read for it.
        if (gathered.AppendFromDirectory(dir, options.nameFilter, CAssetList::ReplaceDuplicates, &folders)
            && taxon->m_type.isEmpty())
            taxon->LoadFromDataPathList(sources.enabledPaths, dir, &folders);
    }

    QMap<QString, int> seen;
    for (const QString& dir : dirs) {
        const QStringList urls = GetUrlListFromSnapshotsInDirectory(dir, seen, sources.enabledPaths, &folders);
        if (!urls.isEmpty())
            gathered.AppendFromUrlList(urls, options.nameFilter, CAssetList::ReplaceDuplicates);
    }

    // The order matters: metadata is looked up by absolute path, captions are built from the
    // metadata, and the caption filter below needs the finished captions.
    gathered.ToAbsolutePaths(sources.enabledPaths);
    gathered.LoadMetadata(sources.enabledPaths, &folders);
    gathered.SetCaptions(options.captionFields, options.captionTemplate);
    gathered.ListMissingMetadata();
    gathered.RemoveAssetsInSkipList();

    CAssetList filtered;
    filters.FilterAssetList(&filtered, &gathered, options.captionFilter);
    filtered.LookupDataSourceForEachAsset(sources.allPaths, sources.allIds);
    NavigatorFilters::sortAssetList(display, &filtered, options.assetTypes);
}
