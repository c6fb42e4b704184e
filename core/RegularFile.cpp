#include "RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens without following into a FIFO's wait and checks what the descriptor really is.
int openChecked(const QString& path, qint64 maxBytes, QString* why)
{
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return -1;
    };
    if (path.isEmpty())
        return fail(RegularFile::MissingReason());
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(errno == ENOENT ? RegularFile::MissingReason() : QStringLiteral("unreadable"));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    if (st.st_size > maxBytes) {
        ::close(fd);
        return fail(QStringLiteral("larger than %1 bytes").arg(maxBytes));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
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

QString Refusal(const QString& path, qint64 maxBytes)
{
    QString why;
    const int fd = openChecked(path, maxBytes, &why);
    if (fd >= 0)
        ::close(fd);
    return why;
}

bool Open(QFile& file, qint64 maxBytes, QString* why)
{
    const int fd = openChecked(file.fileName(), maxBytes, why);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why)
            *why = QStringLiteral("unreadable");
        return false;
    }
    return true;
}

bool Read(const QString& path, qint64 maxBytes, QByteArray* data, QString* why)
{
    QFile file(path);
    if (!Open(file, maxBytes, why))
        return false;
    // Asked for the size it has: a read asked for the limit would reserve that much memory.
    *data = file.read(file.size());
    // A file that grew since the check is read on, and refused past the limit.
    if (!file.atEnd())
        data->append(file.read(maxBytes + 1 - data->size()));
    if (data->size() > maxBytes) {
        data->clear();
        if (why)
            *why = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    }
    return true;
}

}  // namespace RegularFile
