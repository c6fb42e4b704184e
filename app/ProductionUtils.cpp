/*
 * Runs the long production jobs one at a time: metadata import and export, a crawl over taxa, and
 * the deletion of *.thm files. Each enters through startJob, which sets m_bBusy, and clears that
 * flag when it ends. Events are handled while a job works, so Esc can arrive, a second job can be
 * asked for, or a slot can delete this object in the middle. The crawl and the deletion poll
 * m_bAbort between items, after clearing it at their start.
 */
#include "ProductionUtils.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "DelimitedText.h"
#include "MetadataTransfer.h"
#include "ProgressPump.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "ThumbnailCrawler.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <sys/stat.h>

ProductionUtils::ProductionUtils(QObject* parent)
    : QObject(parent)
{
}

ProductionUtils::~ProductionUtils() = default;

// Has a side effect: it clears m_bAbort, so it belongs at the start of a job. The message callback
// captures this, so the context must not be used after this object is gone. The parent is null
// when the QObject parent is not a widget.
MetadataTransfer::Context ProductionUtils::transferContext()
{
    m_bAbort = false;
    MetadataTransfer::Context context;
    context.settings = m_pSettings;
    context.dataPaths = m_dataPaths;
    context.parent = qobject_cast<QWidget*>(parent());
    context.message = [this](const QString& text) { emit message(text); };
    return context;
}

// True means the caller must not start. The name in what goes to the log only; the user gets the
// general sentence.
bool ProductionUtils::refuseWhileBusy(const char* what)
{
    // The progress window keeps the menus from the user; this keeps them from everything else.
    if (!m_bBusy && !ProgressPump::anyRunning())
        return false;
    qWarning("ProductionUtils : %s **REFUSED** while another job runs", what);
    emit message(tr("Not started: wait until the running job has finished"));
    return true;
}

// After true, the caller has to clear m_bBusy on each way out, or later jobs would be refused for
// good.
bool ProductionUtils::startJob(const char* job)
{
    if (refuseWhileBusy(job))
        return false;
    m_bBusy = true;
    return true;
}

void ProductionUtils::ImportMetadata()
{
    // Asked before transferContext() runs, so that a refused call cannot clear the abort flag of
    // the job that is running.
    if (!startJob("ImportMetadata"))
        return;
    // Turns null if this object is destroyed during the import; writing m_bBusy then would touch
    // freed memory.
    QPointer<ProductionUtils> self(this);
    MetadataTransfer::ImportMetadata(transferContext());
    if (self)
        m_bBusy = false;
}

void ProductionUtils::ExportMetadata(const QStringList& taxonPaths)
{
    if (!startJob("ExportMetadata"))
        return;
    QPointer<ProductionUtils> self(this);
    MetadataTransfer::ExportMetadata(transferContext(), taxonPaths);
    if (self)
        m_bBusy = false;
}

QString ProductionUtils::delimited(const QString& value) const
{
    return DelimitedText::field(value, m_chDelimiter);
}

// Sets a flag and returns at once; a job notices it at its next check. An Esc pressed while idle
// has no lasting effect, because the crawl and the deletion clear the flag first.
void ProductionUtils::OnAccelKey(int id)
{
    qDebug("ProductionUtils::OnAccelKey : [%d]", id);
    if (id == Qt::Key_Escape)
        m_bAbort = true;
}

void ProductionUtils::CrawlNavigator(const QStringList& taxonPaths, bool bWalkAssets, bool bHideEmpty)
{
    // The settings test comes first, so leaving here without settings never leaves m_bBusy set.
    if (!m_pSettings || !startJob("CrawlNavigator"))
        return;
    m_bAbort = false;
    m_bCrawling = true;
    QPointer<ProductionUtils> self(this);
    int crawled = 0;
    {
        // Scoped to this block so that the pump is gone before the closing message is sent.
        ProgressPump pump;
        MetadataTransfer::setUpJob(pump, qobject_cast<QWidget*>(parent()), tr("Crawling taxa... %1%"));
        const qint64 total = taxonPaths.size();
        // self is tested first because m_bAbort is a member and cannot be read once the object is
        // gone.
        const auto stop = [&] { return !self || m_bAbort || pump.cancelled(); };
        // One taxon: false stops the crawl.
        auto crawl = [&](const QString& path) {
            emit message(QStringLiteral("Crawling: ") + path);
            emit CrawlPath(path, bWalkAssets, bHideEmpty);
            if (!self)
                return false;
            // Counted before the stop test, so the taxon during which the user cancels is
            // included: a cancel in the third of ten reports 3 of 10.
            ++crawled;
            pump.stepEach(crawled, total);
            return !stop();
        };
        // With a cache, the crawler calls crawl for a taxon once its thumbnails are dealt with;
        // without one, the taxa are simply walked in order. A false from crawl ends either route.
        if (m_thumbnailCache) {
            ThumbnailCrawler crawler(m_thumbnailCache, m_dataPaths);
            crawler.setThreads(m_threads);
            crawler.setPump(&pump);
            // Lets the crawler stop while it waits for thumbnails, when no taxon is ready and
            // crawl is not being called.
            crawler.setShouldStop(stop);
            connect(&crawler, &ThumbnailCrawler::message, this, &ProductionUtils::message);
            crawler.Crawl(taxonPaths, crawl);
        } else {
            for (const QString& path : taxonPaths)
                if (!crawl(path))
                    break;
        }
    }
    if (!self)
        return;
    m_bCrawling = false;
    m_bBusy = false;
    // The last "Crawling: " line would otherwise stay as if the crawl went on.
    emit message(crawled < taxonPaths.size() ? tr("Crawl stopped after %1 of %2 taxa").arg(crawled).arg(taxonPaths.size())
                                             : tr("Crawl finished: %1 taxa").arg(crawled));
}

// Works in three steps: collect the files, ask once with the totals, then delete. A cancel while
// scanning leaves m_bAbort set, which skips the question and ends the deletion loop before its
// first file.
void ProductionUtils::DeleteThumbnailCacheFiles(const QStringList& taxonPaths)
{
    if (!startJob("DeleteThumbnailCacheFiles"))
        return;
    m_bAbort = false;
    QWidget* owner = qobject_cast<QWidget*>(parent());
    QStringList files;
    {
        ProgressPump pump;
        MetadataTransfer::setUpJob(pump, owner, tr("Scanning for thumbnail cache files... %1%"));
        for (qint64 i = 0; i < taxonPaths.size(); ++i) {
            const QString& path = taxonPaths.at(i);
            emit message(QStringLiteral("Scanning for Thumbnail Cache files: ") + path);
            CAssetList list;
            list.LoadFromAssetPath(path, m_dataPaths, QStringLiteral("*.thm"), CAssetList::KeepDuplicates);
            for (int f = 0; f < list.count(); ++f)
                files.append(list.at(f)->m_fileInfo.absoluteFilePath());
            pump.stepEach(i + 1, taxonPaths.size());
            if (pump.cancelled())
                m_bAbort = true;
            if (m_bAbort)
                break;
        }
    }

    int deleted = 0;
    int failed = 0;
    if (!files.isEmpty() && !m_bAbort) {
        // A set, so each folder counts once: five files lying in two folders ask about 5 files in
        // 2 folders.
        QSet<QString> folders;
        for (const QString& f : std::as_const(files))
            folders.insert(QFileInfo(f).absolutePath());
        const QString question = tr("Delete %1 thumbnail cache files in %2 folders?").arg(files.size()).arg(folders.size());
        // No is the default button, and any answer but Yes empties the list, so the loop below has
        // nothing to delete.
        if (Prompter::instance()->question(nullptr, tr("Delete Thumbnails"), question,
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            files.clear();
    }
    {
        ProgressPump pump;
        MetadataTransfer::setUpJob(pump, owner, tr("Deleting thumbnail cache files... %1%"));
        // Each file is removed through its folder, opened and checked once per run of files in
        // it: a folder swapped for a link since it was listed leads nowhere.
        RegularFile::Folder folder;
        // The folder tried last, whether or not it opened. A refused folder is therefore logged
        // once per run of its files, not once for each file.
        QString tried;
        for (qint64 i = 0; i < files.size(); ++i) {
            if (m_bAbort)
                break;
            const QString& file = files.at(i);
            emit message(QStringLiteral("Deleting Thumbnail Cache files: ") + file);
            const QFileInfo info(file);
            if (tried != info.absolutePath()) {
                tried = info.absolutePath();
                QString why;
                if (!folder.open(info.absolutePath(), m_dataPaths, &why))
                    RegularFile::LogRefusal("ProductionUtils::DeleteThumbnailCacheFiles", info.absolutePath(), why);
            }
            struct stat st;
            // Only a regular file is removed. The device and inode just read go along with the
            // name, so the removal is tied to the file that was checked.
            if (folder.stat(info.fileName(), &st) && S_ISREG(st.st_mode)
                && folder.removeFile(info.fileName(), quint64(st.st_dev), quint64(st.st_ino))) {
                qDebug("ProductionUtils::DeleteThumbnailCacheFiles [%s]", qUtf8Printable(file));
                ++deleted;
            } else {
                qWarning("ProductionUtils::DeleteThumbnailCacheFiles [%s] FAILED!", qUtf8Printable(file));
                ++failed;
            }
            pump.stepEach(i + 1, files.size());
            // Copied into m_bAbort so that a cancelled window and Esc end the loop through the
            // same test.
            if (pump.cancelled())
                m_bAbort = true;
        }
    }
    m_bBusy = false;
    Prompter::instance()->beep();
    emit message(QStringLiteral("Deleted Thumbnail Cache files: ")
                 + QStringLiteral("Deleted: %1  Failed: %2").arg(deleted).arg(failed));
}
