#pragma once
#include "OSType.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class BrowserSnapshot;
class CSettingsManager;
class DataSourcesManager;
class ThumbnailCache;

// The dockable full-text search panel. This is the shell the main window creates, wires and
// tears down; the index files, queries and results pages come with the palette itself.
class SearchPalette : public QWidget
{
    Q_OBJECT
public:
    explicit SearchPalette(QWidget* parent = nullptr, const QString& name = QString());
    ~SearchPalette() override;

    void setThumbnailCache(ThumbnailCache* cache) { m_thumbnailCache = cache; }
    void setSettingsManager(CSettingsManager* settings) { m_settingsManager = settings; }
    void setDataSourcesManager(DataSourcesManager* manager) { m_dataSourcesManager = manager; }
    void Initialise();
    void InitIndexes(const QStringList& dataPaths);
    void SaveState();
    void Clear();

public slots:
    void GoSearch();

signals:
    void message(const QString& text);
    void message(const QString& text, int msecs);
    void AssetSelected(const QString& path, OSType source, OSType click);
    void searchCompleted(const QString& query, const QStringList& terms);
    void SearchResultsToSnapshot(BrowserSnapshot* snapshot);

private:
    CSettingsManager* m_settingsManager = nullptr;
    DataSourcesManager* m_dataSourcesManager = nullptr;
    ThumbnailCache* m_thumbnailCache = nullptr;
};
