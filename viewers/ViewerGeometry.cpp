/*
 * Computes where the parts of a tile go from plain numbers, with no state kept between calls. A
 * tile has a one-pixel border and one further row at the bottom, and the caption strip sits
 * directly above that row. Fitted sides go through roundToShort.
 */
#include "ViewerGeometry.h"

#include <cmath>
#include <cstdint>

int ViewerGeometry::roundToShort(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double r = value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    // Clamping keeps the cast to an integer defined; the 16-bit cast then wraps, so 40000 becomes
    // -25536.
    const double clamped = std::fmax(-2147483648.0, std::fmin(2147483647.0, r));
    return int16_t(int32_t(int64_t(clamped)));
}

QRect ViewerGeometry::insideBounds(int width, int height, int capV)
{
    // A 200 x 150 tile with a caption of 20 gives rows 1 to 127; the caption starts at 128.
    return QRect(1, 1, width - 2, height - 3 - capV);
}

int ViewerGeometry::widthForHeight(int height, float aspect, int capV)
{
    return roundToShort(double(height - 2 - capV) * aspect) + 2;
}

QSize ViewerGeometry::optimumSize(int width, int height, float aspect, int capV, QSize* inner)
{
    int iw = 0;
    int ih = 0;
    // Written as a negation so that NaN lands here too.
    if (!(aspect > 0.0f)) {
        iw = width - 2;
        ih = 0;
    } else if (aspect > float(width) / float(height)) {
        // For 203 x 150, aspect 2 and caption 20, iw is 200 and ih 100, so the tile becomes 202 x
        // 122.
        iw = (width - 2) / 4 * 4;
        ih = roundToShort(double(float(iw) / aspect));
    } else {
        ih = (height - 2 - capV) / 4 * 4;
        iw = roundToShort(double(aspect * float(ih)));
    }
    if (inner)
        *inner = QSize(iw, ih);
    return QSize(iw + 2, ih + 2 + capV);
}

QRect ViewerGeometry::thumbnailDisplayRect(const QSize& inside, const QSize& thumbnail)
{
    const int iw = inside.width();
    const int ih = inside.height();
    if (thumbnail.width() < 1 || thumbnail.height() < 1 || iw < 1 || ih < 1)
        return QRect();
    const float r = float(thumbnail.width()) / float(thumbnail.height());
    if (r > float(iw) / float(ih)) {
        const int drawn = roundToShort(double(float(iw) / r));
        const int offset = (ih - drawn > 0 ? ih - drawn : 0) / 2;
        // Both corners are inclusive. A 400 x 200 thumbnail in 198 x 127 is drawn 99 high with
        // offset 14, on rows 15 to 113.
        return QRect(QPoint(1, 1 + offset), QPoint(iw, offset + drawn));
    }
    const int drawn = roundToShort(double(r * float(ih)));
    const int offset = (iw - drawn > 0 ? iw - drawn : 0) / 2;
    return QRect(QPoint(1 + offset, 1), QPoint(offset + drawn, ih));
}

QRect ViewerGeometry::captionLabelRect(int width, int height, int capH)
{
    return QRect(kCaptionLabelX, height - capH - 2, width - 20, capH);
}

QPoint ViewerGeometry::rightControlButtonPosition(int width, int labelY)
{
    return QPoint(width - 22, labelY + 1);
}

QList<QPoint> ViewerGeometry::controlButtonPositions(const QPoint& start, const QList<OSType>& visibleIds)
{
    QList<QPoint> result;
    QPoint p = start;
    for (OSType id : visibleIds) {
        result.append(p);
        // The gap follows the button just placed: from 178, 'info' is followed by 148, then 128.
        p.rx() -= (id == 'info') ? 30 : 20;
    }
    return result;
}

int ViewerGeometry::captionLabelWidthBeforeButtons(int labelX, int buttonsLeft)
{
    return qMax(0, buttonsLeft - labelX - 4);
}

bool ViewerGeometry::fitPreservingAspect(const QRect& target, const QRect& source, QRect* result)
{
    if (!result)
        return false;
    const int tw = target.width();
    const int th = target.height();
    const int sw = source.width();
    const int sh = source.height();
    if (tw < 1 || th < 1 || sw < 1 || sh < 1) {
        *result = QRect(target.topLeft(), QSize(0, 0));
        return false;
    }
    const int h = roundToShort(double(float(tw) / float(sw) * float(sh)));
    if (th >= h) {
        *result = QRect(target.left(), target.top() + (th - h) / 2, tw, h);
    } else {
        const int w = roundToShort(double(float(th) / float(sh) * float(sw)));
        *result = QRect(target.left() + (tw - w) / 2, target.top(), w, th);
    }
    // Rounding can still empty the result: a 1000 x 1 source in 100 x 100 gets height 0.
    return !result->isEmpty();
}
