/*
 * Models a button that is no widget itself, so painting and tool tips both go through its owner.
 * Setters record state, position, visibility or room, and some of them ask the owner to repaint
 * the rectangle; draw then picks the picture from the recorded values. RefreshTooltip keeps
 * m_tooltip in step with them, and an event filter on the owner shows that text.
 */
#include "GraphicButton.h"

#include "CommonUtils.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QWidget>

namespace {
// Indexed by State, so the order must follow the enum: state 2 loads base + "D.png".
const char* const kStateSuffix[4] = {"U.png", "R.png", "D.png", "I.png"};
}

GraphicButton::GraphicButton(QWidget* owner, long index, unsigned long id, const QRect& rect, const QCursor& cursor,
                             void* data, bool visible)
    : QObject(nullptr)
    , CHotSpot(kHotSpotType, index, id, rect, cursor, data, false)
    , m_owner(owner)
{
    m_colorOutline[kStateUp] = QColor(Qt::darkGray);
    m_colorOutline[kStateRollover] = QColor(Qt::gray);
    m_colorOutline[kStateDown] = QColor(Qt::yellow);
    m_colorOutline[kStateInactive] = QColor(Qt::lightGray);
    if (owner)
        owner->installEventFilter(this);
    setVisible(visible);
}

// m_owner turns null by itself when the widget is destroyed first, so either may go before the
// other.
GraphicButton::~GraphicButton()
{
    if (m_owner)
        m_owner->removeEventFilter(this);
}

// The state is kept even while the button is not shown, and any number is accepted; draw copes
// with values outside the enum.
void GraphicButton::setState(int state)
{
    const bool changed = state != m_state;
    m_state = state;
    if (changed && isShown() && m_owner)
        m_owner->update(m_rect);
}

void GraphicButton::update()
{
    if (m_owner)
        m_owner->update(m_rect);
}

// Requests no repaint, unlike setHasRoom and setPosition; update does that.
void GraphicButton::setVisible(bool visible)
{
    const bool changed = visible != m_bVisible;
    m_bVisible = visible;
    if (changed)
        RefreshTooltip();
}

void GraphicButton::setHasRoom(bool room)
{
    const bool changed = room != m_bRoom;
    m_bRoom = room;
    if (changed) {
        RefreshTooltip();
        // Asked for without looking at isShown, since a button that just lost its room still has
        // to be erased.
        update();
    }
}

void GraphicButton::setPosition(int position)
{
    const bool changed = position != m_position;
    m_position = position;
    if (changed) {
        RefreshTooltip();
        update();
    }
}

void GraphicButton::setCaption(const QString& text, int position)
{
    m_captions.insert(position, text);
    RefreshTooltip();
}

QString GraphicButton::caption(int position) const
{
    return m_captions.value(position);
}

void GraphicButton::RefreshTooltip()
{
    // The text the owner answers tool-tip requests with; an empty caption leaves none.
    const QString text = (isShown() && m_owner) ? caption(m_position) : QString();
    // An open tip is hidden only if the text really differs, so a refresh without effect does not
    // make it vanish.
    if (text != m_tooltip && QToolTip::isVisible())
        QToolTip::hideText();
    m_tooltip = text;
}

void GraphicButton::setPixmaps(const QString& base, int position)
{
    for (int state = kStateUp; state <= kStateInactive; ++state)
        m_pixmaps.insert(pixmapKey(position, state), CommonUtils::getPixmap(base + QLatin1String(kStateSuffix[state])));
}

void GraphicButton::setPixmap(int state, int position, const QPixmap& pixmap)
{
    m_pixmaps.insert(pixmapKey(position, state), pixmap);
}

// Position and state share one key: position 2 with state 1 is 2 * 65536 + 1 = 131073. A pair
// never set gives a null picture.
QPixmap GraphicButton::getPixmap(int state) const
{
    return m_pixmaps.value(pixmapKey(m_position, state));
}

void GraphicButton::draw(QPainter* painter)
{
    if (!painter || !isShown())
        return;
    const QPixmap picture = getPixmap(m_state);
    if (!picture.isNull()) {
        painter->drawPixmap(m_rect, picture);
        return;
    }
    // Without a picture for the state, the "up" picture stands in and a coloured outline tells the
    // state.
    const QPixmap up = getPixmap(kStateUp);
    if (!up.isNull())
        painter->drawPixmap(m_rect, up);
    // Keeps the index within the four outline colours, whatever number m_state holds.
    const int state = (m_state >= kStateUp && m_state <= kStateInactive) ? m_state : kStateUp;
    painter->save();
    painter->setPen(m_colorOutline[state]);
    painter->setBrush(Qt::NoBrush);
    // Qt 6 outlines cover one more pixel right and down than Qt 3 did.
    painter->drawRect(m_rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

bool GraphicButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && watched == m_owner && isShown() && !m_tooltip.isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The position is in the owner's coordinates, as m_rect is. Returning true ends the event
        // here; otherwise it goes on, so the filters of other buttons on the same owner get their
        // turn.
        if (m_rect.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), m_tooltip, m_owner, m_rect);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
