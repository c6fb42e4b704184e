/*
 * Writes and reads whole files in one call. Failure comes back as false with a message in *error,
 * which is left alone on success. writeAtomic creates the parent folders through makePath first,
 * while writePlain expects the folder to exist.
 */
#include "SampleFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool SampleFiles::writeAtomic(const QString& path, const QByteArray& bytes, QString* error)
{
    if (!makePath(QFileInfo(path).absolutePath(), error))
        return false;
    QSaveFile file(path);
    // Unbuffered: commit() does not report a failed write of what its buffer still holds.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("Unable to write file: %1 (%2)").arg(path, file.errorString());
        return false;
    }
    // The short circuit skips commit() after a short write; QSaveFile then discards its temporary
    // file, so a file already at path keeps its old content.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Unable to write file: %1 (%2)").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool SampleFiles::writePlain(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("Unable to write file: %1 (%2)").arg(path, file.errorString());
        return false;
    }
    // flush() hands QFile's buffer to the system here, so a full disk shows in ok instead of
    // surfacing during close().
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!ok || file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Unable to write file: %1 (%2)").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool SampleFiles::makePath(const QString& dir, QString* error)
{
    if (QDir(dir).exists() || QDir().mkpath(dir))
        return true;
    *error = QStringLiteral("Unable to create folder: %1").arg(dir);
    return false;
}

bool SampleFiles::readAll(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Unable to read file: %1 (%2)").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}
