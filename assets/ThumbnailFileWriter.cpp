/*
 * Runs a queue of file writes on one thread. One mutex guards the queue, the counts and the stop
 * flag; m_wake tells run() of new work or of stopping, and m_done tells waiters that a job has
 * ended, written or failed.
 */
#include "ThumbnailFileWriter.h"

#include "ThumbnailBuffer.h"

// m_thread is declared last, so the members run() uses exist before the thread starts.
ThumbnailFileWriter::ThumbnailFileWriter()
    : m_thread([this]() { run(); })
{
}

ThumbnailFileWriter::~ThumbnailFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ThumbnailFileWriter::enqueue(const QString& key, const QString& path, QByteArray bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(Job{key, path, std::move(bytes)});
        ++m_pending[key];
    }
    m_wake.notify_one();
}

void ThumbnailFileWriter::waitFor(const QString& key)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&]() { return !m_pending.contains(key); });
}

void ThumbnailFileWriter::waitForAll()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&]() { return m_pending.isEmpty(); });
}

int ThumbnailFileWriter::written() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

int ThumbnailFileWriter::failed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

void ThumbnailFileWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&]() { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and all is written
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // Unlocked while the disk works, so enqueue() need not wait; m_pending still counts the
        // job, so waitFor() does not return early.
        lock.unlock();
        const bool ok = ThumbnailBuffer::writeFile(job.path, job.bytes);
        lock.lock();
        ++(ok ? m_written : m_failed);
        auto it = m_pending.find(job.key);
        if (--it.value() == 0)
            m_pending.erase(it);
        m_done.notify_all();
    }
}
