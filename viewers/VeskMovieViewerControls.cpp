// The movie tile's buttons, popup menu, keys, mouse and geometry.
#include "VeskMovieViewer.h"

#include "CommonUtils.h"
#include "GraphicButton.h"
#include "GraphicButtons.h"
#include "MoviePlayer.h"
#include "SettingsMap.h"
#include "ViewerGeometry.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

// Connects the movie tile's buttons, popup menu, keys and mouse to playback, and keeps the picture
// area in step with the tile's size. Button clicks, menu items and clicks on the picture end in
// the same TogglePlay, Step and Rewind calls. ApplyMetadata adds the buttons and starts or stops
// the clip; OnPlayRateChanged then keeps the Play button's face current. Resizing updates
// m_rectFrame, which painting, the video widget and mouse hit tests rely on.
bool VeskMovieViewer::ApplyMetadata()
{
    // A thumbnail gets buttons only for sound; a normal tile gets them for every type except maps.
    if ((m_mode == kModeThumbnail && m_type == 'soun') || (m_mode != kModeThumbnail && m_type != 'maps'))
        CreateMovieButtons();
    if (m_settings) {
        ApplyLooping();
        if (m_mode != kModeThumbnail) {
            // AutoPlay counts as on when the setting is absent. Without a settings map the clip is
            // neither started nor stopped.
            if (m_settings->GetSettingBool(QLatin1String(kSettingAutoPlay), true))
                Play();
            else
                Stop();
        }
    }
    VeskViewer::ApplyMetadata();
    // A type guessed from the file name (or stored so) does not make a clip without a picture
    // a video: it would show as an empty picture tile.
    if (m_bSoundOnly && m_type == 'vide')
        setType('soun');
    return true;
}

void VeskMovieViewer::CreateMovieButtons()
{
    VeskViewer::ControlButtonsCreate();
    // The Play button marks the set as made, so applying metadata again adds no second set.
    if (!m_controlButtons || m_controlButtons->id(kButtonPlay))
        return;
    struct Spec {
        OSType code;
        const char* pictures[2];
        const char* captions[2];
        bool videoOnly;
    };
    // Buttons are appended in this order. A null second picture means the button has a single
    // face.
    static const Spec specs[] = {
        {kButtonForward, {"Fwd_18", nullptr}, {QT_TR_NOOP("Forward"), nullptr}, true},
        {kButtonBack, {"Back_18", nullptr}, {QT_TR_NOOP("Back"), nullptr}, true},
        {kButtonPlay, {"Play_18", "Stop_18"}, {QT_TR_NOOP("Play"), QT_TR_NOOP("Stop")}, false},
        {kButtonRewind, {"Rewind_18", nullptr}, {QT_TR_NOOP("Rewind"), nullptr}, false},
    };
    for (const Spec& spec : specs) {
        // A sound clip therefore gets Play and Rewind, a video all four.
        if (spec.videoOnly && m_type != 'vide')
            continue;
        // The count is read before the append, so each button's number follows on from those
        // already held.
        auto* button = new GraphicButton(this, m_controlButtons->buttonCount(), spec.code,
                                         QRect(0, 0, kButtonSize, kButtonSize), QCursor(Qt::PointingHandCursor));
        // Position 0 is the idle face and 1 the playing one; OnPlayRateChanged chooses between
        // them for Play.
        for (int position = 0; position < 2; ++position) {
            if (!spec.pictures[position])
                continue;
            button->setPixmaps(QLatin1String(spec.pictures[position]), position);
            button->setCaption(tr(spec.captions[position]), position);
        }
        m_controlButtons->append(button);
    }
    // Buttons may be made while the clip is already running, so Play has to show Stop from the
    // start.
    OnPlayRateChanged(GetPlayRate());
    // An empty tile is skipped, as it has no room to place buttons in yet.
    if (!size().isEmpty()) {
        // Place the new buttons as a resize would.
        QResizeEvent e(size(), size());
        resizeEvent(&e);
    }
}

void VeskMovieViewer::ShowButtonsForWidth(int width)
{
    if (!m_controlButtons)
        return;
    // Play is not listed and stays visible. At width 199 these three are hidden, at 200 they
    // return.
    for (OSType code : {kButtonForward, kButtonBack, kButtonRewind}) {
        if (GraphicButton* button = m_controlButtons->id(code))
            button->setVisible(width > kNarrowWidth);
    }
}

void VeskMovieViewer::OnControlButtonClicked(long id, OSType code)
{
    switch (code) {
    case kButtonBack:
    case kButtonForward:
        // Stepping may create the player on first use, whereas Rewind does nothing without one.
        Step(code == kButtonForward ? 1 : -1);
        break;
    case kButtonPlay:
        TogglePlay();
        break;
    case kButtonRewind:
        Rewind();
        break;
    default:
        VeskViewer::OnControlButtonClicked(id, code);
        break;
    }
}

QMenu* VeskMovieViewer::CreatePopupMenu()
{
    auto* menu = new QMenu(this);
    AddInfoPopupMenuItems(menu);
    AddRemovePopupMenuItems(menu);
    m_actionPlaySeparator = menu->addSeparator();
    m_actionPlay = AddPopupMenuItem(menu, tr("Play"), kPopupPlay, QStringLiteral("Play_18U.png"));
    m_actionRewind = AddPopupMenuItem(menu, tr("Rewind"), kPopupRewind, QStringLiteral("Rewind_18U.png"));
    AddMoveToPopupMenuItems(menu);
    return menu;
}

QMenu* VeskMovieViewer::ViewerPopupMenu()
{
    QMenu* menu = PopupMenu();
    if (!menu)
        return nullptr;
    // Decided at each showing, because the tile's type can change after the menu was built.
    const bool playable = m_mode != kModeThumbnail && m_type != 'maps';
    for (QAction* a : {m_actionPlaySeparator, m_actionPlay, m_actionRewind}) {
        if (a)
            a->setVisible(playable);
    }
    if (m_actionPlay) {
        const bool playing = GetPlayRate() > 0;
        m_actionPlay->setText(playing ? tr("Stop") : tr("Play"));
        const QPixmap pixmap = CommonUtils::getPixmap(playing ? QStringLiteral("Stop_18U.png") : QStringLiteral("Play_18U.png"));
        // A missing picture clears the icon; otherwise the Play icon could stay beside the text
        // Stop.
        m_actionPlay->setIcon(pixmap.isNull() ? QIcon() : QIcon(pixmap));
    }
    return menu;
}

void VeskMovieViewer::ShowPopupMenu(QPoint point)
{
    if (QMenu* menu = ViewerPopupMenu())
        menu->popup(point);
}

void VeskMovieViewer::OnPopupMenuActivated(int id)
{
    ActionViewerPopUpMenu(id);
}

void VeskMovieViewer::ActionViewerPopUpMenu(int id)
{
    switch (id) {
    case kPopupPlay:
        TogglePlay();
        break;
    case kPopupRewind:
        Rewind();
        break;
    default:
        OnViewerPopupMenu(id);
        break;
    }
}

// ---- Geometry and events

QRect VeskMovieViewer::GetMovieRect() const
{
    // SizeWindowAndAsset sets m_rectFrame even without a clip, so the probe decides whether there
    // is a picture area to hit.
    return m_probe ? m_rectFrame : QRect();
}

void VeskMovieViewer::SizeWindowAndAsset()
{
    m_rectFrame = getInsideBounds();
    if (!m_probe)
        return;
    if (QWidget* video = m_player ? m_player->videoWidget() : nullptr)
        video->setGeometry(m_rectFrame);
    m_regionPainted = QRegion(rect()) - GetMovieRect();
    // QRect's bottom and right are the last pixel inside, hence the + 1: top 0 with height 240 has
    // bottom 239 and prints 240.
    qDebug("VeskMovieViewer::SizeWindowAndAsset [index: %ld] rMCBounds: (%d, %d, %d, %d)  rMovie: (%d, %d, %d, %d) %f",
           m_index, m_rectFrame.top(), m_rectFrame.left(), m_rectFrame.bottom() + 1, m_rectFrame.right() + 1,
           m_rectMovieBox.top(), m_rectMovieBox.left(), m_rectMovieBox.bottom() + 1, m_rectMovieBox.right() + 1,
           double(getAspectRatio()));
}

void VeskMovieViewer::resizeEvent(QResizeEvent* e)
{
    // Thumbnails keep the frame that OpenMovie gave them from the movie box.
    if (m_mode != kModeThumbnail)
        SizeWindowAndAsset();
    ShowButtonsForWidth(e->size().width());
    VeskViewer::resizeEvent(e);
    update();
}

void VeskMovieViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_mode != kModeThumbnail) {
        QWidget* video = m_player ? m_player->videoWidget() : nullptr;
        // A visible video widget covers the inside area itself, so the tile paints there only
        // while it is absent or hidden.
        if (!video || !video->isVisible()) {
            const QRect inside = getInsideBounds();
            QRect fitted;
            // A 200 x 100 poster in a 100 x 100 area is drawn at 100 x 50, and the black fill
            // shows in the rest.
            if (!m_poster.isNull() && ViewerGeometry::fitPreservingAspect(inside, m_poster.rect(), &fitted)) {
                // Framed as the video widget frames the playing clip.
                painter.fillRect(inside, Qt::black);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(fitted, m_poster);
            } else {
                // A sound clip, or no clip: the inside area is plain.
                painter.fillRect(inside, palette().color(backgroundRole()));
            }
        }
    }
    PaintFrame(painter);
}

void VeskMovieViewer::mousePressEvent(QMouseEvent* e)
{
    m_pointPress = e->position().toPoint();
    // Remembers whether a left press began on the picture, so a release whose press began
    // elsewhere does not toggle playback.
    m_bPressInMovie = e->button() == Qt::LeftButton && m_mode != kModeThumbnail && GetMovieRect().contains(m_pointPress);
    VeskViewer::mousePressEvent(e);
}

void VeskMovieViewer::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint point = e->position().toPoint();
    if (e->button() == Qt::RightButton) {
        ShowPopupMenu(e->globalPosition().toPoint());
    } else if (e->button() == Qt::LeftButton && m_bPressInMovie && GetMovieRect().contains(point)
               && (point - m_pointPress).manhattanLength() < QApplication::startDragDistance()) {
        // Only a click counts, not a drag: a move of 3 across and 4 down measures 7, under Qt's
        // usual distance of 10.
        TogglePlay();
    }
    // Cleared on every release, so one press can toggle at most once.
    m_bPressInMovie = false;
    VeskViewer::mouseReleaseEvent(e);
}

void VeskMovieViewer::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt delivers the second press of a double click here instead of to mousePressEvent. The flag
    // stays false, and the second release does not undo the toggle made by the first.
    if (m_probe && GetMovieRect().contains(e->position().toPoint())) {
        e->accept();
        return;
    }
    VeskViewer::mouseDoubleClickEvent(e);
}

void VeskMovieViewer::keyPressEvent(QKeyEvent* e)
{
    // Keypad arrows carry the keypad modifier, so it is masked out; Ctrl+Left still goes to the
    // base class. HandleMovieKey is tested last because it acts on the key as it answers.
    if (m_mode != kModeThumbnail && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && HandleMovieKey(e->key())) {
        e->accept();
        return;
    }
    VeskViewer::keyPressEvent(e);
}
