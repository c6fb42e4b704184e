/*
 * Computes window rectangles from its arguments alone, keeping no state. For the main window the
 * results chain: the desktop rectangle feeds the default one, and both feed the choice between
 * stored and default. Dock windows are fitted to a list of screens instead, and with an empty list
 * they come back unclipped.
 */
#include "WindowGeometry.h"

#include <algorithm>

QRect WindowGeometry::desktopRect(const QRect& available, const QSize& frameExtra)
{
    return QRect(0, 0, available.width() - frameExtra.width(), available.height() - frameExtra.height());
}

QRect WindowGeometry::defaultRect(const QRect& desktop, const QSize& size)
{
    QRect r = desktop;
    if (desktop.width() > size.width()) {
        // setLeft keeps the right edge and so changes the width, which setWidth then sets: a 1920
        // wide desktop and a size of 900 give left 510, width 900.
        r.setLeft((desktop.width() - size.width()) / 2);
        r.setWidth(size.width());
    }
    if (desktop.height() > size.height()) {
        r.setTop((desktop.height() - size.height()) / 2);
        r.setHeight(size.height());
    }
    return r;
}

QRect WindowGeometry::windowRect(bool bRestore, const QRect& stored, const QRect& desktop, const QRect& def)
{
    QRect r = bRestore ? stored : def;
    r = r.intersected(desktop);
    if (r.isEmpty())
        r = def;
    return r;
}

QRect WindowGeometry::firstFloatingRect(const QRect& free, const QSize& size, const QList<QRect>& screens)
{
    QRect r(free.topLeft() + QPoint(kFloatingInset, kFloatingInset), size);
    if (screens.isEmpty())
        return r;
    QRect screen = screens.first();
    for (const QRect& s : screens) {
        if (s.contains(free.center())) {
            screen = s;
            break;
        }
    }
    // Right before left, so that a window wider than the screen starts at its left edge and is
    // trimmed on the right below.
    if (r.right() > screen.right())
        r.moveRight(screen.right());
    if (r.left() < screen.left())
        r.moveLeft(screen.left());
    if (r.top() < screen.top())
        r.moveTop(screen.top());
    // The top stays where it is; max keeps one row even when the top lies below the screen.
    if (r.bottom() > screen.bottom())
        r.setBottom(std::max(r.top(), screen.bottom()));
    if (r.right() > screen.right())
        r.setRight(std::max(r.left(), screen.right()));
    return r;
}

QRect WindowGeometry::tornOffRect(const QRect& stored, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return stored;
    QRect best;
    qint64 bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect part = stored.intersected(screen);
        const qint64 area = qint64(part.width()) * part.height();
        // Strictly larger, so on equal areas the earlier screen wins.
        if (!part.isEmpty() && area > bestArea) {
            best = part;
            bestArea = area;
        }
    }
    if (!best.isEmpty())
        return best;
    const QRect& screen = screens.first();
    QSize size = stored.size().boundedTo(screen.size());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(screen.center());
    return r;
}
