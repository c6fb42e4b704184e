#include "PrintPageLayout.h"

#include <cmath>

int PrintPageLayout::margin(int dpiY)
{
    return int(dpiY * 2 / 2.54);
}

QRect PrintPageLayout::body(const QSize& paper, int dpiY)
{
    const int m = margin(dpiY);
    return QRect(m, m, paper.width() - 2 * m, paper.height() - 2 * m);
}

int PrintPageLayout::pageCount(qreal textHeight, int bodyHeight)
{
    if (bodyHeight <= 0 || textHeight <= 0)
        return 1;
    return qMax(1, int(std::ceil(textHeight / bodyHeight - 1e-9)));
}

QPoint PrintPageLayout::pageNumberOrigin(const QRect& body, int numberWidth, int ascent)
{
    return QPoint(body.left() + body.width() - numberWidth, body.top() + body.height() + 5 + ascent);
}
