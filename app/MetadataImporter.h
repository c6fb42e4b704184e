#pragma once
#include "MetadataTable.h"
#include "RegularFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class ProgressPump;

// The metadata import without dialogs, in two steps: Read parses the table and finds every
// value that differs from the asset's current one without touching a file; Apply writes
// them, asset by asset. Each step goes on behind its pump, and a cancelled pump stops it
// between files.
class MetadataImporter
{
public:
    using Progress = std::function<void(const QString&)>;

    explicit MetadataImporter(const QStringList& dataPaths);

    // False, with the reason, when the table cannot be read.
    bool Read(const QString& tableFile, QString* errorText, const Progress& progress = Progress(),
              ProgressPump* pump = nullptr);
    int assetsToChange() const { return int(m_pending.size()); }
    int propertiesToChange() const;

    // Writes the pending changes. A media file whose own packet is rewritten is copied into
    // backupFolder first (created when needed).
    void Apply(const QString& backupFolder, const Progress& progress = Progress(), ProgressPump* pump = nullptr);

    // Writes the log beside the table; returns its name, empty when it could not be written.
    QString WriteLog(const QString& tableFile);
    // "Assets: %1 Changes: %2 Errors: %3"
    QString summary() const;

    const QStringList& changes() const { return m_changes; }
    const QStringList& errors() const { return m_errors; }
    bool wasInterrupted() const { return m_bInterrupted; }
    int rowCount() const { return m_rows; }

private:
    struct Change {
        MetadataTable::Column column;
        QString value;
        int annotation = -1; // the annotation's index, -1 for an ordinary property
    };
    struct Pending {
        QString file;
        QList<Change> changes;
    };
    bool insideDataSources(const QString& file) const;
    bool backUp(const QString& file, const QString& backupFolder, RegularFile::Folder* backups) const;
    QString changeLine(const QString& file, const Change& c) const;

    QStringList m_dataPaths;
    QList<Pending> m_pending;
    QStringList m_changes;
    QStringList m_errors;
    int m_rows = 0;
    bool m_bInterrupted = false;
};
