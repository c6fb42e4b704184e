/*
 * Keeps an owner widget's hot spots and gives the widget the cursor of the one under the pointer.
 * The list owns what is appended; while m_bEnabled is off, lookups find nothing and the cursor is
 * left alone.
 */
#include "CHotSpots.h"

#include "CHotSpot.h"

#include <QMouseEvent>
#include <QWidget>

CHotSpots::CHotSpots(QWidget* owner)
    : m_owner(owner)
{
}

CHotSpots::~CHotSpots()
{
    clear();
}

void CHotSpots::appendHotSpot(CHotSpot* hotSpot)
{
    // A pointer listed twice would be deleted twice by clear.
    if (hotSpot && !m_hotSpots.contains(hotSpot))
        m_hotSpots.append(hotSpot);
}

bool CHotSpots::removeHotSpot(CHotSpot* hotSpot)
{
    if (!hotSpot || !m_hotSpots.removeOne(hotSpot))
        return false;
    delete hotSpot;
    return true;
}

void CHotSpots::clear()
{
    // The member list is emptied first, so it holds no deleted pointer while the destructors run.
    const QList<CHotSpot*> all = m_hotSpots;
    m_hotSpots.clear();
    qDeleteAll(all);
}

CHotSpot* CHotSpots::inHotSpot(const QPoint& point) const
{
    if (!m_bEnabled)
        return nullptr;
    // Where rectangles overlap, the one appended first wins.
    for (CHotSpot* h : m_hotSpots)
        if (h->m_rect.contains(point))
            return h;
    return nullptr;
}

CHotSpot* CHotSpots::findByID(unsigned long id) const
{
    if (!m_bEnabled)
        return nullptr;
    for (CHotSpot* h : m_hotSpots)
        if (h->m_id == id)
            return h;
    return nullptr;
}

void CHotSpots::OnMouseMoveEvent(QMouseEvent* e)
{
    if (!m_bEnabled || !m_owner || !e)
        return;
    if (CHotSpot* h = inHotSpot(e->position().toPoint()))
        m_owner->setCursor(h->m_cursor);
    else
        m_owner->unsetCursor();
}
