#include "CPresenter.h"

#include "AssetInspector.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "HeadingTextEdit.h"
#include "PresenterLongLoad.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "SafeSave.h"
#include "UserDataManager.h"
#include "VeskUtils.h"
#include "VeskViewer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <memory>
#include <optional>

// The layout actions, Clear, the history and the snapshots of the pane.

void CPresenter::OnPresenterAction(OSType code)
{
    qWarning("CPresenter::PresenterAction : '%s'", qPrintable(CommonUtils::QStringFromOSType(code)));
    switch (code) {
    case 'sngl':
        if (m_layoutTemplate == 'sngl')
            return;
        if (!QueryLeaveViewers()) {
            emit LayoutChanged(); // the toolbar shows the layout kept, not the one refused
            return;
        }
        if (m_layoutTemplate == 'quad' || m_layoutTemplate == 'spec' || m_layoutTemplate == 'thum') {
            const long selected = selectedViewerIndex();
            m_nThumbnailPosition = selected < 0 ? 0 : int(selected);
            if (const CAssetListItem* item = m_shownAssets->at(m_nThumbnailPosition)) {
                CAssetListItem copy(item);
                m_shownAssets->clear();
                m_shownAssets->AppendCopy(&copy);
            }
        } else {
            m_shownAssets->clear();
        }
        break;
    case 'cler':
        Clear();
        return;
    case 'quad':
    case 'spec':
    case 'thum':
        if (m_layoutTemplate == code)
            return;
        if (!QueryLeaveViewers()) {
            emit LayoutChanged();
            return;
        }
        m_shownAssets->clear();
        break;
    default:
        return;
    }
    setLayoutTemplate(code);
    History_AddSnapshot();
}

void CPresenter::Clear()
{
    qWarning("CPresenter::Clear : %ld", m_id);
    if (!m_bTearingDown && !QueryLeaveViewers())
        return;
    HideAllViewers();
    UnloadAllViewers();
    if (m_allAssets)
        m_allAssets->clear();
    if (m_shownAssets)
        m_shownAssets->clear();
    m_history.clear();
    if (m_heading) {
        setHeading(QString());
        m_heading->hide();
    }
    // A pane being destroyed leaves the inspector alone: it may be gone already.
    if (m_bTearingDown)
        return;
    if (m_metadataInspector)
        m_metadataInspector->Clear();
    emit HistoryIndexChanged();
}

bool CPresenter::getSnapshot(BrowserSnapshot* snapshot, bool bRelative)
{
    if (!snapshot || !m_dataSourcesManager)
        return false;
    snapshot->m_template = m_layoutTemplate;
    snapshot->m_title = getHeading();
    // Every tile, whether shown or not: a pane hidden at the time (compare mode off) still
    // saves its view, and a tile that failed to load keeps its place when the view comes back.
    for (int i = 0; i < m_viewers.size(); ++i) {
        const VeskViewer* viewer = m_viewers.at(i);
        QString path = viewer->getUrl();
        if (path.isEmpty() && !viewer->isLoaded() && m_shownAssets->at(i))
            path = m_shownAssets->at(i)->m_path;
        if (!path.isEmpty())
            snapshot->appendItem(int(viewer->getIndex()), path);
    }
    if (bRelative) {
        CAssetList list;
        list.LoadFromUrlList(snapshot->m_urls);
        list.ToRelativePaths(m_dataSourcesManager->getDataPathsList(true));
        snapshot->m_urls = list.getUrlList();
    }
    return true;
}

bool CPresenter::setSnapshot(BrowserSnapshot* snapshot, bool bAddToHistory)
{
    if (!snapshot || !QueryLeaveViewers())
        return false;
    return ShowSnapshot(*snapshot, bAddToHistory, QString());
}

namespace {
// The folder that holds more than half of the paths: the taxon a mixed view mostly shows.
QString mainFolder(const QStringList& paths)
{
    QHash<QString, int> counts;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).path();
        if (++counts[folder] * 2 > paths.size())
            return folder;
    }
    return QString();
}
} // namespace

CPresenter::LongLoad::LongLoad(CPresenter* pane, const char* text)
    : m_pane(pane)
    , m_pump([this](int percent) { return report(percent); })
    , m_refused(pane->m_pLoad != nullptr)
{
    m_pump.setText(CPresenter::tr(text));
    m_pump.setOwner(pane);
    m_pump.setCancellable(true);
    if (!m_refused)
        m_pane->m_pLoad = this;
}

CPresenter::LongLoad::~LongLoad()
{
    if (!m_refused)
        m_pane->m_pLoad = nullptr;
}

void CPresenter::LongLoad::stage(int from, int to)
{
    m_stageFrom = from;
    m_stageTo = to;
    part(0, 100);
}

void CPresenter::LongLoad::part(int from, int to)
{
    m_partFrom = from;
    m_partTo = to;
}

void CPresenter::LongLoad::goOnAs(const char* text, int from, int to)
{
    m_pump.setText(CPresenter::tr(text));
    m_outerFrom = from;
    m_outerTo = to;
    stage(0, 100);
}

int CPresenter::LongLoad::report(int percent)
{
    const int inStage = m_partFrom + (m_partTo - m_partFrom) * percent / 100;
    const int inLoad = m_stageFrom + (m_stageTo - m_stageFrom) * inStage / 100;
    m_shown = qMax(m_shown, m_outerFrom + (m_outerTo - m_outerFrom) * inLoad / 100);
    return m_shown;
}

bool CPresenter::ShowSnapshot(const BrowserSnapshot& snapshot, bool bAddToHistory, const QString& taxonFolder,
                              LongLoad* outer)
{
    if (!m_dataSourcesManager)
        return false;
    // A view of tens of thousands of assets takes seconds to check, type and lay out: the
    // program keeps painting and says how far it is, and the user may cancel.
    std::optional<LongLoad> own;
    if (!outer)
        own.emplace(this, QT_TR_NOOP("Loading snapshot... %1%"));
    LongLoad& load = outer ? *outer : *own;
    if (load.refused())
        return false;
    // The sender may delete the snapshot once this returns, and the history may drop the entry
    // it came from: work on a copy.
    BrowserSnapshot s = snapshot;
    const QStringList dataPaths = m_dataSourcesManager->getDataPathsList(true);
    QStringList extraRoots;
    if (m_userDataManager && !m_userDataManager->userDataRoot().isEmpty())
        extraRoots << m_userDataManager->userDataRoot();
    ProgressPump* pump = load.pump();
    load.stage(0, 35);
    s.ResolveUrls(dataPaths, extraRoots, pump);

    // The taxon on show: the one the view was shown with, else the one most of it belongs to.
    // It is in place before the tiles are made, so their captions follow it.
    QString folder = taxonFolder.isEmpty() ? mainFolder(s.m_urls) : taxonFolder;
    // A notes page lies in the user tree, in the same relative folder as its taxon.
    if (!folder.isEmpty() && !extraRoots.isEmpty() && RegularFile::PathIsInside(folder, extraRoots)
        && !RegularFile::PathIsInside(folder, dataPaths)) {
        const QString rel = VeskUtils::getRelativePath(folder, extraRoots);
        if (!rel.isEmpty())
            folder = rel;
    }
    const bool bSameTaxon = m_taxon && !folder.isEmpty() && m_taxon->m_dir == folder;
    std::unique_ptr<CTaxon> taxon;
    if (!bSameTaxon && !load.cancelled()) {
        taxon = std::make_unique<CTaxon>();
        if (folder.isEmpty() || !taxon->LoadFromDataPathList(dataPaths, folder))
            taxon.reset();
    }

    // Typed from their metadata, as a navigator types the assets it gathers: a picture the
    // metadata calls 'pict' is one the quad and species views choose. The metadata itself is
    // read again for the tiles made: kept for every asset, a view of tens of thousands of
    // pictures would hold gigabytes for the few hundred it shows.
    CAssetList list;
    load.stage(35, 40);
    if (!load.cancelled())
        list.LoadFromUrlList(s.m_urls, pump);
    load.stage(40, 80);
    if (!load.cancelled())
        list.LoadTypesFromMetadata(dataPaths, pump);
    // Cancelled this far, the view on show has not been touched.
    if (load.cancelled()) {
        qWarning("CPresenter::setSnapshot : cancelled [%s]", qPrintable(s.m_title.left(HeadingTextEdit::kMaxLength)));
        return false;
    }
    if (!bSameTaxon) {
        delete m_taxon;
        m_taxon = taxon.release();
    }
    if (s.m_template != 0)
        m_layoutTemplate = s.m_template;
    // From here a cancel stops the making of tiles: the view shows those made, as recorded.
    load.stage(80, 100);
    LoadAssetList(&list, true);
    list.clear(pump);
    setHeading(s.m_title);
    if (bAddToHistory) {
        History_AddSnapshot();
    } else if (load.cancelled()) {
        // The entry shown again describes the view as it stands: the tiles made.
        BrowserSnapshot shown;
        if (getSnapshot(&shown, false))
            m_history.replaceCurrent(shown);
    }
    qWarning("CPresenter::setSnapshot : [%s]", qPrintable(s.m_title.left(HeadingTextEdit::kMaxLength)));
    return true;
}

bool CPresenter::AdoptTaxonAssets(const CAssetList& list)
{
    if (!m_allAssets || !m_dataSourcesManager || !m_taxon || list.isEmpty())
        return false;
    const QStringList dataPaths = m_dataSourcesManager->getDataPathsList(true);
    CAssetList assets;
    assets.CopyFrom(&list);
    assets.ToAbsolutePaths(dataPaths);
    // Only a view of that taxon: each tile is one of its assets or its notes page. A view
    // gathered from several taxa keeps its own list.
    QSet<QString> own;
    for (const CAssetListItem* item : assets)
        own.insert(QDir::cleanPath(item->m_path));
    QString notesFolder;
    if (m_userDataManager && !m_userDataManager->userDataRoot().isEmpty()) {
        const QString rel = VeskUtils::getRelativePath(QDir::cleanPath(m_taxon->m_dir), dataPaths);
        if (!rel.isEmpty())
            notesFolder = QDir::cleanPath(m_userDataManager->userDataRoot() + QLatin1Char('/') + rel);
    }
    for (const VeskViewer* viewer : std::as_const(m_viewers)) {
        const QString path = QDir::cleanPath(viewer->getUrl());
        if (!path.isEmpty() && !own.contains(path) && (notesFolder.isEmpty() || QFileInfo(path).path() != notesFolder))
            return false;
    }
    m_allAssets->clear();
    m_allAssets->CopyFrom(&assets);
    return true;
}

bool CPresenter::OnSetSnapshot(BrowserSnapshot* snapshot)
{
    return setSnapshot(snapshot, true);
}

QString CPresenter::getSnapshotDefaultFilename() const
{
    QString folder = QStringLiteral("UserData/Snapshots");
    if (m_settingsManager)
        folder = m_settingsManager->GetSetting(QStringLiteral("UserPaths"), QStringLiteral("Snapshots"), folder);
    if (QDir::isRelativePath(folder))
        folder = VeskUtils::getAbsoluteAppDataPath(folder);
    return folder + QStringLiteral("/_") + objectName() + QStringLiteral(".xml");
}

bool CPresenter::SaveAsSnapshot(const QString& fileName)
{
    // The saved state of a pane that showed nothing this run is the one from before: keep it.
    if (fileName.isEmpty() && !m_bShowedSomething)
        return false;
    BrowserSnapshot s;
    if (!getSnapshot(&s, true))
        return false;
    QString path = fileName.isEmpty() ? getSnapshotDefaultFilename() : fileName;
    if (fileName.isEmpty())
        SafeSave::makePath(QFileInfo(path).path());
    return s.SaveAs(path);
}

bool CPresenter::LoadFromSnapshot(const QString& fileName, QString* error)
{
    const QString path = fileName.isEmpty() ? getSnapshotDefaultFilename() : fileName;
    if (m_pLoad)
        return false;
    // The tiles are left before the open starts, so that one window stands for all of it; a
    // file that is not there asks nothing.
    if (QFileInfo::exists(path) && !QueryLeaveViewers())
        return false;
    BrowserSnapshot s;
    LongLoad load(this, QT_TR_NOOP("Reading snapshot... %1%"));
    if (load.refused())
        return false;
    load.goOnAs(QT_TR_NOOP("Reading snapshot... %1%"), 0, 20);
    // The saved state is the program's own file: a link in its folder may not lead it outside.
    const bool loaded = fileName.isEmpty() ? s.Load(path, RegularFile::RootsOver(path), error, load.pump())
                                           : s.LoadChosen(path, error, load.pump());
    // A read the user cancelled is no failure to report.
    if (load.cancelled()) {
        if (error)
            error->clear();
        return false;
    }
    if (!loaded)
        return false;
    load.goOnAs(QT_TR_NOOP("Loading snapshot... %1%"), 20, 100);
    return ShowSnapshot(s, true, QString(), &load);
}

void CPresenter::SaveSettings()
{
    SaveAsSnapshot(QString());
}

void CPresenter::History_AddSnapshot()
{
    BrowserSnapshot s;
    if (!getSnapshot(&s, false))
        return;
    m_history.add(s, m_nHistoryMaxSize, m_taxon ? m_taxon->m_dir : QString());
    m_bShowedSomething = true;
    qWarning("CPresenter::History_AddSnapshot : %d / %d", m_history.index(), m_history.count());
    emit HistoryIndexChanged();
}

void CPresenter::History_RestoreSnapshot(int index)
{
    if (index < 0 || index >= m_history.count() || !QueryLeaveViewers())
        return;
    qWarning("CPresenter::History_RestoreSnapshot : %d / %d", index, m_history.count());
    // The index follows the view: a load cancelled before the view changed leaves it where it was.
    const int before = m_history.index();
    m_history.moveTo(index);
    if (!ShowSnapshot(m_history.at(index), false, m_history.taxonFolderAt(index)))
        m_history.moveTo(before);
    emit HistoryIndexChanged();
}

void CPresenter::History_Dump() const
{
    qDebug("---History-------------- %d items", m_history.count());
    for (int i = m_history.count() - 1; i >= 0; --i) {
        const BrowserSnapshot& s = m_history.at(i);
        qDebug("  History : %d %s %d assets [%s]", i, qPrintable(CommonUtils::QStringFromOSType(s.m_template)),
               int(s.m_urls.size()), qPrintable(s.m_title));
    }
}

void CPresenter::GoBack()
{
    if (!m_history.canGoBack()) {
        Prompter::instance()->beep();
        return;
    }
    History_RestoreSnapshot(m_history.index() - 1);
}

void CPresenter::GoForward()
{
    if (!m_history.canGoForward()) {
        Prompter::instance()->beep();
        return;
    }
    History_RestoreSnapshot(m_history.index() + 1);
}
