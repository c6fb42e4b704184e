#pragma once
#include "AssetImporter.h"
#include "OSType.h"
#include "SettingsMap.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>

class CPresenter;
class CSettingsManager;
class DataSourcesManager;
class KeyAccelerator;
class MetadataInspector;
class Navigator;
class ProductionUtils;
class QAction;
class QActionGroup;
class QDockWidget;
class QMenu;
class QSlider;
class QStyle;
class QToolBar;
class QToolButton;
class SearchPalette;
class TextReferenceManager;
class ThumbnailCache;
class UserDataManager;

// The one main window: actions, toolbars and menus, the two browser panes side by side, the
// navigators and tool docks, and the ordered start-up and shutdown around them.
class ApplicationWindow : public QMainWindow, public AssetImporter
{
    Q_OBJECT
public:
    // Accelerator ids are the key combinations themselves.
    enum : int {
        kAccelEscape = Qt::Key_Escape,
        kAccelPrevious = int(Qt::CTRL) | Qt::Key_Left,
        kAccelNext = int(Qt::CTRL) | Qt::Key_Right
    };
    // Id of the Browser menu's "Exit FullScreen" item.
    enum { kExitFullScreenId = 800 };

    ApplicationWindow();
    ~ApplicationWindow() override;

    CPresenter* getPresenter(int i) const;
    static QToolButton* GetNamedToolBarButton(QToolBar* toolbar, const char* name);
    void setNavigatorVisible(Navigator* navigator, bool bVisible);

    bool setUser(const QString& name, bool bQuiet, QString* errorText);
    void PreConfigure();
    void Configure();
    void PostConfigure();

    Navigator* CreateNavigator(Qt::DockWidgetArea area, OSType type);
    bool CloseNavigators();

    bool LoadMetadataInspector();
    void UnloadMetadataInspector();
    bool isVisibleMetadataInspector() const;
    // What OK in the preferences may have changed: data sources, navigators, searches, panes.
    void ReloadAfterPrefs(bool bDataSourcesChanged);
    QString GetProductIdentificationQueryString() const;
    // The snapshot file for a chosen name: ".lxt" added unless its last extension is lxt.
    static QString SnapshotFileName(const QString& chosen);

    void SaveDockWindowsLayout();
    void SaveDockWindowsLayout(const QList<QWidget*>& docks, SettingsMap* map, bool bDocked);
    void RestoreDockWindowsLayout(const QString& name);
    bool RestoreDockWindowLayout(QWidget* dock, SettingsMap* map, bool bDocked);
    // Toolbars and dock widgets of the window, in the window's order.
    QList<QWidget*> dockWindows() const;

    // The action of a four-character code ('srch', 'thum' ...), or null.
    QAction* action(OSType code) const;
    // The id a menu item carries, or 0.
    static int menuItemId(const QAction* item);
    QMenu* fileMenu() const { return m_popupFile; }
    QMenu* browserMenu() const { return m_popupBrowser; }
    QMenu* featuresMenu() const { return m_popupFeatures; }
    QMenu* helpMenu() const { return m_popupHelp; }
    QMenu* languageMenu() const { return m_popupLanguage; }
    QMenu* productionMenu() const { return m_popupProduction; }
    QToolBar* featuresToolBar() const { return m_tbFeatures; }
    QToolBar* browserToolBar() const { return m_tbBrowser; }
    KeyAccelerator* accelerator() const { return m_accel; }
    QSlider* thumbnailSizeSlider() const { return m_thumbnailSizeSlider; }
    const QString& userName() const { return m_userName; }
    int activePresenter() const { return m_nActivePresenter; }
    bool navigatorsVisible() const { return m_bNavigatorsVisible; }
    bool saveAndRestoreSettings() const { return m_bSaveAndRestoreSettings; }
    OSType namingLanguage() const { return m_namingLanguage; }
    Navigator* mainNavigator() const;
    Navigator* compareNavigator() const;
    QList<Navigator*> navigators() const { return m_navigators.values(); }
    QList<SearchPalette*> searchPalettes() const { return m_searchPalettes; }
    DataSourcesManager* dataSourcesManager() const { return m_dataSourcesManager; }
    UserDataManager* userDataManager() const { return m_userDataManager; }
    ThumbnailCache* thumbnailCache() const { return m_thumbnailCache; }
    TextReferenceManager* textReferenceManager() const { return m_textReferenceManager; }
    MetadataInspector* metadataInspector() const { return m_metadataInspector; }

    // Set by the start-up right after construction; not owned.
    CSettingsManager* m_settingsManager = nullptr;

signals:
    void UserChanged(const QString& name);
    void WindowMinimized();

public slots:
    void ToggleMetadataInspector();
    void OnNavigatorActionLinked(int navID, bool bLinked);
    // Runs the import wizard for files dropped on a pane or chosen through File > Import.
    void OnImportAssets(const QStringList& files, const QString& taxonName, const QString& taxonPath, CPresenter* pane);
    // Files dropped on a pane from outside go to the import wizard.
    void importAssets(CPresenter* pane, const QStringList& files, const QString& taxonName,
                      const QString& taxonFolder) override
    {
        OnImportAssets(files, taxonName, taxonFolder, pane);
    }

private slots:
    void OnPresenterAction(OSType code, long a, long b);
    void OnPresenterLayoutChanged();
    void OnPresenterHistoryIndexChanged();
    void about();
    void OnActionSearch();
    void OnActionInfo();
    void OnActionCompare();
    void OnActionFullScreen();
    void OnActionToggleNavs();
    void OnActionNewNavigator();
    void OnActionPrefs();
    void OnActionNotes();
    void OnOpenSnapshot();
    void OnSaveAsSnapshot();
    void OnImport();
    void OnFileMenuAboutToShow();
    void SelectPresenter(int i);
    void DisplayBriefStatusBarMessage(const QString& text);
    void OnMetadataChangesApplied(const QString& path);
    void OnAccelKey(int id);
    void OnHelpMenu(int id);
    void OnProductionMenu(int id);
    void OnNamingLanguageChanged(int code);
    void OnNamingLanguageMenuAboutToShow();
    void OnNavigatorClosed(int navID);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    QMenu* createPopupMenu() override;

private:
    void createActions();
    QAction* createAction(QActionGroup* group, OSType code, const QString& text, const QKeySequence& shortcut,
                          const QStringList& pictures, bool bToggle);
    void createToolBarsAndMenus();
    void createPresenters();
    void nameToolBarButtons(QToolBar* toolbar);
    void connectPresenter(CPresenter* pane, bool bConnect);
    void linkNavigator(Navigator* nav, CPresenter* pane, bool bLink);
    // A pane's saved view, shown again; its other layouts choose from its taxon's assets as
    // the navigator lists them.
    void restorePane(CPresenter* pane, Navigator* nav);
    void handInspectorToActivePane();
    // A floating dock window made now opens over the panes, clear of the menu bar and toolbars;
    // a stored layout restored afterwards places it instead.
    void placeNewFloatingDock(QDockWidget* dock);
    void BuildProductionMenu();
    bool crawlRunning() const;
    // While a crawl runs: asks it to stop and says so; the caller refuses or queues its work.
    bool deferWhileCrawling();
    // While a crawl runs: says so and leaves it running; the caller refuses its work.
    bool refuseWhileCrawling();
    // The commands that would replace the navigators or the panes a crawl drives.
    void blockActionsWhileCrawling(bool bBlock);
    void BuildNamingLanguageMenu();
    void ApplyPresenterTemplates();
    QString snapshotFolder() const;
    void giveThumbnailCache(Navigator* nav);
    void connectSearchPalette(SearchPalette* palette);
    // Brings the palette's window forward with the keyboard in its query field.
    void focusSearchField(SearchPalette* palette);
    // Content is read only from the enabled data sources and the program's own folders.
    void applyContentRoots();

    QList<CPresenter*> m_presenters;
    QList<SearchPalette*> m_searchPalettes;
    QMap<int, Navigator*> m_navigators;
    int m_nActivePresenter = 0;
    bool m_bCompareMode = false;
    bool m_bNavigatorsVisible = false;
    QPointer<Navigator> m_mainNavigator;
    QPointer<Navigator> m_compareNavigator;
    int m_nLastNavigatorID = 0;
    DataSourcesManager* m_dataSourcesManager = nullptr;
    bool m_bSaveAndRestoreSettings = false;
    OSType m_namingLanguage = 0;
    MetadataInspector* m_metadataInspector = nullptr;
    QDockWidget* m_metadataInspectorDock = nullptr;
    UserDataManager* m_userDataManager = nullptr;
    ThumbnailCache* m_thumbnailCache = nullptr;
    TextReferenceManager* m_textReferenceManager = nullptr;
    bool m_bFullScreen = false;
    // Maximized or not before full screen, to return to.
    Qt::WindowStates m_windowStateBeforeFullScreen;
    QSlider* m_thumbnailSizeSlider = nullptr;
    QString m_userName;
    ProductionUtils* m_productionUtils = nullptr;
    bool m_bCloseAfterCrawl = false;
    QList<QPointer<QAction>> m_actionsBlockedByCrawl;
    SettingsMap m_mapFullScreenState;
    QToolBar* m_tbFeatures = nullptr;
    QToolBar* m_tbBrowser = nullptr;
    QMenu* m_popupFile = nullptr;
    QMenu* m_popupBrowser = nullptr;
    QMenu* m_popupFeatures = nullptr;
    QMenu* m_popupHelp = nullptr;
    QMenu* m_popupLanguage = nullptr;
    QMenu* m_popupProduction = nullptr;
    QActionGroup* m_actionGroupLayout = nullptr;
    KeyAccelerator* m_accel = nullptr;
    QStyle* m_flatStyle = nullptr;
    // The nine connections of the active pane, cut when another pane becomes active.
    QList<QMetaObject::Connection> m_presenterConnections;
    // Whether the user's file is in the settings stack under "user_" + m_userName.
    bool m_bUserRegistered = false;

    QAction* m_actionSearch = nullptr;
    QAction* m_actionInfo = nullptr;
    QAction* m_actionNotes = nullptr;
    QAction* m_actionCompare = nullptr;
    QAction* m_actionFullScreen = nullptr;
    QAction* m_actionToggleNavs = nullptr;
    QAction* m_actionNewNavigator = nullptr;
    QAction* m_actionPrefs = nullptr;
    QAction* m_actionBack = nullptr;
    QAction* m_actionForward = nullptr;
    QAction* m_actionClear = nullptr;
    QAction* m_actionCaptions = nullptr;
    QAction* m_actionThumbs = nullptr;
    QAction* m_actionSingle = nullptr;
    QAction* m_actionSpecies = nullptr;
    QAction* m_actionQuad = nullptr;
    QAction* m_itemExitFullScreen = nullptr;
};
