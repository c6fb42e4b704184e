#include "testutil_swap.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

NameSwapper::NameSwapper(const QString& a, const QString& b)
    : m_a(QFile::encodeName(a)), m_b(QFile::encodeName(b))
{
    m_thread = std::thread([this] {
        while (!m_stop)
            if (::renameat2(AT_FDCWD, m_a.constData(), AT_FDCWD, m_b.constData(), RENAME_EXCHANGE) == 0)
                ++m_swaps;
    });
}

NameSwapper::~NameSwapper()
{
    m_stop = true;
    m_thread.join();
}

FolderWatch::FolderWatch(const QStringList& folders)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_valid = m_fd >= 0 && !folders.isEmpty();
    for (const QString& folder : folders)
        m_valid = m_valid && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_ALL_EVENTS) >= 0;
}

FolderWatch::~FolderWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QStringList FolderWatch::events()
{
    QStringList seen;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            // A folder opened to look where it lies, the watched one or one below it.
            const bool ownOpen = (e->len == 0 || (e->mask & IN_ISDIR)) && (e->mask & (IN_OPEN | IN_CLOSE_NOWRITE));
            if (!ownOpen)
                seen << QString("%1 %2").arg(e->mask, 0, 16).arg(e->len ? QString::fromUtf8(e->name) : "<folder>");
            p += sizeof(inotify_event) + e->len;
        }
    }
    return seen;
}
