#include "AssetImportEngine.h"

#include "CAssetListItem.h"
#include "CommonUtils.h"
#include "LeftoverRecord.h"
#include "RegularFile.h"
#include "SafeSave.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString utc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Hidden names in the destination folder: the navigator never lists them, and the process id
// tells a later import which of them a killed one left behind.
const QString kTempPrefix = QStringLiteral(".vesk-import-");

// A system message as the report puts it: "file too large".
QString lowerFirst(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return text;
}

QString errnoText(int error)
{
    return lowerFirst(QString::fromLocal8Bit(::strerror(error)));
}

// Opens a source once, without following a link in its last name and without waiting on a
// FIFO; the copy and the sidecar's dates come from that descriptor, so a name swapped after
// the check cannot bring in another file. Empty when it is a regular file, else why not.
QString openSource(const QString& path, RegularFile::Handle* source)
{
    QString why;
    if (source->open(path, std::numeric_limits<qint64>::max(), QStringList(), &why, RegularFile::NoFollow))
        return QString();
    const int error = source->openError();
    if (error == ELOOP)
        return QStringLiteral("a symbolic link");
    // Bytes that are not UTF-8 reach us as U+FFFD and can never be opened again by name.
    if (error == ENOENT && path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("file name is not valid UTF-8");
    return error ? errnoText(error) : why;
}

// The source's modification and creation times, from its descriptor.
void sourceTimes(const RegularFile::Handle& source, QDateTime* modified, QDateTime* created)
{
    struct statx st;
    if (::statx(source.fd(), "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &st) != 0)
        return;
    const auto time = [](const struct statx_timestamp& t) {
        return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
    };
    *modified = time(st.stx_mtime);
    *created = (st.stx_mask & STATX_BTIME) ? time(st.stx_btime) : *modified;
}

// Gives `from` the name `to` unless that name is taken (EEXIST); the name is never overwritten.
int claimName(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without that rename: a hard link fails on a taken name just the same.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    struct stat st;
    if (::lstat(t.constData(), &st) == 0)
        return EEXIST;
    return ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

bool nameTaken(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// A temporary file of ours, removed unless it was given its final name.
struct TempFile {
    QString path;
    ~TempFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

void setOrAdd(XMP_Metadata* md, const QString& prefix, const QString& name, const QString& value, const QString& lang)
{
    if (md->getPropertyElement(prefix, name).isNull())
        md->addPropertyElement(prefix, name);
    md->setPropertyValue(prefix, name, value, lang);
}

} // namespace

AssetImportEngine::AssetImportEngine(const QString& templatePath, const QString& destFolder, const QString& taxonFolder)
    : m_template(QDir::isRelativePath(templatePath) ? VeskUtils::getAppDirPath() + QLatin1Char('/') + templatePath
                                                     : templatePath)
    , m_destFolder(destFolder)
    , m_taxonFolder(taxonFolder)
{
}

bool AssetImportEngine::isInside(const QString& path, const QString& root)
{
    return !VeskUtils::ResolvedInside(path, {root}).isEmpty();
}

QString AssetImportEngine::targetName(const QString& taxonFolder, const QString& sourceName)
{
    QString folder = taxonFolder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString name = sourceName.compare(QLatin1String("notes.htm"), Qt::CaseInsensitive) == 0
        ? QStringLiteral("Notes_1.htm")
        : sourceName;
    return folder.section(QLatin1Char('/'), -1) + QLatin1Char('_') + name;
}

bool AssetImportEngine::newTempFile(const QString& suffix, const QString& target, LeftoverRecord* record, SafeSave** out,
                                     QString* why) const
{
    const QString stem = m_destPath + QLatin1Char('/') + kTempPrefix + QString::number(::getpid()) + QLatin1Char('-');
    for (int i = 0; i < 100; ++i) {
        const QString name = stem + QString::number(QRandomGenerator::global()->generate(), 36) + suffix;
        record->begin(LeftoverRecord::Import, name, target);
        // Made with the usual permissions, which the copy keeps under its final name.
        auto* file = new SafeSave(name);
        if (file->openNew()) {
            record->made();
            *out = file;
            return true;
        }
        *why = lowerFirst(file->errorString());
        delete file;
        if (!nameTaken(name))
            break;
    }
    record->drop();
    return false;
}

bool AssetImportEngine::copyToTemp(const RegularFile::Handle& source, LeftoverRecord* record, QString* temp,
                                   QString* why) const
{
    QFile in;
    if (!source.openFile(in)) {
        *why = errnoText(errno);
        return false;
    }
    SafeSave* made = nullptr;
    if (!newTempFile(QString(), QString(), record, &made, why))
        return false;
    const std::unique_ptr<SafeSave> out(made);
    *temp = out->fileName();
    // Every write is checked and the data is on the disk before the copy counts as whole.
    if (out->copyFrom(&in) && out->commit()) {
        record->whole();
        return true;
    }
    *why = lowerFirst(out->errorString());
    temp->clear();
    return false;
}

bool AssetImportEngine::writeSidecar(const Item& item, const RegularFile::Handle& source, const QString& target,
                                     const QString& side, LeftoverRecord* record, QString* temp) const
{
    CAssetListItem asset;
    asset.setFilename(target);
    if (!asset.CreateNewMetadataFromTemplate(m_template))
        return false;
    XMP_Metadata* md = asset.editableMetadata();
    QDateTime modified = QDateTime::currentDateTime();
    QDateTime created = modified;
    sourceTimes(source, &modified, &created);
    setOrAdd(md, "xap", "ModifyDate", utc(modified), QString());
    setOrAdd(md, "xap", "CreateDate", utc(created), QString());
    if (m_taxon && m_taxon->isLoaded()) {
        const QDomElement name = m_taxon->getPropertyElement("taxon", "name");
        QDomElement title = md->getPropertyElement("dc", "title");
        if (!name.isNull() && !title.isNull())
            md->setElementWithDeepCopy(name, title);
    }
    md->setPropertyValue("asset", "type",
                         item.type.isEmpty() ? CommonUtils::QStringFromOSType(asset.m_type) : item.type);
    for (const auto& field : item.fields) {
        const QStringList tag = field.first.split(QLatin1Char(':'));
        if (tag.size() < 2 || tag.at(0).isEmpty() || tag.at(1).isEmpty())
            continue;
        const QString lang = tag.size() > 2 ? tag.at(2) : QString();
        const bool exists = !md->getPropertyElement(tag.at(0), tag.at(1)).isNull();
        if (!field.second.isEmpty() && !exists)
            md->addPropertyElement(tag.at(0), tag.at(1));
        if (!field.second.isEmpty() || exists)
            md->setPropertyValue(tag.at(0), tag.at(1), field.second, lang);
    }
    // Written only when it loads again, every write checked.
    QByteArray bytes;
    if (!md->SaveToBytes(&bytes))
        return false;
    SafeSave* made = nullptr;
    QString why;
    if (!newTempFile(QStringLiteral(".xmp"), side, record, &made, &why))
        return false;
    const std::unique_ptr<SafeSave> out(made);
    *temp = out->fileName();
    if (out->write(bytes) && out->commit()) {
        record->whole();
        return true;
    }
    temp->clear();
    return false;
}

// The copy and its sidecar are written under temporary names and take their own names only
// when both are whole, the sidecar last: a failure or a kill leaves no half of a pair.
QString AssetImportEngine::importOne(const Item& item, const QString& name)
{
    RegularFile::Handle source;
    const QString refused = openSource(item.source, &source);
    if (!refused.isEmpty())
        return refused;
    const QFileInfo wanted(m_destPath + QLatin1Char('/') + targetName(m_taxonFolder, name));
    const QString wantedSidecar = VeskUtils::GetExternalMetadataFileName(wanted.absoluteFilePath());
    if (wantedSidecar == wanted.absoluteFilePath())
        return QStringLiteral("a metadata sidecar, not an asset");
    const qsizetype longest = qMax(QFile::encodeName(wanted.fileName()).size(),
                                   QFile::encodeName(QFileInfo(wantedSidecar).fileName()).size());
    if (longest > NAME_MAX)
        return errnoText(ENAMETOOLONG);

    TempFile copy;
    LeftoverRecord copyRecord;
    QString why;
    if (!copyToTemp(source, &copyRecord, &copy.path, &why))
        return why;
    const QString fileName = wanted.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString ext = dot > 0 ? fileName.mid(dot) : QString();
    for (int n = 0; n < 100000; ++n) {
        const QString candidate = wanted.path() + QLatin1Char('/') + base
            + (n ? QLatin1Char('_') + QString::number(n) : QString()) + ext;
        const QString side = VeskUtils::GetExternalMetadataFileName(candidate);
        if (nameTaken(candidate) || nameTaken(side))
            continue;
        TempFile sidecar;
        LeftoverRecord sidecarRecord;
        if (!writeSidecar(item, source, candidate, side, &sidecarRecord, &sidecar.path))
            return QStringLiteral("no metadata written");
        // Killed between the two renames, the next import gives the copy its sidecar.
        sidecarRecord.setPartner(candidate, copy.path);
        int error = claimName(copy.path, candidate);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return errnoText(error);
        error = claimName(sidecar.path, side);
        if (error == 0) {
            copy.path.clear();
            sidecar.path.clear();
            return QString();
        }
        // The sidecar's name was taken meanwhile: the copy gives its name back and tries the next.
        const bool back = ::rename(QFile::encodeName(candidate).constData(), QFile::encodeName(copy.path).constData()) == 0;
        if (!back)
            QFile::remove(candidate);
        if (error != EEXIST || !back)
            return errnoText(error);
    }
    return QStringLiteral("no free name");
}

void AssetImportEngine::settleLeftovers()
{
    for (const LeftoverRecord::Leftover& left : LeftoverRecord::Proven(LeftoverRecord::Import)) {
        if (left.whole && left.partnerInPlace && LeftoverRecord::PutInPlace(left, false)) {
            LeftoverRecord::Forget(left);
            qInfo("AssetImportEngine : gave [%s] the sidecar an interrupted import left", qUtf8Printable(left.partner));
            continue;
        }
        LeftoverRecord::Remove(left);
    }
}

int AssetImportEngine::run(const QList<Item>& items)
{
    m_report.clear();
    m_destPath.clear();
    int count = 0;
    const auto finish = [this, &count]() {
        m_report += QStringLiteral("\n\n%1 files imported.").arg(count);
        return count;
    };

    // The template is proved loadable before anything is copied.
    XMP_Metadata probe;
    if (!QFileInfo(m_template).isFile()) {
        line(QStringLiteral("Metadata template not found:"));
        line(m_template);
        return finish();
    }
    if (!probe.Load(m_template)) {
        line(QStringLiteral("Unable to load metadata template:"));
        line(m_template);
        return finish();
    }
    if (m_taxonFolder.isEmpty()) {
        line(QStringLiteral("Taxon path empty!"));
        return finish();
    }
    QString dest = m_taxonFolder;
    if (QDir::isRelativePath(dest)) {
        dest = m_destFolder;
        if (!dest.endsWith(QLatin1Char('/')) && !dest.endsWith(QLatin1Char('\\')))
            dest += QLatin1Char('/');
        dest += m_taxonFolder;
    }
    dest = QDir::cleanPath(dest);
    line(QStringLiteral("Destination Data Path:"));
    line(m_destFolder);
    line(QStringLiteral("Taxon Path:"));
    line(m_taxonFolder);
    line(QStringLiteral("Destination Full Path:"));
    line(dest);

    const QString root = QDir::cleanPath(m_destFolder);
    if (m_destFolder.isEmpty() || !QFileInfo(root).isDir()
        || !(dest == root || dest.startsWith(root + QLatin1Char('/')))) {
        line(QStringLiteral("Destination is not inside the destination data path:"));
        line(dest);
        return finish();
    }
    // Each level is made in the one above as opened and checked, so a folder on the way that
    // leads outside is refused before anything is made in it.
    const bool existed = QFileInfo(dest).isDir();
    QString failed;
    QString why;
    if (!SafeSave::makeFolders(root, dest.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts), {root}, &failed,
                               &why)) {
        const bool outside = why == RegularFile::OutsideReason();
        RegularFile::LogRefusal("AssetImportEngine", failed, why);
        line(outside ? QStringLiteral("Destination is not inside the destination data path:")
                     : QStringLiteral("Unable to create destination folder:"));
        line(dest);
        return finish();
    }
    if (!existed) {
        line(QStringLiteral("Created destination folder:"));
        line(dest);
    }
    if (!isInside(dest, root)) {
        line(QStringLiteral("Destination is not inside the destination data path:"));
        line(dest);
        return finish();
    }
    m_destPath = dest;
    line(QStringLiteral("Copying files to:"));
    line(dest);

    settleLeftovers();

    for (const Item& item : items) {
        if (m_progress)
            m_progress(m_report);
        const QString name = QFileInfo(item.source).fileName();
        if (!item.ticked) {
            line(QStringLiteral("SKIPPED: ") + name);
            continue;
        }
        const QString why = importOne(item, name);
        if (!why.isEmpty()) {
            line(QStringLiteral("**FAILED**: ") + name + QStringLiteral(" (") + why + QLatin1Char(')'));
            continue;
        }
        line(QStringLiteral("OK: ") + name);
        ++count;
    }
    return finish();
}
