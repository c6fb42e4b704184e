#pragma once
#include "OSType.h"
#include "RegularFile.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class LeftoverRecord;
class SafeSave;
class XMP_Metadata;

// Copies files into a taxon folder of a data source and gives each copy a sidecar made
// from the asset template; writes a line-by-line report. No widgets.
class AssetImportEngine
{
public:
    struct Item {
        QString source;
        bool ticked = true;
        // Asset type for asset:type; empty takes the type guessed from the copy's name.
        QString type;
        // Extra columns: tag (prefix:name or prefix:name:lang) and text.
        QList<QPair<QString, QString>> fields;
    };

    // templatePath is taken relative to the application folder unless absolute.
    AssetImportEngine(const QString& templatePath, const QString& destFolder, const QString& taxonFolder);

    // The taxon's metadata, whose taxon:name becomes each copy's dc:title; not owned.
    void setTaxonMetadata(const XMP_Metadata* taxon) { m_taxon = taxon; }
    // Called with the report so far before each file.
    void setProgress(std::function<void(const QString&)> progress) { m_progress = std::move(progress); }

    // Imports the ticked items; returns the number of files copied with their sidecar.
    int run(const QList<Item>& items);

    QString report() const { return m_report; }
    // The folder the copies went to (empty before run or when refused).
    QString destinationPath() const { return m_destPath; }
    // The copy's file name for a source name: taxon code + "_" + name, "notes.htm" renamed.
    static QString targetName(const QString& taxonFolder, const QString& sourceName);

private:
    // Copies one item and gives it its sidecar; empty, or why it was not imported.
    QString importOne(const Item& item, const QString& name);
    struct TempFile;
    // A new hidden file in the destination, on record before it is made.
    bool newTempFile(const QString& suffix, const QString& target, TempFile* temp, std::unique_ptr<SafeSave>* out,
                     QString* why) const;
    bool copyToTemp(const RegularFile::Handle& source, TempFile* temp, QString* why) const;
    // Writes the sidecar of the file `target` into a new temporary file that is to take the name `side`.
    bool writeSidecar(const Item& item, const RegularFile::Handle& source, const QString& target, const QString& side,
                      TempFile* temp) const;
    // Settles what imports killed part-way left: a sidecar whose copy took its name takes its
    // own, the rest goes. Only files on record are touched.
    static void settleLeftovers();
    void line(const QString& text) { m_report += text + QLatin1Char('\n'); }

    QString m_template;
    QString m_destFolder;
    QString m_taxonFolder;
    QString m_destPath;
    // The destination, held open from its check to the end of run().
    RegularFile::Folder m_folder;
    const XMP_Metadata* m_taxon = nullptr;
    std::function<void(const QString&)> m_progress;
    QString m_report;
};
