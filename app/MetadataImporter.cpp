/*
 * Carries the values of a text table into the XMP metadata of the assets its rows name. Read loads
 * the asset of each usable row, compares the mapped columns with the values it holds now and
 * queues the differences in m_pending. Apply loads the queued assets afresh, sets the values,
 * copies a media file to the backup folder when its own packet is to be rewritten, and saves. Both
 * add to m_errors, which WriteLog puts out together with m_changes. Read has to come first, since
 * it resets all results, and Apply empties the queue, so a second Apply writes nothing.
 */
#include "MetadataImporter.h"

#include "CAnnotation.h"
#include "CAnnotations.h"
#include "CAssetListItem.h"
#include "CommonUtils.h"
#include "ProgressPump.h"
#include "RegularFile.h"
#include "SafeSave.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

QString errorLine(const QString& file, const QString& what)
{
    return QLatin1Char('[') + file + QStringLiteral("]\t") + what;
}

// A row names its asset by absolute path: the metadata is read from, and saved into, that
// asset's own folder. Another data source holding the same relative path is another asset.
std::unique_ptr<CAssetListItem> loadAsset(const QString& file)
{
    auto item = std::make_unique<CAssetListItem>();
    item->setFilename(file);
    if (!item->LoadMetadata(QString()))
        return nullptr;
    // A load that succeeds but leaves no metadata object counts as a failure too, because both
    // callers dereference editableMetadata() without testing it.
    return item->metadata() ? std::move(item) : nullptr;
}

// Lets the program paint and the pump's window take the user's input; true once cancelled.
bool stopped(ProgressPump* pump, qint64 done, qint64 total)
{
    if (!pump)
        return false;
    // The step comes before the question, so a cancel taken in during this step stops the caller
    // before it starts on the next file.
    pump->stepEach(done, total);
    return pump->cancelled();
}

// Read and Apply both find the element through here, so an annotation index counted in one refers
// to the same list in the other.
QDomElement annotationElement(const XMP_Metadata& md, const MetadataTable::Column& c)
{
    return md.getPropertyLocalizedElement(c.prefix, c.localName, c.language, false);
}

} // namespace

MetadataImporter::MetadataImporter(const QStringList& dataPaths)
    : m_dataPaths(dataPaths)
{
}

bool MetadataImporter::insideDataSources(const QString& file) const
{
    return !VeskUtils::ResolvedInside(file, m_dataPaths).isEmpty();
}

// Counts single values, not files: two queued assets with 3 and 1 changes give 4, while
// assetsToChange() gives 2. Each changed annotation text counts as one.
int MetadataImporter::propertiesToChange() const
{
    int n = 0;
    for (const Pending& p : m_pending)
        n += int(p.changes.size());
    return n;
}

// For file F, column N and value V this gives "F N=V" for an ordinary property and "F N:2=V" for
// the third annotation, since indexes start at 0.
QString MetadataImporter::changeLine(const QString& file, const Change& c) const
{
    if (c.annotation < 0)
        return file + QLatin1Char(' ') + c.column.name + QLatin1Char('=') + c.value;
    return file + QLatin1Char(' ') + c.column.name + QLatin1Char(':') + QString::number(c.annotation) + QLatin1Char('=')
        + c.value;
}

bool MetadataImporter::Read(const QString& tableFile, QString* errorText, const Progress& progress, ProgressPump* pump)
{
    // Earlier results are dropped before the table is opened, so after a failed read the queue is
    // empty and Apply has nothing to write.
    m_pending.clear();
    m_changes.clear();
    m_errors.clear();
    m_rows = 0;
    m_bInterrupted = false;

    QByteArray bytes;
    QString why;
    if (!RegularFile::ReadChosen(tableFile, RegularFile::kSmallFileMax, &bytes, &why)) {
        qWarning("ProductionUtils::ImportMetadata: Unable to open file : [%s] %s", qUtf8Printable(tableFile),
                 qUtf8Printable(why));
        if (errorText)
            *errorText = why;
        return false;
    }
    const QStringList lines = MetadataTable::splitLines(bytes);
    // A table without lines is a success with no rows, not an error.
    if (lines.isEmpty())
        return true;

    // The header line decides which field holds the folder, the file name and each property; the
    // rows start at index 1.
    const MetadataTable::Layout layout = MetadataTable::mapHeader(MetadataTable::splitFields(lines.first()));
    for (int l = 1; l < lines.size(); ++l) {
        const QString& line = lines.at(l);
        // Progress leaves the header out: a table of four lines reports 0, 1 and 2 of 3.
        if (stopped(pump, l - 1, lines.size() - 1)) {
            m_bInterrupted = true;
            break;
        }
        // Counted before the row is checked, so rows skipped below are still part of rowCount()
        // and summary().
        ++m_rows;
        if (line.size() == 1)
            continue;
        const QStringList fields = MetadataTable::splitFields(line);
        const QString folder = fields.value(layout.pathField);
        if (folder.isEmpty() || fields.size() <= layout.fileField)
            continue;
        // A file name field that is itself an absolute path replaces the folder, so where the file
        // may lie is decided by the data source check below, not by the folder field.
        const QString file = QDir(folder).absoluteFilePath(fields.value(layout.fileField));
        if (progress)
            progress(QStringLiteral("Importing Metadata : ") + file);

        // Asked first, so that a missing file is reported as missing whatever the data source
        // check would say of it.
        if (!QFileInfo(file).isFile()) {
            m_errors.append(errorLine(file, QStringLiteral("Asset does not exist!")));
            continue;
        }
        if (!insideDataSources(file)) {
            m_errors.append(errorLine(file, QStringLiteral("Not inside an enabled data source!")));
            continue;
        }
        // Rows are not merged. A file named by two rows is compared with its stored values both
        // times; if both rows differ from them it gets two queue entries, and Apply saves it
        // twice, the later row last.
        std::unique_ptr<CAssetListItem> item = loadAsset(file);
        if (!item) {
            m_errors.append(errorLine(file, QStringLiteral("LoadMetadata FAILED!")));
            continue;
        }
        // The item lives for this one row and is not saved here, so edits made to md vanish with
        // it.
        XMP_Metadata& md = *item->editableMetadata();
        Pending pending{file, {}};
        for (const auto& [index, column] : layout.properties) {
            // A row shorter than the header leaves the properties of the missing columns alone. A
            // field that is present but empty is still compared and can replace a value.
            if (index >= fields.size())
                continue;
            int removed = 0;
            const QString value = XMP_Metadata::validXmlText(fields.at(index), &removed);
            // The import goes on with the cleaned text, and the entry tells of the loss. The
            // header counts as row 1, so the first asset row (l = 1) is reported as row 2.
            if (removed > 0)
                m_errors.append(errorLine(file, QStringLiteral("Row %1: characters not allowed in XMP removed\t").arg(l + 1)
                                                    + column.name));
            if (!column.isAnnotations()) {
                if (MetadataTable::sameValue(md.getPropertyValue(column.prefix, column.localName, column.language, false),
                                             value))
                    continue;
                // Trying the write on this copy finds a property the asset lacks before anything is saved.
                if (!md.setPropertyValue(column.prefix, column.localName, value, column.language)) {
                    m_errors.append(errorLine(file, QStringLiteral("setPropertyValue FAILED!\t") + column.name));
                    continue;
                }
                pending.changes.append({column, value, -1});
                continue;
            }
            CAnnotations annotations;
            if (!annotations.LoadFromDomElement(annotationElement(md, column)))
                continue;
            const QStringList parts = MetadataTable::splitAnnotationTexts(value);
            // Only existing annotations get new texts; none are added or removed. With three
            // annotations and two texts, indexes 0 and 1 are compared and the third stays; with
            // two annotations and three texts, the third text is ignored.
            for (int k = 0; k < annotations.count() && k < parts.size(); ++k) {
                if (annotations.at(k)->m_text != parts.at(k))
                    pending.changes.append({column, parts.at(k), k});
            }
        }
        if (!pending.changes.isEmpty())
            m_pending.append(pending);
    }
    // Cancelled at its last step: nothing is asked or written after it.
    if (pump && pump->cancelled())
        m_bInterrupted = true;
    // An interrupted read returns true as well and keeps what it has queued so far;
    // wasInterrupted() tells the two cases apart.
    return true;
}

namespace {
// The backup folder, made here as the last level of its path and opened without following a
// link there, from its parent reached as the table's folder is: below the roots it lies in, or
// by the name of the place the user chose.
bool openBackupFolder(const QString& backupFolder, RegularFile::Folder* backups, QString* why)
{
    const QFileInfo info(backupFolder);
    const QString parentPath = info.absolutePath();
    const QStringList roots = RegularFile::RootsOver(parentPath);
    RegularFile::Folder parent;
    if (!SafeSave::makePath(parentPath, why)
        || !(roots.isEmpty() ? parent.openChosen(parentPath, why) : parent.open(parentPath, roots, why)))
        return false;
    // A folder that exists already is fine, as it will be on later runs. errno is read straight
    // after the call, before another call can overwrite it.
    if (!parent.makeFolder(info.fileName()) && errno != EEXIST) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return parent.openFolder(backups, info.fileName(), why, RegularFile::NoFollow);
}
} // namespace

// The media file itself is about to be rewritten: a copy it can be restored from goes into the
// backup folder. The copy is read from the file opened here through its folder, checked inside
// the data sources, never by its name again.
bool MetadataImporter::backUp(const QString& file, const QString& backupFolder, RegularFile::Folder* backups) const
{
    const QFileInfo media(file);
    RegularFile::Folder folder;
    RegularFile::Handle source;
    QString why;
    if (!folder.open(media.absolutePath(), m_dataPaths, &why)
        || !folder.openFile(&source, media.fileName(), RegularFile::kMediaMax, &why)) {
        RegularFile::LogRefusal("MetadataImporter::Apply", file, why);
        return false;
    }
    // The first backup of a run opens the folder and later ones reuse the handle, so a run that
    // needs no backup creates no folder.
    if (!backups->isOpen() && !openBackupFolder(backupFolder, backups, &why)) {
        RegularFile::LogRefusal("MetadataImporter::Apply", backupFolder, why);
        return false;
    }
    // For oak.v2.jpg the two name parts are "oak.v2" and ".jpg".
    const QString copy = MetadataTable::datedFileName(backups->path(), media.completeBaseName(),
                                                      QLatin1Char('.') + media.suffix(), QDateTime::currentDateTime());
    // Only the name part of the dated path is used, because the copy is made through the open
    // folder handle.
    return CommonUtils::copyFile(source, *backups, QFileInfo(copy).fileName(), false);
}

void MetadataImporter::Apply(const QString& backupFolder, const Progress& progress, ProgressPump* pump)
{
    // Opened once it is first needed, and held for the run.
    RegularFile::Folder backups;
    for (int p = 0; p < m_pending.size(); ++p) {
        if (stopped(pump, p, m_pending.size())) {
            m_bInterrupted = true;
            break;
        }
        const Pending& pending = m_pending.at(p);
        if (progress)
            progress(QStringLiteral("Importing Metadata : ") + pending.file);
        // Loaded anew instead of being kept from Read: one asset is held at a time, and the
        // changes are set on what the file holds now.
        std::unique_ptr<CAssetListItem> item = loadAsset(pending.file);
        if (!item) {
            m_errors.append(errorLine(pending.file, QStringLiteral("LoadMetadata FAILED!")));
            continue;
        }
        XMP_Metadata& md = *item->editableMetadata();
        // Lines wait here until the save has succeeded, so m_changes never lists a value that was
        // not written.
        QStringList done;
        QHash<QString, std::shared_ptr<CAnnotations>> annotationLists;
        for (const Change& c : pending.changes) {
            if (c.annotation < 0) {
                if (md.setPropertyValue(c.column.prefix, c.column.localName, c.value, c.column.language))
                    done.append(changeLine(pending.file, c));
                else
                    m_errors.append(errorLine(pending.file, QStringLiteral("setPropertyValue FAILED!\t") + c.column.name));
                continue;
            }
            // One list for each annotation column, so that several changed texts of that column
            // gather in it and its element is written once.
            std::shared_ptr<CAnnotations>& list = annotationLists[c.column.name];
            if (!list) {
                list = std::make_shared<CAnnotations>();
                list->LoadFromDomElement(annotationElement(md, c.column));
            }
            // The annotation seen by Read may be gone by now; its text is then dropped and no
            // change line is made.
            if (CAnnotation* a = list->at(c.annotation)) {
                a->m_text = c.value;
                a->m_modified = true;
                done.append(changeLine(pending.file, c));
            }
        }
        // The new texts are only in the lists so far. They must reach the document before Save,
        // and the hash key, the column name, is parsed back to find the element.
        for (auto it = annotationLists.begin(); it != annotationLists.end(); ++it) {
            if (!it.value()->isModified())
                continue;
            QDomElement element = annotationElement(md, MetadataTable::parseColumn(it.key()));
            it.value()->SaveToDomElement(element);
        }
        if (done.isEmpty())
            continue;

        // A backup is needed only when the metadata sits in the media file itself. If it fails,
        // the asset is skipped before anything is written.
        if (md.m_sourceType == XMP_Metadata::kSourcePacket && !backUp(md.m_filePath, backupFolder, &backups)) {
            m_errors.append(errorLine(pending.file, QStringLiteral("Backup FAILED! Not changed.")));
            continue;
        }
        if (!md.Save()) {
            m_errors.append(errorLine(pending.file, QStringLiteral("Save Metadata FAILED!\t") + md.saveFailure()));
            continue;
        }
        m_changes.append(done);
    }
    // After a cancel this also drops the assets not reached, so going on takes a new Read.
    m_pending.clear();
}

QString MetadataImporter::WriteLog(const QString& tableFile)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString log = MetadataTable::datedFileName(QFileInfo(tableFile).absolutePath(), QStringLiteral("MetadataImport"),
                                                     QStringLiteral(".log"), now);
    // The interruption note goes into a copy, which keeps it out of errors() and of the count in
    // summary().
    QStringList errors = m_errors;
    if (m_bInterrupted)
        errors.append(QStringLiteral("Interrupted by the user: the changes above were made, no further ones."));
    return MetadataTable::writeUtf8(log, MetadataTable::logText(now, m_changes, errors)) ? log : QString();
}

QString MetadataImporter::summary() const
{
    // Changes counts saved values, not files. Errors includes values that were imported after
    // characters had been removed.
    return QStringLiteral("Assets: %1 Changes: %2 Errors: %3").arg(m_rows).arg(m_changes.size()).arg(m_errors.size());
}
