#include "MetadataExporter.h"

#include "CAnnotation.h"
#include "CAnnotations.h"
#include "CAssetList.h"
#include "XMP_Metadata.h"

#include <QDateTime>
#include <QFileInfo>

MetadataExporter::MetadataExporter(const QStringList& dataPaths)
    : m_dataPaths(dataPaths)
{
}

namespace {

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
                              const Progress& progress)
{
    auto report = [&](const QString& text) {
        if (progress)
            progress(text);
    };
    m_errors.clear();
    m_logFile.clear();
    m_directories = int(taxonPaths.size());

    CAssetList list;
    for (const QString& path : taxonPaths) {
        list.LoadFromAssetPath(path, m_dataPaths, patterns, CAssetList::ReplaceDuplicates);
        report(QStringLiteral("Loading : ") + path);
    }
    m_assets = list.count();
    CAssetListItem::FolderCache cache;
    for (CAssetListItem* item : list) {
        if (!item->isMetadataLoaded() && !item->LoadMetadata(m_dataPaths, &cache))
            m_errors.append(QLatin1Char('[') + item->m_fileInfo.absoluteFilePath() + QStringLiteral("]\tLoadMetadata FAILED!"));
        report(QStringLiteral("Loading metadata : ") + item->m_fileInfo.absolutePath());
    }

    QString text = MetadataTable::headerLine(columns);
    for (const CAssetListItem* item : list) {
        report(QStringLiteral("Exporting metadata ") + item->m_fileInfo.fileName());
        text += MetadataTable::field(item->m_fileInfo.absolutePath()) + MetadataTable::field(item->m_fileInfo.fileName());
        if (item->isMetadataLoaded()) {
            for (const MetadataTable::Column& c : columns)
                text += MetadataTable::field(fieldValue(*item->metadata(), c));
        }
        text += QLatin1Char('\n');
    }
    const bool ok = MetadataTable::writeUtf8(tableFile, text);
    if (!ok) {
        qWarning("MetadataExporter::Export: Unable to write file : [%s]", qUtf8Printable(tableFile));
        m_errors.append(QLatin1Char('[') + tableFile + QStringLiteral("]\tUnable to write the table!"));
    }

    const QDateTime now = QDateTime::currentDateTime();
    const QString log = MetadataTable::datedFileName(QFileInfo(tableFile).absolutePath(), QStringLiteral("MetadataExport"),
                                                     QStringLiteral(".log"), now);
    if (MetadataTable::writeUtf8(log, MetadataTable::logText(now, QStringList(), m_errors)))
        m_logFile = log;
    return ok;
}

QString MetadataExporter::summary() const
{
    return QStringLiteral("Directories: %1  Assets: %2 Errors: %3").arg(m_directories).arg(m_assets).arg(m_errors.size());
}
