#include "SafeSave.h"

#include "RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Target { Regular, Device, Other };

// Missing files and folders count as regular: QSaveFile makes the one and refuses the other.
Target targetKind(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        return Target::Regular;
    return S_ISCHR(st.st_mode) ? Target::Device : Target::Other;
}

bool isDiskFullErrno(int err)
{
    return err == ENOSPC || err == EDQUOT;
}

bool isLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file a chain of links at path's last name ends at, whether it exists or not: its
// folder resolved, and its name. Empty for a loop or a folder that does not exist.
QString linkEnd(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo at(current);
        const QString folder = QFileInfo(at.absolutePath()).canonicalFilePath();
        if (folder.isEmpty())
            return QString();
        if (!isLink(current))
            return folder == QLatin1String("/") ? folder + at.fileName() : folder + QLatin1Char('/') + at.fileName();
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(QFile::encodeName(current).constData(), target.data(), size_t(target.size()));
        if (n <= 0 || n >= target.size())
            return QString();
        target.truncate(n);
        const QString next = QFile::decodeName(target);
        current = next.startsWith(QLatin1Char('/')) ? next : folder + QLatin1Char('/') + next;
    }
    return QString();
}

} // namespace

SafeSave::SafeSave(const QString& path)
    : m_path(path)
{
}

SafeSave::~SafeSave()
{
    cancel();
}

bool SafeSave::open()
{
    return start(Mode::Replace);
}

bool SafeSave::openNew()
{
    return start(Mode::New);
}

bool SafeSave::start(Mode mode)
{
    cancel();
    m_error.clear();
    m_status = QFileDevice::NoError;
    m_diskFull = false;
    m_target = m_path;
    if (mode == Mode::Replace) {
        QString why;
        m_target = writeTarget(m_path, &why);
        if (m_target.isEmpty())
            return failWith(QFileDevice::OpenError, why);
        switch (targetKind(m_target)) {
        case Target::Device:
            mode = Mode::InPlace;
            break;
        case Target::Other:
            // A pipe would block until someone reads it.
            return failWith(QFileDevice::OpenError, QStringLiteral("Not a regular file"));
        case Target::Regular:
            break;
        }
    }
    QIODevice::OpenMode flags = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (mode == Mode::Replace) {
        m_saveFile = std::make_unique<QSaveFile>(m_target);
        m_out = m_saveFile.get();
    } else {
        m_file = std::make_unique<QFile>(m_target);
        m_out = m_file.get();
        flags |= mode == Mode::New ? QIODevice::NewOnly : QIODevice::Truncate;
    }
    errno = 0;
    if (!m_out->open(flags)) {
        const int err = errno;
        const QFileDevice& out = *m_out;
        return failFrom(out, err);
    }
    m_mode = mode;
    return true;
}

bool SafeSave::write(const char* data, qint64 size)
{
    if (m_mode == Mode::Closed)
        return notOpen();
    while (size > 0) {
        errno = 0;
        const qint64 n = m_out->write(data, size);
        const int err = errno;
        // A short write is followed by one that fails with the reason.
        if (n <= 0)
            return failFrom(*m_out, err);
        data += n;
        size -= n;
    }
    return true;
}

bool SafeSave::copyFrom(QIODevice* source)
{
    if (!source)
        return failWith(QFileDevice::ReadError, QStringLiteral("Nothing to copy"));
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source->read(buffer.data(), buffer.size());
        if (n < 0)
            return failWith(QFileDevice::ReadError, source->errorString());
        if (n == 0)
            return true;
        if (!write(buffer.constData(), n))
            return false;
    }
}

bool SafeSave::commit()
{
    if (m_mode == Mode::Closed)
        return notOpen();
    // Some file systems only report that the disk is full when the data reaches it.
    if (m_mode != Mode::InPlace && ::fdatasync(m_out->handle()) != 0 && errno != EINVAL && errno != ENOSYS) {
        const int err = errno;
        m_diskFull = isDiskFullErrno(err);
        return failWith(QFileDevice::WriteError, QString::fromLocal8Bit(std::strerror(err)));
    }
    bool ok = false;
    if (m_mode == Mode::Replace) {
        ok = m_saveFile->commit();
    } else {
        m_file->close();
        ok = m_file->error() == QFileDevice::NoError;
    }
    if (!ok) {
        const QString text = m_out->errorString();
        const QFileDevice::FileError status = m_out->error();
        return failWith(status == QFileDevice::NoError ? QFileDevice::WriteError : status,
                        status == QFileDevice::NoError ? QStringLiteral("The file could not be put in place") : text);
    }
    m_mode = Mode::Closed;
    m_out = nullptr;
    m_saveFile.reset();
    m_file.reset();
    return true;
}

void SafeSave::cancel()
{
    if (m_mode == Mode::Replace)
        m_saveFile->cancelWriting();
    if (m_mode == Mode::New) {
        m_file->close();
        m_file->remove();
    }
    // Destroying a QSaveFile that was not committed removes its temporary file.
    m_saveFile.reset();
    m_file.reset();
    m_out = nullptr;
    m_mode = Mode::Closed;
}

// After a failure the save stays failed with its first reason.
bool SafeSave::notOpen()
{
    return m_status != QFileDevice::NoError ? false : failWith(QFileDevice::WriteError, QStringLiteral("The file is not open"));
}

bool SafeSave::failWith(QFileDevice::FileError status, const QString& text)
{
    m_status = status;
    m_error = text.isEmpty() ? QStringLiteral("The file could not be written") : text;
    cancel();
    return false;
}

bool SafeSave::failFrom(const QFileDevice& device, int err)
{
    QFileDevice::FileError status = device.error();
    QString text = device.errorString();
    if (status == QFileDevice::NoError) {
        status = QFileDevice::WriteError;
        text = err ? QString::fromLocal8Bit(std::strerror(err)) : QString();
    }
    m_diskFull = m_diskFull || isDiskFullErrno(err) || (m_mode != Mode::Closed && status == QFileDevice::ResourceError);
    return failWith(status, text);
}

QString SafeSave::writeTarget(const QString& path, QString* why)
{
    if (!isLink(path))
        return path;
    const QString end = linkEnd(path);
    if (!end.isEmpty() && (RegularFile::IsInside(end, RegularFile::ContentRoots())
                           || RegularFile::IsInside(end, RegularFile::WritableRoots())))
        return end;
    const QString reason = QStringLiteral("a link to outside the folders the program writes");
    RegularFile::LogRefusal("SafeSave", path, reason);
    if (why)
        *why = reason.at(0).toUpper() + reason.mid(1);
    return QString();
}

bool SafeSave::writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    SafeSave save(path);
    if (save.open() && save.write(bytes) && save.commit())
        return true;
    if (error)
        *error = save.errorString();
    return false;
}
