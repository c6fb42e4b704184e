#pragma once
#include "OSType.h"
#include "BrowserSnapshot.h"
#include "PaneArrangement.h"
#include "PaneHistory.h"
#include "SettingsMap.h"
#include "ViewerFactory.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QStringList>

class AssetImporter;
class AssetInspector;
class CAssetList;
class CAssetListItem;
class CSettingsManager;
class CTaxon;
class DataSourcesManager;
class HeadingTextEdit;
class PresenterContents;
class QAction;
class QMenu;
class QMimeData;
class TextReferenceManager;
class ThumbnailCache;
class UserDataManager;
class VeskViewer;
class XMP_Metadata;

// The browser pane: the assets of one taxon as tiles in one of four layouts, under a heading,
// on a coloured background with a toolbar band along the top. Its work is split by topic:
// Presenter.cpp (settings, painting, mouse, full screen), PresenterLoad.cpp (tiles and
// selection), PresenterLayout.cpp (the taxon road, templates and arrangement), PresenterCaptions.cpp
// (heading and captions), PresenterHistory.cpp (history and snapshots), PresenterRequests.cpp
// (requests and drops), PresenterMoves.cpp (tile actions, moves, metadata templates, notes).
class CPresenter : public QScrollArea
{
    Q_OBJECT
public:
    // Viewer type codes of the asset-type map: the factory's own.
    enum : OSType {
        kViewerHTML = ViewerFactory::kHTMLViewer,
        kViewerImage = ViewerFactory::kImageViewer,
        kViewerMovie = ViewerFactory::kMovieViewer,
        kViewerNone = ViewerFactory::kNoViewer
    };
    // The context menu's "Exit FullScreen" item.
    static constexpr int kExitFullScreenId = 800;
    // What an import asked for during a long load is told.
    static constexpr const char* kImportRefused = QT_TR_NOOP("Not imported: wait until the loading has finished");

    explicit CPresenter(QWidget* parent = nullptr, const QString& name = QString());
    ~CPresenter() override;

    // Settings.
    bool LoadSettings();
    void SaveTemplateSettings();
    void SaveSettings();
    OSType getNamingLanguage() const;
    int LoadAnnotationTypes();
    void setActive(bool bActive);
    void setLockUpdates(bool bLock);
    void setBackgroundColor(const QColor& color);
    QColor getBackgroundColor() const;
    QColor getFrameColor() const { return m_colorFrame; }
    void setFrameColor(const QColor& color);
    OSType GetViewerTypeFromAssetType(OSType assetType) const;

    void setThumbnailCache(ThumbnailCache* cache) { m_thumbnailCache = cache; }
    void setUserDataManager(UserDataManager* manager) { m_userDataManager = manager; }
    void setDataSourcesManager(DataSourcesManager* manager) { m_dataSourcesManager = manager; }
    void setMetadataInspector(AssetInspector* inspector);

    // The taxon road and templates.
    void LoadAssetList(CAssetList* list, bool bShowAll);
    void setLayoutTemplate(OSType code);
    void ArrangeViewerLayout();

    // Tiles.
    int LoadViewers(CAssetList* list);
    VeskViewer* LoadViewer(CAssetListItem* item, OSType mode, long index);
    // The places the arrangement will give the first count assets of the list, before their tiles
    // exist: a page is tried at the size it is shown at.
    QList<QRect> provisionalTiles(CAssetList* list, int count);
    PaneArrangement::Input arrangementInput() const;
    bool LoadViewerMetadata(VeskViewer* viewer, CAssetListItem* item);
    bool isNonVisualViewer(VeskViewer* viewer);
    void UnloadViewer(VeskViewer* viewer);
    void UnloadAllViewers();
    VeskViewer* selectedViewer() const;
    long selectedViewerIndex() const;
    const QList<VeskViewer*>& viewers() const { return m_viewers; }
    void ApplyMetadataChanges(const QString& path);
    // Before the tiles go (another taxon, layout, history entry, Clear, quit): every tile saves
    // or lets go of its unsaved edits, each asked once with Cancel to stay. False when one must
    // stay (the user chose to, or a save failed); the caller then changes nothing. A pane being
    // destroyed asks nothing, so the main window calls this before it tears the panes down.
    bool QueryLeaveViewers();
    // While one lives, a refusal to leave the tiles stands for the rest of the user's action:
    // what else that action would replace (a reloaded taxon, then the settings' layout) is not
    // asked about again, and the tiles stay.
    class HoldLeaveRefusal
    {
    public:
        explicit HoldLeaveRefusal(CPresenter* pane);
        ~HoldLeaveRefusal();
        HoldLeaveRefusal(const HoldLeaveRefusal&) = delete;
        HoldLeaveRefusal& operator=(const HoldLeaveRefusal&) = delete;

    private:
        QPointer<CPresenter> m_pane;
    };

    // Full screen.
    void preSetFullScreen(bool bFullScreen);
    void setFullScreen(bool bFullScreen);
    void HideAllViewers();
    // Shows every tile that loaded and that the arrangement found room for; a tile that failed
    // has nothing to show.
    void ShowAllViewers();

    // Heading and captions.
    void UpdateViewerCaptions();
    void setViewerCaptionsVisible(bool bVisible);
    void setHeading(const QString& text);
    QString getHeading() const;

    // History and snapshots.
    bool getSnapshot(BrowserSnapshot* snapshot, bool bRelative);
    // False when nothing was shown: no snapshot, or a tile that may not be left.
    bool setSnapshot(BrowserSnapshot* snapshot, bool bAddToHistory);
    bool LoadFromSnapshot(const QString& fileName, QString* error = nullptr);
    // True while a snapshot is read or shown: events run in between, behind a progress window
    // that takes the user's input, and the pane takes no other change until it is done.
    bool isLoading() const { return m_pLoad != nullptr; }
    // The whole asset list of the taxon the shown view belongs to, for the other layouts to
    // choose from, as SetTaxon takes it; the tiles stay. False, with nothing changed, for a
    // view that is not of that taxon alone.
    bool AdoptTaxonAssets(const CAssetList& list);
    bool SaveAsSnapshot(const QString& fileName);
    QString getSnapshotDefaultFilename() const;
    void History_AddSnapshot();
    void History_RestoreSnapshot(int index);
    void History_Dump() const;
    int historyIndex() const { return m_history.index(); }
    int historyCount() const { return m_history.count(); }
    int getHistoryIndex() const { return m_history.index(); }
    int getHistoryCount() const { return m_history.count(); }
    const PaneHistory& history() const { return m_history; }

    // Requests and drops.
    VeskViewer* findViewerWithUrl(const QString& path) const;
    void RemoveViewer(long index);
    void OnUrlListDropped(const QStringList& files, OSType source);
    // What a drop from source does with its data; false when it holds no local file.
    bool DropData(const QMimeData* data, OSType source);
    void GoThumbnailAsset(int position);
    void GoPreviousThumbnailAsset();
    void GoNextThumbnailAsset();
    void ShowNotesForTaxon();
    // Files dropped from outside go there; without one the pane logs that import is not available.
    void setAssetImporter(AssetImporter* importer) { m_assetImporter = importer; }
    // True when path lies in an enabled data source or the user's folder.
    bool isPathAllowed(const QString& path) const;
    // The folders isPathAllowed allows: the data sources and the user's data.
    QStringList allowedRoots() const;

    // Tile actions and moves.
    void MoveViewerAsset(long index, OSType code);
    void UpdateAssetMetadataToMatchTaxon(const QString& path);
    void EmitAssetsChanged(const QString& folder, bool bReload);

    // The contents widget paints through this: background and band.
    void drawContents(QPainter* p, const QRect& exposed);
    QWidget* contentsWidget() const;
    HeadingTextEdit* heading() const { return m_heading; }
    int bandHeight() const;

    // Settings maps handed to the tiles.
    CSettingsManager* m_settingsManager = nullptr;
    DataSourcesManager* m_dataSourcesManager = nullptr;
    SettingsMap m_mapViewerBaseSettings;
    SettingsMap m_mapTemplateSettings;
    SettingsMap m_mapHTMLViewerSettings;
    SettingsMap m_mapImageViewerSettings;
    SettingsMap m_mapMovieViewerSettings;
    SettingsMap m_mapThumbnailSettings;
    SettingsMap m_mapUserDataXMP;
    OSType m_layoutTemplate = 'sngl';
    QColor m_colorFrame;
    QSize m_sizeThumbnail{80, 60};
    int m_nSpacing = 10;
    int m_nScaleIndex = 4;
    int m_nMarginWidth = 10;
    CAssetList* m_allAssets = nullptr;   // owned
    CAssetList* m_shownAssets = nullptr; // owned
    int m_nThumbnailPosition = 0;
    CTaxon* m_taxon = nullptr;           // owned copy
    // The Browser menu and the Language menu of the main window; not owned.
    QMenu* m_popupMenu = nullptr;
    QMenu* m_popupHeading = nullptr;
    QString m_searchText;
    QStringList m_searchTerms;
    long m_id = 0;
    ThumbnailCache* m_thumbnailCache = nullptr;
    bool m_bActive = false;
    bool m_bCaptionsVisible = true;
    // When a "Failed to load" message was last shown: the next tiles' momentary "Loading..."
    // would otherwise wipe it from the status line at once.
    QElapsedTimer m_failureShown;
    bool m_bLockUpdates = false;
    // The pane was resized while locked: unlocking arranges the tiles for the size reached.
    bool m_bResizedWhileLocked = false;
    bool m_bShowBand = true;
    bool m_bFullScreen = false;
    QPixmap m_pixmapBandTile[2];
    QPixmap m_pixmapBandLogo[2];
    QList<OSType> m_nonVisualAssetTypes;
    QMap<OSType, OSType> m_mapViewerTypes;
    PaneHistory m_history;
    int m_nHistoryMaxSize = 50;
    // Set once the pane showed something this run, so that an idle pane keeps its saved state.
    bool m_bShowedSomething = false;
    TextReferenceManager* m_textReferenceManager = nullptr;
    QStringList m_droppedFiles;
    OSType m_dropSource = 0;
    // Annotation types as read from [AnnotationTypes], handed to picture tiles.
    QList<SettingsMap> m_annotationTypes;

public slots:
    void OnViewerDoubleClicked(long index);
    void SelectViewer(long index);
    void OnViewerAction(long index, OSType code, const QString& arg);
    void OnPresenterToolbarAction(QAction* action);
    void OnPresenterAction(OSType code);
    void SetTaxon(CTaxon* taxon, CAssetList* list, OSType layout = 0);
    void OnUrlDropped(const QString& url, long index, OSType source);
    bool OnSetSnapshot(BrowserSnapshot* snapshot);
    void OnAssetSelected(const QString& path, OSType source, OSType click);
    void GoBack();
    void GoForward();
    void Clear();
    void setSearchTerms(const QString& query, const QStringList& terms);
    void MoveAsset(const QString& path, const QString& folder, bool bRename = true);
    void setScaleIndex(int index);
    void HideViewerCaptions(bool bHide);
    void setNamingLanguage(int code);
    void OnViewerMessage(const QString& text, int msecs);
    void SuspendAllActivity();
    // Plays again what the last SuspendAllActivity stopped (a close that was cancelled).
    void ResumeSuspendedActivity();
    void ImportAssets(const QStringList& files, const QString& taxonName, const QString& taxonFolder);
    void OnUrlListDropped();

signals:
    void LayoutChanged();
    void HistoryIndexChanged();
    void PresenterAction(OSType code, long a, long b);
    void message(const QString& text, int msecs);
    void assetsChanged(const QString& path, bool bReload);
    void action(OSType code, const QString& path);

protected slots:
    void OnHeadingEdited();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    class LongLoad;
    LongLoad* m_pLoad = nullptr;
    int m_nLeaveRefusalHolds = 0;
    bool m_bLeaveRefusedMeanwhile = false;

    void setBackgroundMode();
    void ApplyColors(const QString& backgroundKey, const QString& backgroundDefault, const QString& frameKey,
                     const QString& frameDefault);
    void LoadViewerKindSettings(const QString& section, SettingsMap& map);
    void StoreViewerSettings(VeskViewer* viewer);
    void ConnectViewer(VeskViewer* viewer);
    void ChooseAndLoadViewers(OSType code);
    // Shows a snapshot; taxonFolder names the taxon it was shown with (empty: the folder most
    // of its assets lie in). False when the view did not change: another load runs, or the
    // user cancelled this one before the view was replaced.
    // load: the open this is a stage of, whose window goes on standing; null for a load of its own.
    bool ShowSnapshot(const BrowserSnapshot& snapshot, bool bAddToHistory, const QString& taxonFolder,
                      LongLoad* load = nullptr);
    bool LoadMetadataTemplate(const QString& path, XMP_Metadata* metadata);
    // The move behind MoveAsset; true when every file moved. folder is absolute.
    bool MoveAssetFiles(const QString& path, const QString& folder, bool bRename);
    // Removes every tile that shows path.
    void RemoveViewersShowing(const QString& path);
    // A drop onto the pane or, from outside the program, onto one of its tiles.
    void TakeDrop(QDropEvent* e, OSType source);
    // Makes tile index again from its shown asset, after it let its media go for a request
    // that then failed.
    void ReloadViewer(int index);
    // While a long load runs anywhere: says so and returns true; the import is not done.
    bool refuseImportWhileLoading(const QStringList& files);

    AssetInspector* m_metadataInspector = nullptr;
    UserDataManager* m_userDataManager = nullptr;
    HeadingTextEdit* m_heading = nullptr;
    PresenterContents* m_contents = nullptr;
    QList<VeskViewer*> m_viewers;
    QList<QRect> m_provisionalTiles; // while LoadViewers runs
    QList<QPointer<VeskViewer>> m_suspendedViewers; // stopped while playing by SuspendAllActivity
    // The merged maps as loaded, so that only what a tile changed is written back.
    SettingsMap m_mapHTMLViewerLoaded;
    SettingsMap m_mapImageViewerLoaded;
    SettingsMap m_mapMovieViewerLoaded;
    bool m_bTearingDown = false;
    // The heading as last set, so that a snapshot's title is what was set, not Qt's re-rendering.
    QString m_headingText;
    AssetImporter* m_assetImporter = nullptr;
};
