/*
 * Sets up and runs one scrolling pane: a contents widget inside the scroll area carries the
 * heading, and drawContents paints the background and the band. LoadSettings reads margin, layout,
 * colours and the map from asset type to viewer type, then builds one settings map per viewer kind
 * on top of the shared viewer base settings. Without a settings manager nothing is loaded or saved
 * and the colours stay as they are. The tiles in m_viewers are treated alike, except that movie
 * tiles are picked out by dynamic_cast for full screen changes and for suspending and resuming
 * playback.
 */
#include "CPresenter.h"

#include "CAssetList.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "HeadingTextEdit.h"
#include "MoviePlaybackTile.h"
#include "PresenterContents.h"
#include "VeskViewer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
const QString kPresenter = QStringLiteral("Presenter");

// Entries of a comma-separated list of four-character codes; empty entries are skipped.
QList<OSType> codeList(const QString& text)
{
    QList<OSType> codes;
    for (const QString& entry : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        codes.append(CommonUtils::OSTypeFromQString(entry));
    return codes;
}
} // namespace

CPresenter::CPresenter(QWidget* parent, const QString& name)
    : QScrollArea(parent)
    , m_colorFrame(QStringLiteral("darkGray"))
{
    setObjectName(name);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMidLineWidth(0);
    setLineWidth(1);
    m_pixmapBandTile[0] = CommonUtils::getPixmap(QStringLiteral("BrowserToolBarTileActive.png"));
    m_pixmapBandTile[1] = CommonUtils::getPixmap(QStringLiteral("BrowserToolBarTileInactive.png"));
    m_pixmapBandLogo[0] = CommonUtils::getPixmap(QStringLiteral("BrowserToolBarLogoActive.png"));
    m_pixmapBandLogo[1] = CommonUtils::getPixmap(QStringLiteral("BrowserToolBarLogoInactive.png"));

    m_contents = new PresenterContents(this, nullptr);
    // The frame colour lives in this pane's palette; the tiles keep the application's.
    m_contents->setPalette(QApplication::palette());
    // The scroll area takes ownership of the contents widget here, and the heading is its child,
    // which is why the destructor deletes neither.
    setWidget(m_contents);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(true);
    viewport()->setMouseTracking(true);
    // Needs m_contents to exist already, because setBackgroundColor calls update() on it.
    setBackgroundColor(QColor(Qt::white));
    setFrameColor(m_colorFrame);

    m_heading = new HeadingTextEdit(m_contents);
    m_heading->setReadOnly(true);
    m_heading->setFrameStyle(QFrame::NoFrame);
    QFont font(QStringLiteral("Arial"), 12, QFont::Normal);
    font.setStyleStrategy(QFont::PreferAntialias);
    m_heading->setFont(font);
    connect(m_heading, &HeadingTextEdit::headingChanged, this, &CPresenter::OnHeadingEdited);
    // Showing or hiding the heading changes the room left for the tiles, so the whole layout is
    // worked out again.
    connect(m_heading, &HeadingTextEdit::headingShown, this, [this] { ArrangeViewerLayout(); });
    m_heading->setMinimumHeight(QFontMetrics(font).height() + 1);
    m_heading->hide();
    m_heading->move(0, 0);

    m_allAssets = new CAssetList();
    m_shownAssets = new CAssetList();
    setMouseTracking(true);
    setAcceptDrops(true);
}

CPresenter::~CPresenter()
{
    qDebug("CPresenter::~CPresenter : %ld", m_id);
    // Unsaved metadata was settled by the main window; nothing is asked from here on.
    m_bTearingDown = true;
    Clear();
    m_mapViewerBaseSettings.clear();
    m_mapHTMLViewerSettings.clear();
    m_mapThumbnailSettings.clear();
    m_mapUserDataXMP.clear();
    delete m_shownAssets;
    m_shownAssets = nullptr;
    delete m_taxon;
    m_taxon = nullptr;
    delete m_allAssets;
    m_allAssets = nullptr;
}

// Returns false without a settings manager or without [Viewer] BaseSettings. In the second case
// margin, layout, colours, thumbnail values and the asset-type map have already been applied, but
// the maps of the viewer kinds are not rebuilt. Missing thumbnail or metadata maps only give a
// warning.
bool CPresenter::LoadSettings()
{
    if (!m_settingsManager)
        return false;
    CSettingsManager* s = m_settingsManager;
    bool bOk = false;
    // The default of 15 is for a missing entry; text that is not a number gives a margin of 0
    // instead.
    m_nMarginWidth = s->GetSetting(kPresenter, QStringLiteral("MarginWidth"), QStringLiteral("15")).toInt(&bOk);
    if (!bOk)
        m_nMarginWidth = 0;

    // The pane's own section, named after its object name, comes first; the default shared by the
    // panes is asked only when that has no template.
    QString layout = s->GetSetting(objectName(), QStringLiteral("Template"));
    if (layout.isEmpty())
        layout = s->GetSetting(kPresenter, QStringLiteral("DefaultLayout"), QStringLiteral("spec"));
    // Tiles whose edits must stay are kept; the new settings reach them through the maps.
    if (QueryLeaveViewers())
        setLayoutTemplate(CommonUtils::OSTypeFromQString(layout));

    ApplyColors(QStringLiteral("BackgroundColor"), QStringLiteral("white"), QStringLiteral("FrameColor"),
                QStringLiteral("darkGray"));
    m_nHistoryMaxSize = s->GetSettingInt(kPresenter, QStringLiteral("HistoryMaxSize"), 25);

    if (!s->GetSettingsMap(QStringLiteral("Thumbnails"), QStringLiteral("Settings"), &m_mapThumbnailSettings))
        qWarning("CPresenter::LoadSettings : [Thumbnails]Settings FAILED!");
    m_sizeThumbnail = CommonUtils::QSizeFromQString(m_mapThumbnailSettings.GetSetting(QStringLiteral("Size")), QSize(80, 60));
    m_nSpacing = m_mapThumbnailSettings.GetSettingInt(QStringLiteral("Spacing"), 0);

    // The asset-type map does not depend on the base settings: build it first, so a missing
    // [Viewer] BaseSettings still shows every asset in the viewer its type asks for.
    m_mapViewerTypes.clear();
    const struct {
        const char* section;
        const char* def;
        OSType viewer;
    } kinds[] = {{"ImageViewer", "pict,foto", kViewerImage}, {"MovieViewer", "vide,soun", kViewerMovie}, {"HTMLViewer", "html", kViewerHTML}};
    for (const auto& kind : kinds) {
        const QString types = s->GetSetting(QString::fromLatin1(kind.section), QStringLiteral("AssetTypes"), QString::fromLatin1(kind.def));
        // Inserting replaces an earlier entry, so a code listed for two kinds goes to the later
        // one in the table: 'pict' under both ImageViewer and MovieViewer would open in the movie
        // viewer.
        for (OSType code : codeList(types))
            m_mapViewerTypes.insert(code, kind.viewer);
    }

    if (!s->GetSettingsMap(QStringLiteral("Viewer"), QStringLiteral("BaseSettings"), &m_mapViewerBaseSettings)) {
        qWarning("CPresenter::LoadSettings : [Viewer]BaseSettings FAILED!");
        return false;
    }
    // Added to the base map before the three loads below, since each of them starts from a merge
    // of that map and so picks the entry up.
    m_mapViewerBaseSettings.insert(QStringLiteral("ProductionEnabled"),
                                   s->GetSetting(QStringLiteral("Production"), QStringLiteral("Enabled"), QStringLiteral("0")));

    LoadViewerKindSettings(QStringLiteral("HTMLViewer"), m_mapHTMLViewerSettings);
    LoadViewerKindSettings(QStringLiteral("ImageViewer"), m_mapImageViewerSettings);
    // The general setting is a fallback, used only when none of the merged maps brought the key.
    if (!m_mapImageViewerSettings.contains(QStringLiteral("UseQuickTime")))
        m_mapImageViewerSettings.insert(QStringLiteral("UseQuickTime"),
                                        s->GetSetting(QStringLiteral("Settings"), QStringLiteral("UseQuickTime"), QStringLiteral("1")));
    LoadViewerKindSettings(QStringLiteral("MovieViewer"), m_mapMovieViewerSettings);
    // These copies keep the state as loaded beside the working maps. They are taken after the
    // fallback above, so the image copy holds UseQuickTime too.
    m_mapHTMLViewerLoaded = m_mapHTMLViewerSettings;
    m_mapImageViewerLoaded = m_mapImageViewerSettings;
    m_mapMovieViewerLoaded = m_mapMovieViewerSettings;

    if (!s->GetSettingsMap(QStringLiteral("Metadata"), QStringLiteral("UserDataXMP"), &m_mapUserDataXMP))
        qWarning("CPresenter::LoadSettings : [Metadata]UserDataXMP FAILED!");
    return true;
}

// Builds the map in layers: the shared viewer base first, then the section's BaseSettings, then
// its Settings. A key that cannot be read is skipped, so the map can consist of the shared base
// alone. The settings manager is used unchecked here; LoadSettings has tested it before calling.
void CPresenter::LoadViewerKindSettings(const QString& section, SettingsMap& map)
{
    map.clear();
    CIniSettings::MergeSettingsMaps(&map, &m_mapViewerBaseSettings, true);
    for (const QString& key : {QStringLiteral("BaseSettings"), QStringLiteral("Settings")}) {
        SettingsMap read;
        if (m_settingsManager->GetSettingsMap(section, key, &read))
            CIniSettings::MergeSettingsMaps(&map, &read, true);
    }
    // Cleared last, so a freshly loaded map counts as unmodified whatever the merges did to the
    // flag.
    map.modified = false;
}

void CPresenter::SaveTemplateSettings()
{
    if (!m_settingsManager)
        return;
    // Each pane and layout has its own entry: a pane named Left showing 'quad' writes key quad in
    // section LeftTemplates.
    m_settingsManager->SetSettingsMap(objectName() + QStringLiteral("Templates"),
                                      CommonUtils::QStringFromOSType(m_layoutTemplate), &m_mapTemplateSettings);
}

OSType CPresenter::getNamingLanguage() const
{
    if (!m_settingsManager)
        return 'en  ';
    return m_settingsManager->GetSettingOSType(objectName(), QStringLiteral("Language"), 'en  ');
}

void CPresenter::setNamingLanguage(int code)
{
    const QString text = CommonUtils::QStringFromOSType(OSType(code));
    qDebug("CPresenter::setNamingLanguage : %ld [%s]", m_id, qPrintable(text));
    // The code is stored without its padding, 'en  ' as "en". The store comes before the caption
    // update because getNamingLanguage reads the language from the settings, not from a member.
    if (m_settingsManager)
        m_settingsManager->SetSetting(objectName(), QStringLiteral("Language"), text.trimmed());
    UpdateViewerCaptions();
}

int CPresenter::LoadAnnotationTypes()
{
    if (!m_settingsManager)
        return 0;
    // Entries are numbered from 1 and reading stops at the first gap: with 1, 2 and 4 present, 4
    // is not read. An entry without an id is no gap; it is skipped and the next number is tried.
    for (int n = 1; n <= 9; ++n) {
        SettingsMap map;
        if (!m_settingsManager->GetSettingsMap(QStringLiteral("AnnotationTypes"), QString::number(n), &map))
            break;
        // One broken entry costs only that type, never the tiles.
        if (map.GetSetting(QStringLiteral("id")).isEmpty()) {
            qWarning("CPresenter::LoadAnnotationTypes : entry %d has no id, skipped", n);
            continue;
        }
        m_annotationTypes.append(map);
        qDebug("CPresenter::LoadAnnotationTypes  %d, %s", int(map.size()), qPrintable(map.GetSetting(QStringLiteral("name"))));
    }
    return int(m_annotationTypes.size());
}

OSType CPresenter::GetViewerTypeFromAssetType(OSType assetType) const
{
    return m_mapViewerTypes.value(assetType, kViewerNone);
}

void CPresenter::setActive(bool bActive)
{
    m_bActive = bActive;
    // Only the band looks different in an active pane, so just its strip is repainted and the
    // tiles below are left alone.
    if (!m_pixmapBandTile[0].isNull())
        m_contents->update(0, 0, viewport()->width(), m_pixmapBandTile[0].height());
}

void CPresenter::setLockUpdates(bool bLock)
{
    m_bLockUpdates = bLock;
    setUpdatesEnabled(!bLock);
    viewport()->setUpdatesEnabled(!bLock);
    // A resize during the lock is only noted in the flag, and one layout pass on release makes up
    // for it. The flag is cleared first, so the pass does not find it still set.
    if (!bLock && m_bResizedWhileLocked) {
        m_bResizedWhileLocked = false;
        ArrangeViewerLayout();
    }
}

void CPresenter::setBackgroundColor(const QColor& color)
{
    // The viewport's palette is the only place the colour is kept; getBackgroundColor and
    // drawContents read it back from there.
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, color);
    viewport()->setPalette(pal);
    m_contents->update();
}

QColor CPresenter::getBackgroundColor() const
{
    return viewport()->palette().color(QPalette::Window);
}

void CPresenter::setFrameColor(const QColor& color)
{
    m_colorFrame = color;
    QPalette pal = palette();
    // A plain QFrame box draws its line in the WindowText colour, so that role carries the frame
    // colour.
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
    update();
}

void CPresenter::ApplyColors(const QString& backgroundKey, const QString& backgroundDefault, const QString& frameKey,
                             const QString& frameDefault)
{
    if (!m_settingsManager)
        return;
    const QColor background(m_settingsManager->GetSetting(kPresenter, backgroundKey, backgroundDefault));
    setFrameColor(QColor(m_settingsManager->GetSetting(kPresenter, frameKey, frameDefault)));
    setBackgroundColor(background);
}

QWidget* CPresenter::contentsWidget() const
{
    return m_contents;
}

int CPresenter::bandHeight() const
{
    return m_pixmapBandTile[0].isNull() ? 0 : m_pixmapBandTile[0].height();
}

void CPresenter::drawContents(QPainter* p, const QRect& exposed)
{
    p->fillRect(exposed, getBackgroundColor());
    if (!m_bShowBand)
        return;
    const int i = m_bActive ? 0 : 1;
    // The band spans the viewport rather than the contents widget, and the logo, drawn after the
    // tiled strip, sits over its right end.
    const int w = viewport()->width();
    if (!m_pixmapBandTile[i].isNull())
        p->drawTiledPixmap(QRect(0, 0, w, m_pixmapBandTile[i].height()), m_pixmapBandTile[i]);
    if (!m_pixmapBandLogo[i].isNull())
        p->drawPixmap(w - m_pixmapBandLogo[i].width(), 0, m_pixmapBandLogo[i]);
}

void CPresenter::mousePressEvent(QMouseEvent*)
{
    // Sent for any mouse button, so a right click reports the pane on press, before the menu opens
    // on release.
    emit PresenterAction('selt', m_id, 0);
}

void CPresenter::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::RightButton)
        return;
    const QPoint global = e->globalPosition().toPoint();
    // The hit test goes through global coordinates, so it holds wherever the contents are
    // scrolled. A click on the heading ends here even when no heading menu is set; the pane's menu
    // does not open in its place.
    if (m_heading && m_heading->isVisible() && m_heading->rect().contains(m_heading->mapFromGlobal(global))) {
        if (m_popupHeading)
            m_popupHeading->popup(global);
        return;
    }
    if (!m_popupMenu)
        return;
    for (QAction* item : m_popupMenu->actions()) {
        // Set anew before each popup, because the same menu serves the pane in and out of full
        // screen.
        if (item->data().toInt() == kExitFullScreenId)
            item->setVisible(m_bFullScreen);
    }
    m_popupMenu->popup(global);
}

void CPresenter::mouseMoveEvent(QMouseEvent* e)
{
    for (VeskViewer* viewer : std::as_const(m_viewers))
        viewer->mouseMoveOutsideEvent(e);
}

void CPresenter::OnViewerMessage(const QString& text, int msecs)
{
    emit message(text, msecs);
}

// Second half of a pair: preSetFullScreen disposes of the movie controls and this method creates
// them again, so the switch itself belongs between the two calls. The tiles are not arranged here.
void CPresenter::setFullScreen(bool bFullScreen)
{
    m_bFullScreen = bFullScreen;
    if (bFullScreen)
        ApplyColors(QStringLiteral("FullScreenBackgroundColor"), QStringLiteral("black"),
                    QStringLiteral("FullScreenFrameColor"), QStringLiteral("black"));
    else
        ApplyColors(QStringLiteral("BackgroundColor"), QStringLiteral("white"), QStringLiteral("FrameColor"),
                    QStringLiteral("darkGray"));
    m_bShowBand = !bFullScreen;
    for (VeskViewer* viewer : std::as_const(m_viewers)) {
        if (auto* movie = dynamic_cast<MoviePlaybackTile*>(viewer))
            movie->RecreateMovieControl();
    }
}

void CPresenter::preSetFullScreen(bool)
{
    for (VeskViewer* viewer : std::as_const(m_viewers)) {
        if (auto* movie = dynamic_cast<MoviePlaybackTile*>(viewer))
            movie->DisposeMovieControl();
    }
}

void CPresenter::HideAllViewers()
{
    for (VeskViewer* viewer : std::as_const(m_viewers))
        viewer->hide();
}

void CPresenter::ShowAllViewers()
{
    // Does not simply undo HideAllViewers: a tile that has nothing loaded, or whose size is empty,
    // stays hidden.
    for (VeskViewer* viewer : std::as_const(m_viewers))
        viewer->setVisible(viewer->isLoaded() && !viewer->size().isEmpty());
}

void CPresenter::SuspendAllActivity()
{
    // Whatever plays is stopped, whichever asset type brought it here.
    m_suspendedViewers.clear();
    for (VeskViewer* viewer : std::as_const(m_viewers)) {
        if (auto* movie = dynamic_cast<MoviePlaybackTile*>(viewer)) {
            // The rate must be read before Stop. Only movies running forward are remembered, so
            // one the user had already paused does not start on resume.
            if (movie->GetPlayRate() > 0)
                m_suspendedViewers.append(viewer);
            movie->Stop();
        }
    }
}

void CPresenter::ResumeSuspendedActivity()
{
    // Works on a copy with the member already emptied, so anything Play sets off can change the
    // list without disturbing this loop.
    const QList<QPointer<VeskViewer>> suspended = m_suspendedViewers;
    m_suspendedViewers.clear();
    // Only tiles still in the pane.
    for (VeskViewer* viewer : suspended) {
        // Two cases are caught: the QPointer is null when the tile was deleted, and the list check
        // drops a tile that still exists but has left the pane.
        if (!viewer || !m_viewers.contains(viewer))
            continue;
        if (auto* movie = dynamic_cast<MoviePlaybackTile*>(viewer))
            movie->Play();
    }
}

void CPresenter::OnPresenterToolbarAction(QAction* action)
{
    if (action)
        OnPresenterAction(CommonUtils::OSTypeFromQString(action->objectName()));
}
