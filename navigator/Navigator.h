#pragma once
#include "NavigatorTaxonLoader.h"
#include "OSType.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class CAssetList;
class CAssetListItem;
class CSettingsManager;
class CTaxon;
class DataSourcesManager;
class NavIconView;
class NavListView;
class NavTree;
class NavTreeItem;
class NavigatorFilters;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidgetItem;
class QVBoxLayout;
class SettingsMap;
class ThumbnailCache;

// A navigator panel: a list tree of taxa above the chosen taxon's assets as icons and as a
// list, the asset and data-source filters and the editor of the current list item.
class Navigator : public QFrame
{
    Q_OBJECT
public:
    // type 'left' (main), 'comp' (compare) or 'user'; side 'left' or 'rght'.
    Navigator(QWidget* parent, const QString& name, OSType type, OSType side, int id);
    ~Navigator() override;

    int getID() const { return m_nID; }
    OSType getType() const { return m_type; }
    OSType getSide() const { return m_side; }

    void setSettingsManager(CSettingsManager* settings) { m_settingsManager = settings; }
    void setDataSourcesManager(DataSourcesManager* manager) { m_dataSourcesManager = manager; }
    void setThumbnailCache(ThumbnailCache* cache) { m_thumbnailCache = cache; }
    ThumbnailCache* thumbnailCache() const { return m_thumbnailCache; }

    // Settings, filter pages, find and edit page.
    void LoadSettings();
    void SaveSettings();
    void RestoreSavedPath();
    bool FindNavTreeItem(const QString& text, bool bSelect);
    void RefreshSourceCheckboxesForDataSources();
    SettingsMap* settingsMap() const { return m_pSettingsMap; }
    const NavigatorFilters& filters() const { return *m_pFilters; }

    // The panel.
    bool FindNavTreeItemByPath(const QString& path, bool bMakeCurrent);
    QTreeWidgetItem* getCurrentItem() const;
    // The layout code a tree item asks for, or 0.
    static OSType layoutOf(const NavTreeItem* item);
    void setSelectionMode(QAbstractItemView::SelectionMode mode);
    // The link button's look, for a link made or cut by the window; emits nothing.
    void showLinked(bool bLinked);
    QAbstractItemView::SelectionMode selectionMode() const { return m_selectionMode; }
    void SelectAllTaxa(bool bSelect);
    QStringList getSelectedPathList() const;
    void ReloadCurrentPath(bool bEmit);
    void setSortOrder(int column);
    int sortOrder() const { return m_nSortOrder; }
    QString getCurrentNavList(bool bFullPath) const;
    QString currentPath() const { return m_strCurrentPath; }
    bool isModified() const { return m_bModified; }
    bool isCrawling() const { return m_bCrawling; }
    // A load or a crawl step is running and processing events: the panel must stay.
    bool isBusy() const { return m_bCrawling || m_bLoading; }

    // Loading a taxon's assets.
    void setNameFilter(const QString& filter) { m_strNameFilter = filter; }
    QString nameFilter() const { return m_strNameFilter; }
    void setAssetTypesList(const QString& types);
    QList<OSType> assetTypesList() const { return m_listAssetTypes; }
    void LoadAssetListFromDirectoryList(const QStringList& dirs, bool bEmit);
    // The taxon at a path with its assets as this navigator would list them; its views stay.
    void GatherTaxon(const QString& path, CTaxon* taxon, CAssetList* display) const;
    void FilterAssetList(CAssetList* dest, CAssetList* src);
    void sortAssetList(CAssetList* dest, CAssetList* src);
    bool isNonVisualAsset(CAssetListItem* item);

    // Lists, naming languages, printing and export.
    void setListsDirectories(const QStringList& dirs);
    void setListsDirectories(const QString& appLists, const QString& userLists);
    QStringList listsDirectories() const { return m_listDirectories; }
    QStringList listTitles() const { return m_listTitles; }
    QStringList listFiles() const { return m_listFiles; }
    QString getNavListTitle(const QString& file) const;
    bool selectNavList(const QString& file);
    bool LoadList(const QString& file);
    void OpenList();
    void NewList();
    bool SaveList(const QString& file);
    bool SaveListAs();
    bool ExportListAs();
    void PrintList();
    // false when the user keeps a modified list open, or its save failed.
    bool QuerySaveChanges();
    // A list of the application's own Lists folder (the first folder scanned): it is shown,
    // never edited or written.
    bool isShippedList(const QString& file) const;
    void ClearEditFields();
    QString userListFolder() const { return m_strUserListFolder; }
    QString namingLanguage() const;

    // Widgets, for the window and for tests.
    NavTree* navTree() const { return m_navTree; }
    NavIconView* iconView() const { return m_iconView; }
    NavListView* listView() const { return m_listView; }
    QTabWidget* tabWidget() const { return m_tabWidget; }
    QComboBox* listCombo() const { return m_comboLists; }
    QLineEdit* findField() const { return m_editFind; }
    QLineEdit* captionFilterField() const { return m_editFilter; }
    QToolButton* toolButton(const QString& name) const;
    QPushButton* pageButton(const QString& page, const QString& text) const;
    QList<QCheckBox*> filterCheckBoxes() const;
    QList<QCheckBox*> sourceCheckBoxes() const;
    QLineEdit* editName() const { return m_editName; }
    QLineEdit* editPath() const { return m_editPath; }
    QLineEdit* editOrder() const { return m_editOrder; }
    QPlainTextEdit* editNotes() const { return m_textEditNotes; }
    QMenu* listMenu();
    QMenu* namingLanguageMenu();

public slots:
    void setPath(const QString& path, bool bEmit);
    void setPath(const QString& path) { setPath(path, true); }
    void selectNavList(int index);
    void OnThumbnailCacheUpdated(const QString& dirPath);
    void OnCrawlPath(const QString& path, bool bWalkAssets, bool bHideEmpty);
    void OnAssetsChanged(const QString& path, bool bEmit);
    void OnAction(OSType code, const QString& arg);
    void setModified() { setModified(true); }
    void setModified(bool bModified) { m_bModified = bModified; }
    void setEditable(bool bEditable);
    void OnUrlListDropped(const QStringList& files, const QString& path, const QString& title);
    void EmitUrlListDropped();
    void OnItemSelected(QTreeWidgetItem* item);
    void OnItemRenamed(QTreeWidgetItem* item, int column, const QString& text);
    void OnPathDragOver(const QString& text);
    void OnAssetSelected(QListWidgetItem* item);
    void OnAssetSelected(QTreeWidgetItem* item);
    void OnAssetDoubleClicked(QListWidgetItem* item);
    void OnAssetDoubleClicked(QTreeWidgetItem* item);
    void OnFilterOptionChanged();
    void OnSourceOptionChanged();
    void OnNamingLanguageChanged(int code) { OnNamingLanguageChanged(code, true); }
    void OnNamingLanguageChanged(int code, bool bSwitchList);
    void OnNamingLanguageMenuAboutToHide();
    void OnToolBarActionMenu();
    void OnToolBarActionNavLink(bool on);
    void OnToolBarActionOrder(bool on);
    void OnToolBarActionFind();
    void OnToolBarActionLanguage();
    void FilterApplyChanges();
    void FilterSelectAll();
    void FilterClear();
    void SourceFiltersApplyChanges();
    void SourceFiltersSelectAll();
    void SourceFiltersClear();
    void OnEditFieldChanged();
    void EditApplyChanges();
    void PromptForPath();
    void ActionContextMenu(int id);

signals:
    void ListLoaded(const QString& title);
    // The taxon and the list are deleted right after the emission: connect directly and copy.
    void TaxonSelected(CTaxon* taxon, CAssetList* assets, OSType layout);
    void urlListDropped(const QStringList& files, const QString& taxonPath, const QString& taxonTitle);
    void ItemDragOver(const QString& text);
    // A line for the status bar while a long load runs; empty when it ended.
    void StatusMessage(const QString& text);
    void AssetSelected(const QString& path, OSType view, OSType action);
    void ActionLinked(int id, bool bLinked);
    void LanguageChanged(int code);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Runs the platform's print dialog; tests replace it.
    virtual bool runPrintDialog(QPrinter* printer);

private:
    // Switches editing for the list now shown, as it was last for that list.
    void applyListEditing();
    void switchEditing(bool bEditable);
    NavigatorTaxonLoader::Sources loaderSources() const;
    NavigatorTaxonLoader::Options loaderOptions() const;
    void buildToolBar(QVBoxLayout* mainLayout);
    void buildPages();
    QWidget* buildCheckPage(const QString& objectName, QVBoxLayout** boxLayout, QWidget** box, QPushButton** apply,
                            QPushButton** all, QPushButton** clear);
    QList<QCheckBox*> checkBoxesIn(QWidget* box) const;
    QCheckBox* addCheckBox(QWidget* box, QVBoxLayout* layout, int n, const QString& text, bool bChecked);
    void setNamingLanguageText(const QString& language);
    void updateComboToCurrentList();

    OSType m_type;
    OSType m_side;
    int m_nID;
    CSettingsManager* m_settingsManager = nullptr;
    DataSourcesManager* m_dataSourcesManager = nullptr;
    ThumbnailCache* m_thumbnailCache = nullptr;
    SettingsMap* m_pSettingsMap = nullptr;
    NavigatorFilters* m_pFilters = nullptr;

    // Back to the pane's taxon after it refused the one offered: the tree and the asset views
    // show it again without offering it anew.
    void ReturnToTaxonOnShow(const QString& previousPath);

    QString m_strCurrentPath;
    QString m_strNameFilter;
    QList<OSType> m_listAssetTypes;
    QList<OSType> m_listNonVisualTypes;
    bool m_bNonVisualTypesRead = false;
    QStringList m_listDirectories;
    QStringList m_listTitles;
    QStringList m_listFiles;
    QString m_strCurrentListFile;
    // Editing is switched per list (by absolute file; empty for a new list); a list not yet
    // switched starts as the navigator's Editable setting says.
    QHash<QString, bool> m_listEditing;
    bool m_bEditingAtStart = false;
    // Whether a list was loaded or begun this run; until then the list named in the settings stays named.
    bool m_bListChosen = false;
    QString m_strUserListFolder;
    bool m_bModified = false;
    QStringList m_dropFiles;
    QString m_dropPath;
    QString m_dropTitle;
    QString m_strLastFindText;
    // While a tree item chosen by the user loads: its layout code (0 for none).
    bool m_bChoosingItem = false;
    OSType m_chosenLayout = 0;
    QString m_strLastEditFolder;
    QPixmap m_pixToolbarTile;
    QPixmap m_pixToolbarFade;
    int m_nSortOrder = 0;
    QAbstractItemView::SelectionMode m_selectionMode = QAbstractItemView::ExtendedSelection;
    bool m_bLoading = false;
    bool m_bPendingLoad = false;
    QString m_strPendingPath;
    bool m_bPendingEmit = false;
    bool m_bCrawling = false;
    // While TaxonSelected is out: whether the pane refused it and stays on its taxon (its folder).
    bool m_bOfferingTaxon = false;
    bool m_bTaxonRefused = false;
    QString m_strTaxonOnShow;

    QFont m_font;
    QToolButton* m_btnMenu = nullptr;
    QToolButton* m_btnOrder = nullptr;
    QToolButton* m_btnLang = nullptr;
    QToolButton* m_btnFind = nullptr;
    QToolButton* m_btnLink = nullptr;
    QLineEdit* m_editFind = nullptr;
    QComboBox* m_comboLists = nullptr;
    NavTree* m_navTree = nullptr;
    QTabWidget* m_tabWidget = nullptr;
    NavIconView* m_iconView = nullptr;
    NavListView* m_listView = nullptr;
    QWidget* m_filterBox = nullptr;
    QVBoxLayout* m_filterBoxLayout = nullptr;
    QLabel* m_lblEdit = nullptr;
    QLineEdit* m_editFilter = nullptr;
    QPushButton* m_btnFilterApply = nullptr;
    QPushButton* m_btnFilterAll = nullptr;
    QPushButton* m_btnFilterClear = nullptr;
    QWidget* m_sourceBox = nullptr;
    QVBoxLayout* m_sourceBoxLayout = nullptr;
    QPushButton* m_btnSourceApply = nullptr;
    QPushButton* m_btnSourceAll = nullptr;
    QPushButton* m_btnSourceClear = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editPath = nullptr;
    QPushButton* m_btnEditPath = nullptr;
    QLineEdit* m_editOrder = nullptr;
    QPlainTextEdit* m_textEditNotes = nullptr;
    QPushButton* m_btnEditApply = nullptr;
    QMenu* m_pListMenu = nullptr;
    QMenu* m_pLanguageMenu = nullptr;
};
