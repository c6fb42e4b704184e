#include "NavigatorTaxonLoader.h"

#include "BrowserSnapshot.h"
#include "CAssetList.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "NavigatorFilters.h"
#include "VeskUtils.h"

#include <QDir>
#include <QFileInfo>

QStringList NavigatorTaxonLoader::directoriesForPath(const QString& path, const Sources& sources,
                                                     const NavigatorFilters& filters, QString* relPath)
{
    QString rel = path;
    if (!path.isEmpty() && !QDir::isRelativePath(path)) {
        const QString r = VeskUtils::getRelativePath(QDir::cleanPath(path), sources.enabledPaths);
        if (!r.isEmpty())
            rel = r;
    }
    if (relPath)
        *relPath = rel;
    QStringList dirs;
    if (rel.isEmpty())
        return dirs;
    if (!QDir::isRelativePath(rel))
        return QStringList{rel};
    for (int i = 0; i < sources.enabledPaths.size(); ++i) {
        const QString& dataPath = sources.enabledPaths.at(i);
        if (dataPath.isEmpty())
            continue;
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
                                                                     const QStringList& dataPaths)
{
    QStringList urls;
    QDir d(dir);
    if (!d.exists() || !d.isReadable())
        return urls;
    const QFileInfoList entries = d.entryInfoList(QStringList{QStringLiteral("*.lxt")},
                                                  QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& fi : entries) {
        if (seen.contains(fi.fileName()))
            continue;
        BrowserSnapshot snapshot;
        if (!snapshot.Load(fi.absoluteFilePath()))
            continue;
        // Entries that lead out of the data sources are dropped, not shown.
        snapshot.ResolveUrls(dataPaths);
        urls += snapshot.m_urls;
        seen.insert(fi.fileName(), 1);
    }
    return urls;
}

void NavigatorTaxonLoader::Load(const QStringList& dirs, const Sources& sources, const NavigatorFilters& filters,
                                const Options& options, CTaxon* taxon, CAssetList* display)
{
    if (!taxon || !display)
        return;
    CAssetList gathered;
    for (const QString& dir : dirs) {
        const QFileInfo fi(dir);
        if (!fi.isDir() || !fi.isReadable())
            continue;
        if (gathered.AppendFromDirectory(dir, options.nameFilter, CAssetList::ReplaceDuplicates)
            && taxon->m_type.isEmpty())
            taxon->LoadFromDataPathList(sources.enabledPaths, dir);
    }

    QMap<QString, int> seen;
    for (const QString& dir : dirs) {
        if (!QFileInfo(dir).isReadable())
            continue;
        const QStringList urls = GetUrlListFromSnapshotsInDirectory(dir, seen, sources.enabledPaths);
        if (!urls.isEmpty())
            gathered.AppendFromUrlList(urls, options.nameFilter, CAssetList::ReplaceDuplicates);
    }

    gathered.ToAbsolutePaths(sources.enabledPaths);
    gathered.LoadMetadata(sources.enabledPaths);
    gathered.SetCaptions(options.captionFields, options.captionTemplate);
    gathered.ListMissingMetadata();
    gathered.RemoveAssetsInSkipList();

    CAssetList filtered;
    filters.FilterAssetList(&filtered, &gathered, options.captionFilter);
    filtered.LookupDataSourceForEachAsset(sources.allPaths, sources.allIds);
    NavigatorFilters::sortAssetList(display, &filtered, options.assetTypes);
}
