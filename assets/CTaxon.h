#pragma once
#include "CAssetListItem.h"

#include <QString>
#include <QStringList>

class XMP_Metadata;

// One taxon: the directory holding its assets, its id (the directory's last section and the
// base name of its metadata file), its type and its metadata, which it owns.
class CTaxon
{
public:
    CTaxon();
    ~CTaxon();
    CTaxon(const CTaxon&) = delete;
    CTaxon& operator=(const CTaxon&) = delete;

    // folders, when given, holds the folders a whole load reads, each opened once.
    bool Load(const QString& directory, const QString& id, CAssetListItem::FolderCache* folders = nullptr);
    bool LoadFromDataPathList(const QStringList& dataPaths, const QString& path,
                              CAssetListItem::FolderCache* folders = nullptr);
    void CopyFrom(const CTaxon* other);

    QString m_type;
    QString m_id;
    QString m_dir;
    XMP_Metadata* m_metadata = nullptr;
};
