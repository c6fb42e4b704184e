#include "PageFileAccess.h"

#include "RegularFile.h"

#include <QDir>
#include <QFileInfo>

QStringList PageFileAccess::ownFolders(const QString& appDir, const QString& userDataRoot)
{
    QStringList folders;
    for (const char* name : {"UserData", "Help", "Images", "Templates"})
        folders << QDir(appDir).filePath(QLatin1String(name));
    if (!userDataRoot.isEmpty())
        folders << userDataRoot;
    return folders;
}

void PageFileAccess::setFolders(const QStringList& folders)
{
    m_folders = folders;
    m_resolved = RegularFile::ResolvedRoots(folders);
    m_roots = RegularFile::Roots(folders);
}

bool PageFileAccess::open(const QString& path, qint64 limit, RegularFile::Handle* file, QString* why) const
{
    // No folders means nothing may be read: a file that is not there is still told as missing.
    if (m_resolved.isEmpty()) {
        *why = QFileInfo::exists(path) ? RegularFile::OutsideReason() : RegularFile::MissingReason();
        return false;
    }
    // From the folders' own descriptors: a link that leads out of its folder is never opened.
    return file->open(path, limit, m_roots, why);
}

QString PageFileAccess::refusal(const QString& path) const
{
    RegularFile::Handle file;
    QString why;
    open(path, RegularFile::kPageMax, &file, &why);
    return why;
}

bool PageFileAccess::read(const QString& path, qint64 limit, QByteArray* data, QString* why) const
{
    // Read from the descriptor that was checked: the name may point elsewhere a moment later.
    RegularFile::Handle file;
    QString reason;
    const bool ok = open(path, limit, &file, &reason) && file.readAll(data, &reason);
    if (!ok) {
        data->clear();
        if (why)
            *why = reason;
    }
    return ok;
}
