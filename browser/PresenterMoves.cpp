/*
 * Carries out what a tile's menu asks for and keeps disk, tiles and listings in step. An action
 * code enters at OnViewerAction, and the moves go on through MoveViewerAsset to MoveAssetFiles,
 * which MoveAsset also reaches with a folder of its own. Unsaved edits are settled before a file
 * is touched, and listeners hear of the changed folder last, through EmitAssetsChanged. A move
 * that renamed the asset also rewrites its metadata from the new folder's taxon. The methods share
 * m_viewers, whose tiles are found by path because removals shift their positions.
 */
#include "CPresenter.h"

#include "AssetMove.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "Prompter.h"
#include "ShownText.h"
#include "RegularFile.h"
#include "UserDataManager.h"
#include "VeskUtils.h"
#include "VeskViewer.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <memory>

// The tile actions: information, removal, moving and deleting assets; metadata templates,
// retagging moved assets, and the taxon's notes page.

namespace {
// A blank line between the sentence of a message and the path below it.
const QString kParagraph = QStringLiteral("\r\n\r\n");
}

// The index is passed on unchecked: MoveViewerAsset and RemoveViewer each test its range
// themselves. Codes not listed are ignored.
void CPresenter::OnViewerAction(long index, OSType code, const QString& arg)
{
    switch (code) {
    case VeskViewer::kActionInfo:
        emit PresenterAction('info', m_id, 0);
        SelectViewer(index);
        break;
    case 'rmve':
        RemoveViewer(index);
        break;
    case 'mthf':
    case 'mtsf':
    case 'mttr':
        MoveViewerAsset(index, code);
        break;
    case 'gotx':
        emit action('gotx', arg);
        break;
    default:
        break;
    }
}

// The two moves differ just in where the folder comes from, the settings or a dialog, and both end
// in MoveAssetFiles. Deletion is handled here in full.
void CPresenter::MoveViewerAsset(long index, OSType code)
{
    Prompter* prompter = Prompter::instance();
    // An index outside the list gives a null viewer, which the branches below test before they
    // touch it.
    VeskViewer* viewer = index >= 0 && index < m_viewers.size() ? m_viewers.at(index) : nullptr;
    if (code == 'mthf') {
        const QString setting = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Paths"), QStringLiteral("HoldingFolder")) : QString();
        if (setting.isEmpty()) {
            prompter->warning(this, QStringLiteral("Holding Folder"), QStringLiteral("Path to Holding folder missing from INI file!"));
            return;
        }
        // Resolved once: the folder the user is asked about is the folder used.
        const QString folder = QFileInfo(setting).absoluteFilePath();
        // Checked before the question, so the user is not asked to confirm a move to a folder that
        // is not there.
        if (!QFileInfo(folder).isDir()) {
            prompter->warning(this, QStringLiteral("Move Asset"), ShownText::plainMessage(QStringLiteral("Holding folder not found!") + kParagraph + folder));
            return;
        }
        if (prompter->question(this, QStringLiteral("Move to Holding Folder"),
                               ShownText::plainMessage(QStringLiteral("Move this asset to Holding folder? ") + kParagraph
                                                       + QStringLiteral(" %1").arg(folder)),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        // With bRename false the asset keeps its name, so no name is asked for and the metadata is
        // not retagged.
        if (viewer)
            MoveAssetFiles(QFileInfo(viewer->getUrl()).absoluteFilePath(), folder, false);
    } else if (code == 'mtsf') {
        // An empty answer means the dialog was cancelled.
        const QString folder = prompter->getExistingDirectory(this, QStringLiteral("Choose destination folder"), QDir::currentPath());
        if (folder.isEmpty())
            return;
        if (viewer)
            MoveAssetFiles(QFileInfo(viewer->getUrl()).absoluteFilePath(), QFileInfo(folder).absoluteFilePath(), false);
    } else if (code == 'mttr') {
        if (!viewer)
            return;
        // The menu offers Delete only for the user's own assets; a stray request is refused here too.
        if (viewer->m_dataSource != 'user') {
            qWarning("CPresenter::MoveViewerAsset: **REFUSED** delete outside the user's data [%s]", qPrintable(viewer->getUrl()));
            return;
        }
        const QString path = viewer->getUrl();
        // A second test beside the data source code: the path itself must lie inside an allowed
        // root before anything is deleted.
        if (!isPathAllowed(path)) {
            qWarning("CPresenter::MoveViewerAsset: **REFUSED** path outside the data sources [%s]", qPrintable(path));
            return;
        }
        // Sidecars share the asset's name up to its last dot. For "/data/robin.a.jpg" the base is
        // "/data/robin.a", so "robin.a.xmp" and "robin.a.xml" are looked for beside it. Entry 0 of
        // files is the asset itself, which the loop after the deletion relies on.
        const QString base = QFileInfo(path).absolutePath() + QLatin1Char('/') + QFileInfo(path).completeBaseName();
        QStringList files{path};
        for (const char* ext : {".xmp", ".xml"})
            if (QFileInfo::exists(base + QLatin1String(ext)))
                files.append(base + QLatin1String(ext));
        // The question names the sidecars too, since they go with the asset.
        if (prompter->question(this, QStringLiteral("Delete File?"),
                               ShownText::plainMessage(QStringLiteral("Are you sure you want to delete this file? ") + kParagraph
                                                       + QStringLiteral(" %1").arg(files.join(QStringLiteral("\r\n ")))),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            != QMessageBox::Yes)
            return;
        // Settled first, so that no later "Save Info?" writes a sidecar for a deleted asset.
        if (!viewer->QueryLeave())
            return;
        // The tile goes before the file, so the viewer has been unloaded when the file is removed.
        // From here on use path, which is a copy, and not viewer: RemoveViewer has scheduled that
        // object's end.
        RemoveViewersShowing(path);
        // Removed through the folder as it was checked: a swap of its name meanwhile reaches nothing else.
        RegularFile::Folder folder;
        folder.open(QFileInfo(path).absolutePath(), allowedRoots());
        // The asset is removed first. If that fails the method stops, so an asset that stays on
        // disk keeps its sidecars.
        if (!folder.remove(QFileInfo(path).fileName())) {
            prompter->warning(this, QStringLiteral("Delete File"), ShownText::plainMessage(QStringLiteral("Unable to delete file!") + kParagraph + path));
            qWarning("CPresenter::MoveViewerAsset: FAILED to Delete: [%s]", qPrintable(path));
            return;
        }
        // Starts at 1 because entry 0, the asset, is already gone. A sidecar that can't be removed
        // is logged, and the rest are still tried.
        for (int i = 1; i < files.size(); ++i)
            if (!folder.remove(QFileInfo(files.at(i)).fileName()))
                qWarning("CPresenter::MoveViewerAsset: FAILED to Delete: [%s]", qPrintable(files.at(i)));
        qWarning("CPresenter::MoveViewerAsset: Deleted: [%s]", qPrintable(path));
        EmitAssetsChanged(QFileInfo(path).absolutePath(), false);
    }
}

// A relative folder is placed under the first DataPaths entry: with "/data" first, "birds" becomes
// "/data/birds". Without entries it resolves against the current directory, as absoluteFilePath
// does.
void CPresenter::MoveAsset(const QString& path, const QString& folder, bool bRename)
{
    if (!m_settingsManager)
        return;
    QString destination = folder;
    if (QDir::isRelativePath(destination)) {
        const QStringList entries = m_settingsManager->GetSettingList(QStringLiteral("DataPaths"));
        if (!entries.isEmpty())
            destination = VeskUtils::getPathFromSettingsDataPath(entries.first()) + QLatin1Char('/') + destination;
    }
    MoveAssetFiles(QFileInfo(path).absoluteFilePath(), QFileInfo(destination).absoluteFilePath(), bRename);
}

// Returns true once all planned steps have run, and false when a check fails or the user backs
// out. The order matters: checks and questions come first, then the whole plan, then the files,
// and tiles, metadata and listeners follow after success. The callers pass both paths in absolute
// form, and tiles are matched to path by exact comparison.
bool CPresenter::MoveAssetFiles(const QString& path, const QString& folder, bool bRename)
{
    Prompter* prompter = Prompter::instance();
    if (!QFileInfo(folder).isDir()) {
        prompter->warning(this, QStringLiteral("Move Asset"), ShownText::plainMessage(QStringLiteral("Destination folder not found!") + kParagraph + folder));
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        prompter->warning(this, QStringLiteral("Move Asset"), ShownText::plainMessage(QStringLiteral("File not found!") + kParagraph + path));
        return false;
    }
    // Content names the files a tile shows: nothing outside the sources moves.
    if (!isPathAllowed(path)) {
        qWarning("CPresenter::MoveAsset: **REFUSED** path outside the data sources [%s]", qPrintable(path));
        return false;
    }
    const QFileInfo info(path);
    QString newBase = info.completeBaseName();
    if (bRename) {
        // The loop ends with an acceptable, unused name or with a cancelled or blank answer, which
        // gives up the whole move. A rejected answer becomes the next suggestion, so the user can
        // correct it instead of typing it again.
        QString suggestion = AssetMove::suggestedBaseName(path, folder);
        QString label = QStringLiteral("Enter new name for this file :");
        for (;;) {
            bool ok = false;
            const QString answer = prompter->getText(this, QStringLiteral("Rename file?"), ShownText::plainMessage(label), suggestion, &ok).trimmed();
            if (!ok || answer.isEmpty())
                return false;
            suggestion = answer;
            if (!AssetMove::isAcceptableBaseName(answer)) {
                prompter->beep();
                label = QStringLiteral("Not a file name!") + kParagraph + QStringLiteral("Enter new name for this file :");
                continue;
            }
            // The user types the name without its suffix, which is kept from the source: "robin2"
            // for "robin.jpg" is tested as "robin2.jpg" in the destination.
            const QString existing = folder + QLatin1Char('/') + answer + QLatin1Char('.') + info.suffix();
            if (!QFileInfo::exists(existing)) {
                newBase = answer;
                break;
            }
            prompter->beep();
            label = QStringLiteral("An Asset of this name already exists in destination folder!") + kParagraph
                    + QFileInfo(existing).absoluteFilePath() + kParagraph + QStringLiteral("Enter new name for this file :");
        }
    }
    // Unsaved edits are settled before the files leave, so no sidecar is written at the old place.
    for (VeskViewer* viewer : std::as_const(m_viewers))
        if (viewer->getUrl() == path && !viewer->QueryLeave())
            return false;

    // The targets of all steps are tested before the first step runs, so a name already taken
    // leaves every file where it was. This also covers moves without a rename, which skip the loop
    // above. An empty plan is reported the same way, with nothing after "to:".
    const QList<AssetMove::Step> steps = AssetMove::plan(path, folder, newBase, allowedRoots());
    const QString existing = AssetMove::firstExistingTarget(steps);
    if (!existing.isEmpty() || steps.isEmpty()) {
        prompter->warning(this, QStringLiteral("Holding Folder"),
                          ShownText::plainMessage(QStringLiteral("Unable to move file!") + kParagraph
                                                  + QStringLiteral("from: %1").arg(path) + kParagraph
                                                  + QStringLiteral("to: %1").arg(existing)));
        return false;
    }
    // Receives the step that went wrong, so the message can name that file, which may be another
    // one than the asset.
    AssetMove::Step failed;
    if (!AssetMove::execute(steps, allowedRoots(), &failed)) {
        prompter->warning(this, QStringLiteral("Holding Folder"),
                          ShownText::plainMessage(QStringLiteral("Unable to move file!") + kParagraph
                                                  + QStringLiteral("from: %1").arg(failed.from) + kParagraph
                                                  + QStringLiteral("to: %1").arg(failed.to)));
        return false;
    }
    // Tiles go after the move here, unlike in a deletion, so a failed move leaves them on screen.
    RemoveViewersShowing(path);
    // The asset's new path, built from the same parts as the name tested in the rename loop.
    const QString moved = folder + QLatin1Char('/') + newBase + QLatin1Char('.') + info.suffix();
    if (bRename && QFileInfo::exists(moved))
        UpdateAssetMetadataToMatchTaxon(moved);
    // The old folder has lost an asset. The destination is announced as well, but just when it
    // lies inside a data path; a holding folder elsewhere gets no signal.
    EmitAssetsChanged(info.absolutePath(), false);
    if (m_dataSourcesManager && RegularFile::PathIsInside(folder, m_dataSourcesManager->getDataPathsList(true)))
        EmitAssetsChanged(folder, false);
    return true;
}

// Runs from the end because RemoveViewer closes the gap it makes. With tiles A, B, A and path A,
// index 2 goes first and index 0 is still right afterwards. The size is tested again on each turn,
// in case a removal shortened the list by more than one. A tile whose user refuses to leave it
// stays.
void CPresenter::RemoveViewersShowing(const QString& path)
{
    for (int i = int(m_viewers.size()) - 1; i >= 0; --i)
        if (i < m_viewers.size() && m_viewers.at(i)->getUrl() == path)
            RemoveViewer(i);
}

// Treats the folder's name as the taxon: the asset in "/data/robin" is tagged "robin". A folder
// that doesn't load as a taxon leaves the asset's metadata alone.
void CPresenter::UpdateAssetMetadataToMatchTaxon(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    CTaxon taxon;
    if (!taxon.Load(folder, QDir(folder).dirName()))
        return;
    XMP_Metadata metadata;
    // The first source that loads wins: the .xmp sidecar, then the .xml one, then the header of an
    // HTML page. A sidecar that exists but fails to load lets the next source be tried.
    const QString base = folder + QLatin1Char('/') + info.completeBaseName();
    const QString ext = info.suffix().toLower();
    bool loaded = false;
    if (QFileInfo::exists(base + QStringLiteral(".xmp")))
        loaded = metadata.Load(base + QStringLiteral(".xmp"));
    if (!loaded && QFileInfo::exists(base + QStringLiteral(".xml")))
        loaded = metadata.Load(base + QStringLiteral(".xml"));
    if (!loaded && (ext == QLatin1String("htm") || ext == QLatin1String("html")))
        loaded = metadata.LoadFromHTMLHeader(path);
    if (!loaded || !metadata.m_document) {
        qWarning("CPresenter::UpdateAssetMetadataToMatchTaxon: **FAILED!** [%s]", qPrintable(path));
        return;
    }
    // The text before the edits is compared with the text after them, so metadata that already
    // matches is not written again.
    const QString before = metadata.m_document->toString();
    metadata.setRDFDescriptionsAbout(info.fileName());
    // Properties are updated where they exist and not added: metadata without a taxon property
    // does not gain one. The title below follows the same rule and needs a name on the taxon's
    // side too.
    if (!metadata.getPropertyElement(QStringLiteral("asset"), QStringLiteral("taxon")).isNull())
        metadata.setPropertyValue(QStringLiteral("asset"), QStringLiteral("taxon"), QDir(folder).dirName());
    if (taxon.m_metadata) {
        const QDomElement name = taxon.m_metadata->getPropertyElement(QStringLiteral("taxon"), QStringLiteral("name"));
        QDomElement title = metadata.getPropertyElement(QStringLiteral("dc"), QStringLiteral("title"));
        if (!name.isNull() && !title.isNull())
            metadata.setElementWithDeepCopy(name, title);
    }
    if (metadata.m_document->toString() == before)
        return;
    if (!metadata.Save())
        qWarning("CPresenter::UpdateAssetMetadataToMatchTaxon: **FAILED!** [%s] %s", qPrintable(path),
                 qPrintable(metadata.saveFailure()));
}

// Fills the caller's metadata from the template named in the settings, relative to the application
// folder, and fits it to the asset at path. Nothing is saved here. On false the caller must not
// use the contents as a filled template.
bool CPresenter::LoadMetadataTemplate(const QString& path, XMP_Metadata* metadata)
{
    if (!metadata || !m_settingsManager)
        return false;
    const QString setting = m_settingsManager->GetSetting(QStringLiteral("Metadata"), QStringLiteral("AssetTemplate"));
    if (setting.isEmpty() || !metadata->Load(VeskUtils::getAppDirPath() + QLatin1Char('/') + setting)) {
        qWarning("CPresenter::LoadMetadataTemplate : Unable to load template : %s", qPrintable(setting));
        return false;
    }
    // Set after the load, so the path that stays is that of the asset's own sidecar, whatever the
    // load stored.
    metadata->m_filePath = VeskUtils::GetExternalMetadataFileName(path);
    const QString name = QFileInfo(path).fileName();
    // The taxon is the first six characters of the file name: "abcdef12.jpg" gives "abcdef", and a
    // shorter name is taken whole. UpdateAssetMetadataToMatchTaxon uses the folder's name instead.
    if (!metadata->getPropertyElement(QStringLiteral("asset"), QStringLiteral("taxon")).isNull())
        metadata->setPropertyValue(QStringLiteral("asset"), QStringLiteral("taxon"), name.left(6));
    if (!metadata->getPropertyElement(QStringLiteral("asset"), QStringLiteral("type")).isNull())
        metadata->setPropertyValue(QStringLiteral("asset"), QStringLiteral("type"),
                                   CommonUtils::QStringFromOSType(OSType(CAssetList::GuessAssetTypeFromFilename(path))));
    metadata->setRDFDescriptionsAbout(name);
    return true;
}

// Opens the taxon's notes page alone in the single view, creating the page first if there is none.
void CPresenter::ShowNotesForTaxon()
{
    if (!m_userDataManager || !m_dataSourcesManager || !m_taxon || m_taxon->m_dir.isEmpty())
        return;
    QString key = m_taxon->m_dir;
    // Notes are looked up by the folder relative to its data path: "/data/birds/robin" under
    // "/data" becomes "birds/robin". A folder outside the data paths keeps its absolute form as
    // the key.
    if (!QDir::isRelativePath(key)) {
        const QString rel = VeskUtils::getRelativePath(QDir::cleanPath(key), m_dataSourcesManager->getDataPathsList(true));
        if (!rel.isEmpty())
            key = rel;
    }
    bool bCreated = false;
    // An empty page path means there is nothing to show. Creation is announced before that test,
    // so listeners hear of it either way.
    const QString page = m_userDataManager->CheckForAndCreateNotesAsset(key, &bCreated);
    if (bCreated)
        EmitAssetsChanged(key, false);
    if (page.isEmpty())
        return;
    // The open tiles are asked before the layout changes; a refusal leaves the pane as it was.
    if (m_layoutTemplate != 'sngl') {
        if (!QueryLeaveViewers())
            return;
        setLayoutTemplate('sngl');
    }
    // An empty single view has no tile 0 to replace: the page is appended then.
    OnUrlDropped(page, m_viewers.isEmpty() ? -1 : 0, 'note');
}

void CPresenter::EmitAssetsChanged(const QString& folder, bool bReload)
{
    emit assetsChanged(folder, bReload);
}
