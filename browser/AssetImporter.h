#pragma once
#include <QString>
#include <QStringList>

class CPresenter;

// Where a pane sends files dropped from outside the program; the main window provides it.
class AssetImporter
{
public:
    virtual ~AssetImporter() = default;
    // Imports files into the taxon folder for the pane, which reports the change.
    virtual void importAssets(CPresenter* pane, const QStringList& files, const QString& taxonName,
                              const QString& taxonFolder) = 0;
};
