/*
 * Works out where a text box, its anchor square and its grips lie, and how a dragged point changes
 * them. setScaleAndOffset derives the display rect from the natural one, and the scale is later
 * read back as the ratio of their sizes, so moving and resizing have to change both rects in step.
 * The alignment picks one of six anchor points, which stays put while the box is resized.
 */
#include "CAnnotation.h"

#include <QList>

CAnnotation::~CAnnotation() = default;

QPoint CAnnotation::anchorPoint(const QRect& r) const
{
    const int w = r.width();
    switch (m_alignment & AnnotationAlignment::kAlignMask) {
    case AnnotationAlignment::LeftTop: return {r.left(), r.top()};
    case AnnotationAlignment::RightTop: return {r.left() + w, r.top()};
    case AnnotationAlignment::CenterTop: return {r.left() + w / 2, r.top()};
    // QRect::bottom() is the last row inside, so 1 is added to reach the edge: the box (10, 20,
    // 100 x 50) has its right bottom anchor at (110, 70).
    case AnnotationAlignment::LeftBottom: return {r.left(), r.bottom() + 1};
    case AnnotationAlignment::RightBottom: return {r.left() + w, r.bottom() + 1};
    case AnnotationAlignment::CenterBottom: return {r.left() + w / 2, r.bottom() + 1};
    default: return {0, 0};
    }
}

QRect CAnnotation::anchorRect() const
{
    // The square is pulled inward from the anchor: a right bottom anchor at (110, 70) puts its
    // corner at (102, 62).
    const QPoint a = anchorPoint(m_rectDisplay);
    QPoint topLeft = a;
    switch (m_alignment & AnnotationAlignment::kAlignMask) {
    case AnnotationAlignment::RightTop: topLeft = {a.x() - 8, a.y()}; break;
    case AnnotationAlignment::CenterTop: topLeft = {a.x() - 4, a.y()}; break;
    case AnnotationAlignment::LeftBottom: topLeft = {a.x(), a.y() - 8}; break;
    case AnnotationAlignment::RightBottom: topLeft = {a.x() - 8, a.y() - 8}; break;
    case AnnotationAlignment::CenterBottom: topLeft = {a.x() - 4, a.y() - 8}; break;
    default: break;
    }
    return QRect(topLeft, QSize(8, 8));
}

QRect CAnnotation::grabHandleLT() const
{
    return QRect(m_rectDisplay.left() - 2, m_rectDisplay.top() - 2, 6, 6);
}

QRect CAnnotation::grabHandleRT() const
{
    // right() is the last column inside: with left 10 and width 100 it is 109, so the grip spans
    // 105 to 110, one column beyond the box.
    return QRect(m_rectDisplay.right() - 4, m_rectDisplay.top() - 2, 6, 6);
}

QRect CAnnotation::grabHandleLB() const
{
    return QRect(m_rectDisplay.left() - 2, m_rectDisplay.bottom() - 4, 6, 6);
}

QRect CAnnotation::grabHandleRB() const
{
    return QRect(m_rectDisplay.right() - 4, m_rectDisplay.bottom() - 4, 6, 6);
}

// A corner anchor leaves one grip; a centred one leaves two, since such a box can be pulled from
// either side.
QList<OSType> CAnnotation::grabHandleCodes() const
{
    switch (m_alignment & AnnotationAlignment::kAlignMask) {
    case AnnotationAlignment::LeftTop: return {'grRB'};
    case AnnotationAlignment::RightTop: return {'grLB'};
    case AnnotationAlignment::CenterTop: return {'grLB', 'grRB'};
    case AnnotationAlignment::LeftBottom: return {'grRT'};
    case AnnotationAlignment::RightBottom: return {'grLT'};
    case AnnotationAlignment::CenterBottom: return {'grLT', 'grRT'};
    default: return {};
    }
}

QRect CAnnotation::grabHandle(OSType code) const
{
    switch (code) {
    case 'grLT': return grabHandleLT();
    case 'grRT': return grabHandleRT();
    case 'grLB': return grabHandleLB();
    case 'grRB': return grabHandleRB();
    default: return QRect();
    }
}

float CAnnotation::getScaleX() const
{
    if (m_rectNatural.width() < 1)
        return 1.0f;
    return float(m_rectDisplay.width()) / float(m_rectNatural.width());
}

float CAnnotation::getScaleY() const
{
    if (m_rectNatural.height() < 1)
        return 1.0f;
    return float(m_rectDisplay.height()) / float(m_rectNatural.height());
}

void CAnnotation::setScaleAndOffset(int x, int y, float scaleX, float scaleY)
{
    // Scaled first, then moved: natural (10, 20, 100 x 50) at 0.5 with offset (5, 5) becomes (10,
    // 15, 50 x 25). Fractions are cut off.
    m_rectDisplay = QRect(int(float(m_rectNatural.left()) * scaleX), int(float(m_rectNatural.top()) * scaleY),
                          int(float(m_rectNatural.width()) * scaleX), int(float(m_rectNatural.height()) * scaleY));
    m_rectDisplay.translate(x, y);
}

void CAnnotation::calculateRectsFromNewAnchorPoint(const QPoint& p)
{
    const float sx = getScaleX();
    const float sy = getScaleY();
    // A box shown at no size has no way back to base pixels.
    if (!(sx > 0.0f) || !(sy > 0.0f))
        return;
    const QPoint a = anchorPoint(m_rectDisplay);
    // The move is cut to whole natural pixels and the display rect follows by that amount, so the
    // two stay in step: at scale 2, a drag of 5 moves 2 natural and 4 display pixels.
    const int dx = int(float(p.x() - a.x()) / sx);
    const int dy = int(float(p.y() - a.y()) / sy);
    m_rectNatural.translate(dx, dy);
    m_rectDisplay.translate(int(float(dx) * sx), int(float(dy) * sy));
    m_modified = true;
}

void CAnnotation::calculateNewSizeFromNewCorner(const QPoint& p, const QPoint& displayOffset)
{
    m_modified = true;
    if (!AnnotationAlignment::hasAnchor(m_alignment))
        return;
    const QRect r = m_rectDisplay;
    const int w = r.width();
    int left = r.left();
    int width = 0;
    if (m_alignment & AnnotationAlignment::Left) {
        width = p.x() - r.left();
    } else if (m_alignment & AnnotationAlignment::Right) {
        // The right edge stays: with right() at 109 and the pointer at 30, the width is 80 and the
        // box still ends at 109.
        width = r.right() - p.x() + 1;
        left = p.x();
    } else {
        // A centred box changes by the same amount on both sides: 10 to 109 with the pointer at 0
        // or at 120 becomes 0 to 119, its middle still at 60.
        const QPoint a = anchorPoint(r);
        if (p.x() < a.x()) {
            width = w + 2 * (r.left() - p.x());
            left = p.x();
        } else {
            width = w + 2 * (p.x() - (r.right() + 1));
            left = r.left() + (r.right() + 1) - p.x();
        }
    }
    int top = r.top();
    int height = 0;
    if (m_alignment & AnnotationAlignment::Top) {
        height = p.y() - r.top();
    } else {
        height = r.bottom() - p.y() + 1;
        top = p.y();
    }
    // A corner dragged onto or past the anchored side leaves both rects as they were.
    if (width <= 0 || height <= 0)
        return;
    // Read before m_rectDisplay changes, because the scale is computed from it.
    const float sx = getScaleX();
    const float sy = getScaleY();
    if (!(sx > 0.0f) || !(sy > 0.0f))
        return;
    m_rectDisplay = QRect(left, top, width, height);
    m_rectNatural = QRect(int(float(left - displayOffset.x()) / sx), int(float(top - displayOffset.y()) / sy),
                          int(float(width) / sx), int(float(height) / sy));
}

void CAnnotation::changeAlignmentFromPoint(const QPoint& p, bool* changed)
{
    if (changed)
        *changed = false;
    m_modified = true;
    const QRect r = m_rectDisplay;
    if (r.width() < 3 || r.height() < 2)
        return;
    // Three columns by two rows: in a 90 x 40 box, a point 65 right and 10 down falls in the last
    // column and the upper row, so right top. A point outside the box counts for the nearest cell.
    const int column = r.width() / 3;
    const int row = r.height() / 2;
    const int x = p.x() - r.left();
    const int y = p.y() - r.top();
    // Flags other than the anchor bits carry over.
    int alignment = m_alignment & ~AnnotationAlignment::kAlignMask;
    if (x < column)
        alignment |= AnnotationAlignment::Left;
    else if (x < 2 * column)
        alignment |= AnnotationAlignment::HCenter;
    else
        alignment |= AnnotationAlignment::Right;
    alignment |= (y < row) ? AnnotationAlignment::Top : AnnotationAlignment::Bottom;
    if (alignment != m_alignment) {
        m_alignment = alignment;
        if (changed)
            *changed = true;
    }
}
