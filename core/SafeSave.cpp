#include "SafeSave.h"

#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDiskFullErrno(int err)
{
    return err == ENOSPC || err == EDQUOT;
}

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool isLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString pathIn(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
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
            return pathIn(folder, at.fileName());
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

QString linkOutside()
{
    return QStringLiteral("a link to outside the folders the program writes");
}

QString folderOutside()
{
    return QStringLiteral("in a folder that leads outside the folders the program writes");
}

bool refuse(const QString& path, const QString& reason, QString* why)
{
    RegularFile::LogRefusal("SafeSave", path, reason);
    if (why)
        *why = reason.at(0).toUpper() + reason.mid(1);
    return false;
}

// Where a save at path lands and the roots it is held to (none: anywhere). With bFollow a link
// at the last name is followed, into the roots only; without, the name itself is made.
bool resolveTarget(const QString& path, bool bFollow, QString* target, QStringList* roots, QString* why)
{
    QStringList held = RegularFile::RootsOver(path);
    QString end = path;
    if (bFollow && isLink(path)) {
        end = linkEnd(path);
        held = RegularFile::RootsOver(end);
        if (end.isEmpty() || held.isEmpty() || !RegularFile::IsInside(end, held))
            return refuse(path, linkOutside(), why);
    }
    const QFileInfo at(end);
    const QString folder = QFileInfo(at.absolutePath()).canonicalFilePath();
    // A folder that does not exist holds nothing to reach: the save fails on its own.
    if (!folder.isEmpty()) {
        const QString resolved = pathIn(folder, at.fileName());
        if (!held.isEmpty() && !RegularFile::IsInside(resolved, held))
            return refuse(path, folderOutside(), why);
        end = resolved;
    }
    *target = end == QDir::cleanPath(QFileInfo(path).absoluteFilePath()) ? path : end;
    *roots = held;
    return true;
}

// Below the roots: the folder of the file a save at path lands in, opened from the root it lies
// in as written, and the file's name there. With bFollow a link at the last name is followed,
// into the content and writable roots only, as written; the folders on the way are followed
// by the kernel only while they stay within their root.
bool openBelowRoots(const QString& path, bool bFollow, QStringList roots, RegularFile::Folder* folder,
                    QString* target, QString* name, QString* why, int* err)
{
    *err = 0;
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(at);
        *name = info.fileName();
        if (name->isEmpty()) {
            *err = EISDIR;
            return false;
        }
        QString opened;
        if (!folder->open(info.absolutePath(), roots, &opened, RegularFile::PathOnly)) {
            if (opened == RegularFile::OutsideReason())
                return refuse(path, folderOutside(), why);
            if (opened == RegularFile::ProcMissingReason()) {
                *why = opened;
                return false;
            }
            *err = folder->openError() ? folder->openError() : ENOTDIR;
            return false;
        }
        const QByteArray native = QFile::encodeName(*name);
        struct stat st;
        if (!bFollow || ::fstatat(folder->fd(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
            *target = at == QDir::cleanPath(QFileInfo(path).absoluteFilePath()) ? path : at;
            return true;
        }
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlinkat(folder->fd(), native.constData(), link.data(), size_t(link.size()));
        if (n <= 0 || n >= link.size())
            return refuse(path, linkOutside(), why);
        link.truncate(n);
        const QString next = QFile::decodeName(link);
        at = QDir::cleanPath(next.startsWith(QLatin1Char('/')) ? next : info.absolutePath() + QLatin1Char('/') + next);
        // A link in a data source never leads into the program's own folders; one in those may
        // lead into a data source.
        const QStringList reached = RegularFile::RootsOver(at);
        if (reached.isEmpty() || (reached != roots && reached != RegularFile::ContentRoots()))
            return refuse(path, linkOutside(), why);
        roots = reached;
    }
    return refuse(path, linkOutside(), why);
}

} // namespace

SafeSave::SafeSave(const QString& path)
    : m_path(path)
{
}

SafeSave::SafeSave(const RegularFile::Folder& folder, const QString& name)
    : m_path(folder.filePath(name)), m_given(folder.duplicate()), m_inGiven(true)
{
    m_name = QFile::encodeName(name);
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

bool SafeSave::setMode(unsigned mode)
{
    return m_out && ::fchmod(m_out->handle(), mode_t(mode & 07777)) == 0;
}

bool SafeSave::start(Mode mode)
{
    cancel();
    m_error.clear();
    m_status = QFileDevice::NoError;
    m_diskFull = false;
    m_target.clear();
    if (m_inGiven) {
        // The folder was checked by whoever gave it: its descriptor is all there is to go by.
        m_target = m_path;
        const QString name = QFile::decodeName(m_name);
        m_folder = m_given.duplicate();
        if (!m_folder.isOpen())
            return failWith(QFileDevice::OpenError, systemError(EBADF));
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
            return failWith(QFileDevice::OpenError, systemError(EINVAL));
        return openTarget(mode);
    }
    QString why;
    const QStringList held = RegularFile::RootsOver(m_path);
    if (!held.isEmpty()) {
        QString name;
        int err = 0;
        if (!openBelowRoots(m_path, mode == Mode::Replace, held, &m_folder, &m_target, &name, &why, &err))
            return failWith(QFileDevice::OpenError, err ? systemError(err) : why);
        m_name = QFile::encodeName(name);
        return openTarget(mode);
    }
    QStringList roots;
    if (!resolveTarget(m_path, mode == Mode::Replace, &m_target, &roots, &why))
        return failWith(QFileDevice::OpenError, why);
    return openFolder(roots) && openTarget(mode);
}

// The target's folder, opened once and checked by its descriptor: what is made and renamed
// below happens in this very folder whatever its name leads to by then.
bool SafeSave::openFolder(const QStringList& roots)
{
    const QFileInfo info(m_target);
    m_name = QFile::encodeName(info.fileName());
    if (m_name.isEmpty())
        return failWith(QFileDevice::OpenError, systemError(EISDIR));
    QString opened;
    if (!m_folder.openChosen(info.absolutePath(), &opened, RegularFile::PathOnly)) {
        if (opened == RegularFile::ProcMissingReason())
            return failWith(QFileDevice::OpenError, opened);
        return failWith(QFileDevice::OpenError, systemError(m_folder.openError() ? m_folder.openError() : ENOTDIR));
    }
    if (roots.isEmpty())
        return true;
    const QString real = m_folder.realPath();
    if (real.isEmpty()) {
        RegularFile::LogRefusal("SafeSave", m_path, RegularFile::ProcMissingReason());
        return failWith(QFileDevice::OpenError, RegularFile::ProcMissingReason());
    }
    QString why;
    if (!RegularFile::IsInside(pathIn(real, info.fileName()), roots)) {
        refuse(m_path, folderOutside(), &why);
        return failWith(QFileDevice::OpenError, why);
    }
    return true;
}

bool SafeSave::openTarget(Mode mode)
{
    struct stat st;
    const bool exists = ::fstatat(m_folder.fd(), m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT)
        return failWith(QFileDevice::OpenError, systemError(errno));
    if (mode == Mode::Replace && exists) {
        QString why;
        if (S_ISLNK(st.st_mode)) {
            // Put there since the link was followed.
            refuse(m_path, linkOutside(), &why);
            return failWith(QFileDevice::OpenError, why);
        }
        if (S_ISCHR(st.st_mode))
            mode = Mode::InPlace;
        else if (S_ISDIR(st.st_mode))
            return failWith(QFileDevice::OpenError, systemError(EISDIR));
        else if (!S_ISREG(st.st_mode))
            // A pipe would block until someone reads it.
            return failWith(QFileDevice::OpenError, QStringLiteral("Not a regular file"));
        else if (::faccessat(m_folder.fd(), m_name.constData(), W_OK, 0) != 0)
            return failWith(QFileDevice::WriteError, QStringLiteral("Existing file %1 is not writable").arg(m_target));
    }

    int fd = -1;
    if (mode == Mode::InPlace) {
        // Non-blocking, so that a pipe put in the device's place is refused, not waited on.
        fd = ::openat(m_folder.fd(), m_name.constData(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        struct stat opened;
        if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != st.st_rdev)) {
            ::close(fd);
            return failWith(QFileDevice::OpenError, QStringLiteral("Not a regular file"));
        }
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    } else if (mode == Mode::New) {
        fd = ::openat(m_folder.fd(), m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } else {
        // Named after the target: a save into a file named for a leftover (an import's
        // "<prefix><pid>...") leaves a temporary file that is known as one too.
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 64; ++attempt) {
            m_temp = m_name + '.';
            for (int i = 0; i < 6; ++i)
                m_temp += kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)];
            fd = ::openat(m_folder.fd(), m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        // The replacement keeps the old file's permissions.
        if (fd >= 0 && exists)
            ::fchmod(fd, st.st_mode & 07777);
    }
    if (fd < 0) {
        const int err = errno;
        m_diskFull = isDiskFullErrno(err);
        return failWith(QFileDevice::OpenError, systemError(err));
    }
    struct stat made;
    if (mode != Mode::InPlace && ::fstat(fd, &made) == 0) {
        m_madeDev = made.st_dev;
        m_madeIno = made.st_ino;
    }
    m_mode = mode;
    m_file = std::make_unique<QFile>();
    m_out = m_file.get();
    if (!m_file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failFrom(*m_file, 0);
    }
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

bool SafeSave::sync()
{
    if (m_mode == Mode::Closed)
        return notOpen();
    // Some file systems only report that the disk is full when the data reaches it.
    if (m_mode != Mode::InPlace && ::fdatasync(m_out->handle()) != 0 && errno != EINVAL && errno != ENOSYS) {
        const int err = errno;
        m_diskFull = isDiskFullErrno(err);
        return failWith(QFileDevice::WriteError, systemError(err));
    }
    return true;
}

bool SafeSave::commit()
{
    if (!sync())
        return false;
    errno = 0;
    m_file->close();
    if (m_file->error() != QFileDevice::NoError)
        return failFrom(*m_file, errno);
    if (m_mode == Mode::Replace) {
        if (::renameat(m_folder.fd(), m_temp.constData(), m_folder.fd(), m_name.constData()) != 0) {
            const int err = errno;
            m_diskFull = isDiskFullErrno(err);
            return failWith(QFileDevice::RenameError, QStringLiteral("The file could not be put in place: %1").arg(systemError(err)));
        }
    }
    if (m_mode != Mode::InPlace)
        m_folder.sync();
    m_mode = Mode::Closed;
    cancel();
    return true;
}

void SafeSave::cancel()
{
    if (m_file)
        m_file->close();
    if (m_mode == Mode::Replace)
        removeOwn(m_temp);
    if (m_mode == Mode::New)
        removeOwn(m_name);
    m_file.reset();
    m_out = nullptr;
    m_mode = Mode::Closed;
    closeFolder();
}

// Only the file this save made: another put in its place since is not ours to remove.
void SafeSave::removeOwn(const QByteArray& name)
{
    if (!name.isEmpty())
        m_folder.removeFile(QFile::decodeName(name), m_madeDev, m_madeIno);
}

void SafeSave::closeFolder()
{
    m_folder.close();
    m_temp.clear();
    m_madeDev = 0;
    m_madeIno = 0;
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
        text = err ? systemError(err) : QString();
    }
    m_diskFull = m_diskFull || isDiskFullErrno(err) || (m_mode != Mode::Closed && status == QFileDevice::ResourceError);
    return failWith(status, text);
}

QString SafeSave::writeTarget(const QString& path, QString* why)
{
    QString target;
    const QStringList held = RegularFile::RootsOver(path);
    if (!held.isEmpty()) {
        RegularFile::Folder folder;
        QString name;
        int err = 0;
        QString reason;
        if (openBelowRoots(path, true, held, &folder, &target, &name, &reason, &err))
            return target;
        // A folder that cannot be opened holds nothing to reach: the save fails on its own.
        if (err)
            return path;
        if (why)
            *why = reason;
        return QString();
    }
    QStringList roots;
    return resolveTarget(path, true, &target, &roots, why) ? target : QString();
}

bool SafeSave::makeFolders(const QString& root, const QStringList& parts, const QStringList& roots, QString* failed,
                           QString* why)
{
    auto fail = [&](const QString& folder, const QString& reason) {
        if (failed)
            *failed = folder;
        if (why)
            *why = reason;
        return false;
    };
    QString folder = root;
    RegularFile::Folder dir;
    QString refused;
    // Below roots, each level is reached from the root's descriptor or the level above: a link
    // on the way is followed only while it stays within the root.
    if (!dir.open(root, roots, &refused, RegularFile::PathOnly))
        return fail(folder, refused == RegularFile::OutsideReason() ? refused
                            : dir.openError() == ENOENT             ? RegularFile::MissingReason()
                            : dir.openError()                       ? systemError(dir.openError())
                                                                    : refused);
    for (const QString& part : parts) {
        folder = pathIn(folder, part);
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('/')))
            return fail(folder, RegularFile::OutsideReason());
        if (!dir.makeFolder(part) && errno != EEXIST)
            return fail(folder, systemError(errno));
        RegularFile::Folder next;
        if (!dir.openFolder(&next, part, roots, &refused, RegularFile::PathOnly))
            return fail(folder, refused == RegularFile::OutsideReason() ? refused
                                : next.openError()                      ? systemError(next.openError())
                                                                        : refused);
        dir = std::move(next);
    }
    dir.sync();
    return true;
}

bool SafeSave::makePath(const QString& folder, QString* why)
{
    const QStringList roots = RegularFile::RootsOver(folder);
    const QString written = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (roots.isEmpty()) {
        if (QDir().mkpath(written))
            return true;
        if (why)
            *why = QStringLiteral("mkpath failed");
        return false;
    }
    // From the longest root the folder lies in as written that exists.
    QString base;
    QStringList spelled = RegularFile::ResolvedRoots(roots);
    for (const QString& r : roots)
        spelled << QDir::cleanPath(QFileInfo(r).absoluteFilePath());
    for (const QString& r : std::as_const(spelled)) {
        const bool within = written == r || written.startsWith(r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/'));
        if (within && r.size() > base.size() && QFileInfo(r).isDir())
            base = r;
    }
    if (base.isEmpty()) {
        if (why)
            *why = RegularFile::MissingReason();
        return false;
    }
    QString failed;
    QString reason;
    if (makeFolders(base, written.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts), roots, &failed, &reason))
        return true;
    RegularFile::LogRefusal("SafeSave::makePath", failed,
                            reason == RegularFile::OutsideReason() ? linkOutside() : reason);
    if (why)
        *why = reason;
    return false;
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
