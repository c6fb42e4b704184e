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
    if (source->openChosen(path, std::numeric_limits<qint64>::max(), &why, RegularFile::NoFollow))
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

// Gives `from` the name `to` in the folder unless that name is taken (EEXIST); the name is
// never overwritten.
int claimName(const RegularFile::Folder& folder, const QString& from, const QString& to)
{
    return folder.renameNoReplace(from, to) ? 0 : errno;
}

// The sidecar's name for a file name of the destination.
QString sidecarName(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot >= 0 ? name.left(dot) : name) + QStringLiteral(".xmp");
}

bool nameTaken(const RegularFile::Folder& folder, const QString& name)
{
    struct stat st;
    return folder.stat(name, &st) || errno != ENOENT;
}

} // namespace

// A temporary file of ours in the destination, on record from before it is made. It is
// removed unless it took its final name; one that cannot be removed stays on record for the
// next import to settle.
struct AssetImportEngine::TempFile {
    explicit TempFile(const RegularFile::Folder& in) : folder(in) {}
    ~TempFile()
    {
        if (!name.isEmpty() && !folder.removeFile(name, dev, ino) && errno != ENOENT && errno != ESTALE)
            record.keep();
    }
    void madeAs(const QString& made)
    {
        struct stat st;
        name = made;
        if (folder.stat(name, &st)) {
            dev = st.st_dev;
            ino = st.st_ino;
            record.made(st);
        }
    }
    void wasWhole()
    {
        struct stat st;
        if (folder.stat(name, &st))
            record.whole(st);
    }
    const RegularFile::Folder& folder;
    LeftoverRecord record;
    QString name;
    quint64 dev = 0;
    quint64 ino = 0;
};

namespace {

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

bool AssetImportEngine::newTempFile(const QString& suffix, const QString& target, TempFile* temp,
                                     std::unique_ptr<SafeSave>* out, QString* why) const
{
    const QString stem = kTempPrefix + QString::number(::getpid()) + QLatin1Char('-');
    for (int i = 0; i < 100; ++i) {
        const QString name = stem + QString::number(QRandomGenerator::global()->generate(), 36) + suffix;
        temp->record.begin(LeftoverRecord::Import, m_folder.filePath(name),
                           target.isEmpty() ? QString() : m_folder.filePath(target));
        // Made with the usual permissions, which the copy keeps under its final name.
        auto file = std::make_unique<SafeSave>(m_folder, name);
        if (file->openNew()) {
            temp->madeAs(name);
            *out = std::move(file);
            return true;
        }
        *why = lowerFirst(file->errorString());
        if (!nameTaken(m_folder, name))
            break;
    }
    temp->record.drop();
    return false;
}

bool AssetImportEngine::copyToTemp(const RegularFile::Handle& source, TempFile* temp, QString* why) const
{
    QFile in;
    if (!source.openFile(in)) {
        *why = errnoText(errno);
        return false;
    }
    std::unique_ptr<SafeSave> out;
    if (!newTempFile(QString(), QString(), temp, &out, why))
        return false;
    // Every write is checked and the data is on the disk before the copy counts as whole.
    if (out->copyFrom(&in) && out->commit()) {
        temp->wasWhole();
        return true;
    }
    *why = lowerFirst(out->errorString());
    return false;
}

bool AssetImportEngine::writeSidecar(const Item& item, const RegularFile::Handle& source, const QString& target,
                                     const QString& side, TempFile* temp) const
{
    CAssetListItem asset;
    asset.setFilename(m_folder.filePath(target));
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
    std::unique_ptr<SafeSave> out;
    QString why;
    if (!newTempFile(QStringLiteral(".xmp"), side, temp, &out, &why))
        return false;
    if (out->write(bytes) && out->commit()) {
        temp->wasWhole();
        return true;
    }
    return false;
}

// The copy and its sidecar are written under temporary names and take their own names only
// when both are whole, the sidecar last: a failure or a kill leaves no half of a pair. All of
// it goes through the destination's descriptor, by single names.
QString AssetImportEngine::importOne(const Item& item, const QString& name)
{
    RegularFile::Handle source;
    const QString refused = openSource(item.source, &source);
    if (!refused.isEmpty())
        return refused;
    const QString wanted = targetName(m_taxonFolder, name);
    const QString wantedSidecar = sidecarName(wanted);
    if (wantedSidecar == wanted)
        return QStringLiteral("a metadata sidecar, not an asset");
    const qsizetype longest = qMax(QFile::encodeName(wanted).size(), QFile::encodeName(wantedSidecar).size());
    if (longest > NAME_MAX)
        return errnoText(ENAMETOOLONG);

    TempFile copy(m_folder);
    QString why;
    if (!copyToTemp(source, &copy, &why))
        return why;
    const int dot = wanted.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? wanted.left(dot) : wanted;
    const QString ext = dot > 0 ? wanted.mid(dot) : QString();
    for (int n = 0; n < 100000; ++n) {
        const QString candidate = base + (n ? QLatin1Char('_') + QString::number(n) : QString()) + ext;
        const QString side = sidecarName(candidate);
        if (nameTaken(m_folder, candidate) || nameTaken(m_folder, side))
            continue;
        TempFile sidecar(m_folder);
        if (!writeSidecar(item, source, candidate, side, &sidecar))
            return QStringLiteral("no metadata written");
        // Killed between the two renames, the next import gives the copy its sidecar.
        struct stat made;
        if (m_folder.stat(copy.name, &made))
            sidecar.record.setPartner(m_folder.filePath(candidate), made);
        int error = claimName(m_folder, copy.name, candidate);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return errnoText(error);
        error = claimName(m_folder, sidecar.name, side);
        if (error == 0) {
            copy.name.clear();
            sidecar.name.clear();
            return QString();
        }
        // The sidecar's name was taken meanwhile: the copy gives its name back and tries the
        // next; one that cannot is removed, when it is still the copy.
        const bool back = claimName(m_folder, candidate, copy.name) == 0;
        if (!back && !m_folder.removeFile(candidate, copy.dev, copy.ino) && errno != ENOENT && errno != ESTALE)
            qWarning("AssetImportEngine : unable to remove [%s] without its sidecar",
                     qUtf8Printable(m_folder.filePath(candidate)));
        if (!back)
            copy.name.clear();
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
        m_folder.close();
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
    // Opened once and checked by its descriptor: whatever the path leads to later, every copy,
    // rename and removal of this import lands in this very folder.
    if (!m_folder.open(dest, {root}, &why)) {
        RegularFile::LogRefusal("AssetImportEngine", dest, why);
        line(why == RegularFile::OutsideReason() ? QStringLiteral("Destination is not inside the destination data path:")
                                                 : QStringLiteral("Unable to open destination folder:"));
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
