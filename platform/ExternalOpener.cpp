#include "ExternalOpener.h"

#include <QList>
#include <QMutex>
#include <QProcess>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Files handed to the opener stay open until the program ends: a number let go would be reused
// for another file, which a viewer reading its name again (a reload, a slow start) would get.
// One descriptor per file: the same file handed again is named by the one already held.
struct HeldFile {
    int fd;
    dev_t dev;
    ino_t ino;
};
QMutex g_heldLock;
QList<HeldFile> g_held;
} // namespace

ExternalOpener::Launcher ExternalOpener::s_launcher = &ExternalOpener::startDetached;

QString ExternalOpener::program()
{
    return QStringLiteral("xdg-open");
}

bool ExternalOpener::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool ExternalOpener::open(const QString& target)
{
    if (target.isEmpty())
        return false;
    return s_launcher(program(), QStringList{target});
}

ExternalOpener::Launcher ExternalOpener::setLauncher(Launcher launcher)
{
    Launcher previous = s_launcher;
    s_launcher = launcher ? launcher : &ExternalOpener::startDetached;
    return previous;
}

QString ExternalOpener::descriptorName(int fd)
{
    return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd);
}

bool ExternalOpener::openFile(int fd)
{
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    QMutexLocker lock(&g_heldLock);
    for (const HeldFile& held : std::as_const(g_held)) {
        if (held.dev == st.st_dev && held.ino == st.st_ino) {
            ::close(fd);
            fd = held.fd;
            break;
        }
    }
    const bool known = std::any_of(g_held.cbegin(), g_held.cend(), [fd](const HeldFile& h) { return h.fd == fd; });
    if (!s_launcher(program(), QStringList{descriptorName(fd)})) {
        if (!known)
            ::close(fd);
        return false;
    }
    if (!known)
        g_held.append({fd, st.st_dev, st.st_ino});
    return true;
}
