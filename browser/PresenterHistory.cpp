#include "CPresenter.h"

#include "AssetInspector.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "HeadingTextEdit.h"
#include "TextPageTile.h"
#include "VeskViewer.h"

// The layout actions, Clear, and the entry points of history, snapshots, requests, drops,
// moves and notes. These keep the main window's calls working; their full behaviour comes
// with their own work.

void CPresenter::OnPresenterAction(OSType code)
{
    qWarning("CPresenter::PresenterAction : '%s'", qPrintable(CommonUtils::QStringFromOSType(code)));
    switch (code) {
    case 'sngl':
        if (m_layoutTemplate == 'sngl')
            return;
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
    UnloadAllViewers();
    if (m_allAssets)
        m_allAssets->clear();
    if (m_shownAssets)
        m_shownAssets->clear();
    m_history.clear();
    m_nHistoryIndex = -1;
    if (m_heading) {
        m_heading->setText(QString());
        m_heading->hide();
    }
    // A pane being destroyed leaves the inspector alone: it may be gone already.
    if (m_bTearingDown)
        return;
    if (m_metadataInspector)
        m_metadataInspector->Clear();
    emit HistoryIndexChanged();
}

void CPresenter::UpdateViewerCaptions()
{
    if (m_heading)
        m_heading->setText(m_taxon ? m_taxon->m_id : QString());
}

void CPresenter::OnViewerDoubleClicked(long index)
{
    qWarning("CPresenter::OnViewerDoubleClicked : %ld", index);
    if (m_layoutTemplate == 'sngl')
        OnPresenterAction('thum');
    else if (m_layoutTemplate == 'quad' || m_layoutTemplate == 'spec' || m_layoutTemplate == 'thum')
        OnPresenterAction('sngl');
}

void CPresenter::OnViewerAction(long, OSType code, const QString&)
{
    if (code == VeskViewer::kActionInfo)
        emit PresenterAction('info', m_id, 0);
}

void CPresenter::OnHeadingEdited() {}
void CPresenter::History_AddSnapshot() {}
void CPresenter::GoBack() {}
void CPresenter::GoForward() {}
void CPresenter::SaveSettings() {}
bool CPresenter::LoadFromSnapshot(const QString&) { return false; }
bool CPresenter::SaveAsSnapshot(const QString&) { return false; }
void CPresenter::OnSetSnapshot(BrowserSnapshot*) {}
void CPresenter::OnUrlDropped(const QString&, long, OSType) {}
void CPresenter::OnUrlListDropped(const QStringList&, OSType) {}
void CPresenter::OnAssetSelected(const QString&, OSType, OSType) {}
void CPresenter::MoveAsset(const QString&, const QString&, bool) {}
void CPresenter::ImportAssets(const QStringList&, const QString&, const QString&) {}
void CPresenter::ShowNotesForTaxon() {}
void CPresenter::GoPreviousThumbnailAsset() {}
void CPresenter::GoNextThumbnailAsset() {}
bool CPresenter::LoadMetadataTemplate(const QString&, XMP_Metadata*) { return false; }

void CPresenter::setSearchTerms(const QString& query, const QStringList& terms)
{
    m_searchText = query;
    m_searchTerms = terms;
    for (VeskViewer* viewer : std::as_const(m_viewers)) {
        if (auto* page = dynamic_cast<TextPageTile*>(viewer); page && viewer->isLoaded())
            page->HighlightSearchTerms(terms);
    }
}
