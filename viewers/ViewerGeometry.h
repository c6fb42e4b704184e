#pragma once
#include "OSType.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// The tile arithmetic, apart from any widget. capV is the caption height while the strip
// is shown, 0 while it is hidden.
class ViewerGeometry
{
public:
    ViewerGeometry() = delete;

    // Nearest integer, halves away from zero, as a 16-bit signed value.
    static int roundToShort(double value);

    // Inside the border and above the caption strip.
    static QRect insideBounds(int width, int height, int capV);
    static int widthForHeight(int height, float aspect, int capV);
    // A tile size whose inside area has the aspect; the limiting side is a multiple of 4.
    // inner, when given, receives the inside size.
    static QSize optimumSize(int width, int height, float aspect, int capV, QSize* inner = nullptr);
    // The thumbnail fitted and centred into the inside bounds (iw x ih from (1, 1)).
    static QRect thumbnailDisplayRect(const QSize& inside, const QSize& thumbnail);
    // The largest rectangle of the source's proportions centred in the target. False (and an
    // empty result at the target's top-left) when either has no area.
    static bool fitPreservingAspect(const QRect& target, const QRect& source, QRect* result);

    // The caption label starts right of the 16-pixel type icon drawn at x 3.
    static constexpr int kCaptionLabelX = 19;
    static QRect captionLabelRect(int width, int height, int capH);
    static QPoint rightControlButtonPosition(int width, int labelY);
    // Top-left corners of the visible buttons, right to left from start: 20 pixels apart,
    // 30 after the 'info' button.
    static QList<QPoint> controlButtonPositions(const QPoint& start, const QList<OSType>& visibleIds);
    // The caption label narrowed to end 4 pixels before the buttons' left edge, never below 0.
    static int captionLabelWidthBeforeButtons(int labelX, int buttonsLeft);
};
