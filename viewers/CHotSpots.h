#pragma once
#include <QList>
#include <QPoint>

class CHotSpot;
class QMouseEvent;
class QWidget;

// An owning list of hot spots in the order of appending. A list that is not enabled finds
// nothing, so its buttons ignore the mouse and the owner's cursor is left alone.
class CHotSpots
{
public:
    explicit CHotSpots(QWidget* owner = nullptr);
    virtual ~CHotSpots();

    CHotSpots(const CHotSpots&) = delete;
    CHotSpots& operator=(const CHotSpots&) = delete;

    // Takes ownership; null is ignored.
    void appendHotSpot(CHotSpot* hotSpot);
    // Deletes the hot spot when the list holds it.
    bool removeHotSpot(CHotSpot* hotSpot);
    void clear();
    int count() const { return m_hotSpots.count(); }
    bool isEmpty() const { return m_hotSpots.isEmpty(); }
    CHotSpot* at(int i) const { return m_hotSpots.value(i); }
    const QList<CHotSpot*>& hotSpots() const { return m_hotSpots; }

    // First hot spot (list order) whose rect holds the point, borders included; visibility
    // is not consulted.
    CHotSpot* inHotSpot(const QPoint& point) const;
    CHotSpot* findByID(unsigned long id) const;
    // The owner's cursor follows the hot spot under the event position.
    void OnMouseMoveEvent(QMouseEvent* e);

    void setEnabled(bool enabled) { m_bEnabled = enabled; }
    bool isEnabled() const { return m_bEnabled; }
    QWidget* owner() const { return m_owner; }

    QWidget* m_owner;
    bool m_bEnabled = true;

protected:
    QList<CHotSpot*> m_hotSpots;
};
