/*
 * Makes, fills, selects and removes the tiles of the pane. LoadViewers walks a list and appends
 * what LoadViewer returns to m_viewers; LoadViewer creates a hidden viewer for the asset type,
 * gives it settings and metadata, loads the file and connects its signals last. The way out runs
 * through UnloadViewer, which stores adjusted settings and deletes the tile later. Code that is
 * about to replace the tiles asks QueryLeaveViewers first, since a tile may refuse to be left and
 * a running long load refuses for all of them.
 */
#include "CPresenter.h"

#include "AssetInspector.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSource.h"
#include "DataSourcesManager.h"
#include "LayoutAssetChoice.h"
#include "MediaError.h"
#include "MediaUserDataTile.h"
#include "PresenterContents.h"
#include "PresenterLongLoad.h"
#include "TextPageTile.h"
#include "UserDataManager.h"
#include "VeskUtils.h"
#include "VeskViewer.h"
#include "ViewerFactory.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUrl>

namespace {
// For this long after a failure LoadViewer sends no loading message, so the text can be read
// before the next tile replaces it.
const int kFailureMessageMs = 10000;

// The file behind an asset path: plain paths and file URLs are local, other URLs are not.
// The result is a cleaned absolute path, so that paths compare exactly.
bool localFileOf(const QString& path, QString* file)
{
    // The test for an absolute path is needed beside the scheme: on Windows, C:/a.jpg parses as a
    // URL with the scheme c and would otherwise be turned away.
    const QUrl url(path);
    QString local;
    if (url.scheme().isEmpty() || QDir::isAbsolutePath(path))
        local = path;
    else if (url.isLocalFile())
        local = url.toLocalFile();
    else
        return false;
    if (local.isEmpty())
        return false;
    *file = QDir::cleanPath(QFileInfo(local).absoluteFilePath());
    return true;
}

// What a failed load means for the user, beside its code.
QString failureReason(OSType assetType, int result)
{
    // Tested before the code, so a PDF gets this text whatever made its load fail.
    if (assetType == 'apdf')
        return QStringLiteral("a PDF document is not shown in a tile: a link to it opens it in its own viewer");
    if (result == VeskViewer::kLoadErrEmptyPath)
        return QStringLiteral("no file");
    if ((uint(result) & 0xFFFF0000u) != uint(VeskViewer::kLoadErrMedia))
        return QString();
    // The upper 16 bits say that the failure is a media one and the lower 16 carry its code. The
    // cast to short brings the sign back: a lower half of hexadecimal FFD5 becomes -43.
    switch (short(uint(result) & 0xFFFFu)) {
    case MediaError::FileNotFound:
        return QStringLiteral("the file is missing");
    case MediaError::ReadFailed:
        return QStringLiteral("the file cannot be read");
    case MediaError::InvalidImage:
    case MediaError::InvalidMovie:
        return QStringLiteral("not a picture or clip this program can show");
    case MediaError::OutOfMemory:
        return QStringLiteral("not enough memory");
    default:
        return QString();
    }
}

void setWhiteBackground(VeskViewer* viewer)
{
    QPalette pal = viewer->palette();
    pal.setColor(QPalette::Window, Qt::white);
    viewer->setPalette(pal);
}
} // namespace

// Returns 0 in every case; the outcome is read from m_viewers. When given the shown assets it also
// trims that list, so that item i belongs to tile i afterwards.
int CPresenter::LoadViewers(CAssetList* list)
{
    if (!list || list->isEmpty())
        return 0;
    QElapsedTimer timer;
    timer.start();
    if (m_annotationTypes.isEmpty())
        LoadAnnotationTypes();
    // No layout gets more than 300 tiles, whatever its own limit.
    const int limit = qMin(LayoutAssetChoice::tileLimit(m_layoutTemplate), 300);
    const OSType mode = LayoutAssetChoice::viewerMode(m_layoutTemplate);
    // In a long load the tiles are made with the window painting in between.
    ProgressPump* pump = m_pLoad ? m_pLoad->pump() : nullptr;
    if (m_pLoad)
        m_pLoad->part(60, 95);
    // Worked out before the loop because LoadViewer reads it, and emptied after it so that a tile
    // loaded later does not take a place meant for another.
    m_provisionalTiles = provisionalTiles(list, limit);
    long n = 0;
    // The position in the list and the number of tiles are counted apart. If the second of three
    // shown assets gives no tile, it is removed, i stays at 1 and the third asset becomes tile 1.
    // In another list i moves on past it while n stays.
    for (int i = 0; i < list->count() && n < limit;) {
        if (pump)
            pump->stepEach(n, limit);
        // Cancelled: the view keeps the tiles made so far.
        if (pump && pump->cancelled())
            break;
        VeskViewer* viewer = LoadViewer(list->at(i), mode, n);
        if (!viewer) {
            // The shown assets stay index for index with the tiles.
            if (list == m_shownAssets)
                list->remove(i);
            else
                ++i;
            continue;
        }
        ++i;
        ++n;
        m_viewers.append(viewer);
        viewer->move(0, 0);
    }
    // Nor does it keep assets past the tile limit, which a tile appended later would follow.
    // From the end: removing at n would move every later item each time.
    if (list == m_shownAssets) {
        if (m_pLoad)
            m_pLoad->part(95, 100);
        // With 1000 assets and 300 tiles, 700 are extra; after the first removal 999 are left and
        // the progress is 700 - 699 = 1 of 700.
        const qint64 extra = list->count() - n;
        while (list->count() > n) {
            list->remove(list->count() - 1);
            if (pump)
                pump->step(extra - (list->count() - n), extra);
        }
    }
    m_provisionalTiles.clear();
    qWarning("LoadViewers : time (ms) : %d", int(timer.elapsed()));
    return 0;
}

// Gives null for a missing item, a path that is not a local file, or a viewer the factory cannot
// create. A file that fails to load still gives a tile, so the asset keeps its place in the view.
VeskViewer* CPresenter::LoadViewer(CAssetListItem* item, OSType mode, long index)
{
    if (!item)
        return nullptr;
    qWarning("CPresenter::LoadViewer [index: %ld] %s", index, qPrintable(item->m_path));
    QString file;
    if (!localFileOf(item->m_path, &file)) {
        qWarning("CPresenter::LoadViewer : Must be local file: %s", qPrintable(item->m_path));
        return nullptr;
    }
    if (m_dataSourcesManager)
        item->LookupDataSource(m_dataSourcesManager->getDataPathsList(false), m_dataSourcesManager->getDataSourceIDsList(false));
    if (!m_failureShown.isValid() || m_failureShown.hasExpired(kFailureMessageMs))
        emit message(QStringLiteral("Loading... ") + file, 5);

    const OSType viewerType = GetViewerTypeFromAssetType(item->m_type);
    // A type no viewer lists is shown by the movie viewer.
    VeskViewer* viewer = ViewerFactory::create(viewerType == kViewerNone ? OSType(kViewerMovie) : viewerType, mode, m_contents);
    if (!viewer) {
        qWarning("CPresenter::LoadViewer : Unable to create viewer: [%ld] %s", index, qPrintable(file));
        return nullptr;
    }
    // Stays hidden until ArrangeViewerLayout has given it a place.
    viewer->hide();
    const bool bThumbnail = m_layoutTemplate == 'thum';
    auto* media = dynamic_cast<MediaUserDataTile*>(viewer);
    int result = VeskViewer::kLoadOK;
    if (viewerType == kViewerHTML) {
        auto* page = dynamic_cast<TextPageTile*>(viewer);
        setWhiteBackground(viewer);
        viewer->setSettings(&m_mapHTMLViewerSettings);
        viewer->setThumbnailSettings(&m_mapThumbnailSettings);
        viewer->m_thumbnailCache = m_thumbnailCache;
        if (page)
            page->setTextReferenceManager(m_textReferenceManager);
        // Metadata that came with the asset goes first; the page's own is read only when there was
        // none to copy.
        if (!LoadViewerMetadata(viewer, item) && page)
            page->LoadNativeMetadata(file, viewer->getMetadata(), false);
        if (bThumbnail) {
            result = viewer->LoadThumbnail(file, item->m_type, index);
        } else {
            if (page && m_dataSourcesManager) {
                const QStringList dataPaths = m_dataSourcesManager->getDataPathsList(true);
                const QString folder = VeskUtils::getRelativePath(QFileInfo(file).absolutePath(), dataPaths);
                QStringList mimePaths;
                // Goes backwards, so the last data path is searched for first: paths A and B with
                // the folder x give B/x, then A/x.
                for (int i = int(dataPaths.size()) - 1; i >= 0; --i)
                    mimePaths.append(dataPaths.at(i) + QLatin1Char('/') + folder);
                if (!mimePaths.isEmpty())
                    page->setMIMESourcePaths(mimePaths);
                page->setDataPaths(dataPaths);
            }
            if (page && m_userDataManager)
                page->setUserDataPath(m_userDataManager->userDataRoot());
            // Sized as it will be shown, so that the page is laid out (and tried) at that width.
            const QRect place = m_provisionalTiles.value(int(index));
            if (place.isValid())
                viewer->resize(place.size());
            result = viewer->Load(file, item->m_type, index);
        }
        if (viewer->isLoaded()) {
            // Follows the load, and is left out for a tile that failed.
            viewer->ApplyMetadata();
            if (page && !m_searchTerms.isEmpty())
                page->HighlightSearchTerms(m_searchTerms);
            if (page && m_settingsManager
                && m_settingsManager->GetSettingBool(QStringLiteral("Production"), QStringLiteral("LogMissingReferences"), false))
                page->LogMissingReferences();
        }
    } else {
        const bool bImage = viewerType == kViewerImage;
        if (bImage || bThumbnail)
            setWhiteBackground(viewer);
        viewer->setSettings(bImage ? &m_mapImageViewerSettings : &m_mapMovieViewerSettings);
        viewer->setThumbnailSettings(&m_mapThumbnailSettings);
        viewer->m_thumbnailCache = m_thumbnailCache;
        const bool bGot = LoadViewerMetadata(viewer, item);
        if (bThumbnail) {
            result = viewer->LoadThumbnail(file, item->m_type, index, !bGot);
        } else {
            if (bImage) {
                if (m_annotationTypes.isEmpty())
                    LoadAnnotationTypes();
                if (media)
                    media->setAnnotationTypes(&m_annotationTypes);
            }
            result = viewer->Load(file, item->m_type, index);
        }
        // Only when the asset brought no metadata. It stands between the load and ApplyMetadata,
        // so that what is read from the media file is there to be applied.
        if (!bGot && media) {
            media->setUserDataMap(&m_mapUserDataXMP);
            media->LoadMetadataFromUserData(viewer->getMetadata(), false);
        }
        if (viewer->isLoaded())
            viewer->ApplyMetadata();
    }

    if (VeskViewer::LoadFailed(result)) {
        // The code is printed as an unsigned hexadecimal number, so -1 appears as ffffffff.
        QString text = QStringLiteral("[%1] %2").arg(file).arg(uint(result), 0, 16);
        const QString reason = failureReason(item->m_type, result);
        if (!reason.isEmpty())
            text += QStringLiteral(" (%1)").arg(reason);
        qWarning("CPresenter::LoadViewer : Unable to load viewer: %s", qPrintable(text));
        emit message(QStringLiteral("Failed to load: ") + text, kFailureMessageMs);
        // Starts the time during which loading messages are held back; LoadAssetList ends it early
        // when another list comes in.
        m_failureShown.start();
    }
    viewer->m_dataSource = item->m_dataSource;
    // A non-visual tile has its caption on whatever the pane's setting, the rule
    // setViewerCaptionsVisible also keeps when it hides captions.
    viewer->setCaptionVisible(isNonVisualViewer(viewer) ? true : m_bCaptionsVisible);
    viewer->LoadTransientMetadata();
    DataSource ds;
    if (m_dataSourcesManager && m_dataSourcesManager->getDataSource(viewer->m_dataSource, &ds) && ds.captionBkgndColor().isValid())
        viewer->setCaptionBkgndColor(ds.captionBkgndColor());
    // Last of all, so that signals sent by the tile while it loads do not reach the pane.
    ConnectViewer(viewer);
    return viewer;
}

// UnloadViewer undoes all of these in one call. That covers the lambda too, because the pane is
// passed as its context object.
void CPresenter::ConnectViewer(VeskViewer* viewer)
{
    connect(viewer, &VeskViewer::doubleClicked, this, &CPresenter::OnViewerDoubleClicked);
    connect(viewer, &VeskViewer::mousePressed, this, &CPresenter::SelectViewer);
    connect(viewer, &VeskViewer::action, this, &CPresenter::OnViewerAction);
    connect(viewer, &VeskViewer::urlDropped, this, &CPresenter::OnUrlDropped);
    connect(viewer, &VeskViewer::droppedFromOutside, this, [this](QDropEvent* e) { TakeDrop(e, 'extn'); });
    connect(viewer, &VeskViewer::message, this, &CPresenter::OnViewerMessage);
}

// True means that the asset's own metadata was copied into the tile. On false the caller looks for
// metadata in the file itself, even though a template may have been loaded by then.
bool CPresenter::LoadViewerMetadata(VeskViewer* viewer, CAssetListItem* item)
{
    if (!viewer || !item || !m_dataSourcesManager || !viewer->getMetadata())
        return false;
    // The item keeps what it has loaded, so making a tile from the same item again does not read
    // it twice.
    if (!item->isMetadataLoaded())
        item->LoadMetadata(m_dataSourcesManager->getDataPathsList(true));
    if (item->isMetadataLoaded() && viewer->getMetadata()->CopyFrom(item->metadata()))
        return true;
    LoadMetadataTemplate(item->m_path, viewer->getMetadata());
    return false;
}

bool CPresenter::isNonVisualViewer(VeskViewer* viewer)
{
    if (!viewer)
        return false;
    // The types are read from the settings on first use and then kept, so a later change of the
    // setting is not noticed. A setting without any entry leaves the list empty, and then no tile
    // counts as non-visual.
    if (m_nonVisualAssetTypes.isEmpty() && m_settingsManager) {
        const QString types = m_settingsManager->GetSetting(QStringLiteral("Presenter"), QStringLiteral("NonVisualAssetTypes"),
                                                            QStringLiteral("soun,html"));
        for (const QString& entry : types.split(QLatin1Char(','), Qt::SkipEmptyParts))
            m_nonVisualAssetTypes.append(CommonUtils::OSTypeFromQString(entry));
    }
    if (m_nonVisualAssetTypes.isEmpty() && !m_settingsManager)
        return viewer->m_type == 'soun' || viewer->m_type == 'html';
    return m_nonVisualAssetTypes.contains(viewer->m_type);
}

void CPresenter::StoreViewerSettings(VeskViewer* viewer)
{
    SettingsMap* map = viewer->m_settings;
    if (!map || !map->modified || !m_settingsManager)
        return;
    QString section;
    SettingsMap* loaded = nullptr;
    // The kind of tile is told by which of the pane's maps it points to. A map that belongs to
    // none of them is not stored.
    if (map == &m_mapImageViewerSettings) {
        section = QStringLiteral("ImageViewer");
        loaded = &m_mapImageViewerLoaded;
    } else if (map == &m_mapMovieViewerSettings) {
        section = QStringLiteral("MovieViewer");
        loaded = &m_mapMovieViewerLoaded;
    } else if (map == &m_mapHTMLViewerSettings) {
        section = QStringLiteral("HTMLViewer");
        loaded = &m_mapHTMLViewerLoaded;
    } else {
        return;
    }
    // Only what the tile adjusted goes into the kind's own Settings: writing the whole merged
    // map would freeze every base setting there.
    SettingsMap stored;
    m_settingsManager->GetSettingsMap(section, QStringLiteral("Settings"), &stored);
    bool bChanged = false;
    for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
        // If a base setting is 1 and the tile leaves it so, nothing is written; if the tile makes
        // it 2, the 2 is stored. A key already stored is kept up to date without this test.
        const bool bAdjusted = !loaded->contains(it.key()) || loaded->value(it.key()) != it.value();
        if ((stored.contains(it.key()) || bAdjusted) && stored.value(it.key()) != it.value()) {
            stored.insert(it.key(), it.value());
            bChanged = true;
        }
    }
    if (bChanged)
        m_settingsManager->SetSettingsMap(section, QStringLiteral("Settings"), &stored);
    *loaded = *map;
    map->modified = false;
}

void CPresenter::UnloadViewer(VeskViewer* viewer)
{
    if (!viewer)
        return;
    XMP_Metadata* metadata = viewer->getMetadata();
    // Clear does not ask the tiles while the pane is torn down, so unsaved changes can still be
    // here. The mark is taken off before ClearMetadata runs.
    if (m_bTearingDown && metadata && metadata->m_modified) {
        qWarning("CPresenter::UnloadViewer : unsaved Info dropped at close [%s]", qPrintable(viewer->m_url));
        metadata->m_modified = false;
    }
    viewer->ClearMetadata();
    // The settings are updated and stored while the tile is still loaded.
    viewer->UpdateSettings();
    StoreViewerSettings(viewer);
    viewer->hide();
    viewer->Unload();
    disconnect(viewer, nullptr, this, nullptr);
    // Never deleted inside its own event: a double click can rebuild the tiles.
    viewer->deleteLater();
}

void CPresenter::UnloadAllViewers()
{
    qWarning("CPresenter::UnloadAllViewers : %ld", m_id);
    // The member is emptied first, so that code run by the unloading of one tile does not find the
    // others half gone in m_viewers.
    const QList<VeskViewer*> viewers = m_viewers;
    m_viewers.clear();
    for (VeskViewer* viewer : viewers)
        UnloadViewer(viewer);
}

VeskViewer* CPresenter::selectedViewer() const
{
    for (VeskViewer* viewer : m_viewers)
        if (viewer->isSelected())
            return viewer;
    return nullptr;
}

long CPresenter::selectedViewerIndex() const
{
    VeskViewer* viewer = selectedViewer();
    return viewer ? viewer->m_index : -1;
}

// An index that no tile has clears the selection, and the inspector is then left as it was. The
// signal is still sent if there are tiles.
void CPresenter::SelectViewer(long index)
{
    // The tile being left is asked about its changed metadata before the selection moves;
    // selecting the same tile again asks nothing.
    VeskViewer* previous = selectedViewer();
    if (previous && previous->m_index != index)
        previous->QuerySaveMetadataChanges();
    for (VeskViewer* viewer : std::as_const(m_viewers))
        viewer->setSelected(viewer->m_index == index);
    if (!m_viewers.isEmpty())
        emit PresenterAction('selt', m_id, 0);
    VeskViewer* viewer = selectedViewer();
    if (!viewer)
        return;
    qDebug("CPresenter::SelectViewer %ld", index);
    if (!m_metadataInspector || !m_settingsManager)
        return;
    const QString name = m_settingsManager->GetSetting(QStringLiteral("MetadataInspector"), QStringLiteral("Template"));
    if (name.isEmpty()) {
        qWarning("CPresenter::SelectViewer : Unable to locate [MetadataInspector] Template!");
        return;
    }
    // The template is chosen by language: the name Info with the language de gives Info_de.xml in
    // the application folder.
    const QString file = VeskUtils::getAppDirPath() + QLatin1Char('/') + name + QLatin1Char('_')
        + m_settingsManager->GetSetting(QStringLiteral("Settings"), QStringLiteral("Language"), QStringLiteral("en"))
        + QStringLiteral(".xml");
    if (!m_metadataInspector->LoadTemplate(file))
        return;
    // The old metadata goes before the new is added, and the properties are loaded once both the
    // tile's and the taxon's are in.
    m_metadataInspector->ClearMetadata();
    m_metadataInspector->AddMetadata(viewer->getMetadata());
    if (m_taxon)
        m_metadataInspector->AddMetadata(m_taxon->m_metadata);
    m_metadataInspector->LoadProperties(viewer->m_dataSource == 'user');
    m_metadataInspector->setAssetPath(viewer->m_url);
}

void CPresenter::setMetadataInspector(AssetInspector* inspector)
{
    // An inspector attached late is filled by selecting the selected tile again, but only for the
    // active pane.
    m_metadataInspector = inspector;
    if (inspector && m_bActive && selectedViewer())
        SelectViewer(selectedViewerIndex());
}

void CPresenter::ApplyMetadataChanges(const QString& path)
{
    bool bApplied = false;
    // Does not stop at the first match, since more than one tile can show the same file.
    for (VeskViewer* viewer : std::as_const(m_viewers))
        if (viewer->m_url == path) {
            viewer->ApplyMetadata();
            bApplied = true;
        }
    // A tile writes its description alone; the pane's caption rule is laid over it again.
    if (bApplied)
        UpdateViewerCaptions();
}

bool CPresenter::QueryLeaveViewers()
{
    // Tiles half made or half gone are never left: a change asked for meanwhile is refused.
    if (m_pLoad) {
        qWarning("CPresenter::QueryLeaveViewers : %ld is loading", m_id);
        return false;
    }
    if (m_bLeaveRefusedMeanwhile)
        return false;
    // Stops at the first tile that refuses and scrolls to it if it is visible. The tiles before it
    // have been asked by then.
    for (VeskViewer* viewer : std::as_const(m_viewers)) {
        if (!viewer->QueryLeave()) {
            qWarning("CPresenter::QueryLeaveViewers : %ld stays on [%s]", m_id, qPrintable(viewer->getUrl()));
            if (viewer->isVisible())
                ensureWidgetVisible(viewer);
            // Remembered only while a HoldLeaveRefusal exists: further calls are then refused at
            // once instead of asking the user again.
            m_bLeaveRefusedMeanwhile = m_nLeaveRefusalHolds > 0;
            return false;
        }
    }
    return true;
}

// Holds are counted so that they can be nested; the remembered refusal is forgotten when the last
// one ends. A null pane is allowed and does nothing.
CPresenter::HoldLeaveRefusal::HoldLeaveRefusal(CPresenter* pane)
    : m_pane(pane)
{
    if (m_pane)
        ++m_pane->m_nLeaveRefusalHolds;
}

CPresenter::HoldLeaveRefusal::~HoldLeaveRefusal()
{
    if (m_pane && --m_pane->m_nLeaveRefusalHolds == 0)
        m_pane->m_bLeaveRefusedMeanwhile = false;
}
