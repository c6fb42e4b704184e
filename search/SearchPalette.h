#pragma once
#include "BrowserSnapshot.h"
#include "DocListEntry.h"
#include "OSType.h"
#include "SearchAnswers.h"
#include "SettingsMap.h"

#include <QFrame>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CSettingsManager;
class DataSourcesManager;
class FullTextIndex;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStatusBar;
class QThread;
class QToolButton;
class QVBoxLayout;
class SearchResultsBrowser;
class ThumbnailCache;

// The dockable full-text search panel: search field, scope and option boxes, the results
// browser with its templated pages, and a status bar of its own. Owns its index definitions
// and indexes; missing index files are built on a worker thread while the window goes on.
class SearchPalette : public QFrame
{
    Q_OBJECT
public:
    explicit SearchPalette(QWidget* parent = nullptr, const QString& name = QString());
    ~SearchPalette() override;

    void setThumbnailCache(ThumbnailCache* cache) { m_thumbnailCache = cache; }
    void setSettingsManager(CSettingsManager* settings) { m_settingsManager = settings; }
    void setDataSourcesManager(DataSourcesManager* manager) { m_dataSourcesManager = manager; }

    void Initialise();
    void InitIndexes(const QStringList& dataPaths);
    bool InitIndex(const QString& indexDir, const SettingsMap* definition, const QStringList& dataPaths);
    // Reads or builds one index here and now; true when it did, false when it was loaded.
    bool LoadIndex(FullTextIndex* index);
    bool LoadStoplist(const QString& path);
    void SaveState();
    void Clear();
    void ClearIndexes();
    // After a change of the data sources: the next search reads every index again, and
    // rebuilds those made from other sources.
    void ReloadIndexes();
    void ShowStatus(const QString& text, int ms = 0);
    QStringList getSearchTerms() const { return m_listSearchTerms; }
    int GetResultsPageCount() const;

    // For tests and the main window.
    const QList<SettingsMap>& indexDefinitions() const { return m_listIndexDefinitions; }
    const std::vector<std::unique_ptr<FullTextIndex>>& indexes() const { return m_listIndexes; }
    const SearchAnswers& results() const { return m_listResults; }
    int currentPage() const { return m_nCurrentPage; }
    int pageLength() const { return m_nPageLength; }
    QString searchText() const { return m_strSearchText; }
    bool isLoadingIndexes() const { return m_loader != nullptr; }
    // Blocks until a running index load has finished, then runs the search that waited for it.
    void waitForIndexes(bool bSearch = true);
    // Asks a running index build to stop and waits only for that; the indexes it did not
    // finish are built again by the next search that needs them.
    void stopLoading();
    SearchResultsBrowser* resultsBrowser() const { return m_resultsBrowser; }
    QLineEdit* searchField() const { return m_editSearch; }
    QComboBox* sortCombo() const { return m_comboSortOrder; }
    QGroupBox* scopeBox() const { return m_groupBox2; }
    QGroupBox* optionsBox() const { return m_groupBox3; }
    QCheckBox* showThumbnailsBox() const { return m_cbShowThumbnails; }
    QCheckBox* findInDocumentBox() const { return m_cbFindInDocument; }
    QToolButton* advancedButton() const { return m_btnAdvanced; }
    QStatusBar* statusBar() const { return m_statusBar; }
    QMap<QString, int> stopList() const { return m_mapStopList; }

public slots:
    void GoSearch();
    void DisplaySearchResults(int page);
    void SortSearchResults(OSType code);
    void ToggleAdvanced();

signals:
    void message(const QString& text);
    void message(const QString& text, int msecs);
    void AssetSelected(const QString& path, OSType source, OSType click);
    void searchCompleted(const QString& query, const QStringList& terms);
    // The pane receives its own copy.
    // A receiver that does not show the results sets *bRefused.
    void SearchResultsToSnapshot(BrowserSnapshot snapshot, bool* bRefused);

protected:
    void mousePressEvent(QMouseEvent* e) override;

protected slots:
    virtual void languageChange();
    void OnSearchLinkClicked(const QString& link);

private slots:
    void OnIndexCheckboxToggled(bool);
    void OnShowThumbnailsToggled(bool);
    void OnFindInDocumentToggled(bool);
    void OnFullTextIndexMessage(const QString& text);
    void OnSortOrderChanged(int item, bool bShow = true);

private:
    void buildWidgets();
    // Indexes of the next search not yet loaded; they load on a worker thread, then the search runs.
    void startLoading(const QList<FullTextIndex*>& pending);
    void onLoadingFinished();
    void finishLoading(bool bSearch);
    void prepareBuild(FullTextIndex* index);
    void startSearch();
    void runSearch();
    // The look at an index's documents has news: the search on show is answered again.
    void onChangesFound(FullTextIndex* index);
    void copyResultsToBrowser();
    QHash<QString, QString> resultIndexNames() const;
    QString templatePath() const;
    void registerThumbnail(const DocListEntry& entry);

    CSettingsManager* m_settingsManager = nullptr;
    DataSourcesManager* m_dataSourcesManager = nullptr;
    QList<SettingsMap> m_listIndexDefinitions;
    std::vector<std::unique_ptr<FullTextIndex>> m_listIndexes;
    QMap<QString, int> m_mapStopList;

    QVBoxLayout* m_layout = nullptr;
    QGroupBox* m_groupBox1 = nullptr;
    QLineEdit* m_editSearch = nullptr;
    QToolButton* m_btnSearch = nullptr;
    QToolButton* m_btnAdvanced = nullptr;
    QLabel* m_label3 = nullptr;
    QGroupBox* m_groupBox2 = nullptr;
    QCheckBox* m_cbLocation = nullptr;
    QGroupBox* m_groupBox3 = nullptr;
    QCheckBox* m_cbShowThumbnails = nullptr;
    QCheckBox* m_cbFindInDocument = nullptr;
    QLabel* m_labelSortResultsBy = nullptr;
    QComboBox* m_comboSortOrder = nullptr;
    QList<QCheckBox*> m_scopeBoxes;

    QStringList m_listSearchTerms;
    QStatusBar* m_statusBar = nullptr;
    ThumbnailCache* m_thumbnailCache = nullptr;
    SearchResultsBrowser* m_resultsBrowser = nullptr;
    int m_nPageLength = 10;
    int m_nCurrentPage = 0;
    QString m_strSearchText;
    SearchAnswers m_listResults;
    QMap<QString, FullTextIndex*> m_mapResultIndexes;

    // The search that waits for its indexes, and the thread loading them.
    QStringList m_pendingTermSeq;
    QStringList m_pendingSeqWords;
    QString m_pendingPrepared;
    QThread* m_loader = nullptr;
    QList<FullTextIndex*> m_loading;
    std::unique_ptr<DataSourcesManager> m_loaderSources;
    // Indexes a load was started for: one that stays empty is not loaded again at every search.
    QSet<QString> m_triedIndexes;
    // Indexes the search on its way rebuilt because it found them damaged: found so again,
    // they answer what they can and are not rebuilt again.
    QSet<QString> m_rebuiltForSearch;
    // What the next search's status says of an answer made again.
    QStringList m_lookNotes;
};
