#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// Moving an asset file with its side files: the files in its folder named with its complete
// base name and a dot (".xmp", ".xml", ".jpg.bak" ...), matched literally. All move or none.
class AssetMove
{
public:
    struct Step {
        QString from;
        QString to;
    };

    // The asset and its side files, sorted by name ignoring case; empty when the folder cannot be read.
    static QStringList sideFiles(const QString& assetPath);
    // One step per side file into folder, each renamed to newBase plus what followed the old base.
    static QList<Step> plan(const QString& assetPath, const QString& folder, const QString& newBase);
    // The first target that exists already, or empty.
    static QString firstExistingTarget(const QList<Step>& steps);
    // Renames every file; on a failure moves back what it moved and names the failed step.
    // Each folder is opened once and every file moved through its descriptor; with roots, the
    // folders moved from must lie inside them.
    static bool execute(const QList<Step>& steps, Step* failed = nullptr, const QStringList& roots = QStringList());
    // A new base name typed by the user: no separator, no "..", no leading dot, not empty.
    static bool isAcceptableBaseName(const QString& name);
    // The name offered when renaming into folder: the folder's name, "_", and the file's base
    // name without its first "_" section.
    static QString suggestedBaseName(const QString& assetPath, const QString& folder);
};
