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
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

struct RegularFile::Folder::Root {
    // A link is taken up only into a root of the same kind.
    enum Kind { Other, Content, Own };
    Root(const QString& cleanPath, Kind k) : path(cleanPath), kind(k) {}
    ~Root()
    {
        if (fd >= 0)
            ::close(fd);
        for (int old : retired)
            ::close(old);
    }
    // The descriptor: the root opened by its name the first time it is asked for. Later, while
    // its name still leads to the folder held; else the folder its name leads to now, only when
    // that is where it led the first time (a root missing then, where it would have led).
    int descriptor() const;
    // The clean absolute names it goes by: as configured, and as resolved when it was opened.
    QStringList spellings() const
    {
        QMutexLocker l(&lock);
        return resolved.isEmpty() || resolved == path ? QStringList{path} : QStringList{path, resolved};
    }
    QString resolvedPath() const
    {
        QMutexLocker l(&lock);
        return resolved;
    }

    const QString path;
    const Kind kind;
    mutable QMutex lock;
    mutable int fd = -1;
    mutable bool tried = false;
    mutable QString resolved;
    mutable dev_t dev = 0;
    mutable ino_t ino = 0;
    // Descriptors of folders the root's name led to before: others may still be using them.
    mutable QList<int> retired;
    mutable int said = 0;
};

namespace {

using RootPtr = std::shared_ptr<const RegularFile::Folder::Root>;

QMutex g_rootsLock;
QStringList g_contentRoots;
QStringList g_ownRoots;
QList<RootPtr> g_heldRoots;
QList<RootPtr> g_heldOwn;
QByteArray g_procRoot("/proc");
std::atomic<bool> g_useOpenat2{true};
std::atomic<bool> g_kernelLacksOpenat2{false};

// Opened non-blocking, read blocking: F_SETFL sets only the status flags, none of which a
// file is opened with here but O_NONBLOCK, so one call does what reading them first would.
void clearNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, 0);
}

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

// What a failed open says of the file: a descriptor table that is full says nothing about it.
QString unreadable(int err)
{
    return err == EMFILE || err == ENFILE ? QStringLiteral("too many open files") : QStringLiteral("unreadable");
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

namespace {
QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

QList<RootPtr> openRoots(const QStringList& roots, Folder::Root::Kind kind)
{
    QList<RootPtr> held;
    for (const QString& r : roots) {
        if (r.isEmpty() || r.contains(QChar(0)))
            continue;
        auto root = std::make_shared<Folder::Root>(cleanAbsolute(r), kind);
        root->descriptor();
        held << root;
    }
    return held;
}

RootPtr heldRoot(const QString& clean)
{
    QMutexLocker lock(&g_rootsLock);
    for (const QList<RootPtr>* list : {&g_heldRoots, &g_heldOwn})
        for (const RootPtr& root : *list)
            if (root->path == clean || root->resolvedPath() == clean)
                return root;
    return RootPtr();
}

bool within(const QString& path, const QString& root)
{
    return path == root
        || (path.startsWith(root) && (root.endsWith(QLatin1Char('/')) || path.at(root.size()) == QLatin1Char('/')));
}

// The roots of these paths: a content or own root as it is held, any other opened now.
QList<RootPtr> rootsFrom(const QStringList& roots)
{
    QList<RootPtr> held;
    for (const QString& r : roots) {
        if (r.isEmpty() || r.contains(QChar(0)))
            continue;
        const QString cr = cleanAbsolute(r);
        RootPtr candidate = heldRoot(cr);
        if (!candidate) {
            auto opened = std::make_shared<Folder::Root>(cr, Folder::Root::Other);
            opened->descriptor();
            candidate = opened;
        }
        held << candidate;
    }
    return held;
}

// The root of `roots` that `path` lies in as written (the longest), the name of it that path
// uses, and the path below it.
bool rootFor(const QString& path, const QList<RootPtr>& roots, RootPtr* root, QString* spelled, QByteArray* relative)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QString clean = cleanAbsolute(path);
    QString best;
    for (const RootPtr& candidate : roots) {
        for (const QString& spelling : candidate->spellings()) {
            if (within(clean, spelling) && (best.isEmpty() || spelling.size() > best.size())) {
                best = spelling;
                *root = candidate;
            }
        }
    }
    if (best.isEmpty())
        return false;
    QString below = clean.mid(best.size());
    if (below.startsWith(QLatin1Char('/')))
        below.remove(0, 1);
    *spelled = best;
    *relative = below.isEmpty() ? QByteArray(".") : QFile::encodeName(below);
    return true;
}

// The held descriptor of the root path lies in as written; EXDEV when it lies in none.
int rootDescriptor(const QString& path, const QList<RootPtr>& roots, RootPtr* root, QString* spelled,
                   QByteArray* relative)
{
    if (!rootFor(path, roots, root, spelled, relative)) {
        errno = EXDEV;
        return -1;
    }
    return (*root)->descriptor();
}

// openat2 below dir, a link that leads out of it refused (EXDEV) and its target never opened;
// ENOSYS where the kernel has none or it is not used.
int openat2Beneath(int dir, const QByteArray& relative, int oflags)
{
    if (!g_useOpenat2 || g_kernelLacksOpenat2) {
        errno = ENOSYS;
        return -1;
    }
    open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = quint64(oflags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dir, relative.constData(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        if (errno == ENOSYS)
            g_kernelLacksOpenat2 = true;
        // A rename on the way while ".." was resolved: the kernel asks to try again.
        if (errno != EAGAIN && errno != EINTR)
            return -1;
    }
    return -1;
}

// One name at a time from a root's descriptor, each name looked at without following it. A
// link is read where it lies (inside) and its target, as written, taken up again from the root
// it lies in among `roots`; a target in none of them is never looked at (EXDEV).
int walkRoots(QString path, const QList<RootPtr>& roots, int oflags, RootPtr* root, QByteArray* relative)
{
    int links = 0;
    QList<RootPtr> allowed = roots;
    for (;;) {
        // The root path lies in now decides where a link may lead next.
        QString spelled;
        const int rootFd = rootDescriptor(path, allowed, root, &spelled, relative);
        if (rootFd < 0)
            return -1;
        // From content only into content; from the program's own folders into them or content.
        allowed.clear();
        for (const RootPtr& r : roots)
            if (r->kind == (*root)->kind || ((*root)->kind == Folder::Root::Own && r->kind == Folder::Root::Content))
                allowed << r;
        if (*relative == ".")
            return ::openat(rootFd, ".", oflags | O_CLOEXEC);
        const QList<QByteArray> parts = relative->split('/');
        int dir = rootFd;
        QString dirPath = spelled;
        auto finish = [&](int result) {
            const int err = errno;
            if (dir != rootFd)
                ::close(dir);
            errno = err;
            return result;
        };
        bool restart = false;
        for (qsizetype i = 0; i < parts.size() && !restart; ++i) {
            const bool last = i + 1 == parts.size();
            const int fd = ::openat(dir, parts[i].constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                if (fd >= 0)
                    ::close(fd);
                return finish(-1);
            }
            if (S_ISLNK(st.st_mode) && (!last || !(oflags & O_NOFOLLOW))) {
                QByteArray target(PATH_MAX, Qt::Uninitialized);
                const ssize_t n = ::readlinkat(fd, "", target.data(), size_t(target.size()));
                ::close(fd);
                if (n <= 0 || n >= target.size() || ++links > 40) {
                    errno = n < 0 ? errno : ELOOP;
                    return finish(-1);
                }
                target.truncate(n);
                const QString to = QFile::decodeName(target);
                QString next = to.startsWith(QLatin1Char('/')) ? to : dirPath + QLatin1Char('/') + to;
                for (qsizetype k = i + 1; k < parts.size(); ++k)
                    next += QLatin1Char('/') + QFile::decodeName(parts[k]);
                path = QDir::cleanPath(next);
                restart = true;
                finish(0);
                break;
            }
            if (last) {
                ::close(fd);
                return finish(::openat(dir, parts[i].constData(), oflags | O_NOFOLLOW | O_CLOEXEC));
            }
            if (!S_ISDIR(st.st_mode)) {
                ::close(fd);
                errno = ENOTDIR;
                return finish(-1);
            }
            if (dir != rootFd)
                ::close(dir);
            dir = fd;
            dirPath += QLatin1Char('/') + QFile::decodeName(parts[i]);
        }
        if (!restart)
            return finish(-1);
    }
}

// Opens path from the descriptor of the root of `roots` it lies in as written; no name outside
// the roots is ever looked up. EXDEV for a link that leads out of them.
int openUnder(const QString& path, const QList<RootPtr>& roots, int oflags, RootPtr* root, QByteArray* relative)
{
    QString spelled;
    const int rootFd = rootDescriptor(path, roots, root, &spelled, relative);
    if (rootFd < 0)
        return -1;
    const int fd = openat2Beneath(rootFd, *relative, oflags);
    // A link that leaves the root, or is written absolute, may still lead into a root: it is
    // taken up by hand from there.
    if (fd >= 0 || (errno != EXDEV && errno != ENOSYS))
        return fd;
    return walkRoots(cleanAbsolute(path), roots, oflags, root, relative);
}
} // namespace

namespace {
// Errors that come from the process or the system, not from the name looked at.
bool transient(int err)
{
    return err == EMFILE || err == ENFILE || err == ENOMEM || err == EINTR;
}
} // namespace

int Folder::Root::descriptor() const
{
    QMutexLocker l(&lock);
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (!tried) {
        fd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Out of descriptors says nothing of the root: it is looked at again next time.
        if (fd < 0 && transient(errno))
            return -1;
        tried = true;
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            bool noProc = false;
            const QString real = realPathOf(fd, &noProc);
            resolved = real.isEmpty() ? QString() : QDir::cleanPath(real);
            dev = st.st_dev;
            ino = st.st_ino;
            return fd;
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        // Not there yet (a share not mounted, a folder being synced): where it will have to be.
        resolved = ResolvedPath(path);
        errno = ENOENT;
        return -1;
    }
    // One look by name per use: a root remounted or replaced since is not written through.
    if (fd >= 0 && ::stat(name.constData(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
        return fd;
    const int again = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (again < 0 && transient(errno))
        return -1;
    bool noProc = false;
    const QString real = again < 0 ? QString() : QDir::cleanPath(realPathOf(again, &noProc));
    if (again < 0 || resolved.isEmpty() || real != resolved || ::fstat(again, &st) != 0) {
        const int state = again < 0 ? 1 : 2;
        if (said != state)
            qWarning(state == 1 ? "RegularFile : root [%s] is no longer there: taken as missing%s%s"
                                : "RegularFile : root [%s] now leads to [%s], not to [%s] where it led: refused",
                     qUtf8Printable(path), qUtf8Printable(real), qUtf8Printable(resolved));
        said = state;
        if (again >= 0)
            ::close(again);
        errno = state == 1 ? ENOENT : EXDEV;
        return -1;
    }
    if (fd >= 0) {
        qWarning("RegularFile : root [%s] is another folder than the one held (remounted or replaced): opened again",
                 qUtf8Printable(path));
        retired << fd;
    }
    said = 0;
    fd = again;
    dev = st.st_dev;
    ino = st.st_ino;
    return fd;
}

void UseOpenat2(bool use)
{
    g_useOpenat2 = use;
}

bool Openat2InUse()
{
    const int fd = openat2Beneath(AT_FDCWD, QByteArray("."), O_PATH | O_DIRECTORY);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

void SetContentRoots(const QStringList& roots)
{
    const QList<RootPtr> held = openRoots(roots, Folder::Root::Content);
    QMutexLocker lock(&g_rootsLock);
    g_contentRoots = roots;
    g_heldRoots = held;
}

QStringList ContentRoots()
{
    QMutexLocker lock(&g_rootsLock);
    return g_contentRoots;
}

void SetOwnRoots(const QStringList& roots)
{
    const QList<RootPtr> held = openRoots(roots, Folder::Root::Own);
    QMutexLocker lock(&g_rootsLock);
    g_ownRoots = roots;
    g_heldOwn = held;
}

QStringList OwnRoots()
{
    QMutexLocker lock(&g_rootsLock);
    return g_ownRoots;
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
        if (r.isEmpty())
            continue;
        const RootPtr held = r.contains(QChar(0)) ? RootPtr() : heldRoot(cleanAbsolute(r));
        if (held)
            held->descriptor();
        const QString root = held ? held->resolvedPath() : ResolvedPath(r);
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
    : m_fd(other.m_fd), m_size(other.m_size), m_limit(other.m_limit), m_realPath(std::move(other.m_realPath)),
      m_opened(other.m_opened)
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
        m_opened = other.m_opened;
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

Roots::Roots(const QStringList& paths)
    : m_paths(paths)
{
    // A content or own root is looked up when used: the one held then.
    for (const QString& r : paths) {
        if (r.isEmpty() || r.contains(QChar(0)))
            continue;
        const QString cr = cleanAbsolute(r);
        RootPtr own;
        if (!heldRoot(cr)) {
            auto opened = std::make_shared<Folder::Root>(cr, Folder::Root::Other);
            opened->descriptor();
            own = opened;
        }
        m_clean << cr;
        m_held << own;
    }
}

namespace {
QList<RootPtr> rootsNow(const QStringList& clean, const QList<RootPtr>& own)
{
    QList<RootPtr> now;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const RootPtr held = heldRoot(clean.at(i));
        if (held || own.at(i))
            now << (held ? held : own.at(i));
    }
    return now;
}
} // namespace

bool Handle::open(const QString& path, qint64 maxBytes, const QStringList& roots, QString* why, int flags)
{
    return open(path, maxBytes, Roots(roots), why, flags);
}

bool Handle::open(const QString& path, qint64 maxBytes, const Roots& roots, QString* why, int flags)
{
    return openFrom(path, maxBytes, &roots, why, flags);
}

bool Handle::openChosen(const QString& path, qint64 maxBytes, QString* why, int flags)
{
    return openFrom(path, maxBytes, nullptr, why, flags);
}

bool Handle::openOwn(const QString& path, qint64 maxBytes, QString* why, int flags)
{
    return open(path, maxBytes, OwnRoots(), why, flags);
}

bool Handle::openFrom(const QString& path, qint64 maxBytes, const Roots* roots, QString* why, int flags)
{
    close();
    m_openError = 0;
    if (path.isEmpty())
        return fail(why, MissingReason());
    if (roots && roots->isEmpty()) {
        m_openError = EXDEV;
        return fail(why, OutsideReason());
    }
    // A path descriptor first: a FIFO or device is looked at, never opened for reading.
    int oflags = O_PATH | O_CLOEXEC;
    if (flags & NoFollow)
        oflags |= O_NOFOLLOW;
    int at = -1;
    if (!roots) {
        at = ::open(QFile::encodeName(path).constData(), oflags);
    } else {
        RootPtr root;
        QByteArray relative;
        at = openUnder(path, rootsNow(roots->m_clean, roots->m_held), oflags, &root, &relative);
    }
    if (at < 0) {
        m_openError = errno;
        if (errno == ENOENT || errno == ENOTDIR)
            return fail(why, MissingReason());
        if (errno == EXDEV)
            return fail(why, OutsideReason());
        return fail(why, errno == ELOOP ? QStringLiteral("not a regular file") : unreadable(errno));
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
    bool noProc = false;
    const QString real = realPathOf(at, &noProc);
    if (noProc)
        return refuse(at, procMissing());
    if (!S_ISREG(st.st_mode))
        return refuse(at, QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return refuse(at, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // Opened for reading through the path descriptor: the very file that was checked.
    const int fd = ::open(fdLink(at).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_openError = errno;
        return refuse(at, m_openError == ENOENT ? procMissing() : unreadable(m_openError));
    }
    ::close(at);
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)
        return refuse(fd, QStringLiteral("unreadable"));
    clearNonBlocking(fd);
    m_fd = fd;
    m_size = opened.st_size;
    m_opened = opened;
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
    // Emptied, its room kept: a caller reading one file after another reuses it.
    data->resize(0);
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
        // All the bytes the file had when opened, and fewer than asked for: its end as it
        // stands, no further call needed. A file whose size says nothing (0) is read to a 0.
        if (m_size > 0 && done >= m_size && done < data->size())
            break;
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

bool Open(QFile& file, qint64 maxBytes, QString* why)
{
    Handle h;
    if (!h.openChosen(file.fileName(), maxBytes, why))
        return false;
    const int fd = h.release();
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(why, QStringLiteral("unreadable"));
    }
    return true;
}

namespace {
bool readWhole(Handle& h, bool opened, QByteArray* data, QString* why)
{
    if (!opened) {
        data->clear();
        return false;
    }
    return h.readAll(data, why);
}
} // namespace

bool Read(const QString& path, qint64 maxBytes, QByteArray* data, QString* why, const QStringList& roots)
{
    Handle h;
    return readWhole(h, h.open(path, maxBytes, roots, why), data, why);
}

bool ReadContent(const QString& path, qint64 maxBytes, QByteArray* data, QString* why)
{
    Handle h;
    return readWhole(h, h.openContent(path, maxBytes, why), data, why);
}

bool ReadOwn(const QString& path, qint64 maxBytes, QByteArray* data, QString* why)
{
    Handle h;
    return readWhole(h, h.openOwn(path, maxBytes, why), data, why);
}

bool ReadChosen(const QString& path, qint64 maxBytes, QByteArray* data, QString* why)
{
    Handle h;
    return readWhole(h, h.openChosen(path, maxBytes, why), data, why);
}

Folder::~Folder()
{
    close();
}

Folder::Folder(Folder&& other) noexcept
    : m_fd(other.m_fd), m_unread(other.m_unread), m_openError(other.m_openError), m_path(std::move(other.m_path)),
      m_realPath(std::move(other.m_realPath)), m_root(std::move(other.m_root)), m_relative(std::move(other.m_relative))
{
    other.m_fd = -1;
}

Folder& Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_unread = other.m_unread;
        m_openError = other.m_openError;
        m_path = std::move(other.m_path);
        m_realPath = std::move(other.m_realPath);
        m_root = std::move(other.m_root);
        m_relative = std::move(other.m_relative);
        other.m_fd = -1;
    }
    return *this;
}

void Folder::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_unread = false;
    m_path.clear();
    m_realPath.clear();
    m_root.reset();
    m_relative.clear();
}

namespace {
QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}
} // namespace

QString Folder::filePath(const QString& name) const
{
    return joined(m_path, name);
}

bool Folder::open(const QString& path, const QStringList& roots, QString* why, int flags)
{
    return open(path, Roots(roots), why, flags);
}

bool Folder::open(const QString& path, const Roots& roots, QString* why, int flags)
{
    if (path.isEmpty() || path.contains(QChar(0))) {
        close();
        m_openError = 0;
        return fail(why, MissingReason());
    }
    if (roots.isEmpty()) {
        close();
        m_openError = EXDEV;
        return fail(why, OutsideReason());
    }
    return openBelow(path, rootsNow(roots.m_clean, roots.m_held), why, flags);
}

bool Folder::openChosen(const QString& path, QString* why, int flags)
{
    if (path.isEmpty() || path.contains(QChar(0))) {
        close();
        m_openError = 0;
        return fail(why, MissingReason());
    }
    return openAt(AT_FDCWD, QFile::encodeName(path), path, why, flags);
}

bool Folder::openOwn(const QString& path, QString* why, int flags)
{
    return open(path, OwnRoots(), why, flags);
}

bool Folder::openBelow(const QString& path, const QList<std::shared_ptr<const Root>>& roots, QString* why, int flags)
{
    close();
    m_openError = 0;
    int oflags = ((flags & PathOnly) ? O_PATH : O_RDONLY) | O_DIRECTORY;
    if (flags & NoFollow)
        oflags |= O_NOFOLLOW;
    RootPtr root;
    QByteArray relative;
    const int fd = openUnder(path, roots, oflags, &root, &relative);
    if (fd < 0) {
        m_openError = errno;
        if (m_openError == EXDEV)
            return fail(why, OutsideReason());
        if (m_openError == ELOOP)
            return fail(why, QStringLiteral("not a folder"));
        if (m_openError == ENOTDIR) {
            const int there = openUnder(path, roots, O_PATH | (oflags & O_NOFOLLOW), &root, &relative);
            if (there >= 0) {
                ::close(there);
                return fail(why, QStringLiteral("not a folder"));
            }
        }
        return fail(why, m_openError == ENOENT || m_openError == ENOTDIR ? MissingReason() : unreadable(m_openError));
    }
    if (!adopt(fd, path, why))
        return false;
    m_root = root;
    m_relative = relative;
    return true;
}

bool Folder::openAt(int at, const QByteArray& native, const QString& path, QString* why, int flags)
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
        return fail(why, m_openError == ENOENT || m_openError == ENOTDIR ? MissingReason() : unreadable(m_openError));
    }
    return adopt(fd, path, why);
}

// Takes the opened folder on; refused (and closed) when what was opened cannot be looked at.
bool Folder::adopt(int fd, const QString& path, QString* why)
{
    bool noProc = false;
    const QString real = realPathOf(fd, &noProc);
    if (noProc) {
        ::close(fd);
        return fail(why, procMissing());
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
    return list(entries, Keep(), why);
}

bool Folder::list(QList<Entry>* entries, const Keep& keep, QString* why) const
{
    entries->clear();
    if (m_fd < 0)
        return fail(why, QStringLiteral("unreadable"));
    // A description of its own: the folder's descriptor keeps no reading position to share. A
    // folder just opened below its parent, never read nor shared, is read from its own: a walk
    // lists each folder once, and the second open and close cost it a third of its calls.
    const bool own = m_unread;
    m_unread = false;
    const int fd = own ? m_fd : ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(why, QStringLiteral("unreadable"));
    // Read straight from the descriptor: a directory stream would look at it twice more first.
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(buffer + at);
            at += d->d_reclen;
            if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, ".."))
                continue;
            unsigned char type = d->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(m_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_FIFO;
            }
            const Entry::Kind kind =
                type == DT_REG ? Entry::File : type == DT_LNK ? Entry::Link : type == DT_DIR ? Entry::SubFolder : Entry::Other;
            if (keep && !keep(d->d_name, strlen(d->d_name), kind))
                continue;
            Entry e;
            e.nativeName = QByteArray(d->d_name);
            e.name = QFile::decodeName(e.nativeName);
            e.kind = kind;
            entries->append(std::move(e));
        }
    }
    if (!own)
        ::close(fd);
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
    // One name below a descriptor, the name itself not followed: nothing else is looked up. A
    // look at the name tells what a path descriptor and its fstat would, in one call.
    struct stat st;
    if (::fstatat(m_fd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        file->m_openError = errno;
        return fail(why, errno == ENOENT ? MissingReason() : unreadable(errno));
    }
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
                                                                              : unreadable(file->m_openError));
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino
        || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return fail(why, QStringLiteral("unreadable"));
    }
    clearNonBlocking(fd);
    file->m_fd = fd;
    file->m_size = opened.st_size;
    file->m_opened = opened;
    file->m_limit = maxBytes;
    file->m_realPath = joined(m_realPath, name);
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

bool Folder::openFolder(Folder* sub, const QString& name, QString* why, int flags) const
{
    QByteArray n;
    if (m_fd < 0 || !singleName(name, &n)) {
        sub->close();
        return fail(why, MissingReason());
    }
    if (!m_root)
        // A folder the user chose: the name is looked up in this very folder.
        return sub->openAt(m_fd, n, filePath(name), why, flags);
    QList<RootPtr> roots;
    {
        QMutexLocker lock(&g_rootsLock);
        roots = m_root->kind == Root::Content ? g_heldRoots
                : m_root->kind == Root::Own   ? g_heldOwn + g_heldRoots
                                              : QList<RootPtr>();
    }
    if (!roots.contains(m_root))
        roots << m_root;
    return openFolderBelow(sub, name, n, roots, why, flags);
}

bool Folder::openFolder(Folder* sub, const QString& name, const QStringList& roots, QString* why, int flags) const
{
    QByteArray n;
    if (m_fd < 0 || !singleName(name, &n)) {
        sub->close();
        return fail(why, MissingReason());
    }
    if (roots.isEmpty()) {
        sub->close();
        sub->m_openError = EXDEV;
        return fail(why, OutsideReason());
    }
    if (!m_root)
        return sub->open(filePath(name), roots, why, flags);
    return openFolderBelow(sub, name, n, rootsFrom(roots), why, flags);
}

bool Folder::openFolderBelow(Folder* sub, const QString& name, const QByteArray& n,
                             const QList<std::shared_ptr<const Root>>& roots, QString* why, int flags) const
{
    const QByteArray relative = m_relative == "." ? n : m_relative + '/' + n;
    const QString below = m_root->path + QLatin1Char('/') + QFile::decodeName(relative);
    if (sub == this) {
        Folder opened;
        const bool ok = openFolderBelow(&opened, name, n, roots, why, flags);
        *sub = std::move(opened);
        return ok;
    }
    // The subfolder of this very folder, a link there followed while it stays below it; one
    // that leads elsewhere is followed from the root while it stays within that.
    sub->close();
    int oflags = ((flags & PathOnly) ? O_PATH : O_RDONLY) | O_DIRECTORY;
    if (flags & NoFollow)
        oflags |= O_NOFOLLOW;
    const int fd = openat2Beneath(m_fd, n, oflags);
    if (fd < 0) {
        if (!sub->openBelow(below, roots, why, flags))
            return false;
        sub->m_path = filePath(name);
        return true;
    }
    // A name not followed is a folder of this very folder: its real path is this one's and the
    // name, with nothing to read back.
    QString real;
    if (flags & NoFollow) {
        real = joined(m_realPath, name);
    } else {
        bool noProc = false;
        real = realPathOf(fd, &noProc);
        if (noProc) {
            ::close(fd);
            return fail(why, procMissing());
        }
    }
    sub->m_fd = fd;
    sub->m_unread = !(flags & PathOnly);
    sub->m_openError = 0;
    sub->m_path = filePath(name);
    sub->m_realPath = real;
    sub->m_root = m_root;
    sub->m_relative = relative;
    return true;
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
    // The copy shares the reading position.
    m_unread = false;
    if (m_fd >= 0)
        copy.m_fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (copy.m_fd >= 0) {
        copy.m_path = m_path;
        copy.m_realPath = m_realPath;
        copy.m_root = m_root;
        copy.m_relative = m_relative;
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
    if (path.isEmpty() || path.contains(QChar(0)))
        return QStringList();
    const QString written = cleanAbsolute(path);
    QList<RootPtr> content, own;
    QStringList contentRoots, ownRoots;
    {
        QMutexLocker lock(&g_rootsLock);
        content = g_heldRoots;
        own = g_heldOwn;
        contentRoots = g_contentRoots;
        ownRoots = g_ownRoots;
    }
    // The longest root the path lies in as written, by any name it goes by.
    qsizetype best = -1;
    const QStringList* kind = nullptr;
    for (const auto& [held, roots] : {std::make_pair(&content, &contentRoots), std::make_pair(&own, &ownRoots)}) {
        for (const RootPtr& root : *held) {
            for (const QString& spelling : root->spellings()) {
                if (within(written, spelling) && spelling.size() > best) {
                    best = spelling.size();
                    kind = roots;
                }
            }
        }
    }
    // From the program's own folders a link may lead into a data source.
    if (kind == &ownRoots)
        return ownRoots + contentRoots;
    return kind ? *kind : QStringList();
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
