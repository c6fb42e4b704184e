#pragma once
#include "ThumbnailBufferItem.h"

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <list>

class ThumbnailBuffer;
class ThumbnailFileWriter;

// The least-recently-used set of directory thumbnail buffers, keyed by absolute directory
// path (compared without regard to case). Every buffer costs 1. A buffer that leaves memory
// by eviction is written first when it holds unsaved entries.
class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    enum Kind { Thumbnail = 0, Icon = 1 };

    ThumbnailCache(QObject* parent, int maxCost, int hashSize = 499);
    ~ThumbnailCache() override;

    bool find(const QString& path, int kind, QPixmap& pixmap);
    void insert(const QString& path, const QPixmap& thumbnail);
    void insert(const QString& path, ThumbnailBufferItem::Encoded encoded);
    bool exists(const QString& dirPath);
    ThumbnailBuffer* findThumbnailBuffer(const QString& dirPath);
    void FlushToDisk();

    // While set, buffers are written by this writer instead of on the calling thread.
    void setWriter(ThumbnailFileWriter* writer) { m_writer = writer; }

    // Drops every buffer without writing it.
    void clear();
    int totalCost() const { return int(m_order.size()); }
    int maxCost() const { return m_maxCost; }

    // Where the ".thm" file of a directory is read from, or written to when it has none yet.
    static QString thmFileFor(const QString& absDir, bool* exists = nullptr);

signals:
    void Updated(const QString& dirPath);

private:
    struct Entry {
        QString key;
        ThumbnailBuffer* buffer;
    };
    using Order = std::list<Entry>;

    void deleteItem(ThumbnailBuffer* buffer);
    void evictTo(int cost);
    void write(const QString& key, ThumbnailBuffer* buffer);

    int m_maxCost;
    Order m_order; // most recently used first
    QHash<QString, Order::iterator> m_index;
    ThumbnailFileWriter* m_writer = nullptr;
};
