#pragma once
#include "CAssetListItem.h"
#include "OSType.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class CAssetList;
class CTaxon;
class NavigatorFilters;

// Gathers a taxon's assets from its directory under every data source and the snapshot files
// kept there, then reads, skips, filters and orders them. No widget.
class NavigatorTaxonLoader
{
public:
    struct Sources {
        QStringList enabledPaths;
        QList<unsigned long> enabledIds;
        QStringList allPaths;
        QList<unsigned long> allIds;
    };

    // The directories of a taxon path (absolute, or relative to the data sources);
    // relPath receives the path the navigator keeps as current.
    static QStringList directoriesForPath(const QString& path, const Sources& sources, const NavigatorFilters& filters,
                                          QString* relPath);

    // Asset paths named by the "*.lxt" files of dir whose names are not in seen yet; folders,
    // when given, holds the folders of the whole load, each opened once.
    static QStringList GetUrlListFromSnapshotsInDirectory(const QString& dir, QMap<QString, int>& seen,
                                                          const QStringList& dataPaths,
                                                          CAssetListItem::FolderCache* folders = nullptr);

    struct Options {
        QString nameFilter;
        QString captionFields;
        QString captionTemplate;
        QString captionFilter;
        QList<OSType> assetTypes;
    };

    // Fills taxon and display (both owned by the caller) from the directories.
    static void Load(const QStringList& dirs, const Sources& sources, const NavigatorFilters& filters,
                     const Options& options, CTaxon* taxon, CAssetList* display);
};
