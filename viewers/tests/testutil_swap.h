#pragma once
// A thread that keeps exchanging two names (renameat2 RENAME_EXCHANGE) while a test reads
// through one of them, the way someone who can write a shared folder would.
#include <QString>

#include <atomic>
#include <thread>

class NameSwapper
{
public:
    NameSwapper(const QString& a, const QString& b);
    ~NameSwapper();
    // Stops the thread; the names are left as they were at the start.
    void stop();
    long swaps() const { return m_swaps.load(); }
    bool failed() const { return m_failed.load(); }

private:
    QByteArray m_a;
    QByteArray m_b;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<long> m_swaps{0};
    std::thread m_thread;
};
