#pragma once
#include "MetadataTable.h"

#include <QString>
#include <QStringList>

#include <functional>

class ProgressPump;

// The metadata export without dialogs: gathers the assets of taxa across the data sources,
// builds the table, writes it and its log. One taxon is held at a time: its assets are read and
// their rows written before the next taxon is read.
class MetadataExporter
{
public:
    using Progress = std::function<void(const QString&)>;

    explicit MetadataExporter(const QStringList& dataPaths);

    // Writes the table of the assets of the taxa whose names match the patterns ("*.jpg;*.mov").
    // False (and nothing written) when the table cannot be written; the first write that fails
    // ends the export, the library is read no further. A cancelled pump stops the
    // export between assets: the table is not written (a file at its name stays as it was) and
    // the log says the export was interrupted.
    bool Export(const QStringList& taxonPaths, const QString& patterns, const QList<MetadataTable::Column>& columns,
                const QString& tableFile, const Progress& progress = Progress(), ProgressPump* pump = nullptr);

    // "Directories: %1  Assets: %2 Errors: %3"
    QString summary() const;
    // The log written beside the table (empty when none could be written).
    const QString& logFile() const { return m_logFile; }
    const QStringList& errors() const { return m_errors; }
    int assetCount() const { return m_assets; }
    bool wasInterrupted() const { return m_bInterrupted; }

private:
    QStringList m_dataPaths;
    QStringList m_errors;
    QString m_logFile;
    int m_directories = 0;
    int m_assets = 0;
    bool m_bInterrupted = false;
};
