/*
 * Helpers for tests in which paths change while they are used: a thread that exchanges two names,
 * an inotify watch on a folder, and a recursive copy. NameSwapper shares atomics with its thread,
 * and its destructor must have finished before putBack is called, or the names could move again.
 * OutsideWatch collects from its construction on, and events() drains what has queued up.
 */
#include "testutil_swap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

NameSwapper::NameSwapper(const QString& a, const QString& b)
    : m_a(QFile::encodeName(a)), m_b(QFile::encodeName(b))
{
    // Only successful exchanges are counted, so an odd count means that the names stand traded.
    m_thread = std::thread([this] {
        while (!m_stop)
            if (::renameat2(AT_FDCWD, m_a.constData(), AT_FDCWD, m_b.constData(), RENAME_EXCHANGE) == 0)
                ++m_swaps;
    });
}

NameSwapper::~NameSwapper()
{
    m_stop = true;
    // Joined before the count is read, so that it is final: after 3 swaps one more is made, after
    // 4 none.
    m_thread.join();
    // The names as they were at the start, for what the test checks after the swaps.
    if (m_swaps % 2)
        ::renameat2(AT_FDCWD, m_a.constData(), AT_FDCWD, m_b.constData(), RENAME_EXCHANGE);
}

bool putBack(const QString& path, const QString& other)
{
    return !QFileInfo(path).isSymLink()
           || ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(other).constData(),
                          RENAME_EXCHANGE) == 0;
}

OutsideWatch::OutsideWatch(const QString& folder)
{
    // Non-blocking, so that the read loop in events() ends when the queue is empty instead of
    // waiting.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QStringList folders{folder};
    // An inotify watch covers one folder, not those below it, so each sub-folder present now gets
    // its own.
    QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    for (const QString& f : std::as_const(folders))
        if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(f).constData(), IN_ALL_EVENTS) < 0)
            m_failed = true;
}

OutsideWatch::~OutsideWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList OutsideWatch::events()
{
    QStringList seen;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            seen << QString("%1 %2").arg(e->mask, 0, 16).arg(e->len ? QString::fromUtf8(e->name) : "<folder>");
            // Records vary in length: len counts the name with its padding, and is 0 for the
            // watched folder itself.
            p += sizeof(inotify_event) + e->len;
        }
    }
    return seen;
}

bool copyTree(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // from is expected without a slash at its end: "/a/b" below "/a" then leaves "/b" to
        // append.
        const QString target = to + p.mid(from.size());
        if (QFileInfo(p).isDir() ? !QDir().mkpath(target) : !QFile::copy(p, target))
            return false;
    }
    return true;
}
