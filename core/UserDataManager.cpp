/*
 * Works out where a taxon's notes page belongs and creates it from a template on request.
 * Configure has to run first, because user-tree paths hang off m_root, which is empty until then.
 * CheckForAndCreateNotesAsset drives the rest: it names the page, makes the folder if needed,
 * copies the template and has the copy stamped with metadata found through the data sources.
 * Problems come back as a null string or false, with the reason going to the log in most cases.
 */
#include "UserDataManager.h"

#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "RegularFile.h"
#include "SafeSave.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace {

// Backslashes count as separators and empty parts are dropped, so "Animals\Felis/" gives "Felis";
// an empty path or one made of separators gives a null string.
QString lastSection(const QString& dir)
{
    const QStringList parts = QString(dir).replace('\\', '/').split('/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// Adds a slash unless dir already ends in either kind of separator, so "a/" and "a" both give
// "a/name".
QString joined(const QString& dir, const QString& name)
{
    return dir.endsWith('/') || dir.endsWith('\\') ? dir + name : dir + "/" + name;
}

} // namespace

UserDataManager::UserDataManager(CSettingsManager* settings, DataSourcesManager* dataSources)
    : m_settings(settings), m_dataSources(dataSources)
{
}

UserDataManager::~UserDataManager() = default;

// Without a settings manager the default stands in, so the callers need no null check.
QString UserDataManager::setting(const QString& section, const QString& key, const QString& def) const
{
    return m_settings ? m_settings->GetSetting(section, key, def) : def;
}

void UserDataManager::Configure()
{
    const QString value = setting("UserPaths", "UserData", "UserData/Data");
    // A relative value goes to whichever application-data folder holds it at this moment, so
    // folders created later count only after another Configure. An absolute value is taken as it
    // stands.
    m_root = QDir::isRelativePath(value) ? VeskUtils::getAbsoluteAppDataPath(value) : value;
}

bool UserDataManager::UserDataDirectoryExists(const QString& relDir) const
{
    return QFileInfo(m_root + "/" + relDir).isDir();
}

// The page need not exist yet. "Animals/Felis" gives <root>/Animals/Felis/Felis_Notes.htm and sets
// *inUserTree to true; "/x/Felis" gives /x/Felis/Felis_Notes.htm and sets it to false. A null
// pointer or a directory without a last section gives a null string and leaves the flag unwritten.
QString UserDataManager::getNotesFileName(const QString& taxonDir, bool* inUserTree) const
{
    if (!inUserTree)
        return QString();
    const QString name = lastSection(taxonDir);
    if (name.isEmpty())
        return QString();
    const QString fileName = name + "_Notes.htm";
    *inUserTree = QDir::isRelativePath(taxonDir);
    if (!*inUserTree)
        return joined(taxonDir, fileName);
    const QString page = joined(m_root + "/" + taxonDir, fileName);
    // Neither "../" nor a link on the way may lead out of the user-data root.
    if (!RegularFile::PathIsInside(page, {m_root}) || QDir::cleanPath(taxonDir).startsWith(QLatin1String(".."))) {
        qWarning("UserDataManager::getNotesFileName: **REFUSED** outside the user data [%s]", qPrintable(taxonDir));
        return QString();
    }
    return page;
}

// The root itself must already exist and is not made here. Parts named "." or ".." are refused
// before anything is created.
bool UserDataManager::CreateUserDataDirectory(const QString& relDir)
{
    QString message;
    QString folder = m_root;
    bool ok = true;
    const QStringList parts = QString(relDir).replace('\\', '/').split('/', Qt::SkipEmptyParts);
    QString why;
    if (!QFileInfo(m_root).isDir()) {
        message = "UserData path does not exist: " + m_root;
        ok = false;
    } else if (parts.contains("..") || parts.contains(".")) {
        message = "Directory leaves the user data: " + relDir;
        ok = false;
    } else if (!SafeSave::makeFolders(m_root, parts, {m_root}, &folder, &why)) {
        // Made level by level in the folder checked above it: a link leading out is refused,
        // even one put there while the folders are made.
        message = why == RegularFile::OutsideReason() ? "Directory leaves the user data: " + folder
                                                      : "mkdir failed: " + folder;
        ok = false;
    }
    if (!ok) {
        qWarning("UserDataManager::CreateUserDataDirectory: **FAILED** %s", qPrintable(message));
        return false;
    }
    // Rebuilt from the split parts, so the log shows forward slashes and no doubled separators.
    if (!parts.isEmpty())
        folder = m_root + "/" + parts.join('/');
    qWarning("UserDataManager::CreateUserDataDirectory: [%s]", qPrintable(folder));
    return true;
}

QString UserDataManager::CheckForAndCreateNotesAsset(const QString& taxonDir, bool* created)
{
    QString message;
    QString result;
    // The loop runs once; break is the way to the shared error report below, which a null result
    // triggers.
    do {
        if (!created)
            break;
        *created = false;
        bool userTree = false;
        const QString page = getNotesFileName(taxonDir, &userTree);
        if (page.isEmpty()) {
            message = "No notes page for this taxon directory";
            break;
        }
        // An existing page is returned untouched with *created still false, so notes already
        // written are kept.
        if (QFileInfo::exists(page)) {
            result = page;
            break;
        }
        const QString templ = VeskUtils::getFullPath(
            setting("HTMLViewer", "NotesTemplate", "Templates/Notes_Template01.htm"));
        if (!QFileInfo::exists(templ)) {
            message = "Notes template missing : " + templ;
            break;
        }
        // Folders are made only in the user tree; for an absolute taxon directory the folder must
        // exist, which the next check enforces. CreateUserDataDirectory logs its own reason, so
        // message stays empty here.
        if (userTree && !UserDataDirectoryExists(taxonDir) && !CreateUserDataDirectory(taxonDir))
            break;
        const QFileInfo pageInfo(page);
        if (!pageInfo.dir().exists()) {
            message = "Taxon directory does not exist!";
            break;
        }
        // The page's folder is opened once and the copy made through it, never by the page's name.
        RegularFile::Handle source;
        RegularFile::Folder folder;
        QString why;
        // The three steps run in this order and stop at the first failure, so why belongs to the
        // step that failed.
        if (!source.openOwn(templ, RegularFile::kPageMax, &why)
            || !folder.openOwn(pageInfo.absolutePath(), &why)
            || !CommonUtils::copyFile(source, folder, pageInfo.fileName(), false, &why)) {
            RegularFile::LogRefusal("UserDataManager::CheckForAndCreateNotesAsset", page, why);
            message = "Unable to copy Notes template to " + page;
            break;
        }
        // A page that cannot be stamped stays as copied: the next request opens it.
        *created = true;
        if (!UpdateAssetMetadataToMatchTaxon(taxonDir, page, setting("HTMLViewer", "NotesCaption", "")))
            break;
        result = page;
        qWarning("UserDataManager::CheckForAndCreateNotesAsset: [%s]", qPrintable(page));
    } while (false);

    if (result.isNull())
        qWarning("UserDataManager::CheckForAndCreateNotesAsset: **ERROR** %s : [%s]", qPrintable(message),
                 qPrintable(taxonDir));
    return result;
}

// Sets the page's about name, its asset taxon and its title, then saves. Save comes after all the
// edits, so a failure before it never reaches that step.
bool UserDataManager::UpdateAssetMetadataToMatchTaxon(const QString& taxonDir, const QString& file,
                                                       const QString& caption)
{
    const QString pageName = QFileInfo(file).fileName();
    QString message;
    // Captures message by reference, so it logs the text set just before the call, and returns
    // false so that callers can write return fail().
    auto fail = [&]() {
        qDebug("UserDataManager::UpdateAssetMetadataToMatchTaxon: **ERROR** %s : [%s] [%s]", qPrintable(message),
               qPrintable(taxonDir), qPrintable(file));
        return false;
    };
    if (!m_dataSources)
        return fail();

    const QString id = lastSection(taxonDir);
    const QStringList dataPaths = m_dataSources->getDataPathsList(true);
    const QStringList sources = RegularFile::ResolvedRoots(dataPaths);
    QString taxonFile;
    // The suffix outranks the path: an .xmp in any data path beats an .xml in all of them. Within
    // one suffix the list is read from its end, so later data paths win.
    for (const char* ext : {".xmp", ".xml"}) {
        for (int i = dataPaths.size() - 1; i >= 0 && taxonFile.isEmpty(); --i) {
            const QString dp = dataPaths.at(i);
            if (dp.isEmpty())
                continue;
            const QString candidate = joined(dp, taxonDir) + "/" + id + QLatin1String(ext);
            // Both sides are compared with links resolved, so metadata reached through a link out
            // of the data paths is passed over.
            if (QFileInfo::exists(candidate) && RegularFile::IsInside(RegularFile::ResolvedPath(candidate), sources))
                taxonFile = candidate;
        }
    }
    if (taxonFile.isEmpty()) {
        qDebug("UserDataManager::UpdateAssetMetadataToMatchTaxon: ** Unable to locate metadata for taxon ** : [%s]",
               qPrintable(taxonDir));
        qDebug("UserDataManager::UpdateAssetMetadataToMatchTaxon: [%s]", qPrintable(file));
        // Missing taxon metadata counts as success: the page stays unstamped and the caller still
        // returns it.
        return true;
    }

    XMP_Metadata taxon;
    if (!taxon.Load(taxonFile)) {
        message = "Unable to load taxon metadata: " + taxonFile;
        return fail();
    }
    XMP_Metadata page;
    const QFileInfo info(file);
    // An .htm page carries its metadata in its own header. Other files use a sidecar beside them:
    // "cat.v2.jpg" tries "cat.v2.xmp", then "cat.v2.xml".
    if (info.suffix().toLower() == QLatin1String("htm")) {
        page.LoadFromHTMLHeader(file);
    } else {
        const QString base = info.absolutePath() + "/" + info.completeBaseName();
        if (!page.Load(base + ".xmp"))
            page.Load(base + ".xml");
    }
    if (!page.isLoaded())
        return fail();

    page.setRDFDescriptionsAbout(pageName);
    page.setPropertyValue("asset", "taxon", info.dir().dirName());
    if (!caption.isEmpty()) {
        if (!page.setPropertyValue("dc", "title", caption))
            return fail();
    } else {
        // With no caption the taxon's name becomes the title, so both elements must already exist;
        // a page lacking a dc title fails here.
        QDomElement name = taxon.getPropertyElement("taxon", "name");
        QDomElement title = page.getPropertyElement("dc", "title");
        if (name.isNull() || title.isNull() || !page.setElementWithDeepCopy(name, title))
            return fail();
    }
    if (!page.Save()) {
        message = "Unable to save " + file;
        return fail();
    }
    qDebug("UserDataManager::UpdateAssetMetadataToMatchTaxon: [%s]", qPrintable(file));
    return true;
}
