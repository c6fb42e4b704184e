/*
 * Handles a group of buttons on one owner: it finds the button under the mouse, moves the buttons
 * between their states and emits clicked. The pressed state itself is the memory of a press, set
 * by the press handler, cleared by moving off and read on release.
 */
#include "GraphicButtons.h"

#include "GraphicButton.h"

#include <QMouseEvent>

GraphicButtons::GraphicButtons(QWidget* owner)
    : QObject(nullptr)
    , CHotSpots(owner)
{
}

GraphicButtons::~GraphicButtons() = default;

void GraphicButtons::append(GraphicButton* button)
{
    appendHotSpot(button);
}

GraphicButton* GraphicButtons::button(int i) const
{
    // The cast needs every entry to be a GraphicButton. CHotSpot is its second base, so the
    // pointer may be shifted, which static_cast takes care of.
    return static_cast<GraphicButton*>(at(i));
}

GraphicButton* GraphicButtons::id(unsigned long id) const
{
    // With duplicate ids the first one in the list wins.
    for (CHotSpot* h : m_hotSpots)
        if (h->m_id == id)
            return static_cast<GraphicButton*>(h);
    return nullptr;
}

GraphicButton* GraphicButtons::buttonAt(const QPoint& point) const
{
    return static_cast<GraphicButton*>(inHotSpot(point));
}

bool GraphicButtons::inButton(QMouseEvent* e) const
{
    return e && inHotSpot(e->position().toPoint()) != nullptr;
}

QRect GraphicButtons::boundingRect() const
{
    // Stays null when no button is shown.
    QRect r;
    for (CHotSpot* h : m_hotSpots)
        if (static_cast<GraphicButton*>(h)->isShown())
            r = r.isNull() ? h->m_rect : r.united(h->m_rect);
    return r;
}

void GraphicButtons::draw(QPainter* painter)
{
    // List order is paint order, so where rectangles overlap the later button lies on top.
    for (CHotSpot* h : m_hotSpots)
        static_cast<GraphicButton*>(h)->draw(painter);
}

bool GraphicButtons::OnMousePressEvent(QMouseEvent* e)
{
    if (!e)
        return false;
    GraphicButton* b = buttonAt(e->position().toPoint());
    if (!b || !b->isShown())
        return false;
    b->setState(GraphicButton::kStateDown);
    return true;
}

void GraphicButtons::OnMouseMoveEvent(QMouseEvent* e)
{
    if (!e)
        return;
    GraphicButton* b = buttonAt(e->position().toPoint());
    if (b && !b->isShown())
        return;
    // This includes a pressed button the mouse has left, so dragging off cancels the click: coming
    // back gives only the rollover state.
    for (CHotSpot* h : m_hotSpots) {
        auto* other = static_cast<GraphicButton*>(h);
        if (other != b && other->state() != GraphicButton::kStateUp)
            other->setState(GraphicButton::kStateUp);
    }
    if (b && b->state() != GraphicButton::kStateDown)
        b->setState(GraphicButton::kStateRollover);
    CHotSpots::OnMouseMoveEvent(e);
}

void GraphicButtons::OnMouseMoveOutsideEvent(QMouseEvent*)
{
    for (CHotSpot* h : m_hotSpots) {
        auto* b = static_cast<GraphicButton*>(h);
        // A pressed button is left alone here and can still be clicked if the mouse returns to it.
        if (b->isShown() && b->state() == GraphicButton::kStateRollover)
            b->setState(GraphicButton::kStateUp);
    }
}

bool GraphicButtons::OnMouseReleaseEvent(QMouseEvent* e)
{
    if (!e)
        return false;
    GraphicButton* b = buttonAt(e->position().toPoint());
    if (b && !b->isShown())
        return false;
    bool wasDown = false;
    if (b) {
        // Has to be read before the next line overwrites the state.
        wasDown = b->state() == GraphicButton::kStateDown;
        b->setState(GraphicButton::kStateRollover);
    }
    for (CHotSpot* h : m_hotSpots) {
        auto* other = static_cast<GraphicButton*>(h);
        if (other != b)
            other->setState(GraphicButton::kStateUp);
    }
    // Emitted once all states are settled, so a slot called directly sees the final ones. The list
    // is read again afterwards, so such a slot must not delete this object.
    if (wasDown)
        emit clicked(b->m_index, OSType(b->m_id));
    return !m_hotSpots.isEmpty();
}
