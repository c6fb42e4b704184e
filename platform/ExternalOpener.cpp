#include "ExternalOpener.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// One copy per file and version: the same document opened again is named by the copy made
// already, so a viewer reading its name again later (a reload, a slow start) gets that document.
struct Copy {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    QString name; // below the copies folder: "<n>/<file name>"
};
QMutex g_lock;
QList<Copy> g_copies;
int g_folderFd = -1;
QString g_folder;
int g_next = 0;

QString errorText(int err)
{
    return err == EMFILE || err == ENFILE ? QStringLiteral("too many open files")
                                          : QString::fromLocal8Bit(std::strerror(err));
}

// Removes a folder of copies below `parent` with all it holds (folders of one file each);
// nothing in it is followed.
void removeCopies(int parent, const char* name, int depth)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            if (::unlinkat(fd, e->d_name, 0) != 0 && errno == EISDIR && depth > 0)
                removeCopies(fd, e->d_name, depth - 1);
        }
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// The copies of earlier runs that have ended are no one's any more.
void removeEndedRuns(int base)
{
    const int fd = ::dup(base);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const QByteArray prefix("vesk-opened-");
    QList<QByteArray> ended;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        bool number = false;
        const qint64 pid = name.startsWith(prefix) ? name.mid(prefix.size()).toLongLong(&number) : 0;
        struct stat st;
        if (number && pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH
            && ::fstatat(base, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
            && st.st_uid == ::getuid())
            ended << name;
    }
    ::closedir(dir);
    for (const QByteArray& name : std::as_const(ended))
        removeCopies(base, name.constData(), 1);
}

// The folder of this run's copies, made on first use: the only descriptor held for them.
bool openFolder(QString* why)
{
    if (g_folderFd >= 0)
        return true;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        *why = QStringLiteral("no runtime folder");
        return false;
    }
    const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) {
        *why = errorText(errno);
        return false;
    }
    removeEndedRuns(baseFd);
    const QByteArray name = QByteArray("vesk-opened-") + QByteArray::number(qint64(::getpid()));
    if (::mkdirat(baseFd, name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = errorText(errno);
        ::close(baseFd);
        return false;
    }
    const int fd = ::openat(baseFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(baseFd);
    if (fd < 0) {
        *why = errorText(err);
        return false;
    }
    struct stat st;
    // Left by another process of this number, or by someone else: not ours to write in.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077)) {
        ::close(fd);
        *why = QStringLiteral("the folder for opened files is not private");
        return false;
    }
    g_folderFd = fd;
    g_folder = base + QLatin1Char('/') + QString::fromLatin1(name);
    return true;
}

bool same(const Copy& c, const struct stat& st)
{
    return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec
        && c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// Copies the file open as `from` to "<n>/<name>" below the folder; every descriptor it opens is
// closed before it returns.
bool copyInto(int from, const struct stat& st, const QString& fileName, QString* name, QString* why)
{
    const QByteArray sub = QByteArray::number(g_next++);
    if (::mkdirat(g_folderFd, sub.constData(), 0700) != 0) {
        *why = errorText(errno);
        return false;
    }
    const int subFd = ::openat(g_folderFd, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (subFd < 0) {
        *why = errorText(errno);
        return false;
    }
    const QByteArray native = QFile::encodeName(fileName);
    const int to = ::openat(subFd, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) {
        *why = errorText(errno);
        ::close(subFd);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    off_t at = 0;
    while (ok && at < st.st_size) {
        const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *why = n < 0 ? errorText(errno) : QStringLiteral("the file became shorter");
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *why = errorText(w < 0 ? errno : ENOSPC);
                ok = false;
            } else {
                done += w;
            }
        }
        at += n;
    }
    if (ok && ::fchmod(to, 0400) != 0) {
        *why = errorText(errno);
        ok = false;
    }
    if (::close(to) != 0 && ok) {
        *why = errorText(errno);
        ok = false;
    }
    if (!ok)
        ::unlinkat(subFd, native.constData(), 0);
    ::close(subFd);
    if (ok)
        *name = QString::fromLatin1(sub) + QLatin1Char('/') + fileName;
    return ok;
}

// The file's own name, as its descriptor tells it, for the viewer's title; a plain one when it
// cannot be told or would not do as a name.
QString fileNameOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    QString name = n > 0 ? QFileInfo(QFile::decodeName(QByteArray(target, int(n)))).fileName() : QString();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
        || QFile::encodeName(name).size() > 200)
        name = QStringLiteral("document.pdf");
    return name;
}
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

QString ExternalOpener::copiesFolder()
{
    QMutexLocker lock(&g_lock);
    return g_folder;
}

bool ExternalOpener::openFile(int fd, QString* why)
{
    QString reason;
    if (!why)
        why = &reason;
    if (fd < 0) {
        *why = errorText(EBADF);
        return false;
    }
    QString name;
    QString folder;
    {
        QMutexLocker lock(&g_lock);
        struct stat st;
        bool ok = ::fstat(fd, &st) == 0;
        if (!ok)
            *why = errorText(errno);
        else if (!S_ISREG(st.st_mode)) {
            *why = QStringLiteral("not a regular file");
            ok = false;
        }
        if (ok) {
            for (const Copy& c : std::as_const(g_copies)) {
                struct stat held;
                if (same(c, st) && ::fstatat(g_folderFd, QFile::encodeName(c.name).constData(), &held, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISREG(held.st_mode) && held.st_size == st.st_size) {
                    name = c.name;
                    break;
                }
            }
            if (name.isEmpty()) {
                ok = openFolder(why) && copyInto(fd, st, fileNameOf(fd), &name, why);
                if (ok)
                    g_copies.append({st.st_dev, st.st_ino, st.st_size, st.st_mtim, name});
            }
        }
        ::close(fd);
        if (!ok) {
            qWarning("ExternalOpener::openFile : no copy to open : %s", qUtf8Printable(*why));
            return false;
        }
        folder = g_folder;
    }
    if (!s_launcher(program(), QStringList{folder + QLatin1Char('/') + name})) {
        *why = QStringLiteral("the program did not start");
        return false;
    }
    return true;
}
