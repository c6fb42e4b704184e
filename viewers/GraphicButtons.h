#pragma once
#include "CHotSpots.h"
#include "OSType.h"

#include <QObject>
#include <QRect>

class GraphicButton;
class QMouseEvent;
class QPainter;

// The image buttons of one owner widget. The owner forwards its mouse events and painting;
// a press and a release over the same visible button emit clicked.
class GraphicButtons : public QObject, public CHotSpots
{
    Q_OBJECT
public:
    explicit GraphicButtons(QWidget* owner);
    ~GraphicButtons() override;

    // Takes ownership; null is ignored.
    void append(GraphicButton* button);
    GraphicButton* id(unsigned long id) const;
    GraphicButton* button(int i) const;
    int buttonCount() const { return count(); }

    bool inButton(QMouseEvent* e) const;
    // Union of the shown buttons' rects; null when none is shown.
    QRect boundingRect() const;
    void draw(QPainter* painter);

    bool OnMousePressEvent(QMouseEvent* e);
    void OnMouseMoveEvent(QMouseEvent* e);
    void OnMouseMoveOutsideEvent(QMouseEvent* e);
    bool OnMouseReleaseEvent(QMouseEvent* e);

signals:
    void clicked(long index, OSType id);

private:
    GraphicButton* buttonAt(const QPoint& point) const;
};
