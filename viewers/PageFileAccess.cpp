#include "PageFileAccess.h"

#include "RegularFile.h"
#include "VeskUtils.h"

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

QString PageFileAccess::resolvedInside(const QString& path, QString* why) const
{
    // Folders are resolved at each check: a data source may itself be a link, and the
    // user-data folder may be made after the page was set up.
    const QString file = VeskUtils::ResolvedInside(path, m_folders);
    if (file.isNull())
        *why = !path.isEmpty() && QFileInfo::exists(path) ? QStringLiteral("outside the data sources")
                                                          : RegularFile::MissingReason();
    return file;
}

QString PageFileAccess::refusal(const QString& path) const
{
    QString why;
    const QString file = resolvedInside(path, &why);
    return file.isNull() ? why : RegularFile::Refusal(file, RegularFile::kPageTextMax);
}

bool PageFileAccess::read(const QString& path, qint64 limit, QByteArray* data, QString* why) const
{
    QString reason;
    const QString file = resolvedInside(path, &reason);
    const bool ok = !file.isNull() && RegularFile::Read(file, limit, data, &reason);
    if (!ok) {
        data->clear();
        if (why)
            *why = reason;
    }
    return ok;
}
