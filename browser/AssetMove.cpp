/*
 * Moves an asset and the files that share its base name as one unit, undoing the finished steps
 * when a later one fails. plan takes the files from sideFiles and pairs each with its new path;
 * execute runs the pairs in order through moveStep, which gets both folders from one shared
 * MoveFolders and leaves the rename to moveFile. firstExistingTarget lets a caller look for
 * clashes beforehand, but moveFile makes its own check that the target is free.
 */
#include "AssetMove.h"

#include "RegularFile.h"
#include "SafeSave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

QStringList AssetMove::sideFiles(const QString& assetPath, const QStringList& roots)
{
    const QFileInfo asset(assetPath);
    RegularFile::Folder folder;
    QList<RegularFile::Folder::Entry> entries;
    if (!folder.open(asset.absolutePath(), roots) || !folder.list(&entries))
        return {};
    // The dot keeps longer names out: for AV1_P1.jpg the prefix AV1_P1. takes AV1_P1.xmp and
    // AV1_P1.jpg.bak but not AV1_P10.jpg. The asset's own name is compared separately, since a
    // name without a dot does not start with the prefix.
    const QString prefix = asset.completeBaseName() + QLatin1Char('.');
    QStringList names;
    for (const RegularFile::Folder::Entry& entry : std::as_const(entries))
        if (entry.kind == entry.File && (entry.name == asset.fileName() || entry.name.startsWith(prefix)))
            names.append(entry.name);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names that differ just in case are put in order by a plain comparison, so the result
        // does not depend on the listing.
        return c != 0 ? c < 0 : a < b;
    });
    const QDir dir = asset.absoluteDir();
    QStringList files;
    for (const QString& name : std::as_const(names))
        files.append(dir.absoluteFilePath(name));
    return files;
}

QList<AssetMove::Step> AssetMove::plan(const QString& assetPath, const QString& folder, const QString& newBase,
                                       const QStringList& roots)
{
    const int baseLength = int(QFileInfo(assetPath).completeBaseName().size());
    QList<Step> steps;
    for (const QString& file : sideFiles(assetPath, roots)) {
        const QString name = QFileInfo(file).fileName();
        // Each name starts with the old base, so cutting its length leaves the rest: with AV1_P1
        // (6 characters) and the new base AV2_P9, AV1_P1.jpg.bak becomes AV2_P9.jpg.bak.
        steps.append({file, folder + QLatin1Char('/') + newBase + name.mid(baseLength)});
    }
    return steps;
}

QString AssetMove::firstExistingTarget(const QList<Step>& steps)
{
    for (const Step& step : steps)
        if (QFileInfo::exists(step.to))
            return step.to;
    return QString();
}

namespace {

// The folders of a move, each opened once: every rename goes through their descriptors.
class MoveFolders
{
public:
    explicit MoveFolders(const QStringList& roots) : m_roots(roots) {}
    // The folder of `path`; a source folder is held to the roots, a destination to the roots of
    // its kind, or, outside them all, opened by the name the user chose.
    const RegularFile::Folder* folderOf(const QString& path, bool source, QString* why)
    {
        const QString dir = QFileInfo(path).absolutePath();
        // The same folder can be a source and a destination, and the two are opened under
        // different rules. The letter in front keeps a folder opened under one rule from being
        // handed out for the other.
        const QString key = (source ? QLatin1Char('s') : QLatin1Char('t')) + dir;
        auto it = m_open.find(key);
        if (it == m_open.end()) {
            auto folder = std::make_shared<RegularFile::Folder>();
            const QStringList roots = source ? m_roots : RegularFile::RootsOver(dir);
            if (!(roots.isEmpty() && !source ? folder->openChosen(dir, why) : folder->open(dir, roots, why)))
                return nullptr;
            it = m_open.insert(key, folder);
        }
        // The pointer stays good while the hash grows, because the hash holds shared pointers and
        // the folders themselves do not move. moveStep relies on this when it holds one folder and
        // asks for the second.
        return it.value().get();
    }

private:
    QStringList m_roots;
    QHash<QString, std::shared_ptr<RegularFile::Folder>> m_open;
};

// One file from one folder to another, never over a file that is there; across file systems
// by a copy made beside its target, then the original removed.
bool moveFile(const RegularFile::Folder& from, const QString& fromName, const RegularFile::Folder& to,
              const QString& toName)
{
    const QByteArray a = QFile::encodeName(fromName);
    const QByteArray b = QFile::encodeName(toName);
    // A name with a slash would lead away from the folder that the descriptor stands for.
    if (fromName.contains(QLatin1Char('/')) || toName.contains(QLatin1Char('/')))
        return false;
    // The kernel checks for an existing target and renames in one step, so no file can appear in
    // between.
    if (::renameat2(from.fd(), a.constData(), to.fd(), b.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL) {
        // A file system that cannot promise not to replace.
        struct stat there;
        // Just ENOENT shows that the name is free; a lookup that fails for another reason stops
        // the move.
        if (to.stat(toName, &there) || errno != ENOENT)
            return false;
        return ::renameat(from.fd(), a.constData(), to.fd(), b.constData()) == 0;
    }
    // Copying is for a target on another file system. All other errors, an existing target among
    // them, end the move here.
    if (errno != EXDEV)
        return false;
    RegularFile::Handle source;
    QFile in;
    struct stat st;
    // The content, the mode and the identity used for the removal below all come from this one
    // open file, even if the name is given to another file meanwhile.
    if (!from.openFile(&source, fromName, RegularFile::kMediaMax) || !source.openFile(in) || ::fstat(source.fd(), &st) != 0)
        return false;
    SafeSave out(to, toName);
    if (!out.openNew() || !out.setMode(st.st_mode) || !out.copyFrom(&in) || !out.commit())
        return false;
    // Reached after the copy is committed, so a failure up to here leaves the original where it
    // was.
    if (from.removeFile(fromName, quint64(st.st_dev), quint64(st.st_ino)))
        return true;
    // The original could not be removed, so the copy is taken away again. The step then counts as
    // failed with the file in its old place, which is what the undo in execute assumes.
    struct stat made;
    if (to.stat(toName, &made))
        to.removeFile(toName, quint64(made.st_dev), quint64(made.st_ino));
    return false;
}

bool moveStep(MoveFolders& folders, const QString& fromPath, const QString& toPath, bool back)
{
    QString why;
    // On the way back the roles swap: the path moved from is the destination folder and the path
    // moved to is the source folder. Each keeps the rule and the descriptor it had on the way out.
    const RegularFile::Folder* from = folders.folderOf(fromPath, !back, &why);
    const RegularFile::Folder* to = from ? folders.folderOf(toPath, back, &why) : nullptr;
    return to && moveFile(*from, QFileInfo(fromPath).fileName(), *to, QFileInfo(toPath).fileName());
}

} // namespace

bool AssetMove::execute(const QList<Step>& steps, const QStringList& roots, Step* failed)
{
    MoveFolders folders(roots);
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        qWarning("CPresenter::MoveAsset: %s -> %s", qPrintable(step.from), qPrintable(step.to));
        if (moveStep(folders, step.from, step.to, false))
            continue;
        if (failed)
            *failed = step;
        // Step i moved nothing, so the undo begins one before it: a failure at step 2 moves back
        // 1, then 0. A file that cannot be moved back is logged and the others are still tried.
        for (int j = i - 1; j >= 0; --j)
            if (!moveStep(folders, steps.at(j).to, steps.at(j).from, true))
                qWarning("CPresenter::MoveAsset: **FAILED** to move back %s", qPrintable(steps.at(j).to));
        return false;
    }
    return true;
}

bool AssetMove::isAcceptableBaseName(const QString& name)
{
    // Two dots are refused anywhere in the name, so a..b is turned down as well.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
           && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."));
}

QString AssetMove::suggestedBaseName(const QString& assetPath, const QString& folder)
{
    QString base = QFileInfo(assetPath).completeBaseName();
    const int underscore = int(base.indexOf(QLatin1Char('_')));
    // With the folder AV0002, AV0001_P00007.jpg gives AV0002_P00007. A name without an underscore,
    // such as kite.jpg, gives just AV0002_ for the user to complete.
    base = underscore < 0 ? QString() : base.mid(underscore + 1);
    return QDir(folder).dirName() + QLatin1Char('_') + base;
}
