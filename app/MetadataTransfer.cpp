/*
 * Runs the export and import of metadata tables from the first question to the final status
 * message. Both commands ask for their input first, store the answers as the next defaults, and
 * then hand the work to an exporter or importer with a ProgressPump. The import works in two
 * passes: Read only collects the changes, and Apply makes them after the user has agreed. Without
 * settings neither command does anything.
 */
#include "MetadataTransfer.h"

#include "CSettingsManager.h"
#include "MetadataExporter.h"
#include "MetadataImporter.h"
#include "ProgressPump.h"
#include "Prompter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("Production");
const QString kTableFilter = QStringLiteral("*.txt");

// The export asks for a file: a stored folder (the first time, the current one) gets a name in it.
QString proposedExportFile(const QString& stored)
{
    // An empty setting with /home/media as the current folder proposes
    // /home/media/MetadataExport.txt. A stored path that is not an existing folder is taken as a
    // file name and returned unchanged.
    const QFileInfo info(stored.isEmpty() ? QDir::currentPath() : stored);
    if (info.isDir())
        return QDir(info.absoluteFilePath()).filePath(QStringLiteral("MetadataExport.txt"));
    return stored;
}

void say(const MetadataTransfer::Context& c, const QString& text)
{
    // The callback is optional; an empty std::function would throw when called.
    if (c.message)
        c.message(text);
}

} // namespace

void MetadataTransfer::setUpJob(ProgressPump& pump, QWidget* owner, const QString& text)
{
    pump.setText(text);
    pump.setOwner(owner);
    pump.setCancellable(true);
}

// The wildcard spec and the target file are both asked for before anything is stored, so a cancel
// in either dialog keeps the earlier settings.
void MetadataTransfer::ExportMetadata(const Context& c, const QStringList& taxonPaths)
{
    if (!c.settings)
        return;
    Prompter* prompter = Prompter::instance();
    bool ok = false;
    const QString patterns =
        prompter->getText(c.parent, QObject::tr("Export Metadata"),
                          QObject::tr("Enter wildcard spec for asset files (e.g.*.jpg;*.mov) :"),
                          c.settings->GetSetting(kSection, QStringLiteral("ExportNameFilter"), QStringLiteral("*.jpg;*.mov")), &ok);
    if (!ok || patterns.isEmpty())
        return;
    const QString table = prompter->getSaveFileName(
        c.parent, QObject::tr("Choose destination folder"),
        proposedExportFile(c.settings->GetSetting(kSection, QStringLiteral("ExportFileName"))), kTableFilter);
    if (table.isEmpty())
        return;
    c.settings->SetSetting(kSection, QStringLiteral("ExportFileName"), table);
    c.settings->SetSetting(kSection, QStringLiteral("ExportNameFilter"), patterns);
    const QList<MetadataTable::Column> columns = MetadataTable::parseColumns(
        c.settings->GetSetting(kSection, QStringLiteral("ExportMetadataProperties"), QStringLiteral("dc:title,dc:description")));

    // Behind the long loads' window: progress, Cancel, and the other windows' input turned away.
    ProgressPump pump;
    setUpJob(pump, c.parent, QObject::tr("Exporting metadata... %1%"));
    MetadataExporter exporter(c.dataPaths);
    const bool written = exporter.Export(taxonPaths, patterns, columns, table, c.message, &pump);
    // Interruption is tested before the result, so that a cancelled export is reported neither as
    // done nor as failed.
    if (exporter.wasInterrupted())
        say(c, QStringLiteral("Export Metadata interrupted: ") + exporter.summary());
    else if (written)
        say(c, QStringLiteral("Exported Metadata: ") + exporter.summary());
    else
        say(c, QStringLiteral("Export Metadata FAILED: unable to write ") + table + QStringLiteral("  ") + exporter.summary());
}

void MetadataTransfer::ImportMetadata(const Context& c)
{
    if (!c.settings)
        return;
    Prompter* prompter = Prompter::instance();
    const QString table = prompter->getOpenFileName(
        c.parent, QObject::tr("Choose file with metadata to import:"),
        c.settings->GetSetting(kSection, QStringLiteral("ImportFileName"), QDir::currentPath()), kTableFilter);
    if (table.isEmpty())
        return;
    // Stored before the file is read, so the next import starts from this choice even if the
    // reading fails.
    c.settings->SetSetting(kSection, QStringLiteral("ImportFileName"), table);

    MetadataImporter importer(c.dataPaths);
    QString reason;
    {
        // Nothing is changed while the table is read; a cancel here leaves every asset as it was.
        ProgressPump pump;
        setUpJob(pump, c.parent, QObject::tr("Reading the metadata to import... %1%"));
        if (!importer.Read(table, &reason, c.message, &pump))
            return;
    }
    // An interrupted reading, or one that found nothing to change, skips both the question and
    // Apply and goes straight to the log and the summary.
    if (importer.assetsToChange() > 0 && !importer.wasInterrupted()) {
        const QString question = QObject::tr("The import will change %1 properties of %2 assets.<br><br>Change them?")
                                     .arg(importer.propertiesToChange())
                                     .arg(importer.assetsToChange());
        // No is the default button, so pressing Enter by reflex changes nothing.
        if (prompter->question(c.parent, QObject::tr("Import Metadata"), question, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No)
            != QMessageBox::Yes) {
            say(c, QObject::tr("Import Metadata cancelled: nothing was changed."));
            return;
        }
        // The backup name carries the current date and time and lies in the folder of the imported
        // table.
        const QString backups = MetadataTable::datedFileName(QFileInfo(table).absolutePath(),
                                                             QStringLiteral("MetadataImport_Backup"), QString(),
                                                             QDateTime::currentDateTime());
        ProgressPump pump;
        setUpJob(pump, c.parent, QObject::tr("Importing metadata... %1%"));
        importer.Apply(backups, c.message, &pump);
    }
    // Reached also after an interruption or when there was nothing to change, but not after a
    // failed reading or a No. wasInterrupted covers both passes here, as the same importer ran
    // them.
    importer.WriteLog(table);
    say(c, (importer.wasInterrupted() ? QStringLiteral("Import Metadata interrupted: ") : QStringLiteral("Imported Metadata: "))
            + importer.summary());
}
