#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex g_rootsLock;
QStringList g_contentRoots;
QStringList g_writableRoots;
QByteArray g_procRoot("/proc");

QByteArray fdLink(int fd)
{
    return g_procRoot + "/self/fd/" + QByteArray::number(fd);
}

// Null when the link cannot be read; *procMissing tells that the process's own folder of
// descriptors is not there at all.
QString realPathOf(int fd, bool* procMissing)
{
    *procMissing = false;
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(fdLink(fd).constData(), target.data(), size_t(target.size()));
    if (n < 0 && (errno == ENOENT || errno == ENOTDIR))
        *procMissing = true;
    if (n <= 0 || n >= target.size())
        return QString();
    target.truncate(int(n));
    return QFile::decodeName(target);
}

QString procMissing()
{
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        qWarning("RegularFile : %s/self/fd cannot be read: no file can be checked, so none is read; mount /proc",
                 g_procRoot.constData());
    return RegularFile::ProcMissingReason();
}

bool fail(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return false;
}

}  // namespace

namespace RegularFile {

QString MissingReason()
{
    return QStringLiteral("missing");
}

bool IsMissing(const QString& why)
{
    return why == QLatin1String("missing");
}

QString OutsideReason()
{
    return QStringLiteral("outside the data sources");
}

QString ProcMissingReason()
{
    return QStringLiteral("/proc is not mounted: files cannot be checked without it");
}

void SetProcRoot(const QByteArray& root)
{
    g_procRoot = root;
}

void SetContentRoots(const QStringList& roots)
{
    QMutexLocker lock(&g_rootsLock);
    g_contentRoots = roots;
}

QStringList ContentRoots()
{
    QMutexLocker lock(&g_rootsLock);
    return g_contentRoots;
}

void SetWritableRoots(const QStringList& roots)
{
    QMutexLocker lock(&g_rootsLock);
    g_writableRoots = roots;
}

QStringList WritableRoots()
{
    QMutexLocker lock(&g_rootsLock);
    return g_writableRoots;
}

namespace {
bool insideResolved(const QString& realPath, const QStringList& resolvedRoots)
{
    if (realPath.isEmpty() || !realPath.startsWith(QLatin1Char('/')))
        return false;
    for (const QString& root : resolvedRoots) {
        if (realPath == root
            || (realPath.startsWith(root) && (root.endsWith(QLatin1Char('/')) || realPath.at(root.size()) == QLatin1Char('/'))))
            return true;
    }
    return false;
}
} // namespace

bool IsInside(const QString& realPath, const QStringList& roots)
{
    return insideResolved(realPath, ResolvedRoots(roots));
}

QStringList ResolvedRoots(const QStringList& roots)
{
    QStringList resolved;
    for (const QString& r : roots) {
        const QString root = r.isEmpty() ? QString() : ResolvedPath(r);
        if (!root.isEmpty())
            resolved << root;
    }
    return resolved;
}

QString ResolvedPath(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return QString();
    QString head = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QString tail;
    for (;;) {
        const QFileInfo info(head);
        if (info.exists()) {
            const QString real = info.canonicalFilePath();
            if (real.isEmpty())
                return QString();
            return tail.isEmpty() ? real : (real.endsWith(QLatin1Char('/')) ? real : real + QLatin1Char('/')) + tail;
        }
        if (info.isSymLink())
            return QString();
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QString();
        const QString name = head.mid(slash + 1);
        tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
}

bool PathIsInside(const QString& path, const QStringList& roots, int flags)
{
    const QString real = ResolvedPath(path);
    return (flags & RootsResolved) ? insideResolved(real, roots) : IsInside(real, roots);
}

void LogRefusal(const char* where, const QString& path, const QString& why)
{
    if (!why.isEmpty() && !IsMissing(why))
        qWarning("%s : refused [%s] : %s", where, qUtf8Printable(path), qUtf8Printable(why));
}

Handle::~Handle()
{
    close();
}

Handle::Handle(Handle&& other) noexcept
    : m_fd(other.m_fd), m_size(other.m_size), m_limit(other.m_limit), m_realPath(std::move(other.m_realPath))
{
    other.m_fd = -1;
}

Handle& Handle::operator=(Handle&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_size = other.m_size;
        m_limit = other.m_limit;
        m_realPath = std::move(other.m_realPath);
        other.m_fd = -1;
    }
    return *this;
}

void Handle::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    m_realPath.clear();
}

int Handle::release()
{
    const int fd = m_fd;
    m_fd = -1;
    close();
    return fd;
}

QString Handle::procPath() const
{
    return m_fd < 0 ? QString() : QFile::decodeName(fdLink(m_fd));
}

bool Handle::open(const QString& path, qint64 maxBytes, const QStringList& roots, QString* why, int flags)
{
    close();
    m_openError = 0;
    if (path.isEmpty())
        return fail(why, MissingReason());
    const QByteArray native = QFile::encodeName(path);
    // A path descriptor first: a FIFO or device is looked at, never opened for reading.
    int oflags = O_PATH | O_CLOEXEC;
    if (flags & NoFollow)
        oflags |= O_NOFOLLOW;
    const int at = ::open(native.constData(), oflags);
    if (at < 0) {
        m_openError = errno;
        if (errno == ENOENT || errno == ENOTDIR)
            return fail(why, MissingReason());
        return fail(why, errno == ELOOP ? QStringLiteral("not a regular file") : QStringLiteral("unreadable"));
    }
    auto refuse = [&](int fd, const QString& reason) {
        ::close(fd);
        return fail(why, reason);
    };
    struct stat st;
    if (::fstat(at, &st) != 0)
        return refuse(at, QStringLiteral("unreadable"));
    if (S_ISLNK(st.st_mode)) {
        m_openError = ELOOP;
        return refuse(at, QStringLiteral("not a regular file"));
    }
    // Outside comes first: what lies outside is not ours to describe.
    bool noProc = false;
    const QString real = realPathOf(at, &noProc);
    if (noProc)
        return refuse(at, procMissing());
    if (!roots.isEmpty() && !((flags & RootsResolved) ? insideResolved(real, roots) : IsInside(real, roots)))
        return refuse(at, OutsideReason());
    if (!S_ISREG(st.st_mode))
        return refuse(at, QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return refuse(at, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // Opened for reading through the path descriptor: the very file that was checked.
    const int fd = ::open(fdLink(at).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_openError = errno;
        return refuse(at, m_openError == ENOENT ? procMissing() : QStringLiteral("unreadable"));
    }
    ::close(at);
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return refuse(fd, QStringLiteral("unreadable"));
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    m_fd = fd;
    m_size = opened.st_size;
    m_limit = maxBytes;
    m_realPath = real;
    return true;
}

bool Handle::openContent(const QString& path, qint64 maxBytes, QString* why, int flags)
{
    return open(path, maxBytes, ContentRoots(), why, flags);
}

bool Handle::readAll(QByteArray* data, QString* why) const
{
    data->clear();
    if (m_fd < 0)
        return fail(why, QStringLiteral("unreadable"));
    // Sized from the file as checked; a file that grew is read on in steps, never reserving
    // the limit at once.
    constexpr qint64 kStep = 1 << 20;
    qint64 want = qMin(m_size, m_limit) + 1;
    data->resize(qsizetype(qMin<qint64>(want, m_limit + 1)));
    qint64 done = 0;
    for (;;) {
        if (done == data->size()) {
            if (done > m_limit)
                break;
            data->resize(qsizetype(qMin<qint64>(done + kStep, m_limit + 1)));
        }
        const ssize_t n = ::pread(m_fd, data->data() + done, size_t(data->size() - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            data->clear();
            return fail(why, QStringLiteral("unreadable"));
        }
        if (n == 0)
            break;
        done += n;
    }
    if (done > m_limit) {
        data->clear();
        return fail(why, QStringLiteral("larger than %1 bytes").arg(m_limit));
    }
    data->truncate(qsizetype(done));
    return true;
}

bool Handle::openFile(QFile& file) const
{
    if (m_fd < 0)
        return false;
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A duplicate shares the offset: start from the beginning.
    ::lseek(fd, 0, SEEK_SET);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

QString Refusal(const QString& path, qint64 maxBytes)
{
    QString why;
    Handle h;
    h.open(path, maxBytes, QStringList(), &why);
    return why;
}

bool Open(QFile& file, qint64 maxBytes, QString* why)
{
    Handle h;
    if (!h.open(file.fileName(), maxBytes, QStringList(), why))
        return false;
    const int fd = h.release();
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(why, QStringLiteral("unreadable"));
    }
    return true;
}

bool Read(const QString& path, qint64 maxBytes, QByteArray* data, QString* why, const QStringList& roots)
{
    Handle h;
    if (!h.open(path, maxBytes, roots, why)) {
        data->clear();
        return false;
    }
    return h.readAll(data, why);
}

Folder::~Folder()
{
    close();
}

Folder::Folder(Folder&& other) noexcept
    : m_fd(other.m_fd), m_openError(other.m_openError), m_path(std::move(other.m_path)),
      m_realPath(std::move(other.m_realPath))
{
    other.m_fd = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_openError = other.m_openError;
        m_path = std::move(other.m_path);
        m_realPath = std::move(other.m_realPath);
        other.m_fd = -1;
    }
    return *this;
}

void Folder::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_realPath.clear();
}

QString Folder::filePath(const QString& name) const
{
    return m_path.endsWith(QLatin1Char('/')) ? m_path + name : m_path + QLatin1Char('/') + name;
}

bool Folder::open(const QString& path, const QStringList& roots, QString* why, int flags)
{
    if (path.isEmpty() || path.contains(QChar(0))) {
        close();
        m_openError = 0;
        return fail(why, MissingReason());
    }
    return openAt(AT_FDCWD, QFile::encodeName(path), path, roots, why, flags);
}

bool Folder::openAt(int at, const QByteArray& native, const QString& path, const QStringList& roots, QString* why,
                    int flags)
{
    close();
    m_openError = 0;
    // O_DIRECTORY refuses a FIFO or device before anything is opened.
    int oflags = ((flags & PathOnly) ? O_PATH : O_RDONLY) | O_DIRECTORY | O_CLOEXEC;
    if (flags & NoFollow)
        oflags |= O_NOFOLLOW;
    const int fd = ::openat(at, native.constData(), oflags);
    if (fd < 0) {
        m_openError = errno;
        struct stat st;
        if (m_openError == ELOOP || (m_openError == ENOTDIR && ::fstatat(at, native.constData(), &st, 0) == 0))
            return fail(why, QStringLiteral("not a folder"));
        return fail(why, m_openError == ENOENT || m_openError == ENOTDIR ? MissingReason() : QStringLiteral("unreadable"));
    }
    bool noProc = false;
    const QString real = realPathOf(fd, &noProc);
    if (noProc) {
        ::close(fd);
        return fail(why, procMissing());
    }
    if (!roots.isEmpty() && !((flags & RootsResolved) ? insideResolved(real, roots) : IsInside(real, roots))) {
        ::close(fd);
        return fail(why, OutsideReason());
    }
    m_fd = fd;
    m_path = path;
    m_realPath = real;
    return true;
}

bool Folder::openContent(const QString& path, QString* why, int flags)
{
    return open(path, ContentRoots(), why, flags);
}

bool Folder::list(QList<Entry>* entries, QString* why) const
{
    entries->clear();
    if (m_fd < 0)
        return fail(why, QStringLiteral("unreadable"));
    // A description of its own: the folder's descriptor keeps no reading position to share.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return fail(why, QStringLiteral("unreadable"));
    }
    while (const dirent* d = ::readdir(dir)) {
        if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, ".."))
            continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(m_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_FIFO;
        }
        Entry e;
        e.nativeName = QByteArray(d->d_name);
        e.name = QFile::decodeName(e.nativeName);
        e.kind = type == DT_REG ? Entry::File : type == DT_LNK ? Entry::Link : type == DT_DIR ? Entry::SubFolder : Entry::Other;
        entries->append(std::move(e));
    }
    ::closedir(dir);
    return true;
}

bool Folder::openFile(Handle* file, const QString& name, qint64 maxBytes, QString* why) const
{
    file->close();
    file->m_openError = 0;
    if (m_fd < 0)
        return fail(why, QStringLiteral("unreadable"));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QChar(0)))
        return fail(why, MissingReason());
    const QByteArray native = QFile::encodeName(name);
    // One name below a descriptor, the name itself not followed: nothing else is looked up.
    const int at = ::openat(m_fd, native.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (at < 0) {
        file->m_openError = errno;
        return fail(why, errno == ENOENT ? MissingReason() : QStringLiteral("unreadable"));
    }
    struct stat st;
    const bool stated = ::fstat(at, &st) == 0;
    ::close(at);
    if (!stated)
        return fail(why, QStringLiteral("unreadable"));
    if (S_ISLNK(st.st_mode))
        file->m_openError = ELOOP;
    if (!S_ISREG(st.st_mode))
        return fail(why, QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return fail(why, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // Non-blocking, so that a lease or a FIFO put in its place refuses at once; the very file
    // that was looked at, or nothing.
    const int fd = ::openat(m_fd, native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file->m_openError = errno;
        return fail(why, errno == ENOENT ? MissingReason() : errno == ELOOP ? QStringLiteral("not a regular file")
                                                                              : QStringLiteral("unreadable"));
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino
        || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail(why, QStringLiteral("unreadable"));
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    file->m_fd = fd;
    file->m_size = opened.st_size;
    file->m_limit = maxBytes;
    file->m_realPath = m_realPath.endsWith(QLatin1Char('/')) ? m_realPath + name : m_realPath + QLatin1Char('/') + name;
    return true;
}


namespace {
// One name below a folder: no "/", not "." or "..".
bool singleName(const QString& name, QByteArray* native)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QChar(0))) {
        errno = EINVAL;
        return false;
    }
    *native = QFile::encodeName(name);
    return true;
}
} // namespace

bool Folder::stat(const QString& name, struct stat* st) const
{
    QByteArray n;
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    return singleName(name, &n) && ::fstatat(m_fd, n.constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Folder::rename(const QString& from, const QString& to) const
{
    QByteArray a, b;
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    return singleName(from, &a) && singleName(to, &b) && ::renameat(m_fd, a.constData(), m_fd, b.constData()) == 0;
}

bool Folder::renameNoReplace(const QString& from, const QString& to) const
{
    QByteArray a, b;
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!singleName(from, &a) || !singleName(to, &b))
        return false;
    if (::renameat2(m_fd, a.constData(), m_fd, b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without that rename: a hard link fails on a taken name just the same.
    if (::linkat(m_fd, a.constData(), m_fd, b.constData(), 0) == 0) {
        ::unlinkat(m_fd, a.constData(), 0);
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return false;
    // Nor hard links (FAT): only a look first, within this very folder.
    struct stat st;
    if (::fstatat(m_fd, b.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(m_fd, a.constData(), m_fd, b.constData()) == 0;
}

bool Folder::remove(const QString& name) const
{
    QByteArray n;
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    return singleName(name, &n) && ::unlinkat(m_fd, n.constData(), 0) == 0;
}

bool Folder::removeFile(const QString& name, quint64 dev, quint64 ino) const
{
    struct stat st;
    if (!stat(name, &st))
        return false;
    if (quint64(st.st_dev) != dev || quint64(st.st_ino) != ino) {
        errno = ESTALE;
        return false;
    }
    return remove(name);
}

bool Folder::makeFolder(const QString& name, unsigned mode) const
{
    QByteArray n;
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    return singleName(name, &n) && ::mkdirat(m_fd, n.constData(), mode_t(mode & 07777)) == 0;
}

bool Folder::openFolder(Folder* sub, const QString& name, const QStringList& roots, QString* why, int flags) const
{
    QByteArray n;
    if (m_fd < 0 || !singleName(name, &n)) {
        sub->close();
        return fail(why, MissingReason());
    }
    // Through the descriptor: the name is looked up in this very folder.
    return sub->openAt(m_fd, n, filePath(name), roots, why, flags);
}

void Folder::sync() const
{
    const int fd = m_fd < 0 ? -1 : ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

Folder Folder::duplicate() const
{
    Folder copy;
    if (m_fd >= 0)
        copy.m_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (copy.m_fd >= 0) {
        copy.m_path = m_path;
        copy.m_realPath = m_realPath;
    }
    return copy;
}

QString Folder::anchoredPath(const QString& name) const
{
    return m_fd < 0 ? QString() : procPath() + QLatin1Char('/') + name;
}

QString Folder::procPath(bool forOtherProcess) const
{
    if (m_fd < 0)
        return QString();
    if (!forOtherProcess)
        return QFile::decodeName(fdLink(m_fd));
    return QFile::decodeName(g_procRoot + '/' + QByteArray::number(::getpid()) + "/fd/" + QByteArray::number(m_fd));
}

bool Folder::read(const QString& name, qint64 maxBytes, QByteArray* data, QString* why) const
{
    Handle h;
    if (!openFile(&h, name, maxBytes, why)) {
        data->clear();
        return false;
    }
    return h.readAll(data, why);
}

}  // namespace RegularFile

namespace RegularFile {

QString RealPathOf(int fd)
{
    bool noProc = false;
    return realPathOf(fd, &noProc);
}

QStringList RootsOver(const QString& path)
{
    const QStringList roots = ContentRoots() + WritableRoots();
    if (path.isEmpty())
        return QStringList();
    const QString written = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QStringList spelled;
    for (const QString& r : roots)
        if (!r.isEmpty())
            spelled << QDir::cleanPath(QDir::isAbsolutePath(r) ? r : QDir::current().absoluteFilePath(r));
    if (insideResolved(written, spelled) || insideResolved(written, ResolvedRoots(roots)))
        return roots;
    return QStringList();
}

bool Append(const QString& path, const QByteArray& bytes)
{
    // A FIFO without a reader fails the open at once; one with a reader, like a device, is
    // passed over by what was opened.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    struct stat st;
    bool written = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    qsizetype done = 0;
    while (written && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? n : 0;
    }
    ::close(fd);
    return written;
}

}  // namespace RegularFile
