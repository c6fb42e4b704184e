#include "ExternalOpener.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QList>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// One copy per file and version: the same document opened again is named by the copy made
// already, so a viewer reading its name again later (a reload, a slow start) gets that document.
struct Copy {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    QString origin; // the document's path as its descriptor told it
    QString name;   // below the copies folder: "<n>/<file name>"
};
QMutex g_lock;
QList<Copy> g_copies;
int g_folderFd = -1;
QString g_folder;
QString g_folderName;
int g_next = 0;
ExternalOpener::CopyHook g_copyHook = nullptr;
// Room kept free below the runtime folder for what else the session puts there.
constexpr qint64 kRoomKept = qint64(16) << 20;

QString errorText(int err)
{
    return err == EMFILE || err == ENFILE ? QStringLiteral("too many open files")
                                          : QString::fromLocal8Bit(std::strerror(err));
}

QString sizeText(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// Removes a folder of copies below `parent` with all it holds (folders of one file each);
// nothing in it is followed.
void removeTree(int parent, const char* name, int depth)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (DIR* dir = ::fdopendir(fd)) {
        QList<QByteArray> names;
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        for (const QByteArray& n : std::as_const(names))
            if (::unlinkat(fd, n.constData(), 0) != 0 && errno == EISDIR && depth > 0)
                removeTree(fd, n.constData(), depth - 1);
        ::closedir(dir);
    } else {
        ::close(fd);
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// One copy, and the folder made for it.
void removeCopy(const QString& name)
{
    const QByteArray native = QFile::encodeName(name);
    ::unlinkat(g_folderFd, native.constData(), 0);
    const int slash = native.indexOf('/');
    if (slash > 0)
        ::unlinkat(g_folderFd, native.left(slash).constData(), AT_REMOVEDIR);
}

// The folder of this run's copies, made on first use under a name no one has used: a folder
// left by an ended run, or by anyone, is never taken over. Its descriptor is the only one held.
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
    QByteArray name;
    int err = EEXIST;
    for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
        name = QByteArray("vesk-opened-") + QByteArray::number(qint64(::getpid())) + '-'
             + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        err = ::mkdirat(baseFd, name.constData(), 0700) == 0 ? 0 : errno;
    }
    if (err != 0) {
        *why = errorText(err);
        ::close(baseFd);
        return false;
    }
    const int fd = ::openat(baseFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    err = errno;
    ::close(baseFd);
    if (fd < 0) {
        *why = errorText(err);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 077)) {
        ::close(fd);
        *why = QStringLiteral("the folder for opened files is not private");
        return false;
    }
    g_folderFd = fd;
    g_folderName = QString::fromLatin1(name);
    g_folder = base + QLatin1Char('/') + g_folderName;
    static bool removedAtEnd = false;
    if (!std::exchange(removedAtEnd, true)) {
        if (QCoreApplication::instance())
            qAddPostRoutine(&ExternalOpener::removeCopies);
        else
            std::atexit(&ExternalOpener::removeCopies);
    }
    return true;
}

bool same(const Copy& c, const struct stat& st)
{
    return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size && c.mtime.tv_sec == st.st_mtim.tv_sec
        && c.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// Makes "<n>/<name>" below the folder for a copy; the new file's descriptor in *to.
bool makeTarget(const QString& fileName, QString* name, int* to, QString* why)
{
    const QByteArray sub = QByteArray::number(g_next++);
    if (::mkdirat(g_folderFd, sub.constData(), 0700) != 0) {
        *why = errorText(errno);
        return false;
    }
    const QByteArray native = sub + '/' + QFile::encodeName(fileName);
    *to = ::openat(g_folderFd, native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*to < 0) {
        *why = errorText(errno);
        ::unlinkat(g_folderFd, sub.constData(), AT_REMOVEDIR);
        return false;
    }
    *name = QString::fromLatin1(sub) + QLatin1Char('/') + fileName;
    return true;
}

// Copies size bytes of from into to, runs of data only: a hole stays one.
QString copyData(int from, int to, off_t size, const std::atomic<bool>& stop, std::atomic<qint64>& done)
{
    if (::ftruncate(to, size) != 0)
        return errorText(errno);
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    while (at < size) {
        if (stop)
            return QStringLiteral("cancelled");
        if (g_copyHook)
            g_copyHook(at, size);
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0)
            data = errno == ENXIO ? size : at; // no more data, or holes not told: read it all
        const off_t hole = data < size ? ::lseek(from, data, SEEK_HOLE) : size;
        const off_t runEnd = hole > data ? qMin(hole, size) : size;
        at = data;
        done = at;
        while (at < runEnd) {
            if (stop)
                return QStringLiteral("cancelled");
            const ssize_t n = ::pread(from, buffer.data(), size_t(qMin<off_t>(off_t(buffer.size()), runEnd - at)), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errorText(errno) : QStringLiteral("the file became shorter");
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::pwrite(to, buffer.data() + written, size_t(n - written), at + written);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return errorText(w < 0 ? errno : ENOSPC);
                written += w;
            }
            at += n;
            done = at;
        }
    }
    return QString();
}

// The path the descriptor tells for the file it has open; empty when it cannot be told.
QString originOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

// The file's own name, as its descriptor tells it, for the viewer's title; a plain one when it
// cannot be told or would not do as a name.
QString fileNameOf(int fd)
{
    const QString origin = originOf(fd);
    QString name = origin.isEmpty() ? QString() : QFileInfo(origin).fileName();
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

void ExternalOpener::setCopyHook(CopyHook hook)
{
    g_copyHook = hook;
}

void ExternalOpener::removeCopies()
{
    QMutexLocker lock(&g_lock);
    if (g_folderFd < 0)
        return;
    // The folder is removed by its name only while that name is still the folder made.
    const QString base = QFileInfo(g_folder).path();
    const int baseFd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat held;
    struct stat named;
    const QByteArray name = g_folderName.toLatin1();
    if (baseFd >= 0 && ::fstat(g_folderFd, &held) == 0
        && ::fstatat(baseFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino)
        removeTree(baseFd, name.constData(), 1);
    else
        for (const Copy& c : std::as_const(g_copies))
            removeCopy(c.name);
    if (baseFd >= 0)
        ::close(baseFd);
    ::close(g_folderFd);
    g_folderFd = -1;
    g_folder.clear();
    g_folderName.clear();
    g_copies.clear();
}

ExternalOpener::Result ExternalOpener::openFile(int fd, QString* why, const CopyRunner& runner)
{
    QString reason;
    if (!why)
        why = &reason;
    if (fd < 0) {
        *why = errorText(EBADF);
        return Refused;
    }
    const auto refuse = [&](Result result) {
        qWarning("ExternalOpener::openFile : no copy to open : %s", qUtf8Printable(*why));
        return result;
    };
    QString name;
    QString folder;
    struct stat st;
    int to = -1;
    const QString origin = originOf(fd);
    {
        QMutexLocker lock(&g_lock);
        bool ok = ::fstat(fd, &st) == 0;
        if (!ok)
            *why = errorText(errno);
        else if (!S_ISREG(st.st_mode)) {
            *why = QStringLiteral("not a regular file");
            ok = false;
        } else if (st.st_size > kCopyMax) {
            *why = QStringLiteral("at %1 the document is larger than %2, the most copied for its viewer")
                       .arg(sizeText(st.st_size), sizeText(kCopyMax));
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
        }
        if (ok && name.isEmpty()) {
            ok = openFolder(why);
            struct statvfs fs;
            const qint64 needed = qMin(qint64(st.st_size), qint64(st.st_blocks) * 512);
            if (ok && ::fstatvfs(g_folderFd, &fs) == 0 && needed + kRoomKept > qint64(fs.f_bavail) * qint64(fs.f_frsize)) {
                *why = QStringLiteral("a copy of %1 does not fit in the %2 left for opened documents")
                           .arg(sizeText(needed), sizeText(qMax<qint64>(0, qint64(fs.f_bavail) * qint64(fs.f_frsize) - kRoomKept)));
                ok = false;
            }
            ok = ok && makeTarget(fileNameOf(fd), &name, &to, why);
        }
        folder = g_folder;
        if (!ok) {
            ::close(fd);
            return refuse(Refused);
        }
    }
    if (to >= 0) {
        // The copy is made unlocked: the runner lets events in meanwhile, and one may open another.
        QString failure;
        bool ran = true;
        const CopyWork work = [&](const std::atomic<bool>& stop, std::atomic<qint64>& done) {
            failure = copyData(fd, to, st.st_size, stop, done);
        };
        if (runner) {
            ran = runner(work, qint64(st.st_size));
        } else {
            std::atomic<bool> stop{false};
            std::atomic<qint64> done{0};
            work(stop, done);
        }
        if (failure.isEmpty() && ::fchmod(to, 0400) != 0)
            failure = errorText(errno);
        if (::close(to) != 0 && failure.isEmpty())
            failure = errorText(errno);
        ::close(fd);
        QMutexLocker lock(&g_lock);
        if (!ran || !failure.isEmpty()) {
            if (g_folderFd >= 0 && folder == g_folder)
                removeCopy(name);
            *why = ran ? failure : QStringLiteral("cancelled");
            return refuse(ran ? Refused : Cancelled);
        }
        if (g_folderFd < 0 || folder != g_folder) {
            *why = QStringLiteral("the program is ending");
            return refuse(Refused);
        }
        // An older version of the same document is no one's any more.
        for (int i = int(g_copies.size()) - 1; i >= 0; --i) {
            const Copy& c = g_copies.at(i);
            if ((c.dev == st.st_dev && c.ino == st.st_ino) || (!origin.isEmpty() && c.origin == origin)) {
                removeCopy(c.name);
                g_copies.removeAt(i);
            }
        }
        g_copies.append({st.st_dev, st.st_ino, st.st_size, st.st_mtim, origin, name});
    } else {
        ::close(fd);
    }
    if (!s_launcher(program(), QStringList{folder + QLatin1Char('/') + name})) {
        *why = QStringLiteral("the program did not start");
        return NotStarted;
    }
    return Started;
}
