/*
 * Finds the sub-folder of the application-data roots that this installation uses and prepares the
 * user's copy before the settings are read. The name travels through the shared
 * VeskUtils::m_insignia: ReadInsignia fills it after isValidInsignia has passed it, and Setup
 * builds both paths from it. A refused name ends Setup before it copies anything, while a missing
 * file leaves the name null and Setup goes on with the roots themselves.
 */
#include "AppDataFolders.h"

#include "CIniSettings.h"
#include "CommonUtils.h"
#include "RegularFile.h"
#include "VeskUtils.h"

#include <QFileInfo>
#include <QObject>

// Expects forward slashes, so backslashes must be converted first. ".." counts only as a whole
// path part: "a/../b" is refused, "a..b" passes. An empty name passes too and stands for the
// roots.
bool AppDataFolders::isValidInsignia(const QString& insignia)
{
    // A sub-folder path stays below the roots; only absolute paths and ".." would leave them.
    const bool absolute = insignia.startsWith(QLatin1Char('/'))
                          || (insignia.size() >= 2 && insignia.at(0).isLetter() && insignia.at(1) == QLatin1Char(':'));
    return !absolute && !insignia.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

void AppDataFolders::ReadInsignia(const QString& appDir, bool* refused)
{
    // Cleared first, so that the early returns below leave no value of an earlier call behind.
    VeskUtils::m_insignia = QString();
    if (refused)
        *refused = false;
    // Read through the checked door: a FIFO or a link to a device in its place would hold the
    // start before any window.
    const QString path = appDir + QStringLiteral("/insignia.dat");
    QByteArray bytes;
    QString why;
    if (!RegularFile::ReadOwn(path, kInsigniaMax, &bytes, &why)) {
        RegularFile::LogRefusal("main : insignia", path, why);
        // Something that is there but no file to read: the folders it would name stay unknown.
        if (refused && !RegularFile::IsMissing(why))
            *refused = true;
        return;
    }
    // Only the first line counts, up to LF, CR or the end of the data: "abc\r\ndef" gives "abc".
    qsizetype end = 0;
    while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
        ++end;
    QString line = QString::fromUtf8(bytes.left(end)).trimmed();
    // Has to come before the check, which splits at "/" only: "..\x" is caught as "../x".
    line.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!isValidInsignia(line)) {
        qWarning("main : insignia refused, not a folder below the roots: [%s]", qUtf8Printable(line));
        if (refused)
            *refused = true;
        return;
    }
    VeskUtils::m_insignia = line;
}

void AppDataFolders::Setup(const QString& appDir, const std::function<void(const QString&)>& showMessage)
{
    bool bRefused = false;
    ReadInsignia(appDir, &bRefused);

    const QString common = VeskUtils::getCommonAppDataPath() + QLatin1Char('/') + VeskUtils::m_insignia;
    const QString user = VeskUtils::getUserAppDataPath() + QLatin1Char('/') + VeskUtils::m_insignia;
    qDebug("main : common app data path: [%s]", qUtf8Printable(common));
    qDebug("main : user app data path:   [%s]", qUtf8Printable(user));
    // The insignia is null after a refusal, so both paths are the bare roots here and must not be
    // copied.
    if (bRefused)
        return;

    // The user root must exist already; only the folder below it is made. With a null insignia the
    // path is the root itself, which exists, so nothing is copied.
    if (QFileInfo(VeskUtils::getUserAppDataPath()).isDir() && !QFileInfo::exists(user)) {
        if (QFileInfo(common).isDir()) {
            if (showMessage)
                showMessage(QObject::tr("Copying Application Data..."));
            if (CommonUtils::mkdirEx(user)) {
                if (CommonUtils::copyDir(common, user))
                    qDebug("main : First time launch - app data copied from [%s] -> [%s}", qUtf8Printable(common),
                           qUtf8Printable(user));
                else
                    qDebug("main : Failed to copy app data from [%s] -> [%s}", qUtf8Printable(common), qUtf8Printable(user));
            } else {
                qDebug("main : Failed to create user app data folder: [%s]", qUtf8Printable(user));
            }
        } else {
            qDebug("main : Common app data folder not found: [%s]", qUtf8Printable(common));
        }
    }

    const QString commonFile = common + QStringLiteral("/Vesk.ini");
    const QString userFile = user + QStringLiteral("/Vesk.ini");
    if (commonFile != userFile && QFileInfo::exists(commonFile) && QFileInfo::exists(userFile)) {
        const QString product = QStringLiteral("Product");
        // Tests for a difference, not for the higher version: a common file at 1.2 also replaces a
        // user file at 1.3.
        const bool bDiffer =
            CIniSettings::GetSettingDirect(commonFile, product, QStringLiteral("ProdCode"), QString())
                != CIniSettings::GetSettingDirect(userFile, product, QStringLiteral("ProdCode"), QString())
            || CIniSettings::GetSettingDirect(commonFile, product, QStringLiteral("ProdVersion"), QString())
                != CIniSettings::GetSettingDirect(userFile, product, QStringLiteral("ProdVersion"), QString());
        if (bDiffer && CommonUtils::copyFile(commonFile, userFile))
            qDebug("main : Copied new version of ini file: \n  from: [%s]\n    to: [%s]", qUtf8Printable(commonFile),
                   qUtf8Printable(userFile));
    }
}
