#include "ProductionUtils.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "DelimitedText.h"
#include "MetadataTransfer.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "ThumbnailCrawler.h"

#include <QCoreApplication>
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

MetadataTransfer::Context ProductionUtils::transferContext()
{
    m_bAbort = false;
    MetadataTransfer::Context context;
    context.settings = m_pSettings;
    context.dataPaths = m_dataPaths;
    context.parent = qobject_cast<QWidget*>(parent());
    context.message = [this](const QString& text) { emit message(text); };
    context.abort = &m_bAbort;
    return context;
}

void ProductionUtils::ImportMetadata()
{
    MetadataTransfer::ImportMetadata(transferContext());
}

void ProductionUtils::ExportMetadata(const QStringList& taxonPaths)
{
    MetadataTransfer::ExportMetadata(transferContext(), taxonPaths);
}

QString ProductionUtils::delimited(const QString& value) const
{
    return DelimitedText::field(value, m_chDelimiter);
}

void ProductionUtils::OnAccelKey(int id)
{
    qDebug("ProductionUtils::OnAccelKey : [%d]", id);
    if (id == Qt::Key_Escape)
        m_bAbort = true;
}

void ProductionUtils::CrawlNavigator(const QStringList& taxonPaths, bool bWalkAssets, bool bHideEmpty)
{
    if (!m_pSettings || m_bCrawling)
        return;
    m_bAbort = false;
    m_bCrawling = true;
    QPointer<ProductionUtils> self(this);
    int crawled = 0;
    // One taxon: false stops the crawl.
    auto crawl = [&](const QString& path) {
        emit message(QStringLiteral("Crawling: ") + path);
        emit CrawlPath(path, bWalkAssets, bHideEmpty);
        QCoreApplication::processEvents();
        if (!self)
            return false;
        ++crawled;
        return !m_bAbort;
    };
    if (m_thumbnailCache) {
        ThumbnailCrawler crawler(m_thumbnailCache, m_dataPaths);
        crawler.setThreads(m_threads);
        crawler.setShouldStop([&self]() { return !self || self->m_bAbort; });
        connect(&crawler, &ThumbnailCrawler::message, this, &ProductionUtils::message);
        crawler.Crawl(taxonPaths, crawl);
    } else {
        for (const QString& path : taxonPaths)
            if (!crawl(path))
                break;
    }
    if (!self)
        return;
    m_bCrawling = false;
    // The last "Crawling: " line would otherwise stay as if the crawl went on.
    emit message(crawled < taxonPaths.size() ? tr("Crawl stopped after %1 of %2 taxa").arg(crawled).arg(taxonPaths.size())
                                             : tr("Crawl finished: %1 taxa").arg(crawled));
}

void ProductionUtils::DeleteThumbnailCacheFiles(const QStringList& taxonPaths)
{
    m_bAbort = false;
    QStringList files;
    for (const QString& path : taxonPaths) {
        emit message(QStringLiteral("Scanning for Thumbnail Cache files: ") + path);
        CAssetList list;
        list.LoadFromAssetPath(path, m_dataPaths, QStringLiteral("*.thm"), CAssetList::KeepDuplicates);
        for (int i = 0; i < list.count(); ++i)
            files.append(list.at(i)->m_fileInfo.absoluteFilePath());
        QCoreApplication::processEvents();
        if (m_bAbort)
            break;
    }

    int deleted = 0;
    int failed = 0;
    if (!files.isEmpty() && !m_bAbort) {
        QSet<QString> folders;
        for (const QString& f : std::as_const(files))
            folders.insert(QFileInfo(f).absolutePath());
        const QString question = tr("Delete %1 thumbnail cache files in %2 folders?").arg(files.size()).arg(folders.size());
        if (Prompter::instance()->question(nullptr, tr("Delete Thumbnails"), question,
                                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            files.clear();
    }
    // Each file is removed through its folder, opened and checked once per run of files in
    // it: a folder swapped for a link since it was listed leads nowhere.
    RegularFile::Folder folder;
    QString tried;
    for (const QString& file : std::as_const(files)) {
        if (m_bAbort)
            break;
        emit message(QStringLiteral("Deleting Thumbnail Cache files: ") + file);
        const QFileInfo info(file);
        if (tried != info.absolutePath()) {
            tried = info.absolutePath();
            QString why;
            if (!folder.open(info.absolutePath(), m_dataPaths, &why))
                RegularFile::LogRefusal("ProductionUtils::DeleteThumbnailCacheFiles", info.absolutePath(), why);
        }
        struct stat st;
        if (folder.stat(info.fileName(), &st) && S_ISREG(st.st_mode)
            && folder.removeFile(info.fileName(), quint64(st.st_dev), quint64(st.st_ino))) {
            qDebug("ProductionUtils::DeleteThumbnailCacheFiles [%s]", qUtf8Printable(file));
            ++deleted;
        } else {
            qWarning("ProductionUtils::DeleteThumbnailCacheFiles [%s] FAILED!", qUtf8Printable(file));
            ++failed;
        }
        QCoreApplication::processEvents();
    }
    Prompter::instance()->beep();
    emit message(QStringLiteral("Deleted Thumbnail Cache files: ")
                 + QStringLiteral("Deleted: %1  Failed: %2").arg(deleted).arg(failed));
}
