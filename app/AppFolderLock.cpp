#include "AppFolderLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errorText(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

QString notAFile()
{
    return QStringLiteral("not a regular file");
}

// Another name for the same file: what the lock writes would land in that file too.
QString hardLink()
{
    return QStringLiteral("a hard link to another file");
}

} // namespace

AppFolderLock::AppFolderLock(const QString& path) : m_path(path) {}

AppFolderLock::~AppFolderLock()
{
    release();
}

QByteArray AppFolderLock::ownText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + QCoreApplication::applicationName().toUtf8()
           + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

void AppFolderLock::readHolder(int fd)
{
    m_holderPid = 0;
    m_holderHost.clear();
    m_holderApp.clear();
    QByteArray text(kTextMax, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, size_t(text.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    text.truncate(done);
    const QList<QByteArray> lines = text.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return;
    m_holderPid = pid;
    m_holderApp = QString::fromUtf8(lines.value(1).trimmed()).left(256);
    m_holderHost = QString::fromUtf8(lines.value(2).trimmed()).left(256);
}

AppFolderLock::Outcome AppFolderLock::lock()
{
    release();
    m_reason.clear();
    const QByteArray native = QFile::encodeName(m_path);
    // A copy that ends removes the name it held; one that opened that name just before holds a
    // file no longer called so, and opens the name afresh. Bounded: each round needs another
    // copy to start and end in between.
    for (int round = 0; round < 1000; ++round) {
        // Never blocks: a FIFO opened for reading and writing has its own writer, a device is
        // refused once its kind is seen, and a link is not followed at all.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP || error == EISDIR || error == ENXIO) {
                m_reason = notAFile();
                return NotAFile;
            }
            m_reason = errorText(error);
            return Unavailable;
        }
        struct stat held;
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink > 1) {
            ::close(fd);
            m_reason = S_ISREG(held.st_mode) ? hardLink() : notAFile();
            return NotAFile;
        }
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) {
            const int error = errno;
            if (error == EAGAIN || error == EACCES) {
                readHolder(fd);
                ::close(fd);
                return InUse;
            }
            ::close(fd);
            m_reason = errorText(error);
            return Unavailable;
        }
        struct stat named;
        if (::lstat(native.constData(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
            ::close(fd);
            continue;
        }
        // Linked since it was opened: only a file that is the lock file alone is ever cut short.
        if (named.st_nlink != 1) {
            ::close(fd);
            m_reason = hardLink();
            return NotAFile;
        }
        m_fd = fd;
        // The text only names the holder: without it (a full disk) the lock holds all the same.
        const QByteArray text = ownText();
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        if (::ftruncate(fd, 0) != 0) {
            m_reason = errorText(errno);
        } else {
            const ssize_t n = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
            if (n != ssize_t(text.size()))
                m_reason = errorText(n < 0 ? errno : ENOSPC);
        }
        return Locked;
    }
    m_reason = QStringLiteral("the lock file keeps being replaced");
    return Unavailable;
}

void AppFolderLock::release()
{
    if (m_fd < 0)
        return;
    // Only the name of the file held is removed, and before the lock goes: a copy waiting on
    // this file then finds its name gone and starts over on a new one.
    const QByteArray native = QFile::encodeName(m_path);
    struct stat held, named;
    if (::fstat(m_fd, &held) == 0 && ::lstat(native.constData(), &named) == 0 && named.st_dev == held.st_dev
        && named.st_ino == held.st_ino)
        ::unlink(native.constData());
    ::close(m_fd);
    m_fd = -1;
}
