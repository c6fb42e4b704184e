#include "PaneArrangement.h"

#include "ViewerGeometry.h"

#include <QtGlobal>

#include <cmath>

namespace {
constexpr float kAspect4x3 = 4.0f / 3.0f;

QSize nonNegative(const QSize& s)
{
    return QSize(qMax(0, s.width()), qMax(0, s.height()));
}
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
    // A pane smaller than a tile's frame and caption must not turn into negative sizes.
    return nonNegative(ViewerGeometry::optimumSize(qMax(0, width), qMax(0, height), aspect, tile.shownCaptionHeight()));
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

PaneArrangement::Result PaneArrangement::arrange(const Input& in)
{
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
        out.shown[i] = in.tiles.at(i).loaded;
        if (out.shown.at(i) && !out.tiles.at(i).isNull())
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
            out.tiles[0] = QRect(in.contents.left(), in.contents.top(), in.contents.width(), qMax(0, in.contents.height() - 2));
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
    const int x = m + (W - size.width()) / 2;
    int y = H + b + 2 * m;
    if (size.height() < A)
        y += (A - size.height()) / 2;
    out.tiles[0] = QRect(QPoint(x, y), size);
    out.headingShown = true;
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
    const int m = in.margin;
    const int s = in.spacing;
    const int b = in.bandHeight;
    const int H = in.headingHeight;
    const float f = float(out.scale) / 7.0f;
    const int W = qMax(0, in.contents.width() - 2 * m);
    const int A = qMax(0, in.contents.height() - 3 * m - H - b);
    const int U = int(float(W) * f);
    const int L = m + (W - U) / 2;
    const int T = H + b + 2 * m;

    const int w1 = qMax(0, ((U - s) / 3) * 2);
    const int h1 = qMax(0, round(double(float(w1) / kAspect4x3)) - 1);
    out.tiles[0] = QRect(QPoint(L, T), fit(in.tiles.at(0), w1, h1));

    const int hh = qMax(0, (h1 - s) / 2);
    for (int i = 1; i < 3 && i < in.tiles.size(); ++i) {
        const Tile& tile = in.tiles.at(i);
        const QSize size = fit(tile, widthFor(tile, hh, kAspect4x3), hh);
        const int y = (i == 1) ? T : T + h1 - size.height();
        out.tiles[i] = QRect(QPoint(L + U - size.width(), y), size);
    }
    if (in.tiles.size() > 3) {
        const Tile& tile = in.tiles.at(3);
        const int h4 = qMax(0, A - h1 - s);
        const QSize size = tile.assetType == 'html' ? QSize(U, h4) : fit(tile, U, h4);
        out.tiles[3] = QRect(QPoint(L, T + h1 + s + h4 - size.height()), size);
    }
    out.headingShown = true;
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
    const int rs = rh + s;
    const int nh = first.captionHeight + 2;
    for (int i = 0; i < in.tiles.size(); ++i) {
        const int col = i % n;
        const int row = i / n;
        const QPoint at(m + col * cs, 2 * m + row * rs + H + b);
        const QSize size(qMax(0, cs - s), in.tiles.at(i).nonVisual ? nh : qMax(0, rs - s));
        out.tiles[i] = QRect(at, size);
    }
    out.headingShown = true;
}
