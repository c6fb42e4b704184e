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
// Each job runs behind the long loads' progress window, one at a time: a job asked for while
// one runs is refused. A job stops between items when its window is cancelled (Cancel, Esc, a
// close or Quit of the program), and the close then takes its road once the job has returned.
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
    // A job of these tools runs.
    bool isBusy() const { return m_bBusy; }
    // True, and says so, while a job of these tools or any other long job runs.
    bool refuseWhileBusy(const char* what);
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
    // Marks a job as running; false, and says so, when one already runs.
    bool startJob(const char* job);
    bool m_bCrawling = false;
    bool m_bBusy = false;
};
