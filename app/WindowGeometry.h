#pragma once
#include <QList>
#include <QRect>
#include <QSize>

// Placement arithmetic of the main window and of torn-off dock windows; no widget involved.
class WindowGeometry
{
public:
    // The available screen area moved to (0, 0), less the window frame's extra width and height.
    static QRect desktopRect(const QRect& available, const QSize& frameExtra);
    // The desktop rectangle, narrowed and centred to size where the desktop is larger.
    static QRect defaultRect(const QRect& desktop, const QSize& size);
    // The stored rectangle (when restoring) cut to the desktop; the default when nothing is left.
    static QRect windowRect(bool bRestore, const QRect& stored, const QRect& desktop, const QRect& def);
    // A torn-off rectangle clipped to the screen it overlaps most; one that overlaps no screen
    // keeps its size (bounded by the screen) and is centred on the first screen.
    static QRect tornOffRect(const QRect& stored, const QList<QRect>& screens);
    // Where a dock window first floats: inside the main window's free area (below its menu bar
    // and toolbars), a little in from its top-left corner, kept on the screen that holds that
    // area by moving left or growing shorter, never by rising over the bars.
    static QRect firstFloatingRect(const QRect& free, const QSize& size, const QList<QRect>& screens);
    // Room left for the floating window's own title bar.
    static constexpr int kFloatingInset = 40;
};
