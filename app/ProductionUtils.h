#pragma once
#include "MetadataTransfer.h"

#include <QChar>
#include <QObject>
#include <QString>
#include <QStringList>

class CSettingsManager;
class ThumbnailCache;

// The production tools behind the Production menu: crawls through the main navigator,
// deleting the thumbnail cache files of taxa, and the delimited text of the metadata export.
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
    QString delimited(const QString& value) const;

    bool isCrawling() const { return m_bCrawling; }
    bool isAborted() const { return m_bAbort; }

    QChar m_chDelimiter{QLatin1Char('\t')};
    CSettingsManager* m_pSettings = nullptr;
    QStringList m_dataPaths;
    bool m_bAbort = false;
    // When set, a crawl first makes the taxa's missing thumbnails on all cores.
    ThumbnailCache* m_thumbnailCache = nullptr;
    int m_threads = 0;

public slots:
    void OnAccelKey(int id);

signals:
    void message(const QString& text);
    void CrawlPath(const QString& path, bool bWalkAssets, bool bHideEmpty);

private:
    // Settings, sources and Esc for the metadata export and import; clears an earlier Esc.
    MetadataTransfer::Context transferContext();
    bool m_bCrawling = false;
};
