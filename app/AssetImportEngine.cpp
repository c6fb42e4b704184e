#include "AssetImportEngine.h"

#include "CAssetListItem.h"
#include "CommonUtils.h"
#include "SafeSave.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <sys/stat.h>

namespace {

QString utc(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Only plain files are copied: a FIFO would block the copy and a device never ends.
bool isRegularFile(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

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
    const QString r = QFileInfo(root).canonicalFilePath();
    const QString p = QFileInfo(path).canonicalFilePath();
    return !r.isEmpty() && !p.isEmpty() && (p == r || p.startsWith(r + QLatin1Char('/')));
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

// Claims a free name for the copy and its sidecar together, each created exclusively, so that
// no import overwrites another asset or the sidecar of one.
bool AssetImportEngine::reservePair(const QString& wanted, QString* target, QString* sidecar)
{
    const QFileInfo fi(wanted);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 0; n < 100000; ++n) {
        const QString candidate = fi.path() + QLatin1Char('/') + base
            + (n ? QLatin1Char('_') + QString::number(n) : QString()) + ext;
        const QString side = VeskUtils::GetExternalMetadataFileName(candidate);
        if (side == candidate)
            continue;
        QFile a(candidate);
        if (!a.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            continue;
        a.close();
        QFile b(side);
        if (!b.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            QFile::remove(candidate);
            continue;
        }
        b.close();
        *target = candidate;
        *sidecar = side;
        return true;
    }
    return false;
}

bool AssetImportEngine::copyInto(const QString& source, const QString& target)
{
    QFile in(source);
    SafeSave out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open())
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!out.write(buffer.constData(), n))
            return false;
    }
    return out.commit();
}

bool AssetImportEngine::writeSidecar(const Item& item, const QString& target)
{
    CAssetListItem asset;
    asset.setFilename(target);
    if (!asset.CreateNewMetadataFromTemplate(m_template))
        return false;
    XMP_Metadata* md = asset.m_metadata;
    const QFileInfo src(item.source);
    const QDateTime created = src.birthTime().isValid() ? src.birthTime() : src.lastModified();
    setOrAdd(md, "xap", "ModifyDate", utc(src.lastModified()), QString());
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
    return md->Save();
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
    if (!QFileInfo(dest).isDir()) {
        if (CommonUtils::mkdirEx(dest)) {
            line(QStringLiteral("Created destination folder:"));
            line(dest);
        } else {
            line(QStringLiteral("Unable to create destination folder:"));
            line(dest);
            return finish();
        }
    }
    if (!isInside(dest, root)) {
        line(QStringLiteral("Destination is not inside the destination data path:"));
        line(dest);
        return finish();
    }
    m_destPath = dest;
    line(QStringLiteral("Copying files to:"));
    line(dest);

    for (const Item& item : items) {
        if (m_progress)
            m_progress(m_report);
        const QString name = QFileInfo(item.source).fileName();
        if (!item.ticked) {
            line(QStringLiteral("SKIPPED: ") + name);
            continue;
        }
        if (!isRegularFile(item.source)) {
            line(QStringLiteral("**FAILED**: ") + name + QStringLiteral(" (not a regular file)"));
            continue;
        }
        QString target;
        QString sidecar;
        if (!reservePair(dest + QLatin1Char('/') + targetName(m_taxonFolder, name), &target, &sidecar)) {
            line(QStringLiteral("**FAILED**: ") + name);
            continue;
        }
        if (!copyInto(item.source, target)) {
            QFile::remove(target);
            QFile::remove(sidecar);
            line(QStringLiteral("**FAILED**: ") + name);
            continue;
        }
        if (!writeSidecar(item, target)) {
            QFile::remove(target);
            QFile::remove(sidecar);
            line(QStringLiteral("**FAILED**: ") + name + QStringLiteral(" (no metadata written)"));
            continue;
        }
        line(QStringLiteral("OK: ") + name);
        ++count;
    }
    return finish();
}
