#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

// Where a printed text page goes on paper: a 2 cm margin all round, the page number right-
// aligned under the body.
class PrintPageLayout
{
public:
    // dpiY x 2 / 2.54, truncated.
    static int margin(int dpiY);
    static QRect body(const QSize& paper, int dpiY);
    // Pages needed for a laid-out text of that height; at least one.
    static int pageCount(qreal textHeight, int bodyHeight);
    // Baseline origin of the page number: its right edge on the body's right edge, its
    // baseline 5 units plus the ascent below the body's bottom edge.
    static QPoint pageNumberOrigin(const QRect& body, int numberWidth, int ascent);
};
