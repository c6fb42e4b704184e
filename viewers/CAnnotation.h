#pragma once
#include "AnnotationAlignment.h"
#include "OSType.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

// One annotation of a picture: a text in a box that hangs from an anchor point. The natural
// rect is in base-size pixels, the display rect in widget pixels.
class CAnnotation
{
public:
    CAnnotation() = default;
    virtual ~CAnnotation();

    // The point the box hangs from, for the rect given; (0, 0) without an anchoring alignment.
    QPoint anchorPoint(const QRect& r) const;
    // The 8 x 8 anchor square inside the display rect.
    QRect anchorRect() const;
    QRect grabHandleLT() const;
    QRect grabHandleRT() const;
    QRect grabHandleLB() const;
    QRect grabHandleRB() const;
    // Grip codes ('grLT'...) of the corners away from the anchor, in hot-spot order.
    QList<OSType> grabHandleCodes() const;
    QRect grabHandle(OSType code) const;

    // Display size over natural size; 1.0 while the natural size is below 1.
    float getScaleX() const;
    float getScaleY() const;
    void setScaleAndOffset(int x, int y, float scaleX, float scaleY);

    void calculateRectsFromNewAnchorPoint(const QPoint& p);
    void calculateNewSizeFromNewCorner(const QPoint& p, const QPoint& displayOffset);
    void changeAlignmentFromPoint(const QPoint& p, bool* changed);

    QString m_text;
    OSType m_type = 0;
    QRect m_rectNatural;
    QRect m_rectDisplay;
    QColor m_color;
    int m_alignment = 0; // AnnotationAlignment flags
    bool m_modified = false;
};
