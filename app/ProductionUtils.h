#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

class CSettingsManager;

// The production tools behind the Production menu: crawls, thumbnail-cache deletion and the
// bulk export and import of metadata. The shell the main window creates and drives.
class ProductionUtils : public QObject
{
    Q_OBJECT
public:
    explicit ProductionUtils(QObject* parent = nullptr);
    ~ProductionUtils() override;

    void ImportMetadata();
    void ExportMetadata(const QStringList& taxonPaths);
    void DeleteThumbnailCacheFiles(const QStringList& taxonPaths);
    void CrawlNavigator(const QStringList& taxonPaths, bool bWalkAssets, bool bHideEmpty);

    CSettingsManager* m_pSettings = nullptr;
    QStringList m_dataPaths;

public slots:
    void OnAccelKey(int id);

signals:
    void message(const QString& text);
    void CrawlPath(const QString& path, bool bWalkAssets, bool bHideEmpty);
};
