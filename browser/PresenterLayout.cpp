/*
 * Turns a taxon or a list of assets into tiles placed in the pane. SetTaxon and LoadAssetList fill
 * the lists, setLayoutTemplate reads the settings of the layout, and ChooseAndLoadViewers picks
 * the assets, makes the tiles, captions them and arranges them. The geometry comes from
 * PaneArrangement, fed with an input gathered here: once as an estimate before the tiles exist,
 * then from the tiles themselves whenever size, scale or captions change. In a long load each step
 * first claims its share of the progress.
 */
#include "CPresenter.h"

#include "AssetInspector.h"
#include "CAssetList.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "HeadingTextEdit.h"
#include "LayoutAssetChoice.h"
#include "PaneArrangement.h"
#include "PresenterContents.h"
#include "PresenterLongLoad.h"
#include "Prompter.h"
#include "ThumbnailCache.h"
#include "VeskViewer.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>

#include <exception>

namespace {
// One key per viewer type, so that the single layout can remember a scale for each kind of tile
// apart from the common one.
QString scaleKey(OSType viewerType)
{
    return QStringLiteral("Scale.") + CommonUtils::QStringFromOSType(viewerType);
}
} // namespace

// Works on a copy of the taxon, so the caller's object is not kept. A layout of 0 keeps the
// current one. If a tile refuses to be left, the taxon and the tiles stay as they are.
void CPresenter::SetTaxon(CTaxon* taxon, CAssetList* list, OSType layout)
{
    if (!taxon || !list)
        return;
    emit PresenterAction('selt', m_id, 0);
    if (!QueryLeaveViewers()) {
        // The navigator that offered the taxon shows the one still on show again.
        emit action('stay', m_taxon ? m_taxon->m_dir : QString());
        return;
    }
    qWarning("CPresenter::SetTaxon %s, %s, assets=%d, layout='%s' %s ", qPrintable(taxon->m_type), qPrintable(taxon->m_id),
             list->count(), qPrintable(CommonUtils::QStringFromOSType(layout)), qPrintable(taxon->m_dir));
    delete m_taxon;
    m_taxon = new CTaxon();
    m_taxon->CopyFrom(taxon);
    if (layout != 0)
        m_layoutTemplate = layout;
    LoadAssetList(list, false);
    // Recorded after the load, because getSnapshot gathers the paths from the tiles.
    History_AddSnapshot();
}

void CPresenter::LoadAssetList(CAssetList* list, bool bShowAll)
{
    if (!list || !m_allAssets || !m_shownAssets || !m_dataSourcesManager)
        return;
    // A failure stays on the status line through its own taxon's loads, not into the next taxon.
    if (m_failureShown.isValid()) {
        m_failureShown.invalidate();
        emit message(QString(), 0);
    }
    if (m_metadataInspector)
        m_metadataInspector->Clear();
    // In a long load the lists are replaced in steps with events running in between: the old
    // tiles go first, so that none is left to stand for an asset already gone.
    ProgressPump* pump = m_pLoad ? m_pLoad->pump() : nullptr;
    if (m_pLoad) {
        UnloadAllViewers();
        // The lists take 0 to 45 percent of the stage, the choice 45 to 60 and the tiles the rest.
        // In ShowSnapshot's stage of 80 to 100, a copy that is half done is at 15 percent of the
        // stage, which gives 80 + 20 * 15 / 100 = 83.
        m_pLoad->part(0, 30);
    }
    m_allAssets->CopyFrom(list, pump);
    m_nThumbnailPosition = 0;
    // Done before the shown list is copied from this one, so that both hold absolute paths.
    m_allAssets->ToAbsolutePaths(m_dataSourcesManager->getDataPathsList(true));
    if (m_pLoad)
        m_pLoad->part(30, 45);
    m_shownAssets->clear(pump);
    if (bShowAll)
        m_shownAssets->CopyFrom(m_allAssets, pump);
    // The old title goes now, so it cannot stand over the new assets if the load ends before
    // UpdateViewerCaptions composes another.
    setHeading(QString());
    setLayoutTemplate(m_layoutTemplate);
    if (m_thumbnailCache)
        m_thumbnailCache->FlushToDisk();
}

// Rebuilds the tiles even when the code is the layout already on show; LoadAssetList relies on
// that to bring up a new list. The template is set before the tiles are made, since LoadViewers
// takes its tile limit and viewer mode from it.
void CPresenter::setLayoutTemplate(OSType code)
{
    const QString code4 = CommonUtils::QStringFromOSType(code);
    qWarning("CPresenter::setLayoutTemplate : %s [%s]", qPrintable(objectName()), qPrintable(code4));
    m_heading->setReadOnly(true);
    m_heading->hide();
    UnloadAllViewers();
    if (m_allAssets && m_shownAssets && m_settingsManager) {
        verticalScrollBar()->setValue(0);
        SettingsMap map;
        // The pane's own section is tried before the one shared by all panes. If neither has the
        // layout, the settings of the previous one stay in use.
        if (m_settingsManager->GetSettingsMap(objectName() + QStringLiteral("Templates"), code4, &map)
            || m_settingsManager->GetSettingsMap(QStringLiteral("PresenterTemplates"), code4, &map))
            m_mapTemplateSettings = map;
        else
            qWarning("CPresenter::setLayoutTemplate : Unable to load template settings!");
        m_nScaleIndex = PaneArrangement::clampScale(m_mapTemplateSettings.GetSettingInt(QStringLiteral("Scale"), 4));
        m_bCaptionsVisible = m_mapTemplateSettings.GetSettingBool(QStringLiteral("CaptionsVisible"), true);
        m_layoutTemplate = code;
        m_settingsManager->SetSettingOSType(objectName(), QStringLiteral("Template"), code);
        // Tiles finished before an exception are already in m_viewers and stay there.
        try {
            ChooseAndLoadViewers(code);
        } catch (...) {
            qWarning("CPresenter::setLayoutTemplate : EXCEPTION!");
            Prompter::instance()->warning(this, QStringLiteral("Vesk"), QStringLiteral("Exception occurred!"));
        }
    }
    setUpdatesEnabled(true);
}

void CPresenter::ChooseAndLoadViewers(OSType code)
{
    if (m_pLoad)
        m_pLoad->part(45, 60);
    LayoutAssetChoice::choose(code, *m_allAssets, *m_shownAssets, m_pLoad ? m_pLoad->pump() : nullptr);
    if (m_shownAssets->isEmpty()) {
        // An empty pane still tells the toolbar its template.
        UpdateViewerCaptions();
        emit LayoutChanged();
        return;
    }
    // Captions and heading are set before the arranging because their heights are part of its
    // input.
    LoadViewers(m_shownAssets);
    UpdateViewerCaptions();
    ArrangeViewerLayout();
    SelectViewer(0);
}

PaneArrangement::Input CPresenter::arrangementInput() const
{
    PaneArrangement::Input in;
    in.layout = m_layoutTemplate;
    in.paneWidth = width();
    in.paneHeight = height();
    in.contents = contentsRect();
    in.margin = m_nMarginWidth;
    in.spacing = m_nSpacing;
    in.thumbnailWidth = m_sizeThumbnail.width();
    // Read from the settings map, not from m_nScaleIndex, so a new scale must be written to the
    // map before the tiles are arranged.
    in.scale = m_mapTemplateSettings.GetSettingInt(QStringLiteral("Scale"), 4);
    // A type without a key of its own is left out of the map instead of being given the common
    // scale.
    for (OSType vt : {OSType(kViewerHTML), OSType(kViewerImage), OSType(kViewerMovie)}) {
        if (m_mapTemplateSettings.contains(scaleKey(vt)))
            in.scaleByViewerType.insert(vt, m_mapTemplateSettings.GetSettingInt(scaleKey(vt), in.scale));
    }
    in.bandHeight = bandHeight();
    // A pane narrower than its two margins asks for the height at width 0, not at a negative one.
    in.headingHeight = m_heading->heightForWidth(qMax(0, width() - 2 * m_nMarginWidth));
    in.scrollBarWidth = verticalScrollBar()->sizeHint().width();
    in.captionsVisible = m_bCaptionsVisible;
    in.fullScreen = m_bFullScreen;
    return in;
}

// Estimates the places before any tile exists, one for each of the first count assets. LoadViewer
// looks them up by tile index to give a page its width before loading it.
QList<QRect> CPresenter::provisionalTiles(CAssetList* list, int count)
{
    // Every tile taken as loaded, a picture's shape not known yet.
    PaneArrangement::Input in = arrangementInput();
    for (int i = 0; i < count && i < list->count(); ++i) {
        PaneArrangement::Tile t;
        t.assetType = list->at(i)->m_type;
        t.viewerType = GetViewerTypeFromAssetType(t.assetType);
        t.aspect = 4.0f / 3.0f;
        t.nonVisual = t.viewerType == kViewerHTML;
        in.tiles.append(t);
    }
    return in.tiles.isEmpty() ? QList<QRect>() : PaneArrangement::arrange(in).tiles;
}

void CPresenter::ArrangeViewerLayout()
{
    if (m_viewers.isEmpty() || !m_heading)
        return;
    PaneArrangement::Input in = arrangementInput();
    for (VeskViewer* v : std::as_const(m_viewers)) {
        PaneArrangement::Tile t;
        t.aspect = v->getAspectRatio();
        t.captionHeight = v->getCaptionHeight();
        t.captionVisible = v->isCaptionVisible();
        t.assetType = v->m_type;
        t.viewerType = GetViewerTypeFromAssetType(v->m_type);
        t.nonVisual = isNonVisualViewer(v);
        t.loaded = v->isLoaded();
        in.tiles.append(t);
    }
    const PaneArrangement::Result r = PaneArrangement::arrange(in);

    // Taken back from the result, so that setScaleIndex compares a new index with the scale the
    // arrangement reported.
    m_nScaleIndex = r.scale;
    m_bShowBand = r.showBand;
    m_heading->setGeometry(r.heading);
    if (LayoutAssetChoice::tileLimit(m_layoutTemplate) > 0)
        m_heading->setVisible(r.headingShown);
    const bool bThumbnails = m_layoutTemplate == 'thum';
    // Tiles shown inside a hidden contents widget are shown in one pass with it, not one
    // by one with a hover check each.
    QWidget* focus = QApplication::focusWidget();
    // Not while the focus is inside the contents: hiding them would take it away from the widget
    // being used.
    const bool bBatch = m_contents->isVisible() && !(focus && m_contents->isAncestorOf(focus));
    if (bBatch)
        m_contents->hide();
    for (int i = 0; i < m_viewers.size(); ++i) {
        VeskViewer* v = m_viewers.at(i);
        // A tile with no place keeps no area either, so that showing every tile again later
        // cannot draw it over another.
        v->setGeometry(r.tiles.at(i).isNull() ? QRect(v->pos(), QSize(0, 0)) : r.tiles.at(i));
        if (r.shown.at(i)) {
            v->show();
            v->setToolTipVisible(bThumbnails, QString());
        } else {
            v->hide();
        }
    }
    // At least as high as the view, so that a short layout leaves no part of it uncovered.
    m_contents->resize(viewport()->width(), qMax(r.contentsHeight, viewport()->height()));
    if (bBatch)
        m_contents->show();
    if (in.bandHeight > 0)
        m_contents->update(0, 0, viewport()->width(), in.bandHeight);
    emit LayoutChanged();
}

void CPresenter::setScaleIndex(int index)
{
    const int k = PaneArrangement::clampScale(index);
    if (k == m_nScaleIndex)
        return;
    m_nScaleIndex = k;
    qDebug("CPresenter::ChangeScale : %d", k);
    VeskViewer* first = m_viewers.value(0);
    const OSType vt = first ? GetViewerTypeFromAssetType(first->m_type) : OSType(kViewerNone);
    // In the single layout the scale is kept for the type of the tile on show, so enlarging a
    // picture leaves the scale of a page or clip alone. The other layouts share one key.
    if (m_layoutTemplate == 'sngl' && first && vt != kViewerNone)
        m_mapTemplateSettings.SetSettingInt(scaleKey(vt), k);
    else
        m_mapTemplateSettings.SetSettingInt(QStringLiteral("Scale"), k);
    SaveTemplateSettings();
    if (m_layoutTemplate == 'thum') {
        // Up to 300 tiles move while hidden, so they are not repainted one by one.
        HideAllViewers();
        ArrangeViewerLayout();
        ShowAllViewers();
    } else {
        ArrangeViewerLayout();
    }
    viewport()->update();
}

void CPresenter::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    // While updates are locked the resize is only noted, and the tiles keep their places.
    if (m_bLockUpdates)
        m_bResizedWhileLocked = true;
    else
        ArrangeViewerLayout();
    // Without tiles the contents still cover the view, so background and band show.
    if (m_viewers.isEmpty())
        m_contents->resize(viewport()->size());
}
