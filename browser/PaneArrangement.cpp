#include "PaneArrangement.h"

#include "ViewerGeometry.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {
constexpr float kAspect4x3 = 4.0f / 3.0f;
} // namespace

int PaneArrangement::round(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5));
}

QSize PaneArrangement::fit(const Tile& tile, int width, int height, float aspect)
{
    if (aspect < 0.0f || std::isnan(aspect))
        aspect = tile.aspect;
    const int c = tile.shownCaptionHeight();
    const int bw = width - 2;
    const int bh = height - 2 - c;
    if (bw < 1 || bh < 0)
        return QSize();
    QSize size = ViewerGeometry::optimumSize(width, height, aspect, c);
    // The tile's own rule weighs the picture against the whole box, caption included, so a
    // wide picture can come out higher than the box by up to the caption, and a bottom-aligned
    // tile would then cover the one above it. Such a tile is fitted to what the frame and the
    // caption leave of the box.
    if (size.width() > width || size.height() > height) {
        int iw = bw / 4 * 4;
        int ih = ViewerGeometry::roundToShort(double(float(iw) / aspect));
        if (ih > bh) {
            ih = bh / 4 * 4;
            iw = qMin(bw, ViewerGeometry::roundToShort(double(aspect * float(ih))));
        }
        size = QSize(iw + 2, ih + 2 + c);
    }
    if (aspect > 0.0f && (size.width() < 3 || size.height() < 3 + c))
        return QSize();
    return size;
}

int PaneArrangement::widthFor(const Tile& tile, int height, float aspect)
{
    return qMax(0, round(double(float(height - 2 - tile.shownCaptionHeight()) * aspect)) + 2);
}

int PaneArrangement::thumbnailColumns(int paneWidth, int margin, int columnStep, int spacing)
{
    if (columnStep <= 0)
        return 1;
    // Each column takes the step, but the last one needs no gap after it.
    return qMax(1, (paneWidth - 2 * margin + spacing) / columnStep);
}

PaneArrangement::Result PaneArrangement::arrange(const Input& given)
{
    // Gaps below 0 from the settings would push tiles into each other.
    Input in = given;
    in.margin = qMax(0, in.margin);
    in.spacing = qMax(0, in.spacing);
    Result out;
    out.scale = clampScale(in.scale);
    out.showBand = !in.fullScreen;
    out.heading = QRect(in.margin, in.bandHeight + in.margin, qMax(0, in.paneWidth - 2 * in.margin), in.headingHeight);
    for (int i = 0; i < in.tiles.size(); ++i) {
        out.tiles.append(QRect());
        out.shown.append(false);
    }
    if (in.tiles.isEmpty())
        return out;

    switch (in.layout) {
    case 'sngl':
        arrangeSingle(in, out);
        break;
    case 'quad':
        arrangeQuad(in, out);
        break;
    case 'spec':
        arrangeSpecies(in, out);
        break;
    case 'thum':
        arrangeThumbnails(in, out);
        break;
    default:
        break;
    }

    int bottom = 0;
    for (int i = 0; i < in.tiles.size(); ++i) {
        // A tile with no place (its box too small, or no place for it in the template) is
        // hidden rather than drawn over another.
        out.shown[i] = in.tiles.at(i).loaded && !out.tiles.at(i).isNull();
        if (out.shown.at(i))
            bottom = qMax(bottom, out.tiles.at(i).y() + out.tiles.at(i).height());
    }
    if (in.layout == 'thum')
        bottom += in.margin;
    out.contentsHeight = bottom;
    return out;
}

void PaneArrangement::arrangeSingle(const Input& in, Result& out)
{
    const Tile& tile = in.tiles.first();
    const int m = in.margin;
    const int b = in.bandHeight;
    const int H = in.headingHeight;
    const OSType vt = tile.viewerType;
    int k = out.scale;
    if (vt != 'xxxx')
        k = clampScale(in.scaleByViewerType.value(vt, k));
    out.scale = k;

    const int W = qMax(0, in.paneWidth - 2 * m);
    const int A = qMax(0, in.paneHeight - 3 * m - H - b);
    float aspect = -1.0f;
    float f = 0.0f;
    if (vt == 'html') {
        if (k == kMaxScale) {
            out.showBand = false;
            const int h = in.contents.height() - 2;
            if (in.contents.width() > 2 && h >= 2 + tile.shownCaptionHeight())
                out.tiles[0] = QRect(in.contents.left(), in.contents.top(), in.contents.width(), h);
            return;
        }
        if (k % 2 == 0) {
            f = float(k + 1) / 7.0f;
            aspect = kAspect4x3;
        } else {
            f = float(k + 2) / 7.0f;
            aspect = 1.0f;
        }
    } else {
        if (k == kMaxScale) {
            out.showBand = false;
            const QSize size = fit(tile, in.paneWidth - 2, in.paneHeight - 2);
            if (size.isValid())
                out.tiles[0] = QRect(QPoint((in.paneWidth - size.width()) / 2, (in.paneHeight - size.height()) / 2), size);
            return;
        }
        f = float(k + 1) / 7.0f;
    }
    const int w = round(double(float(W) * f));
    const int h = round(double(float(A) * f));
    QSize size = fit(tile, w, h, aspect);
    if (size.height() > A)
        size = fit(tile, w - in.scrollBarWidth, h, aspect);
    out.headingShown = true;
    if (!size.isValid())
        return;
    const int x = m + (W - size.width()) / 2;
    int y = H + b + 2 * m;
    if (size.height() < A)
        y += (A - size.height()) / 2;
    out.tiles[0] = QRect(QPoint(x, y), size);
}

void PaneArrangement::arrangeQuad(const Input& in, Result& out)
{
    const int m = in.margin;
    const int b = in.bandHeight;
    const int H = in.headingHeight;
    const float f = float(out.scale) / 7.0f;
    const int W = qMax(0, in.contents.width() - 2 * m);
    const int A = qMax(0, in.contents.height() - 3 * m - H - b);
    const int G = int(float(W) * f);
    const int R = int(float(A) * f);
    const int x0 = (W - G) / 2;
    const int y0 = (A - R) / 2;
    const int cw = G / 2;
    const int ch = R / 2;
    const int bw = qMax(0, cw - m / 2);
    const int bh = qMax(0, ch - m / 2);
    for (int i = 0; i < in.tiles.size(); ++i) {
        const int col = i % 2;
        const int row = i / 2;
        const QSize size = fit(in.tiles.at(i), bw, bh);
        if (!size.isValid())
            continue;
        int x = m + col * cw + x0;
        if (size.width() < bw)
            x += (bw - size.width()) / 2;
        const int y = 2 * m + row * ch + H + b + y0 + (bh - size.height());
        out.tiles[i] = QRect(QPoint(x, y), size);
    }
    out.headingShown = true;
}

void PaneArrangement::arrangeSpecies(const Input& in, Result& out)
{
    // A text page the view ends with takes the wide band below, however few tiles stand
    // above it: beside the large tile it would be a few dozen pixels wide.
    const int n = int(qMin(in.tiles.size(), qsizetype(4)));
    const bool bPageBelow = n < 4 && in.tiles.at(n - 1).assetType == 'html';
    for (int i = 0; i < n; ++i)
        placeSpeciesTile(in, out, i, (bPageBelow && i == n - 1) ? 3 : i);
    out.headingShown = true;
}

void PaneArrangement::placeSpeciesTile(const Input& in, Result& out, int index, int place)
{
    const int m = in.margin;
    const int s = in.spacing;
    const float f = float(out.scale) / 7.0f;
    const int W = qMax(0, in.contents.width() - 2 * m);
    const int A = qMax(0, in.contents.height() - 3 * m - in.headingHeight - in.bandHeight);
    const int U = int(float(W) * f);
    const int L = m + (W - U) / 2;
    const int T = in.headingHeight + in.bandHeight + 2 * m;
    const int w1 = qMax(0, ((U - s) / 3) * 2);
    const int h1 = qMax(0, round(double(float(w1) / kAspect4x3)) - 1);
    const Tile& tile = in.tiles.at(index);

    QSize size;
    QPoint at;
    if (place == 0) {
        size = fit(tile, w1, h1);
        at = QPoint(L, T);
    } else if (place < 3) {
        const int hh = qMax(0, (h1 - s) / 2);
        size = fit(tile, qMin(widthFor(tile, hh, kAspect4x3), U - w1), hh);
        at = QPoint(L + U - size.width(), place == 1 ? T : T + h1 - size.height());
    } else {
        const int h4 = qMax(0, A - h1 - s);
        if (tile.assetType == 'html')
            size = (U > 2 && h4 >= 2 + tile.shownCaptionHeight()) ? QSize(U, h4) : QSize();
        else
            size = fit(tile, U, h4);
        at = QPoint(L, T + h1 + s + h4 - size.height());
    }
    if (size.isValid())
        out.tiles[index] = QRect(at, size);
}

void PaneArrangement::arrangeThumbnails(const Input& in, Result& out)
{
    const int m = in.margin;
    const int s = in.spacing;
    const int b = in.bandHeight;
    const int H = in.headingHeight;
    const float z = float(out.scale) * 0.25f;
    const int tw = int(z * float(in.thumbnailWidth));
    const int cs = tw + s + 2;
    const int n = thumbnailColumns(in.paneWidth, m, cs, s);
    const Tile& first = in.tiles.first();
    int rh = int(double(in.thumbnailWidth) * 0.75 * double(z)) + 3;
    if (in.captionsVisible)
        rh += first.captionHeight;
    const int nh = first.captionHeight + 2;
    // A text page or sound keeps its caption strip when captions are hidden, and small
    // thumbnails without captions make a row lower than that strip: the rows then step by
    // the strip, so it is shown whole without reaching into the next row.
    const bool bStrips = std::any_of(in.tiles.cbegin(), in.tiles.cend(), [](const Tile& t) { return t.nonVisual; });
    const int rs = (bStrips ? qMax(rh, nh) : rh) + s;
    for (int i = 0; i < in.tiles.size(); ++i) {
        const int col = i % n;
        const int row = i / n;
        const QPoint at(m + col * cs, 2 * m + row * rs + H + b);
        const QSize size(cs - s, in.tiles.at(i).nonVisual ? nh : rh);
        // A tile with no picture width is left out.
        if (tw < 1)
            continue;
        out.tiles[i] = QRect(at, size);
    }
    out.headingShown = true;
}
