#include "ExternalOpener.h"

#include <QList>
#include <QMutex>
#include <QProcess>

#include <unistd.h>

namespace {
// Files handed to the opener stay open for it; the oldest is let go beyond this many.
constexpr int kHeldMax = 8;
QMutex g_heldLock;
QList<int> g_held;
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
    if (!s_launcher(program(), QStringList{descriptorName(fd)})) {
        ::close(fd);
        return false;
    }
    QMutexLocker lock(&g_heldLock);
    g_held.append(fd);
    while (g_held.size() > kHeldMax)
        ::close(g_held.takeFirst());
    return true;
}
