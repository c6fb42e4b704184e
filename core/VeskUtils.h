#pragma once
#include "OSType.h"

#include <QString>
#include <QStringList>

class QObject;
class QStyle;
class QToolBar;

// Static helpers for the application folders, relative and absolute paths, URL forms,
// sidecar and unique file names, drag sources, version texts and the external browser.
class VeskUtils
{
public:
    // Sub-folder below the application-data roots, read from "insignia.dat"; null without it.
    static QString m_insignia;
    // Cache of getAppDataPath(); empty until first computed.
    static QString m_appDataPath;

    // Application folder and version texts.
    static QString getAppDirPath();
    static QString GetAppDataFileOrFolder(const QString& fileName, const QString& folderName = QString());
    static QString getAppDataPath();
    static QString AppFullVersion();
    static QString OSVersion();
    static QString QuickTimeVersion();

    // Application-data roots ("/usr" unless replaced by setAppDataRoots).
    static QString getUserAppDataPath();
    static QString getCommonAppDataPath();
    // Replaces both roots (tests); a null argument restores "/usr".
    static void setAppDataRoots(const QString& userRoot, const QString& commonRoot);

    static QString getAbsoluteAppDataPath(const QString& relPath);
    static QString getRelativeAppDataPath(const QString& path);
    static QString getRelativePath(const QString& path, QStringList roots);
    // The path with every link resolved, when it exists at or below one of the roots (resolved
    // in turn: a root may itself be a link); else empty.
    static QString ResolvedInside(const QString& path, const QStringList& roots);
    static QString getFullPath(const QString& path);
    static QString FindFileInPathList(const QString& fileName, const QStringList& folders);

    static QString GetExternalMetadataFileName(const QString& path, const QString& ext = QString());
    static QString GetUniqueFileName(const QString& path);
    static QString getPathFromSettingsDataPath(const QString& text);
    static QString getVolumeNameFromSettingsDataPath(const QString& text);
    static QString getLanguageCodeFromFilename(const QString& path);

    static QString FullUrlFromUrl(const QString& url);

    // 'view', 'nico', 'nlst', 'ntre' or 'extn'.
    static OSType DropSourceFromWidget(QObject* source);
    static void ToolbarSetButtonsStyle(QToolBar* toolbar, QStyle* style);

    // Opens web, FTP and "pdf" links and plain local documents in the desktop's default
    // application; anything else is refused and logged. The first argument is unused.
    // False when the address is refused or the browser could not be started.
    static bool LaunchBrowserWithURL(int unused, const QString& url);
    // The launch target for url, or empty when it is refused (also for an empty url).
    static QString BrowserLaunchTarget(const QString& url);

    // Pure formatting of the platform's version numbers.
    static QString OSVersionFromGestalt(long version);
    static QString MediaVersionFromPacked(long version);
};
