/*
 * Mostly independent helpers; the shared state is the insignia, the cached application folder and
 * the two data roots. Data lookups build on each other: the user folder is tried first, then the
 * common one, then the working directory. Opening something externally runs from
 * LaunchBrowserWithURL through BrowserLaunchTarget, which returns an acceptable target or an empty
 * string, and only a non-empty one reaches ExternalOpener.
 */
#include "VeskUtils.h"

#include "RegularFile.h"

#include "ExternalOpener.h"
#include "SystemInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

QString VeskUtils::m_insignia;
QString VeskUtils::m_appDataPath;

namespace {

QString defaultAppDataRoot()
{
    return QStringLiteral("/usr");
}

// Returns a reference so that setAppDataRoots can assign through it. The static is built on first
// call, which keeps it independent of the initialisation order of other globals.
QString& userRoot()
{
    static QString root = defaultAppDataRoot();
    return root;
}

QString& commonRoot()
{
    static QString root = defaultAppDataRoot();
    return root;
}

// Put together on each call, so a later change of the root or the insignia takes effect at once.
QString userAppDataFolder()
{
    return VeskUtils::getUserAppDataPath() + QLatin1Char('/') + VeskUtils::m_insignia;
}

QString commonAppDataFolder()
{
    return VeskUtils::getCommonAppDataPath() + QLatin1Char('/') + VeskUtils::m_insignia;
}

// Suffixes the desktop would hand to a program loader rather than a viewer.
bool isLauncherSuffix(const QString& suffix)
{
    static const QStringList launchers = {
        QStringLiteral("desktop"), QStringLiteral("exe"), QStringLiteral("msi"), QStringLiteral("com"),
        QStringLiteral("bat"), QStringLiteral("cmd"), QStringLiteral("jar"), QStringLiteral("appimage"),
    };
    return launchers.contains(suffix, Qt::CaseInsensitive);
}

// The suffix is what follows the last dot, so "report.pdf.exe" is refused as "exe". Folders,
// missing files and files with execute permission are refused as well.
bool isOpenableLocalFile(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.isFile() || fi.isExecutable() || isLauncherSuffix(fi.suffix()))
        return false;
    // A link named like a document may still point at a desktop entry.
    if (fi.isSymLink()) {
        // The first test already follows the link for type and permission, but its suffix came
        // from the link's own name; the resolved path supplies the real one.
        const QFileInfo target(fi.canonicalFilePath());
        if (!target.isFile() || target.isExecutable() || isLauncherSuffix(target.suffix()))
            return false;
    }
    return true;
}

} // namespace

// ---- Application folder and version texts

QString VeskUtils::getAppDirPath()
{
    // This is the process's working directory, so the result moves if the program changes it.
    return QDir::currentPath();
}

// A file name takes precedence and folderName is then ignored. With both empty the search folder
// itself is returned, which getAppDataPath relies on. Nothing found gives a null string.
QString VeskUtils::GetAppDataFileOrFolder(const QString& fileName, const QString& folderName)
{
    const QStringList searchFolders{getAppDirPath()};
    for (const QString& folder : searchFolders) {
        if (!fileName.isEmpty()) {
            const QString candidate = folder + QLatin1Char('/') + fileName;
            if (QFileInfo::exists(candidate))
                return candidate;
        } else {
            QString candidate = folder;
            if (!folderName.isEmpty())
                candidate += QLatin1Char('/') + folderName;
            if (QFileInfo(candidate).isDir())
                return candidate;
        }
    }
    return QString();
}

QString VeskUtils::getAppDataPath()
{
    // Once found, the folder is kept even if the working directory changes later; a failed lookup
    // leaves the cache empty and is tried again.
    if (m_appDataPath.isEmpty())
        m_appDataPath = GetAppDataFileOrFolder(QString(), QString());
    return m_appDataPath;
}

QString VeskUtils::AppFullVersion()
{
    // Zero-padded fields: this gives "1.03.0065".
    return QString::asprintf("%1d.%02d.%04d", 1, 3, 65);
}

// The last hex digit is dropped for known releases, so 0x1049 gives "Mac OS 10.4". Values outside
// the ranges are printed in hex, so 0x1060 gives "Mac OS 1060".
QString VeskUtils::OSVersionFromGestalt(long version)
{
    if (version >= 0x1050 && version <= 0x105F)
        return QStringLiteral("Mac OS 10.5");
    if (version >= 0x1040 && version <= 0x104F)
        return QStringLiteral("Mac OS 10.4");
    if (version >= 0x1030 && version <= 0x103F)
        return QStringLiteral("Mac OS 10.3");
    if (version >= 0x1020 && version <= 0x102F)
        return QStringLiteral("Mac OS 10.2");
    if (version >= 0x1010 && version <= 0x101F)
        return QStringLiteral("Mac OS 10.1");
    if (version >= 0x1000 && version <= 0x100F)
        return QStringLiteral("Mac OS 10.0");
    return QString::asprintf("Mac OS %04lx", version);
}

QString VeskUtils::OSVersion()
{
    long version = 0;
    if (SystemInfo::packedSystemVersion(&version))
        return OSVersionFromGestalt(version);
    return SystemInfo::systemVersion();
}

QString VeskUtils::MediaVersionFromPacked(long version)
{
    // The major number is the top byte and the next two are one hex digit each, so 0x07650000
    // gives "7.6.5"; the low 16 bits are ignored.
    const unsigned long v = static_cast<unsigned long>(version);
    return QString::asprintf("%ld.%ld.%ld", static_cast<long>((v >> 24) & 0xFF), static_cast<long>((v >> 20) & 0xF),
                             static_cast<long>((v >> 16) & 0xF));
}

QString VeskUtils::QuickTimeVersion()
{
    long version = 0;
    const int err = SystemInfo::mediaFrameworkVersion(&version);
    // An error is returned as the version text, so callers get a displayable string either way.
    if (err != 0)
        return QString::asprintf("Err: %d", err);
    return MediaVersionFromPacked(version);
}

// ---- Application-data folders

QString VeskUtils::getUserAppDataPath()
{
    return userRoot();
}

QString VeskUtils::getCommonAppDataPath()
{
    return commonRoot();
}

void VeskUtils::setAppDataRoots(const QString& user, const QString& common)
{
    // The test is for null, not empty: an empty string that is not null is kept as the root.
    userRoot() = user.isNull() ? defaultAppDataRoot() : user;
    commonRoot() = common.isNull() ? defaultAppDataRoot() : common;
}

// The first two candidates count only if they exist as folders, so a relPath naming a file falls
// through. The last one is returned unchecked and may not exist.
QString VeskUtils::getAbsoluteAppDataPath(const QString& relPath)
{
    const QString user = userAppDataFolder() + QLatin1Char('/') + relPath;
    if (QFileInfo(user).isDir())
        return user;
    const QString common = commonAppDataFolder() + QLatin1Char('/') + relPath;
    if (QFileInfo(common).isDir())
        return common;
    return getAppDirPath() + QLatin1Char('/') + relPath;
}

QString VeskUtils::getRelativeAppDataPath(const QString& path)
{
    // The order matters when one folder lies inside another, because the first matching prefix
    // decides what is cut off.
    return getRelativePath(path, QStringList{userAppDataFolder(), commonAppDataFolder(), getAppDirPath()});
}

// ---- Paths

QString VeskUtils::getRelativePath(const QString& path, QStringList roots)
{
    for (const QString& root : roots) {
        // The added slash keeps "/data/ab" from matching the root "/data/a". It also means that
        // the root itself, without a trailing slash, has no relative path and gives a null string.
        const QString prefix = root + QLatin1Char('/');
        if (!path.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        QString rest = path.mid(prefix.length());
        // Drops one extra separator, so "/data//x" below "/data" gives "x" and not an
        // absolute-looking "/x".
        if (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\')))
            rest.remove(0, 1);
        return rest;
    }
    return QString();
}

QString VeskUtils::ResolvedInside(const QString& path, const QStringList& roots)
{
    // canonicalFilePath is empty for a path that does not exist, so the result is then empty
    // whatever IsInside answers.
    const QString file = path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
    return RegularFile::IsInside(file, roots) ? file : QString();
}

// Relative paths are joined to the working directory as text; "../" parts stay in the result.
QString VeskUtils::getFullPath(const QString& path)
{
    if (QDir::isRelativePath(path))
        return QDir::currentPath() + QLatin1Char('/') + path;
    return path;
}

// The first folder in list order wins, and a directory of that name counts as a match too.
QString VeskUtils::FindFileInPathList(const QString& fileName, const QStringList& folders)
{
    for (const QString& folder : folders) {
        QString candidate = folder;
        if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
            candidate += QLatin1Char('/');
        candidate += fileName;
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

QString VeskUtils::getPathFromSettingsDataPath(const QString& text)
{
    // Splits at the first '=', so "Disk=/a=b" gives "/a=b". Text without '=' is all path, and
    // getVolumeNameFromSettingsDataPath returns null for it.
    const int eq = text.indexOf(QLatin1Char('='));
    return eq < 0 ? text : text.mid(eq + 1);
}

QString VeskUtils::getVolumeNameFromSettingsDataPath(const QString& text)
{
    const int eq = text.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : text.left(eq);
}

// ---- File names

QString VeskUtils::GetExternalMetadataFileName(const QString& path, const QString& ext)
{
    // A given ext must bring its own dot, since it is appended as is.
    const QString extension = ext.isEmpty() ? QStringLiteral(".xmp") : ext;
    QString result = QFileInfo(path).absoluteFilePath();
    const int nameStart = result.lastIndexOf(QLatin1Char('/')) + 1;
    const int dot = result.lastIndexOf(QLatin1Char('.'));
    // A dot before the file name belongs to a folder and must stay: "/a.b/cat" gives
    // "/a.b/cat.xmp", while "/a/cat.jpg" gives "/a/cat.xmp".
    if (dot >= nameStart)
        result.truncate(dot);
    return result + extension;
}

QString VeskUtils::GetUniqueFileName(const QString& path)
{
    // exists() follows links and is false for a dangling one, so the link test is needed to treat
    // that name as taken.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return path;
    const QFileInfo fi(path);
    const QString folder = fi.path();
    const QString name = fi.fileName();
    // The base ends at the first dot and the extension starts after the last, so a taken
    // "a.tar.gz" becomes "a_1.gz", then "a_2.gz". A name without a dot just gets the number.
    const QString base = name.section(QLatin1Char('.'), 0, 0);
    const bool hasExtension = name.contains(QLatin1Char('.'));
    const QString extension = name.section(QLatin1Char('.'), -1);
    for (long n = 1;; ++n) {
        QString candidate = folder + QLatin1Char('/') + base + QLatin1Char('_') + QString::number(n);
        if (hasExtension)
            candidate += QLatin1Char('.') + extension;
        const QFileInfo ci(candidate);
        if (!ci.exists() && !ci.isSymLink())
            return candidate;
    }
}

QString VeskUtils::getLanguageCodeFromFilename(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    // "menu_de.qm" gives "de". Without an underscore lastIndexOf returns -1 and the whole base
    // name is tested, so "de.qm" also gives "de" and "menu.qm" gives null.
    const QString code = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1);
    return code.length() == 2 ? code : QString();
}

// ---- URLs

QString VeskUtils::FullUrlFromUrl(const QString& url)
{
    if (url.isEmpty())
        return QString();
    const QUrl parsed(url);
    if (!parsed.isValid())
        return QString();

    QString localPath;
    if (parsed.scheme().isEmpty())
        localPath = url; // a plain path: '#' and '?' are part of the file name
    else if (parsed.isLocalFile())
        localPath = parsed.toLocalFile();
    else
        return parsed.toString();

    // Slashes are left unescaped so the path keeps its structure, while '#', '?' and spaces are
    // encoded and cannot be read as URL syntax.
    QString full = QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(localPath, "/"));
    if (full.startsWith(QLatin1String("file:/")) && !full.startsWith(QLatin1String("file://")))
        full.insert(5, QLatin1String("//"));
    return full;
}

// ---- Drag sources and toolbars

OSType VeskUtils::DropSourceFromWidget(QObject* source)
{
    if (!source || !source->inherits("QWidget"))
        return 'extn';
    // inherits() also accepts subclasses of the viewer, whereas the names below must match the
    // object's own class exactly; a subclass with its own meta-object ends as 'extn'.
    if (source->inherits("VeskViewer"))
        return 'view';
    const char* className = source->metaObject()->className();
    if (qstrcmp(className, "NavIconView") == 0)
        return 'nico';
    if (qstrcmp(className, "NavListView") == 0)
        return 'nlst';
    if (qstrcmp(className, "NavTree") == 0)
        return 'ntre';
    return 'extn';
}

void VeskUtils::ToolbarSetButtonsStyle(QToolBar* toolbar, QStyle* style)
{
    if (!toolbar || !style)
        return;
    const QList<QToolButton*> buttons = toolbar->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        // Only plain tool buttons are restyled; subclasses keep their style. setStyle does not
        // take ownership, so the style must outlive the buttons.
        if (qstrcmp(button->metaObject()->className(), "QToolButton") == 0)
            button->setStyle(style);
    }
}

// ---- External browser

QString VeskUtils::BrowserLaunchTarget(const QString& url)
{
    if (url.isEmpty())
        return QString();
    QString target = url;
    const QUrl parsed(url);
    // Text with neither a scheme nor a leading slash is taken as a file below the working
    // directory.
    if (parsed.isRelative() && !QDir::isAbsolutePath(url))
        target = QDir::currentPath() + QLatin1Char('/') + url;

    const QUrl t(target);
    const QString scheme = t.scheme();
    // Handled before the validity test, because a plain file path need not be a valid URL.
    if (scheme.isEmpty())
        return isOpenableLocalFile(target) ? target : QString();
    if (!t.isValid())
        return QString();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"))
        return t.host().isEmpty() ? QString() : target;
    if (scheme == QLatin1String("pdf"))
        return target;
    // A file URL that names a host is refused; a local one must pass the same file test as a plain
    // path.
    if (scheme == QLatin1String("file") && t.host().isEmpty())
        return isOpenableLocalFile(t.toLocalFile()) ? target : QString();
    return QString();
}

bool VeskUtils::LaunchBrowserWithURL(int, const QString& url)
{
    // An empty address fails without a log entry; a refused one is logged below.
    if (url.isEmpty())
        return false;
    const QString target = BrowserLaunchTarget(url);
    if (target.isEmpty()) {
        qWarning("VeskUtils::LaunchBrowserWithURL : refused [%s]", qUtf8Printable(url));
        return false;
    }
    qDebug("VeskUtils::LaunchBrowserWithURL : [%s] [%s]", qUtf8Printable(ExternalOpener::program()),
           qUtf8Printable(target));
    // The checked target is handed on, not url, so a relative file name goes out with its full
    // path.
    if (ExternalOpener::open(target))
        return true;
    qWarning("VeskUtils::LaunchBrowserWithURL : unable to start [%s]", qUtf8Printable(ExternalOpener::program()));
    return false;
}
