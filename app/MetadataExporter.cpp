/*
 * Writes one table row per asset, taxon by taxon, and then a log beside the table. Export opens
 * the table and writes its header first, collects the rows of a taxon in memory and writes them
 * before it loads the next. A failed write or a cancelled pump ends the loops, and the table is
 * committed only if neither happened. The log is tried in every case, and the counters stay
 * readable until the next Export.
 */
#include "MetadataExporter.h"

#include "CAnnotation.h"
#include "CAnnotations.h"
#include "CAssetList.h"
#include "ProgressPump.h"
#include "SafeSave.h"
#include "XMP_Metadata.h"

#include <QDateTime>
#include <QFileInfo>

MetadataExporter::MetadataExporter(const QStringList& dataPaths)
    : m_dataPaths(dataPaths)
{
}

namespace {

// An annotation column joins the texts of all its annotations into one field. Annotations that do
// not load give an empty field, not an error.
QString fieldValue(const XMP_Metadata& md, const MetadataTable::Column& c)
{
    if (!c.isAnnotations())
        return md.getPropertyValue(c.prefix, c.localName, c.language, false);
    CAnnotations annotations;
    if (!annotations.LoadFromDomElement(md.getPropertyLocalizedElement(c.prefix, c.localName, c.language, false)))
        return QString();
    QStringList texts;
    for (const CAnnotation* a : annotations.annotations())
        texts.append(a->m_text);
    return MetadataTable::joinAnnotationTexts(texts);
}

} // namespace

bool MetadataExporter::Export(const QStringList& taxonPaths, const QString& patterns,
                              const QList<MetadataTable::Column>& columns, const QString& tableFile,
                              const Progress& progress, ProgressPump* pump)
{
    auto report = [&](const QString& text) {
        if (progress)
            progress(text);
    };
    // Reset so that one exporter can run several times. The directory count is the number asked
    // for, even if the export stops early.
    m_errors.clear();
    m_logFile.clear();
    m_assets = 0;
    m_bInterrupted = false;
    m_directories = int(taxonPaths.size());

    SafeSave table(tableFile);
    bool ok = table.open() && table.write(MetadataTable::headerLine(columns).toUtf8());
    const qint64 taxa = taxonPaths.size();
    // A table that cannot be written stops the export: the rest of the library is not read for nothing.
    for (qint64 t = 0; t < taxa && ok && !m_bInterrupted; ++t) {
        const QString& path = taxonPaths.at(t);
        // Asked once per taxon as well as per asset, so a run of taxa without matching assets can
        // still be cancelled.
        if (pump) {
            pump->stepEach(t, taxa);
            if ((m_bInterrupted = pump->cancelled()))
                break;
        }
        CAssetList list;
        list.LoadFromAssetPath(path, m_dataPaths, patterns, CAssetList::ReplaceDuplicates);
        report(QStringLiteral("Loading : ") + path);
        // Shared by the assets of this taxon and gone before the next one is read.
        CAssetListItem::FolderCache cache;
        QByteArray rows;
        const qint64 count = list.count();
        qint64 done = 0;
        for (CAssetListItem* item : list) {
            // Each taxon gets an equal share of the bar: with 4 taxa, asset 5 of 10 in taxon 1,
            // both counted from 0, is step 15 of 40.
            if (pump) {
                // Within the taxon's share of the bar.
                pump->step(t * count + done++, taxa * count);
                if ((m_bInterrupted = pump->cancelled()))
                    break;
            }
            // The values of the file the row names, as the import compares and writes them.
            if (!item->isMetadataLoaded() && !item->LoadMetadata(QString(), &cache))
                m_errors.append(QLatin1Char('[') + item->m_fileInfo.absoluteFilePath() + QStringLiteral("]\tLoadMetadata FAILED!"));
            report(QStringLiteral("Loading metadata : ") + item->m_fileInfo.absolutePath());
            report(QStringLiteral("Exporting metadata ") + item->m_fileInfo.fileName());
            QString line = MetadataTable::field(item->m_fileInfo.absolutePath()) + MetadataTable::field(item->m_fileInfo.fileName());
            // An asset whose metadata failed to load keeps its row with folder and file name, and
            // is still counted.
            if (item->isMetadataLoaded()) {
                for (const MetadataTable::Column& c : columns)
                    line += MetadataTable::field(fieldValue(*item->metadata(), c));
            }
            line += QLatin1Char('\n');
            rows += line.toUtf8();
            ++m_assets;
        }
        // The rows of an interrupted taxon are dropped, since the whole table is cancelled below.
        if (ok && !m_bInterrupted)
            ok = table.write(rows);
    }
    if (m_bInterrupted)
        table.cancel();
    else if (ok)
        ok = table.commit();
    // A failed open, write or commit all end here. An interruption is not counted as an error and
    // gets its own line in the log.
    if (!ok && !m_bInterrupted) {
        table.cancel();
        qWarning("MetadataExporter::Export: Unable to write file : [%s] %s", qUtf8Printable(tableFile),
                 qUtf8Printable(table.errorString()));
        m_errors.append(QLatin1Char('[') + tableFile + QStringLiteral("]\tUnable to write the table!"));
    }

    const QDateTime now = QDateTime::currentDateTime();
    const QString log = MetadataTable::datedFileName(QFileInfo(tableFile).absolutePath(), QStringLiteral("MetadataExport"),
                                                     QStringLiteral(".log"), now);
    QStringList lines = m_errors;
    if (m_bInterrupted)
        lines.append(QStringLiteral("Interrupted by the user: the table was not written."));
    // m_logFile is set only after the log was written, so an empty name tells the caller there is
    // none. A failed log does not change the result.
    if (MetadataTable::writeUtf8(log, MetadataTable::logText(now, QStringList(), lines)))
        m_logFile = log;
    return ok && !m_bInterrupted;
}

QString MetadataExporter::summary() const
{
    return QStringLiteral("Directories: %1  Assets: %2 Errors: %3").arg(m_directories).arg(m_assets).arg(m_errors.size());
}
