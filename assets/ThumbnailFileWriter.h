#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Puts ".thm" files in place on a thread of its own, in the order they are handed over,
// so that whoever fills the cache never waits for the disk.
class ThumbnailFileWriter
{
public:
    ThumbnailFileWriter();
    // Writes what is still queued first.
    ~ThumbnailFileWriter();
    ThumbnailFileWriter(const ThumbnailFileWriter&) = delete;
    ThumbnailFileWriter& operator=(const ThumbnailFileWriter&) = delete;

    // key names the directory, as the cache does; a later write for it may only be read
    // once waitFor(key) returned.
    void enqueue(const QString& key, const QString& path, QByteArray bytes);
    void waitFor(const QString& key);
    void waitForAll();
    int written() const;
    int failed() const;

private:
    struct Job {
        QString key;
        QString path;
        QByteArray bytes;
    };
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job> m_queue;
    QHash<QString, int> m_pending; // queued or being written, by key
    int m_written = 0;
    int m_failed = 0;
    bool m_stop = false;
    std::thread m_thread;
};
