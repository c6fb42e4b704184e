#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Counts what is done to the files of some folders (inotify), and any listing or change of the
// folders themselves; opening a folder to look where it lies is not counted.
class FolderWatch
{
public:
    explicit FolderWatch(const QStringList& folders);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    bool isValid() const { return m_valid; }
    // What happened since the last call, as "<mask in hex> <name>" ("<folder>" for the folder).
    QStringList events();

private:
    int m_fd = -1;
    bool m_valid = false;
};
