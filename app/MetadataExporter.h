#pragma once
#include "MetadataTable.h"

#include <QString>
#include <QStringList>

#include <functional>

// The metadata export without dialogs: gathers the assets of taxa across the data sources,
// builds the table, writes it and its log.
class MetadataExporter
{
public:
    using Progress = std::function<void(const QString&)>;

    explicit MetadataExporter(const QStringList& dataPaths);

    // Writes the table of the assets of the taxa whose names match the patterns ("*.jpg;*.mov").
    // False (and nothing written) when the table cannot be written.
    bool Export(const QStringList& taxonPaths, const QString& patterns, const QList<MetadataTable::Column>& columns,
                const QString& tableFile, const Progress& progress = Progress());

    // "Directories: %1  Assets: %2 Errors: %3"
    QString summary() const;
    // The log written beside the table (empty when none could be written).
    const QString& logFile() const { return m_logFile; }
    const QStringList& errors() const { return m_errors; }
    int assetCount() const { return m_assets; }

private:
    QStringList m_dataPaths;
    QStringList m_errors;
    QString m_logFile;
    int m_directories = 0;
    int m_assets = 0;
};
