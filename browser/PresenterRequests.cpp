/*
 * Opens, replaces and removes single tiles. Clicks, steps and drops from within the program lead
 * to OnUrlDropped, which resolves the path, tests it against the allowed roots and lets a
 * RequestPlan choose between replacing a tile and adding one. Files dropped from outside go to the
 * importer instead. m_viewers and m_shownAssets must match position by position, while m_allAssets
 * is searched by path, so a change to one list has to be carried to the others. History snapshots
 * are taken after the lists and the layout have settled.
 */
#include "CPresenter.h"
#include "TextPageTile.h"

#include "AssetImporter.h"
#include "AssetInspector.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "ProgressPump.h"
#include "RegularFile.h"
#include "RequestPlan.h"
#include "UserDataManager.h"
#include "VeskUtils.h"
#include "VeskViewer.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

// Single assets on request: clicks in navigators and search results, links, drops and stepping.

namespace {
// Local files of a drop, each decoded once; folders and missing files are left out.
QStringList droppedLocalFiles(const QMimeData* data, QString* kind)
{
    // URLs win over text when the data offers both. kind serves the log and stays empty when the
    // data has neither.
    QStringList entries;
    if (data->hasUrls()) {
        *kind = QStringLiteral("uriLocalFiles");
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                entries.append(url.toLocalFile());
    } else if (data->hasText()) {
        *kind = QStringLiteral("text");
        const QString text = data->text().trimmed();
        const QUrl url(text);
        entries.append(url.isLocalFile() ? url.toLocalFile() : text);
    }
    QStringList files;
    for (const QString& entry : std::as_const(entries)) {
        // Relative entries are refused because they would resolve against the current directory,
        // which says nothing about where the drag began.
        const QFileInfo info(entry);
        if (info.isAbsolute() && info.isFile())
            files.append(QDir::cleanPath(info.absoluteFilePath()));
        else
            qWarning("CPresenter::dropEvent: **REFUSED** not a local file [%s]", qPrintable(entry));
    }
    return files;
}
} // namespace

// A path is allowed inside a data path or inside the user data root. Without a data sources
// manager the answer is no, even for user data.
bool CPresenter::isPathAllowed(const QString& path) const
{
    if (!m_dataSourcesManager)
        return false;
    // Dots are resolved before the comparison, so "/data/../x.jpg" is judged as "/x.jpg" and not
    // by its first part.
    const QString clean = QDir::cleanPath(path);
    if (RegularFile::PathIsInside(clean, m_dataSourcesManager->getDataPathsList(true)))
        return true;
    return m_userDataManager && !m_userDataManager->userDataRoot().isEmpty()
           && RegularFile::PathIsInside(clean, QStringList{m_userDataManager->userDataRoot()});
}

// The places isPathAllowed accepts, as a list for the file operations that check the roots
// themselves. An empty user data root is left out, as it is there.
QStringList CPresenter::allowedRoots() const
{
    QStringList roots;
    if (m_dataSourcesManager)
        roots = m_dataSourcesManager->getDataPathsList(true);
    if (m_userDataManager && !m_userDataManager->userDataRoot().isEmpty())
        roots << m_userDataManager->userDataRoot();
    return roots;
}

// Ignores case, unlike the exact comparisons in OnUrlDropped and RemoveViewersShowing. Gives the
// first match, or null.
VeskViewer* CPresenter::findViewerWithUrl(const QString& path) const
{
    for (VeskViewer* viewer : m_viewers)
        if (viewer->getUrl().compare(path, Qt::CaseInsensitive) == 0)
            return viewer;
    return nullptr;
}

// A double click outside the single view switches to it and puts the asset in tile 0. In the
// 'thum' layout another click selects the tile that already shows the asset, or adds one. In other
// layouts the selected tile's index goes along as the place to use.
void CPresenter::OnAssetSelected(const QString& path, OSType source, OSType click)
{
    long index = selectedViewerIndex();
    if (click == 'dclk' && m_layoutTemplate != 'sngl') {
        // Asked before the layout changes, so a refusal leaves both the tiles and the layout
        // alone.
        if (!QueryLeaveViewers())
            return;
        setLayoutTemplate('sngl');
        History_AddSnapshot();
        // A pane that shows nothing yet has no tile 0 to replace: the asset gets a tile of its own.
        index = m_viewers.isEmpty() ? -1 : 0;
    }
    if (m_layoutTemplate == 'thum') {
        if (VeskViewer* viewer = findViewerWithUrl(path)) {
            SelectViewer(viewer->getIndex());
            return;
        }
        OnUrlDropped(path, -1, source);
        return;
    }
    OnUrlDropped(path, index, source);
}

// The common way in for a single asset; url may be relative to a data path, and index -1 names no
// tile. The lists change after the new viewer has loaded, so a request that fails earlier leaves
// them as they were.
void CPresenter::OnUrlDropped(const QString& url, long index, OSType source)
{
    // The program keeps handling input during a long load, so a request can arrive in the middle
    // of one. It is refused, since it would change the tile lists under the load.
    if (m_pLoad) {
        qWarning("CPresenter::OnUrlDropped: **REFUSED** while loading [%s]", qPrintable(url));
        emit message(tr("Not shown: wait until the loading has finished"), 5000);
        return;
    }
    emit PresenterAction('selt', m_id, 0);
    qWarning("CPresenter::OnUrlDropped: %ld %ld [%s] [%s] %d", index, index,
             qPrintable(CommonUtils::QStringFromOSType(source)), qPrintable(url), int(m_viewers.size()));
    if (!m_dataSourcesManager || !m_shownAssets || !m_allAssets)
        return;
    CAssetListItem item;
    item.setFilename(url);
    // A name that no data path resolves stays relative, and the check below then reports it as
    // missing.
    if (QDir::isRelativePath(item.m_path))
        item.ToAbsolutePath(m_dataSourcesManager->getDataPathsList(true));
    if (item.m_type == 0 || item.m_type == 'xxxx')
        return;
    // Paths reach here from page links and other panes: only what the sources hold opens.
    if (!isPathAllowed(item.m_path)) {
        // A relative name no source resolves is a missing file, not one outside them.
        const bool missing = QDir::isRelativePath(item.m_path) || !QFileInfo::exists(item.m_path);
        const QString why = missing ? QStringLiteral("missing") : QStringLiteral("outside the data sources");
        qWarning("CPresenter::OnUrlDropped: **REFUSED** path %s [%s]", qPrintable(why), qPrintable(item.m_path));
        emit message(QStringLiteral("Link refused: %1 (%2)").arg(url, why), 5000);
        return;
    }

    // The taxon's notes page is a notes page whatever asset type its packet was given, where the
    // text viewer shows notes pages.
    if (source == 'note' && GetViewerTypeFromAssetType(item.m_type) == kViewerHTML
        && GetViewerTypeFromAssetType('note') == kViewerHTML) {
        // The type is set after the metadata is loaded, so 'note' stands whatever type the load
        // left in the item.
        item.LoadMetadata(m_dataSourcesManager->getDataPathsList(true));
        item.m_type = 'note';
    }

    // The plan turns layout, wanted index, tile count and selection into a mode, a place and the
    // choice between replacing and adding.
    const RequestPlan plan = RequestPlan::choose(m_layoutTemplate, index, int(m_viewers.size()), selectedViewerIndex());
    VeskViewer* old = nullptr;
    OSType mode = plan.mode;
    if (plan.bReplace) {
        if (plan.index < 0 || plan.index >= m_viewers.size())
            return;
        old = m_viewers.at(plan.index);
        // The asset is already in that place: nothing is asked, loaded or added to the history.
        if (old->getUrl() == item.m_path) {
            old->show();
            return;
        }
        // The user may keep the old tile. Nothing has been changed by then, so returning is
        // enough.
        if (!old->QueryLeave())
            return;
        // The old viewer's settings are brought up to date before they are stored, and the new
        // tile takes over its mode.
        old->UpdateSettings();
        StoreViewerSettings(old);
        mode = old->getMode();
    }
    // A video takes over from the old tile only once that one has let its media go.
    const bool bOldUnloaded = old && item.m_type == 'vide';
    if (bOldUnloaded) {
        old->Unload();
        old->hide();
    }

    VeskViewer* viewer = LoadViewer(&item, mode, plan.index);
    // The new viewer is not in any list yet, so a failure is undone by cutting its signals and
    // deleting it later. An old tile that was unloaded for a video has to be built again;
    // otherwise showing it is enough.
    if (!viewer || !viewer->isLoaded()) {
        if (viewer) {
            disconnect(viewer, nullptr, this, nullptr);
            viewer->deleteLater();
        }
        if (bOldUnloaded)
            ReloadViewer(int(plan.index));
        else if (old)
            old->show();
        return;
    }
    if (old) {
        m_viewers[plan.index] = viewer;
        // Read before the replacement below, which does away with the item that holds this path.
        const QString oldPath = m_shownAssets->at(int(plan.index)) ? m_shownAssets->at(int(plan.index))->m_path : QString();
        m_shownAssets->ReplaceWithCopy(uint(plan.index), &item);
        // In the single view m_allAssets stays as it is, because GoThumbnailAsset steps through
        // it. Stepping from A to B in the list A, B, C would otherwise turn it into B, B, C and
        // lose A.
        if (m_layoutTemplate != 'sngl' && !oldPath.isEmpty()) {
            for (int i = 0; i < m_allAssets->count(); ++i)
                if (m_allAssets->at(i)->m_path == oldPath) {
                    m_allAssets->ReplaceWithCopy(uint(i), &item);
                    break;
                }
        }
        // The old viewer ends from the event loop and not here, because the request may have come
        // from that very tile, whose code would still be running. Its signals are cut first, so
        // none reaches the pane in between.
        disconnect(old, nullptr, this, nullptr);
        QTimer::singleShot(0, old, &VeskViewer::OnKillMyself);
    } else {
        m_viewers.append(viewer);
        m_shownAssets->AppendCopy(&item);
        m_allAssets->AppendCopy(&item);
    }
    SelectViewer(viewer->getIndex());
    UpdateViewerCaptions();
    ArrangeViewerLayout();
    // Hidden after the new tile has been laid out, so the place isn't left empty between the two.
    if (old)
        old->hide();
    History_AddSnapshot();
}

// Builds a new viewer for the item already shown at index, in the old one's mode. The asset lists
// need no change. If no viewer can be made, the old one keeps its place.
void CPresenter::ReloadViewer(int index)
{
    VeskViewer* old = m_viewers.value(index);
    const CAssetListItem* shown = m_shownAssets->at(index);
    if (!old || !shown)
        return;
    // LoadViewer gets a copy, so the item in m_shownAssets is not altered.
    CAssetListItem item(shown);
    VeskViewer* again = LoadViewer(&item, old->getMode(), index);
    if (!again)
        return;
    m_viewers[index] = again;
    disconnect(old, nullptr, this, nullptr);
    QTimer::singleShot(0, old, &VeskViewer::OnKillMyself);
    UpdateViewerCaptions();
    ArrangeViewerLayout();
    // old can still be asked here because its end waits for the event loop.
    if (old->isSelected())
        SelectViewer(index);
}

// Takes a tile out of all three lists, unless the user refuses to leave it; callers can't tell
// from a return value. Index -1, no tile, is ignored quietly, and other bad indexes are logged.
void CPresenter::RemoveViewer(long index)
{
    if (index == -1)
        return;
    if (index < 0 || index >= m_viewers.size()) {
        qWarning("CPresenter::RemoveViewer : Unable to remove viewer [%ld]", index);
        return;
    }
    VeskViewer* viewer = m_viewers.at(index);
    // Settled before the tile goes, so no late question writes a sidecar somewhere else.
    if (!viewer->QueryLeave())
        return;
    const QString path = viewer->getUrl();
    m_viewers.removeAt(index);
    viewer->hide();
    // Settings are gathered and stored while the viewer is still loaded, so this has to stay ahead
    // of Unload.
    viewer->UpdateSettings();
    StoreViewerSettings(viewer);
    viewer->Unload();
    disconnect(viewer, nullptr, this, nullptr);
    // Each viewer carries its own position, which must match the list: after tile 1 of 0, 1, 2
    // goes, the former tile 2 becomes 1.
    for (int i = 0; i < m_viewers.size(); ++i)
        m_viewers.at(i)->m_index = i;
    if (const CAssetListItem* shown = m_shownAssets->at(int(index))) {
        // Copied because the item is removed on the next line and its path is still needed to find
        // the entry in m_allAssets. Just the first entry with that path goes, so a second tile
        // with the same asset keeps its own.
        const QString shownPath = shown->m_path;
        m_shownAssets->remove(int(index));
        for (int i = 0; i < m_allAssets->count(); ++i)
            if (m_allAssets->at(i)->m_path == shownPath) {
                m_allAssets->remove(i);
                break;
            }
    }
    qWarning("CPresenter::RemoveViewer: %ld [%s]", index, qPrintable(path));
    QTimer::singleShot(100, viewer, &VeskViewer::OnKillMyself);
    UpdateViewerCaptions();
    ArrangeViewerLayout();
    History_AddSnapshot();
    // Tile 0 takes the selection. With no tile left, the inspector is emptied so that it doesn't
    // go on showing the removed asset.
    if (!m_viewers.isEmpty())
        SelectViewer(0);
    else if (m_metadataInspector)
        m_metadataInspector->Clear();
}

// A first, coarse answer by kind of data. Whether it names existing files is settled at the drop.
void CPresenter::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls() || e->mimeData()->hasText())
        e->acceptProposedAction();
    else
        e->ignore();
}

void CPresenter::dropEvent(QDropEvent* e)
{
    TakeDrop(e, VeskUtils::DropSourceFromWidget(e->source()));
}

// Accepting or ignoring the event tells the drag's source whether the drop was taken.
void CPresenter::TakeDrop(QDropEvent* e, OSType source)
{
    if (DropData(e->mimeData(), source))
        e->acceptProposedAction();
    else
        e->ignore();
}

// True means that at least one local file was found, not that it was shown: OnUrlDropped may still
// refuse it. Files from 'extn' go to the import, others are opened one by one.
bool CPresenter::DropData(const QMimeData* data, OSType source)
{
    QString kind;
    const QStringList files = droppedLocalFiles(data, &kind);
    qWarning("CPresenter::dropEvent %s %d from '%s'", qPrintable(kind), int(files.size()),
             qPrintable(CommonUtils::QStringFromOSType(source)));
    if (files.isEmpty())
        return false;
    // Kept in members because the timer below calls the overload of OnUrlListDropped that takes no
    // arguments.
    m_droppedFiles = files;
    m_dropSource = source;
    if (source == 'extn') {
        // The import wizard opens once the drop has completed.
        QTimer::singleShot(100, this, qOverload<>(&CPresenter::OnUrlListDropped));
        return true;
    }
    for (const QString& file : files)
        OnUrlDropped(file, -1, source);
    return true;
}

void CPresenter::OnUrlListDropped(const QStringList& files, OSType source)
{
    m_droppedFiles = files;
    m_dropSource = source;
    OnUrlListDropped();
}

// Imports the remembered files into the pane's taxon, which needs both a folder and a name in the
// pane's language. The language is read from the settings under the pane's object name, with "en"
// as the default.
void CPresenter::OnUrlListDropped()
{
    if (refuseImportWhileLoading(m_droppedFiles))
        return;
    if (!m_taxon || m_taxon->m_dir.isEmpty() || m_droppedFiles.isEmpty())
        return;
    QString language = QStringLiteral("en");
    if (m_settingsManager)
        language = m_settingsManager->GetSetting(objectName(), QStringLiteral("Language"), language);
    const QString name = m_taxon->m_metadata ? m_taxon->m_metadata->getPropertyValue(
                                                   QStringLiteral("taxon"), QStringLiteral("name"), language)
                                             : QString();
    if (!name.isEmpty())
        ImportAssets(m_droppedFiles, name, m_taxon->m_dir);
}

// Can be called without a drop, so it repeats the checks that it depends on. The import counts as
// enabled when the setting is absent.
void CPresenter::ImportAssets(const QStringList& files, const QString& taxonName, const QString& taxonFolder)
{
    if (!m_settingsManager || !m_dataSourcesManager || files.isEmpty())
        return;
    if (!m_settingsManager->GetSettingBool(QStringLiteral("ImportWizard"), QStringLiteral("Enabled"), true))
        return;
    // The wizard is a modal loop that copies into the taxon: never over tiles half made.
    if (refuseImportWhileLoading(files))
        return;
    if (!m_assetImporter) {
        qWarning("CPresenter::ImportAssets: import is not available [%d files for %s]", int(files.size()),
                 qPrintable(taxonFolder));
        return;
    }
    m_assetImporter->importAssets(this, files, taxonName, taxonFolder);
}

// Asks whether any pump is running, so a load in another pane blocks the import too. True means
// refused and already reported; the caller just returns.
bool CPresenter::refuseImportWhileLoading(const QStringList& files)
{
    if (!ProgressPump::anyRunning())
        return false;
    qWarning("CPresenter::ImportAssets: **REFUSED** while loading [%d files]", int(files.size()));
    emit message(tr(kImportRefused), 5000);
    return true;
}

// Positions wrap around at both ends: with five assets, -1 becomes 4 and 5 becomes 0. The position
// is remembered in every layout, but the asset is opened just in the single view.
void CPresenter::GoThumbnailAsset(int position)
{
    if (!m_allAssets || m_allAssets->isEmpty())
        return;
    if (position < 0)
        position = m_allAssets->count() - 1;
    else if (position >= m_allAssets->count())
        position = 0;
    const CAssetListItem* item = m_allAssets->at(position);
    if (!item)
        return;
    m_nThumbnailPosition = position;
    // Copied because OnUrlDropped can change m_allAssets while it still uses the path.
    const QString path = item->m_path;
    qWarning("CPresenter::GoThumbnailAsset %d [%s]", position, qPrintable(path));
    if (m_layoutTemplate == 'sngl')
        OnUrlDropped(path, 0, 'loop');
}

void CPresenter::GoPreviousThumbnailAsset()
{
    // May pass -1, and the next method a position past the end; GoThumbnailAsset wraps both.
    GoThumbnailAsset(m_nThumbnailPosition - 1);
}

void CPresenter::GoNextThumbnailAsset()
{
    GoThumbnailAsset(m_nThumbnailPosition + 1);
}

// Toggles between one tile and many. The way back from the single view leads to 'thum', whichever
// layout it was entered from. Layouts not named here ignore the double click.
void CPresenter::OnViewerDoubleClicked(long index)
{
    qWarning("CPresenter::OnViewerDoubleClicked : %ld", index);
    if (m_layoutTemplate == 'sngl')
        OnPresenterAction('thum');
    else if (m_layoutTemplate == 'quad' || m_layoutTemplate == 'spec' || m_layoutTemplate == 'thum')
        OnPresenterAction('sngl');
}

// The terms are stored and also applied at once to the text pages already loaded. Other kinds of
// tile fail the cast and are skipped.
void CPresenter::setSearchTerms(const QString& query, const QStringList& terms)
{
    m_searchText = query;
    m_searchTerms = terms;
    for (VeskViewer* viewer : std::as_const(m_viewers)) {
        if (auto* page = dynamic_cast<TextPageTile*>(viewer); page && viewer->isLoaded())
            page->HighlightSearchTerms(terms);
    }
}
