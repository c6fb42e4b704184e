/*
 * Makes the missing thumbnails of a list of taxa on a thread pool. Crawl finds each taxon's media
 * files and queues those not in the cache; workers decode and encode them and post the results to
 * an Outbox. The calling thread collects these in batches, fills the cache and reports finished
 * taxa in list order. Workers touch only their own copies and the outbox, so the cache and the
 * counters need no lock.
 */
#include "ThumbnailCrawler.h"
#include "ImageSource.h"
#include "MovieProbe.h"
#include "ProgressPump.h"
#include "RegularFile.h"
#include "ThumbnailCache.h"
#include "ThumbnailFileWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>

#include <deque>
#include <memory>

namespace {
// Suffixes rather than name filters: wildcard matching compiles a pattern for every file.
const QSet<QString> kPictures{"jpg", "jpeg", "png", "tif", "tiff", "gif", "bmp"};
const QSet<QString> kMovies{"mov", "mp4", "m4v", "avi", "mpg", "mpeg", "3gp"};

// Ignores case, so "A.JPG" is a picture. Anything else is handled as a movie by makeThumbnail,
// which relies on assetFiles letting only the two suffix sets through.
bool isPicture(const QString& path)
{
    return kPictures.contains(QFileInfo(path).suffix().toLower());
}

// Finished work handed from the pool to the GUI thread.
struct Outbox {
    // Guards done; ready is waited on with this mutex held.
    QMutex mutex;
    QWaitCondition ready;
    std::deque<std::pair<QString, ThumbnailBufferItem::Encoded>> done;
};
} // namespace

ThumbnailCrawler::ThumbnailCrawler(ThumbnailCache* cache, const QStringList& dataPaths, QObject* parent)
    : QObject(parent)
    , m_cache(cache)
    , m_dataPaths(dataPaths)
{
}

// An absolute path is used as it is; a relative one is looked up below every data path, so "x/y"
// with roots /a and /b lists /a/x/y and then /b/x/y. A relative path containing ".." anywhere,
// even inside a name, yields nothing. Names are sorted within each folder, not across folders.
QStringList ThumbnailCrawler::assetFiles(const QString& taxonPath) const
{
    QStringList files;
    QStringList folders;
    if (!QDir::isRelativePath(taxonPath))
        folders << taxonPath;
    else if (!taxonPath.contains(QLatin1String("..")))
        for (const QString& root : m_dataPaths)
            if (!root.isEmpty())
                folders << root + QLatin1Char('/') + taxonPath;
    for (const QString& path : std::as_const(folders)) {
        // Listed from the folder reached below the data sources: a taxon folder swapped for a
        // link to elsewhere is not listed.
        RegularFile::Folder folder;
        QList<RegularFile::Folder::Entry> entries;
        if (!folder.open(path, m_dataPaths) || !folder.list(&entries))
            continue;
        QStringList names;
        for (const RegularFile::Folder::Entry& e : std::as_const(entries)) {
            if (e.name.startsWith(QLatin1Char('.')) || (e.kind != e.File && e.kind != e.Link))
                continue;
            const QString suffix = QFileInfo(e.name).suffix().toLower();
            if (kPictures.contains(suffix) || kMovies.contains(suffix))
                names << e.name;
        }
        std::sort(names.begin(), names.end());
        const QDir dir(path);
        for (const QString& name : std::as_const(names))
            files.append(dir.absoluteFilePath(name));
    }
    return files;
}

// Runs on worker threads, hence QImage and not QPixmap, which belongs to the GUI thread. Every
// failure returns a null image, which Crawl counts as failed.
QImage ThumbnailCrawler::makeThumbnail(const QString& path, const QSize& size)
{
    QImage image;
    // Opened once and read from what was checked: a pipe in its place would hold a worker for good.
    RegularFile::Handle file;
    QString why;
    if (!file.openContent(path, RegularFile::kMediaMax, &why)) {
        RegularFile::LogRefusal("ThumbnailCrawler::makeThumbnail", path, why);
        return image;
    }
    if (isPicture(path)) {
        ImageSource source;
        if (source.open(file.fd(), path) != 0)
            return QImage();
        // Fits the picture inside size: 4000x3000 into 200x200 gives 200x150. A very thin one can
        // round to nothing, as 10000x10 into 100x100 gives a height of 0, and is given up below.
        const QSize fitted = source.naturalSize().scaled(size, Qt::KeepAspectRatio);
        if (fitted.isEmpty())
            return QImage();
        image = source.image(fitted, 512);
    } else {
        MovieProbe probe;
        if (probe.open(file.fd(), path) != 0)
            return QImage();
        image = probe.posterImage();
        if (!image.isNull())
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

ThumbnailCrawler::Result ThumbnailCrawler::Crawl(const QStringList& taxonPaths,
                                                 const std::function<bool(const QString&)>& taxonDone)
{
    Result result;
    // A local that the cache points to during the crawl, so it has to be detached again before
    // returning.
    ThumbnailFileWriter writer;
    if (m_cache)
        m_cache->setWriter(&writer);
    QThreadPool pool;
    pool.setMaxThreadCount(m_threads > 0 ? m_threads : QThread::idealThreadCount());
    // Shared with each job, so the outbox lives as long as any worker may still post to it.
    auto outbox = std::make_shared<Outbox>();
    // With 8 threads, 32 jobs. The limit is checked between taxa, so one large taxon can exceed
    // it.
    const int ahead = pool.maxThreadCount() * 4; // jobs in flight: enough to keep every core busy

    struct Taxon {
        QString path;
        int pending = 0;
    };
    std::deque<Taxon> taxa;
    // Indexes stay valid because taxa only grows at its end and reported entries are never
    // removed.
    QHash<QString, int> owner; // file -> index into the taxa seen so far
    int firstOpen = 0;         // taxa before it were reported
    int nextTaxon = 0;
    int inFlight = 0;
    QElapsedTimer sinceMessage;
    sinceMessage.start();

    auto submitTaxon = [&](const QString& taxonPath) {
        Taxon t{taxonPath, 0};
        const int index = int(taxa.size());
        for (const QString& file : assetFiles(taxonPath)) {
            QPixmap cached;
            if (m_cache && m_cache->find(file, ThumbnailCache::Thumbnail, cached) && !cached.isNull()) {
                ++result.cached;
                continue;
            }
            owner.insert(file, index);
            ++t.pending;
            ++inFlight;
            // Copied so that the worker does not read a member of this object.
            const QSize size = m_size;
            pool.start([outbox, file, size]() {
                // PNG encoding is the dearest part of a cache entry: done here, not by the writer.
                ThumbnailBufferItem::Encoded encoded = ThumbnailBufferItem::encode(QFileInfo(file), makeThumbnail(file, size));
                QMutexLocker lock(&outbox->mutex);
                outbox->done.emplace_back(file, std::move(encoded));
                // The GUI thread waits only on an empty outbox.
                if (outbox->done.size() == 1)
                    outbox->ready.wakeOne();
            });
        }
        // A taxon whose files are all cached, or that has none, has pending 0 and is ready to be
        // reported at once.
        taxa.push_back(t);
    };

    bool stop = false;
    while (!stop) {
        while (nextTaxon < taxonPaths.size() && inFlight < ahead)
            submitTaxon(taxonPaths.at(nextTaxon++));

        std::deque<std::pair<QString, ThumbnailBufferItem::Encoded>> batch;
        {
            QMutexLocker lock(&outbox->mutex);
            // Waits 50 ms at most, so the pump and the stop test below still get their turn while
            // a slow file is being decoded.
            if (outbox->done.empty() && inFlight > 0)
                outbox->ready.wait(&outbox->mutex, 50);
            // Takes everything in one swap, so workers can post again while the batch goes into
            // the cache.
            batch.swap(outbox->done);
        }
        for (auto& [file, encoded] : batch) {
            --inFlight;
            const int index = owner.take(file);
            // Lowered for failures too; otherwise one unreadable file would keep its taxon, and
            // all after it, from being reported.
            --taxa[index].pending;
            if (encoded.thumbnail.isNull()) {
                ++result.failed;
                continue;
            }
            if (m_cache)
                m_cache->insert(file, std::move(encoded));
            ++result.made;
        }
        // Reports strictly in list order: if the second taxon finishes before the first, it waits
        // here until the first has no pending files.
        while (firstOpen < int(taxa.size()) && taxa[firstOpen].pending == 0) {
            ++result.taxa;
            const QString path = taxa[firstOpen++].path;
            if (taxonDone && !taxonDone(path)) {
                stop = result.aborted = true;
                break;
            }
        }
        if (sinceMessage.elapsed() > 100) {
            emit message(tr("Crawling thumbnails: %1 of %2 taxa").arg(firstOpen).arg(taxonPaths.size()));
            sinceMessage.restart();
        }
        if (m_pump)
            m_pump->stepEach(firstOpen, taxonPaths.size());
        if (!stop && m_shouldStop && m_shouldStop())
            stop = result.aborted = true;
        // Also ends the first pass when the list of taxa is empty.
        if (firstOpen == taxonPaths.size())
            break;
    }
    if (stop) {
        // Drops the jobs not yet started, then waits for those already running.
        pool.clear();
        pool.waitForDone();
    }
    if (m_cache) {
        // Flushed while the writer is still attached; it is detached next because it is about to
        // go out of scope.
        m_cache->FlushToDisk();
        m_cache->setWriter(nullptr);
    }
    writer.waitForAll();
    return result;
}
