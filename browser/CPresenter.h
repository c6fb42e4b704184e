#pragma once
#include "OSType.h"

#include <QFrame>
#include <QString>
#include <QStringList>

class BrowserSnapshot;
class CAssetList;
class CSettingsManager;
class CTaxon;
class DataSourcesManager;
class MetadataInspector;
class QAction;
class QMenu;
class TextReferenceManager;
class ThumbnailCache;
class UserDataManager;

// The browser pane: a taxon's assets as tiles in one of four layouts. This is the shell the
// main window creates and wires; loading, layouts, history and tiles come with the pane itself.
class CPresenter : public QFrame
{
    Q_OBJECT
public:
    explicit CPresenter(QWidget* parent = nullptr, const QString& name = QString());
    ~CPresenter() override;

    void LoadSettings();
    void SaveSettings();
    bool LoadFromSnapshot(const QString& fileName);
    bool SaveAsSnapshot(const QString& fileName);

    void setActive(bool bActive);
    void setThumbnailCache(ThumbnailCache* cache) { m_thumbnailCache = cache; }
    void setUserDataManager(UserDataManager* manager) { m_userDataManager = manager; }
    void setDataSourcesManager(DataSourcesManager* manager) { m_dataSourcesManager = manager; }
    void setMetadataInspector(MetadataInspector* inspector) { m_metadataInspector = inspector; }
    OSType getNamingLanguage() const { return m_namingLanguage; }

    int historyIndex() const { return m_nHistoryIndex; }
    int historyCount() const { return m_nHistoryCount; }

    void setLockUpdates(bool bLock);
    void HideAllViewers();
    void ShowAllViewers();
    void ArrangeViewerLayout();
    void preSetFullScreen(bool bFullScreen);
    void setFullScreen(bool bFullScreen);
    void ShowNotesForTaxon();
    void ApplyMetadataChanges(const QString& path);
    void OnUrlListDropped(const QStringList& files, OSType source);
    void OnPresenterAction(OSType code);
    void GoPreviousThumbnailAsset();
    void GoNextThumbnailAsset();

    // Set by the main window before LoadSettings; not owned.
    CSettingsManager* m_settingsManager = nullptr;
    int m_id = 0;
    bool m_bActive = false;
    OSType m_layoutTemplate = 'sngl';
    int m_nScaleIndex = 4;
    bool m_bCaptionsVisible = true;
    CTaxon* m_taxon = nullptr;
    // The Browser menu (context menu) and the Language menu of the main window; not owned.
    QMenu* m_popupMenu = nullptr;
    QMenu* m_popupHeading = nullptr;
    TextReferenceManager* m_textReferenceManager = nullptr;

public slots:
    void SetTaxon(CTaxon* taxon, CAssetList* assets, OSType layout);
    void OnAssetSelected(const QString& path, OSType source, OSType click);
    void setNamingLanguage(int code);
    void SuspendAllActivity();
    void GoBack();
    void GoForward();
    void Clear();
    void HideViewerCaptions(bool bHide);
    void OnPresenterToolbarAction(QAction* action);
    void setScaleIndex(int index);
    void ImportAssets(const QStringList& files, const QString& taxonPath, const QString& dataSource);
    void setSearchTerms(const QString& query, const QStringList& terms);
    void OnSetSnapshot(BrowserSnapshot* snapshot);

signals:
    void PresenterAction(OSType code, long a, long b);
    void LayoutChanged();
    void HistoryIndexChanged();
    void message(const QString& text, int msecs);
    void assetsChanged(const QString& path, bool bReload);
    void action(OSType code, const QString& path);

private:
    ThumbnailCache* m_thumbnailCache = nullptr;
    UserDataManager* m_userDataManager = nullptr;
    DataSourcesManager* m_dataSourcesManager = nullptr;
    MetadataInspector* m_metadataInspector = nullptr;
    OSType m_namingLanguage = 'en  ';
    int m_nHistoryIndex = -1;
    int m_nHistoryCount = 0;
    bool m_bLockUpdates = false;
};
