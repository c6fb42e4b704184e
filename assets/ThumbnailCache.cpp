/*
 * Keeps the thumbnail buffers of recently used directories in memory and trades them for ".thm"
 * files. m_order owns the buffers, and m_index maps the lower-case path to the list node, so both
 * must change together. find() and insert() go through findThumbnailBuffer(), which reads a
 * missing directory's file, puts the buffer in front and evicts from the back. Changed buffers are
 * written directly or, when a writer is set, queued as bytes.
 */
#include "ThumbnailCache.h"

#include "ThumbnailBuffer.h"
#include "ThumbnailFileWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QtDebug>

#include <sys/stat.h>

namespace {

// A name that is there in any form, a dangling link included, is taken: the cache never
// makes a file through it.
bool nameExists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

ThumbnailCache::ThumbnailCache(QObject* parent, int maxCost, int hashSize) : QObject(parent), m_maxCost(maxCost)
{
    m_index.reserve(hashSize > 0 ? hashSize : 0);
}

// Unsaved entries are lost with clear(), so FlushToDisk() must run before this if they are to be
// kept.
ThumbnailCache::~ThumbnailCache()
{
    qWarning("ThumbnailCache::~ThumbnailCache");
    clear();
}

void ThumbnailCache::deleteItem(ThumbnailBuffer* buffer)
{
    qDebug("ThumbnailCache::deleteItem");
    delete buffer;
}

void ThumbnailCache::clear()
{
    for (Entry& e : m_order)
        deleteItem(e.buffer);
    m_order.clear();
    m_index.clear();
}

void ThumbnailCache::evictTo(int cost)
{
    while (int(m_order.size()) > cost && !m_order.empty()) {
        Entry e = m_order.back();
        m_order.pop_back();
        m_index.remove(e.key);
        if (e.buffer->isModified())
            write(e.key, e.buffer);
        deleteItem(e.buffer);
    }
}

void ThumbnailCache::write(const QString& key, ThumbnailBuffer* buffer)
{
    if (!m_writer) {
        buffer->Write();
    } else if (buffer->hasFileToWrite()) {
        // The bytes are taken here, on the calling thread, so the caller may delete the buffer at
        // once, as evictTo() does.
        m_writer->enqueue(key, buffer->filePath(), buffer->toBytes());
        buffer->markWritten();
    }
}

// For /a/Birds the order is /a/Birds/Birds.thm, then Birds_ plus 8 hex digits in the cache folder,
// then Birds.thm there. A new file goes beside the pictures if the directory is writable, else
// under the tagged name; the untagged name is not chosen for a new file.
QString ThumbnailCache::thmFileFor(const QString& absDir, bool* exists)
{
    const QString name = QDir(absDir).dirName();
    const QString beside = absDir + "/" + name + ".thm";
    // Directories of the same name must not share a file in the cache folder.
    const QByteArray tag = QCryptographicHash::hash(absDir.toUtf8(), QCryptographicHash::Md5).toHex().left(8);
    const QString cached = ThumbnailBuffer::cacheFolder() + "/" + name + "_" + QString::fromLatin1(tag) + ".thm";
    if (exists)
        *exists = true;
    if (nameExists(beside))
        return beside;
    if (nameExists(cached))
        return cached;
    // A file under the plain directory name, as other installations write it, is read too.
    const QString shared = ThumbnailBuffer::cacheFolder() + "/" + name + ".thm";
    if (nameExists(shared))
        return shared;
    if (exists)
        *exists = false;
    const QFileInfo dir(absDir);
    return dir.isDir() && dir.isWritable() ? beside : cached;
}

ThumbnailBuffer* ThumbnailCache::findThumbnailBuffer(const QString& dirPath)
{
    const QString key = QDir::cleanPath(QDir(dirPath).absolutePath());
    const QString lookup = key.toLower();
    auto hit = m_index.find(lookup);
    if (hit != m_index.end()) {
        // Moves the node without invalidating iterators, so the one in m_index stays good.
        m_order.splice(m_order.begin(), m_order, hit.value());
        return m_order.front().buffer;
    }

    if (m_writer)
        m_writer->waitFor(lookup); // its file may still be on its way
    auto* buffer = new ThumbnailBuffer(this, nullptr);
    bool found = false;
    const QString file = thmFileFor(key, &found);
    const bool read = found && buffer->Read(file);
    if (!found)
        buffer->setFilePath(file);

    m_order.push_front(Entry{lookup, buffer});
    m_index.insert(lookup, m_order.begin());
    // The new buffer is in front and the limit is at least 1, so the one about to be returned is
    // not evicted.
    evictTo(m_maxCost > 0 ? m_maxCost : 1);

    // Signalled after the insertion, so a slot that asks for this directory gets a hit, not a
    // second read.
    if (read) {
        buffer->CullModifiedAndDeletedEntries(key);
        emit Updated(key);
    }
    qDebug("QCache<ThumbnailBuffer>::insert %d %d", totalCost(), m_maxCost);
    return buffer;
}

bool ThumbnailCache::find(const QString& path, int kind, QPixmap& pixmap)
{
    const QFileInfo fi(path);
    ThumbnailBuffer* buffer = findThumbnailBuffer(fi.absolutePath());
    const ThumbnailBufferItem* item = buffer->find(fi.fileName());
    if (!item)
        return false;
    pixmap = kind == Icon ? item->icon() : item->thumbnail();
    return true;
}

void ThumbnailCache::insert(const QString& path, const QPixmap& thumbnail)
{
    const QFileInfo fi(path);
    ThumbnailBuffer* buffer = findThumbnailBuffer(fi.absolutePath());
    buffer->insert(fi.fileName(),
                   new ThumbnailBufferItem(fi.lastModified(), long(fi.size()), thumbnail, buffer->version()));
    emit Updated(QDir::cleanPath(fi.absolutePath()));
}

void ThumbnailCache::insert(const QString& path, ThumbnailBufferItem::Encoded encoded)
{
    const QFileInfo fi(path);
    ThumbnailBuffer* buffer = findThumbnailBuffer(fi.absolutePath());
    buffer->insert(fi.fileName(), new ThumbnailBufferItem(std::move(encoded), buffer->version()));
    emit Updated(QDir::cleanPath(fi.absolutePath()));
}

// Looks in memory only and changes just the case, so the path must already be absolute and clean:
// "/a/birds/" misses the key "/a/birds". A hit counts as use.
bool ThumbnailCache::exists(const QString& dirPath)
{
    auto hit = m_index.find(dirPath.toLower());
    if (hit == m_index.end())
        return false;
    m_order.splice(m_order.begin(), m_order, hit.value());
    return true;
}

// With a writer set this only queues the files; ThumbnailFileWriter::waitForAll() returns once
// they are done.
void ThumbnailCache::FlushToDisk()
{
    for (Entry& e : m_order)
        if (e.buffer->isModified())
            write(e.key, e.buffer);
}
