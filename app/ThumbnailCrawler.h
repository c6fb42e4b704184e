#pragma once
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class ProgressPump;
class ThumbnailCache;

// Makes the missing thumbnails of taxa ahead of a crawl: pictures and movie posters are
// decoded on a pool of threads, and every result goes into the cache on the calling (GUI)
// thread, which also reports progress and steps the crawl's pump, so that its window's
// Cancel and Esc are seen.
class ThumbnailCrawler : public QObject
{
    Q_OBJECT
public:
    struct Result {
        int taxa = 0;
        int made = 0;
        int failed = 0;
        int cached = 0; // already in the cache
        bool aborted = false;
    };

    ThumbnailCrawler(ThumbnailCache* cache, const QStringList& dataPaths, QObject* parent = nullptr);

    // 0: one thread per core.
    void setThreads(int n) { m_threads = n; }
    void setThumbnailSize(const QSize& size) { m_size = size; }
    // Stepped between batches, with the taxa done.
    void setPump(ProgressPump* pump) { m_pump = pump; }
    // Read between batches; true stops the crawl.
    void setShouldStop(std::function<bool()> shouldStop) { m_shouldStop = std::move(shouldStop); }
    // Called with each taxon once all its thumbnails are in the cache, in the given order;
    // returning false stops the crawl.
    Result Crawl(const QStringList& taxonPaths, const std::function<bool(const QString&)>& taxonDone);

    // The files of a taxon that get thumbnails, under every data path.
    QStringList assetFiles(const QString& taxonPath) const;
    // A thumbnail of a picture or a movie's poster, scaled to fit size; null when nothing decodes.
    // Safe on any thread.
    static QImage makeThumbnail(const QString& path, const QSize& size);

signals:
    void message(const QString& text);

private:
    ThumbnailCache* m_cache;
    QStringList m_dataPaths;
    QSize m_size{160, 120};
    int m_threads = 0;
    std::function<bool()> m_shouldStop;
    ProgressPump* m_pump = nullptr;
};
