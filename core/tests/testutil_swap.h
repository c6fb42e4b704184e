#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

// Trades two names (renameat2 RENAME_EXCHANGE) over and over on a thread of its own, from
// construction until destruction: a folder and a link change places under the code tested.
// Destroyed, it leaves the names as they were at the start.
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

// After a NameSwapper: puts the folder back at `path` when the swaps left the link `other` there.
bool putBack(const QString& path, const QString& other);

// Counts everything done below a folder (inotify): its files and folders opened, read,
// written, made, renamed or removed, the folders themselves included.
class OutsideWatch
{
public:
    explicit OutsideWatch(const QString& folder);
    ~OutsideWatch();
    OutsideWatch(const OutsideWatch&) = delete;
    OutsideWatch& operator=(const OutsideWatch&) = delete;

    bool isValid() const { return m_fd >= 0 && !m_failed; }
    // What was seen since the last call: "<mask> <name>".
    QStringList events();

private:
    int m_fd = -1;
    bool m_failed = false;
};

// A copy of a folder and all below it.
bool copyTree(const QString& from, const QString& to);
