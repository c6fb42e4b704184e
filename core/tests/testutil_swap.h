#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

// Trades two names (renameat2 RENAME_EXCHANGE) over and over on a thread of its own, from
// construction until destruction: a folder and a link change places under the code tested.
class NameSwapper
{
public:
    NameSwapper(const QString& a, const QString& b);
    ~NameSwapper();
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

    int swaps() const { return m_swaps; }

private:
    QByteArray m_a, m_b;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread;
};
