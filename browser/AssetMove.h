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

    // The asset and its side files, sorted by name ignoring case; empty when the folder cannot be
    // read. The folder is listed as reached below roots: one swapped for a link out of them is not.
    static QStringList sideFiles(const QString& assetPath, const QStringList& roots);
    // One step per side file into folder, each renamed to newBase plus what followed the old base.
    static QList<Step> plan(const QString& assetPath, const QString& folder, const QString& newBase,
                            const QStringList& roots);
    // The first target that exists already, or empty.
    static QString firstExistingTarget(const QList<Step>& steps);
    // Renames every file; on a failure moves back what it moved and names the failed step.
    // Each folder is opened once and every file moved through its descriptor. The folders moved
    // from must lie inside roots; a destination is reached below the roots of the kind it lies in
    // as written (RegularFile::RootsOver), so that one swapped for a link out of them is refused,
    // and only one outside them all (a folder the user chose) is opened by its name.
    static bool execute(const QList<Step>& steps, const QStringList& roots, Step* failed = nullptr);
    // A new base name typed by the user: no separator, no "..", no leading dot, not empty.
    static bool isAcceptableBaseName(const QString& name);
    // The name offered when renaming into folder: the folder's name, "_", and the file's base
    // name without its first "_" section.
    static QString suggestedBaseName(const QString& assetPath, const QString& folder);
};
