/*
 * Paints the sample's pictures with QPainter and turns them into encoded bytes, reading no image
 * files. interfacePictures() pairs each file name with a PNG: helpers in the unnamed namespace
 * paint one kind of picture each and pass it to encode(), and logo() is reused at several sizes.
 * taxonPicture() derives a seed and caption for shapePicture(); like videoFrame(), it returns an
 * unencoded QImage. encodeGif() builds the GIF bytes by hand. Apart from constant tables nothing
 * is kept between calls, so results depend on the arguments and the installed fonts. Drawing text
 * requires a QGuiApplication to exist first.
 */
#include "SampleImages.h"
#include "SampleTaxa.h"

#include <QBuffer>
#include <QMap>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace {

// Look of a button picture. interfacePictures() maps these to the file name letters U, R, D and I;
// the 22 pixel icons use just Up and Inactive.
enum class State { Up, Rollover, Down, Inactive };

// Glyph colour per state. Down is white because background() puts a dark blue plate behind it; the
// other states are drawn on a pale plate or on transparency.
QColor ink(State s)
{
    switch (s) {
    case State::Up: return QColor(0x3a, 0x3f, 0x47);
    case State::Rollover: return QColor(0x1c, 0x5f, 0xb8);
    case State::Down: return QColor(0xff, 0xff, 0xff);
    case State::Inactive: return QColor(0xb4, 0xb8, 0xbe);
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // still warn when a new state lacks a case.
    return Qt::black;
}

// Paints the plate behind a glyph. Up and Inactive paint nothing and stay transparent. The pen and
// brush set here remain on the painter, so whatever draws next has to set its own, as glyph()
// does.
void background(QPainter& p, const QRectF& r, State s)
{
    if (s == State::Rollover) {
        p.setPen(QPen(QColor(0x1c, 0x5f, 0xb8, 120), 1));
        p.setBrush(QColor(0xd8, 0xe6, 0xfa));
        // The half pixel inset centres the one pixel outline on pixel rows: 0 to 18 becomes 0.5 to
        // 17.5. On whole coordinates antialiasing would smear it over two half-strength rows.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    } else if (s == State::Down) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(0x2a, 0x6c, 0xc4));
        g.setColorAt(1, QColor(0x17, 0x4a, 0x8f));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 3, 3);
    }
}

// Fills a triangle that spans r, its tip at mid-height on the right or left edge. fillPath() takes
// the colour directly, so the painter's pen and brush play no part and no outline widens the
// shape.
void arrow(QPainter& p, const QRectF& r, bool right, QColor c)
{
    QPainterPath path;
    if (right) {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.left(), r.bottom());
    } else {
        path.moveTo(r.right(), r.top());
        path.lineTo(r.left(), r.center().y());
        path.lineTo(r.right(), r.bottom());
    }
    path.closeSubpath();
    p.fillPath(path, c);
}

// Draws the glyph of one base name into r (an 18 or 22 pixel square).
void glyph(QPainter& p, const QString& base, const QRectF& box, QColor c)
{
    // One unit u is 1/18 of the box, so the shapes below are laid out for 18 pixels and scale up.
    // After the margin of 3 units, an 18 pixel box leaves r at 3 to 15, 12 wide; a 22 pixel box
    // has u = 1.22 and leaves r about 14.7 wide.
    const qreal u = box.width() / 18.0;
    const QRectF r = box.adjusted(3 * u, 3 * u, -3 * u, -3 * u);
    QPen pen(c, 1.6 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF m = r.center();

    // The base name still carries its size, as in "Search_18", hence the prefix tests. No prefix
    // in this chain begins another, so the order of the branches does not matter now; a longer
    // name sharing a prefix, such as one starting with "Info", would land in the existing branch
    // unless tested before it.
    if (base.startsWith("Search")) {
        p.drawEllipse(QRectF(r.left(), r.top(), r.width() * 0.65, r.height() * 0.65));
        p.setPen(QPen(c, 2.4 * u, Qt::SolidLine, Qt::RoundCap));
        // The handle begins just outside the lens: a circle 0.65 wide meets its diagonal at about
        // 0.55 of r, and the line starts at 0.58.
        p.drawLine(QPointF(r.left() + r.width() * 0.58, r.top() + r.height() * 0.58), r.bottomRight());
    } else if (base.startsWith("Info")) {
        p.drawEllipse(r);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(m.x(), r.top() + r.height() * 0.28), 1.2 * u, 1.2 * u);
        p.drawRect(QRectF(m.x() - 0.9 * u, m.y() - 1.2 * u, 1.8 * u, r.height() * 0.42));
    } else if (base.startsWith("Notes")) {
        p.drawRect(r.adjusted(1.5 * u, 0, -1.5 * u, 0));
        // Dividing by 4.2 rather than 4 lifts the three rules slightly. In an 18 pixel box they
        // lie about 2.9, 5.7 and 8.6 below the top of the 12 pixel page.
        for (int i = 1; i <= 3; ++i)
            p.drawLine(QPointF(r.left() + 3.5 * u, r.top() + i * r.height() / 4.2), QPointF(r.right() - 3.5 * u, r.top() + i * r.height() / 4.2));
    } else if (base.startsWith("Compare")) {
        p.drawRect(QRectF(r.left(), r.top() + 2 * u, r.width() / 2 - u, r.height() - 4 * u));
        p.drawRect(QRectF(m.x() + u, r.top() + 2 * u, r.width() / 2 - u, r.height() - 4 * u));
    } else if (base.startsWith("FullScreen")) {
        // Each corner bracket is a three-point line with arms k long, 4.2 pixels in an 18 pixel
        // box, leaving the middle of each side open.
        const qreal k = r.width() * 0.35;
        p.drawPolyline(QPolygonF({ QPointF(r.left(), r.top() + k), r.topLeft(), QPointF(r.left() + k, r.top()) }));
        p.drawPolyline(QPolygonF({ QPointF(r.right() - k, r.top()), r.topRight(), QPointF(r.right(), r.top() + k) }));
        p.drawPolyline(QPolygonF({ QPointF(r.right(), r.bottom() - k), r.bottomRight(), QPointF(r.right() - k, r.bottom()) }));
        p.drawPolyline(QPolygonF({ QPointF(r.left() + k, r.bottom()), r.bottomLeft(), QPointF(r.left(), r.bottom() - k) }));
    } else if (base.startsWith("ToggleNavs")) {
        p.drawRect(r);
        p.fillRect(QRectF(r.left(), r.top(), r.width() * 0.35, r.height()), c);
    } else if (base.startsWith("NewNav")) {
        // The frame gives up 4 units on the right for a plus sign. The plus is centred half a unit
        // inside r and reaches 2 units past its right edge, which the 3 unit margin around r
        // absorbs.
        p.drawRect(r.adjusted(0, 0, -4 * u, 0));
        p.drawLine(QPointF(r.right() - 3 * u, m.y()), QPointF(r.right() + 2 * u, m.y()));
        p.drawLine(QPointF(r.right() - 0.5 * u, m.y() - 2.5 * u), QPointF(r.right() - 0.5 * u, m.y() + 2.5 * u));
    } else if (base.startsWith("Prev") || base.startsWith("Back")) {
        arrow(p, r.adjusted(2 * u, 1 * u, -2 * u, -1 * u), false, c);
    } else if (base.startsWith("Next") || base.startsWith("Fwd")) {
        arrow(p, r.adjusted(2 * u, 1 * u, -2 * u, -1 * u), true, c);
    } else if (base.startsWith("First")) {
        p.drawLine(QPointF(r.left() + u, r.top()), QPointF(r.left() + u, r.bottom()));
        arrow(p, r.adjusted(3 * u, 1 * u, -1 * u, -1 * u), false, c);
    } else if (base.startsWith("Last")) {
        p.drawLine(QPointF(r.right() - u, r.top()), QPointF(r.right() - u, r.bottom()));
        arrow(p, r.adjusted(1 * u, 1 * u, -3 * u, -1 * u), true, c);
    } else if (base.startsWith("Rewind")) {
        arrow(p, QRectF(r.left(), r.top() + u, r.width() / 2, r.height() - 2 * u), false, c);
        arrow(p, QRectF(m.x(), r.top() + u, r.width() / 2, r.height() - 2 * u), false, c);
    } else if (base.startsWith("Play")) {
        // The unequal insets shift the triangle half a unit to the right, offsetting the weight of
        // its broad left side.
        arrow(p, r.adjusted(2.5 * u, 0, -1.5 * u, 0), true, c);
    } else if (base.startsWith("Stop")) {
        p.fillRect(r.adjusted(1.5 * u, 1.5 * u, -1.5 * u, -1.5 * u), c);
    } else if (base.startsWith("Clear")) {
        p.setPen(QPen(c, 2.2 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(r.topLeft() + QPointF(u, u), r.bottomRight() - QPointF(u, u));
        p.drawLine(r.topRight() + QPointF(-u, u), r.bottomLeft() + QPointF(u, -u));
    } else if (base.startsWith("Captions")) {
        p.drawRect(r);
        p.fillRect(QRectF(r.left(), r.bottom() - r.height() * 0.3, r.width(), r.height() * 0.3), c);
    } else if (base.startsWith("PTemplate_Single")) {
        p.drawRect(r);
    } else if (base.startsWith("PTemplate_Quad")) {
        p.drawRect(r);
        p.drawLine(QPointF(m.x(), r.top()), QPointF(m.x(), r.bottom()));
        p.drawLine(QPointF(r.left(), m.y()), QPointF(r.right(), m.y()));
    } else if (base.startsWith("PTemplate_Species")) {
        p.drawRect(QRectF(r.left(), r.top(), r.width() * 0.6, r.height()));
        p.drawRect(QRectF(r.left() + r.width() * 0.7, r.top(), r.width() * 0.3, r.height() * 0.45));
        p.drawRect(QRectF(r.left() + r.width() * 0.7, r.top() + r.height() * 0.55, r.width() * 0.3, r.height() * 0.45));
    } else if (base.startsWith("PTemplate_Thumbs")) {
        // Each cell is a third of r, and half a unit comes off every side of it. In an 18 pixel
        // box this gives 3 pixel tiles at 3.5, 7.5 and 11.5, one pixel apart.
        p.setPen(Qt::NoPen);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                p.fillRect(QRectF(r.left() + x * r.width() / 3 + 0.5 * u, r.top() + y * r.height() / 3 + 0.5 * u, r.width() / 3 - u, r.height() / 3 - u), c);
    } else if (base.startsWith("NavMenu")) {
        for (int i = 0; i < 3; ++i)
            p.drawLine(QPointF(r.left(), r.top() + 2 * u + i * 4 * u), QPointF(r.right(), r.top() + 2 * u + i * 4 * u));
    } else if (base.startsWith("OrderAToZ")) {
        QFont f(QStringLiteral("Sans"));
        // The pixel size is a whole number, so the fraction is cut off: 7 in an 18 pixel box, 8 in
        // a 22 pixel one.
        f.setPixelSize(int(7 * u));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(r.left() - u, r.top() - u, r.width() + 2 * u, r.height() / 2 + u), Qt::AlignCenter, QStringLiteral("A"));
        p.drawText(QRectF(r.left() - u, m.y(), r.width() + 2 * u, r.height() / 2 + u), Qt::AlignCenter, QStringLiteral("Z"));
    } else if (base.startsWith("OrderTaxonomic")) {
        p.drawLine(QPointF(r.left() + 2 * u, r.top()), QPointF(r.left() + 2 * u, r.bottom()));
        for (int i = 0; i < 3; ++i) {
            // The rows fall at 2, 6.5 and 11 units, which keeps the last one inside the 12 unit
            // height of r.
            const qreal y = r.top() + 2 * u + i * 4.5 * u;
            p.drawLine(QPointF(r.left() + 2 * u, y), QPointF(r.left() + 5 * u, y));
            p.drawLine(QPointF(r.left() + 7 * u, y), QPointF(r.right(), y));
        }
    } else if (base.startsWith("Lang")) {
        p.drawEllipse(r);
        p.drawEllipse(QRectF(m.x() - r.width() * 0.22, r.top(), r.width() * 0.44, r.height()));
        p.drawLine(QPointF(r.left(), m.y()), QPointF(r.right(), m.y()));
    } else if (base.startsWith("NavLinkL") || base.startsWith("NavLinkR")) {
        const bool right = base.startsWith("NavLinkR");
        // The two links are each 0.55 of the width and the second starts at 0.45, so they overlap
        // by a tenth. The dot then marks the end that the name's L or R selects.
        p.drawRoundedRect(QRectF(r.left(), m.y() - 2.5 * u, r.width() * 0.55, 5 * u), 2.5 * u, 2.5 * u);
        p.drawRoundedRect(QRectF(r.left() + r.width() * 0.45, m.y() - 2.5 * u, r.width() * 0.55, 5 * u), 2.5 * u, 2.5 * u);
        p.setBrush(c);
        p.drawEllipse(QPointF(right ? r.right() : r.left(), m.y()), 1.2 * u, 1.2 * u);
    } else if (base.startsWith("Annotations")) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.7), 2 * u, 2 * u);
        bubble.moveTo(r.left() + 3 * u, r.top() + r.height() * 0.7);
        bubble.lineTo(r.left() + 2 * u, r.bottom());
        bubble.lineTo(r.left() + 6 * u, r.top() + r.height() * 0.7);
        p.drawPath(bubble);
    } else if (base.startsWith("Print")) {
        // Body, paper above and sheet below are outlines over each other. The sheet's height is
        // measured from r.bottom(), so it ends exactly on the lower edge at either size.
        p.drawRect(QRectF(r.left(), m.y() - 2 * u, r.width(), 6 * u));
        p.drawRect(QRectF(r.left() + 3 * u, r.top(), r.width() - 6 * u, 4 * u));
        p.drawRect(QRectF(r.left() + 3 * u, m.y() + 2 * u, r.width() - 6 * u, r.bottom() - m.y() - 2 * u));
    } else if (base.startsWith("ZoomIn") || base.startsWith("ZoomOut")) {
        const QRectF lens(r.left(), r.top(), r.width() * 0.7, r.height() * 0.7);
        p.drawEllipse(lens);
        p.drawLine(QPointF(lens.left() + 3 * u, lens.center().y()), QPointF(lens.right() - 3 * u, lens.center().y()));
        // Both zoom names share the lens and the horizontal bar; ZoomIn adds the upright that
        // turns the minus into a plus.
        if (base.startsWith("ZoomIn"))
            p.drawLine(QPointF(lens.center().x(), lens.top() + 3 * u), QPointF(lens.center().x(), lens.bottom() - 3 * u));
        p.setPen(QPen(c, 2.4 * u, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(lens.right() - u, lens.bottom() - u), r.bottomRight());
    } else {
        // A name without a branch above still yields a visible picture, a plain square.
        p.drawRect(r);
    }
}

// The order matters: the image is cleared first because a new QImage holds undefined pixels, the
// plate goes under the glyph, and end() releases the image before it is encoded.
QByteArray iconPng(const QString& base, int size, State state)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size, size);
    background(p, r, state);
    glyph(p, base, r, ink(state));
    p.end();
    return SampleImages::encode(img, "PNG");
}

// Text on a type icon. An unlisted code gives a null string, so typeIcon() draws its plate without
// letters; typeColor() falls back to grey for the same code.
QString typeLabel(const QString& code)
{
    static const QMap<QString, QString> labels = {
        { "foto", "JPG" }, { "pict", "PIC" }, { "maps", "MAP" }, { "vide", "VID" }, { "soun", "SND" },
        { "cmnt", "CMT" }, { "html", "TXT" }, { "note", "NTS" }, { "apdf", "PDF" }, { "xxxx", "?" }, { "none", "" },
    };
    return labels.value(code);
}

QColor typeColor(const QString& code)
{
    static const QMap<QString, QColor> colors = {
        { "foto", QColor(0x2e, 0x8b, 0x57) }, { "pict", QColor(0x3c, 0xb3, 0x71) }, { "maps", QColor(0x8b, 0x6d, 0x2e) },
        { "vide", QColor(0x8e, 0x2e, 0x8b) }, { "soun", QColor(0x2e, 0x5d, 0x8b) }, { "cmnt", QColor(0x4f, 0x6f, 0xa8) },
        { "html", QColor(0x55, 0x55, 0x55) }, { "note", QColor(0xc0, 0x8a, 0x10) }, { "apdf", QColor(0xb0, 0x30, 0x30) }, { "xxxx", QColor(0x99, 0x99, 0x99) },
        { "none", QColor(0xbb, 0xbb, 0xbb) },
    };
    return colors.value(code, Qt::gray);
}

// Paints the icon of one type code. "none" becomes a dashed empty frame, and any other code a
// gradient plate with its label centred on it. The corner radius follows the height: 16 gives
// about 2.7 and 30 gives 5.
QByteArray typeIcon(const QString& code, int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = typeColor(code);
    const QRectF r = QRectF(0, 0, w, h).adjusted(0.5, 0.5, -0.5, -0.5);
    if (code == QLatin1String("none")) {
        p.setPen(QPen(c, 1, Qt::DashLine));
        p.drawRect(r);
    } else {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, c.lighter(130));
        g.setColorAt(1, c);
        p.setPen(QPen(c.darker(140), 1));
        p.setBrush(g);
        p.drawRoundedRect(r, h / 6.0, h / 6.0);
        QFont f(QStringLiteral("Sans"));
        f.setBold(true);
        // Only two text sizes exist: the 40x30 icons get 11 pixels and the 16x16 ones 7, small
        // enough for three letters.
        f.setPixelSize(h >= 30 ? 11 : 7);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, typeLabel(code));
    }
    p.end();
    return SampleImages::encode(img, "PNG");
}

// Vertical gradient from top to bottom. The transparent fill comes first because fillRect() blends
// over what is there, so colours with alpha would otherwise mix with undefined pixels.
QByteArray gradientStrip(int w, int h, QColor top, QColor bottom)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.end();
    return SampleImages::encode(img, "PNG");
}

// Quarter-round shadow whose darkest pixel is at the top, on the inner side: the right column for
// a left corner, the left column for a right one. Alpha drops in a straight line with the distance
// from that pixel and reaches zero at 5.
QByteArray shadowCorner(bool left, bool selected)
{
    QImage img(5, 5, QImage::Format_ARGB32);
    const QColor base = selected ? QColor(0x1c, 0x5f, 0xb8) : QColor(0, 0, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const int dx = left ? 4 - x : x;
            const qreal d = std::sqrt(qreal(dx * dx + y * y));
            // The clamp is needed because the far corner lies beyond the radius: dx = 4 and y = 4
            // give d of about 5.66, hence a negative alpha. With dx = 3 and y = 0 an unselected
            // corner gets 90 * (1 - 3/5) = 36.
            const int a = qMax(0, int((selected ? 150 : 90) * (1.0 - d / 5.0)));
            QColor c = base;
            c.setAlpha(a);
            img.setPixelColor(x, y, c);
        }
    return SampleImages::encode(img, "PNG");
}

QByteArray shadowTop(bool selected)
{
    QImage img(1, 5, QImage::Format_ARGB32);
    const QColor base = selected ? QColor(0x1c, 0x5f, 0xb8) : QColor(0, 0, 0);
    for (int y = 0; y < 5; ++y) {
        QColor c = base;
        // Multiplying before the integer division keeps the steps exact: 90, 72, 54, 36, 18, or
        // 150 down to 30 when selected. The inner column of shadowCorner() falls off at the same
        // rate, so keep the strengths and colours of both functions equal or a seam appears where
        // they meet.
        c.setAlpha((selected ? 150 : 90) * (5 - y) / 5);
        img.setPixelColor(0, y, c);
    }
    return SampleImages::encode(img, "PNG");
}

QByteArray bandLogo(bool active)
{
    QImage img(96, 26, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // A 20 pixel logo at y = 3 is centred in the 26 pixel band, and it ends at x = 24, clear of
    // the text starting at 28. Just the text colour differs between the active and inactive
    // versions.
    p.drawImage(QRect(4, 3, 20, 20), SampleImages::logo(20));
    QFont f(QStringLiteral("Sans"));
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    p.setPen(active ? QColor(0xff, 0xff, 0xff) : QColor(0x60, 0x66, 0x70));
    p.drawText(QRect(28, 0, 66, 26), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Vesk"));
    p.end();
    return SampleImages::encode(img, "PNG");
}

QByteArray fade(bool leftToRight)
{
    QImage img(40, 26, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    QLinearGradient g(0, 0, 40, 0);
    // Both stops share one RGB value and differ in alpha, so the tint stays constant while the
    // opacity runs between 200 and 0. The solid end is not fully opaque.
    const QColor solid(0x4a, 0x76, 0xb0, 200), clear(0x4a, 0x76, 0xb0, 0);
    g.setColorAt(0, leftToRight ? solid : clear);
    g.setColorAt(1, leftToRight ? clear : solid);
    p.fillRect(img.rect(), g);
    p.end();
    return SampleImages::encode(img, "PNG");
}

// With down false the triangle points right, not up, its tip at (11, 8); interfacePictures()
// stores that version as Arrow16U.png.
QByteArray treeArrow(bool down)
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (down) {
        path.moveTo(4, 6); path.lineTo(12, 6); path.lineTo(8, 11);
    } else {
        path.moveTo(6, 4); path.lineTo(11, 8); path.lineTo(6, 12);
    }
    path.closeSubpath();
    p.fillPath(path, QColor(0x3a, 0x3f, 0x47));
    p.end();
    return SampleImages::encode(img, "PNG");
}

QByteArray noEntry()
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc6, 0x28, 0x28));
    // The disc leaves a one pixel margin, so its antialiased rim is not cut off by the image edge.
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.fillRect(QRectF(4, 7, 8, 2.2), Qt::white);
    p.end();
    return SampleImages::encode(img, "PNG");
}

} // namespace

// Encodes into memory. An empty array signals failure, and anything written before the failure is
// dropped, so a caller never receives a truncated picture.
QByteArray SampleImages::encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return QByteArray();
    return bytes;
}

// Builds the full list of file names and contents, painting everything anew on each call. A button
// takes three things to add: its name in the list here, a matching prefix in glyph(), and nothing
// else, as the states are applied to every name.
QList<QPair<QString, QByteArray>> SampleImages::interfacePictures()
{
    QList<QPair<QString, QByteArray>> out;
    // Button pictures: base name + U (up), R (rollover), D (down), I (inactive).
    const QStringList buttons18 = {
        "Annotations_18", "Back_18", "Captions_18", "Clear_18", "Compare_18", "First_18", "FullScreen_18",
        "Fwd_18", "Info_18", "Lang_18", "Last_18", "NavLinkL_18", "NavLinkR_18", "NavMenu_18", "NewNav_18",
        "Next_18", "Notes_18", "OrderAToZ_18", "OrderTaxonomic_18", "Play_18", "Prev_18", "Rewind_18",
        "Search_18", "Stop_18", "ToggleNavs_18",
        "PTemplate_Quad", "PTemplate_Single", "PTemplate_Species", "PTemplate_Thumbs",
    };
    // The letter goes straight after the base name: "Back_18" with R becomes Back_18R.png. The
    // PTemplate names carry no size and become, for instance, PTemplate_QuadU.png.
    const QList<QPair<QString, State>> states = {
        { "U", State::Up }, { "R", State::Rollover }, { "D", State::Down }, { "I", State::Inactive }
    };
    for (const QString& base : buttons18)
        for (const auto& s : states)
            out << qMakePair(base + s.first + QStringLiteral(".png"), iconPng(base, 18, s.second));

    for (const QString& base : { QStringLiteral("Info_22"), QStringLiteral("Print_22"), QStringLiteral("Search_22"),
                                 QStringLiteral("ZoomIn_22"), QStringLiteral("ZoomOut_22") }) {
        // The 22 pixel icons are named differently: the up picture has no letter, as in
        // Info_22.png, and the inactive one ends in I, as in Info_22I.png.
        out << qMakePair(base + QStringLiteral(".png"), iconPng(base, 22, State::Up));
        out << qMakePair(base + QStringLiteral("I.png"), iconPng(base, 22, State::Inactive));
    }

    // A code added here also needs entries in typeLabel() and typeColor(), or its icon is a grey
    // plate without text.
    const QStringList types = { "foto", "pict", "maps", "vide", "soun", "cmnt", "html", "note", "apdf", "xxxx" };
    for (const QString& t : types) {
        out << qMakePair(QStringLiteral("TypeIcon16_") + t + QStringLiteral(".png"), typeIcon(t, 16, 16));
        out << qMakePair(QStringLiteral("TypeIcon40x30_") + t + QStringLiteral(".png"), typeIcon(t, 40, 30));
    }
    out << qMakePair(QStringLiteral("TypeIcon16_none.png"), typeIcon(QStringLiteral("none"), 16, 16));
    out << qMakePair(QStringLiteral("TypeIcon40x30_none.png"), typeIcon(QStringLiteral("none"), 40, 30));

    out << qMakePair(QStringLiteral("Arrow16D.png"), treeArrow(true));
    out << qMakePair(QStringLiteral("Arrow16U.png"), treeArrow(false));
    out << qMakePair(QStringLiteral("NoEntry16.png"), noEntry());

    out << qMakePair(QStringLiteral("ShadowT_1x5.png"), shadowTop(false));
    out << qMakePair(QStringLiteral("ShadowSelectedT_1x5.png"), shadowTop(true));
    out << qMakePair(QStringLiteral("ShadowLB_5x5.png"), shadowCorner(true, false));
    out << qMakePair(QStringLiteral("ShadowSelectedLB_5x5.png"), shadowCorner(true, true));
    out << qMakePair(QStringLiteral("ShadowRB_5x5.png"), shadowCorner(false, false));
    out << qMakePair(QStringLiteral("ShadowSelectedRB_5x5.png"), shadowCorner(false, true));

    out << qMakePair(QStringLiteral("BrowserToolBarTileActive.png"), gradientStrip(8, 26, QColor(0x5b, 0x8c, 0xd0), QColor(0x2f, 0x5f, 0xa6)));
    out << qMakePair(QStringLiteral("BrowserToolBarTileInactive.png"), gradientStrip(8, 26, QColor(0xe4, 0xe6, 0xea), QColor(0xc4, 0xc8, 0xcf)));
    out << qMakePair(QStringLiteral("BrowserToolBarLogoActive.png"), bandLogo(true));
    out << qMakePair(QStringLiteral("BrowserToolBarLogoInactive.png"), bandLogo(false));
    out << qMakePair(QStringLiteral("NavToolBarTile.png"), gradientStrip(8, 26, QColor(0xee, 0xf0, 0xf3), QColor(0xd2, 0xd6, 0xdc)));
    out << qMakePair(QStringLiteral("NavToolBarFadeLH.png"), fade(false));
    out << qMakePair(QStringLiteral("NavToolBarFadeRH.png"), fade(true));

    out << qMakePair(QStringLiteral("splash_500x400.png"), encode(splash(), "PNG"));
    out << qMakePair(QStringLiteral("vesk_logo.png"), encode(logo(64), "PNG"));
    return out;
}

// Square logo with its geometry given as fractions of size, so the same code serves the 20, 64 and
// 120 pixel uses. Outside the rounded plate the image stays transparent.
QImage SampleImages::logo(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(0x3d, 0x9a, 0x6a));
    g.setColorAt(1, QColor(0x1f, 0x5e, 0x46));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
    // A leaf whose midrib forms the V of the name.
    QPainterPath leaf;
    // The two curves mirror each other about x = 0.5: control points at 0.05 and 0.2 on the left
    // answer 0.95 and 0.8 on the right. Change them in pairs to keep the leaf symmetric.
    leaf.moveTo(s * 0.5, s * 0.86);
    leaf.cubicTo(s * 0.05, s * 0.55, s * 0.2, s * 0.18, s * 0.5, s * 0.12);
    leaf.cubicTo(s * 0.8, s * 0.18, s * 0.95, s * 0.55, s * 0.5, s * 0.86);
    p.setBrush(QColor(0xe9, 0xf6, 0xdf));
    p.drawPath(leaf);
    // The stroke is 7 percent of the size, 1.4 pixels at size 20, and never thinner than one
    // pixel, which takes effect below about 15.
    p.setPen(QPen(QColor(0x1f, 0x5e, 0x46), qMax(1.0, s * 0.07), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({ QPointF(s * 0.32, s * 0.34), QPointF(s * 0.5, s * 0.72), QPointF(s * 0.68, s * 0.34) }));
    p.end();
    return img;
}

// Paints the 500x400 start picture from back to front. RGB32 has no alpha and the sky covers the
// whole area, so no clearing is needed beforehand.
QImage SampleImages::splash()
{
    QImage img(500, 400, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(0x17, 0x3f, 0x35));
    sky.setColorAt(0.6, QColor(0x2f, 0x7a, 0x5c));
    sky.setColorAt(1, QColor(0xd9, 0xe8, 0xc4));
    p.fillRect(img.rect(), sky);

    // Rolling hills and a few leaves for the scenery.
    QPainterPath hills;
    hills.moveTo(0, 330);
    hills.cubicTo(120, 280, 220, 360, 330, 310);
    hills.cubicTo(420, 270, 470, 300, 500, 290);
    hills.lineTo(500, 400);
    hills.lineTo(0, 400);
    hills.closeSubpath();
    p.fillPath(hills, QColor(0x24, 0x5c, 0x44, 220));
    for (int i = 0; i < 14; ++i) {
        // Multiplying and taking the remainder scatters the leaves without a random generator, so
        // the picture is the same on each run. For i = 5, x = 30 + 485 % 440 = 75 and y = 40 + 265
        // % 200 = 105. The ranges are 30 to 469 and 40 to 239.
        const qreal x = 30 + (i * 97) % 440, y = 40 + (i * 53) % 200;
        // save() and restore() bracket the transform; without them each leaf would be moved and
        // turned relative to the previous one, and the logo and texts after the loop would be
        // displaced too.
        p.save();
        p.translate(x, y);
        p.rotate(i * 37);
        QPainterPath leaf;
        leaf.moveTo(0, 14);
        leaf.cubicTo(-10, 4, -6, -10, 0, -14);
        leaf.cubicTo(6, -10, 10, 4, 0, 14);
        // The alpha cycles through 40, 55, 70 and 85.
        p.fillPath(leaf, QColor(0xe9, 0xf6, 0xdf, 40 + (i % 4) * 15));
        p.restore();
    }

    p.drawImage(QRect(190, 70, 120, 120), logo(120));
    QFont title(QStringLiteral("Serif"));
    title.setPixelSize(64);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0xf4, 0xfa, 0xee));
    p.drawText(QRect(0, 200, 500, 80), Qt::AlignCenter, QStringLiteral("Vesk"));
    QFont sub(QStringLiteral("Sans"));
    sub.setPixelSize(16);
    p.setFont(sub);
    p.setPen(QColor(0xdc, 0xee, 0xd6));
    p.drawText(QRect(0, 275, 500, 30), Qt::AlignCenter, QStringLiteral("Species reader and browser"));
    // A light band along the bottom, where the splash writes its progress in black.
    p.fillRect(QRect(0, 372, 500, 28), QColor(0xee, 0xf5, 0xe6));
    // A one pixel line on row 371, directly above the band that starts at 372.
    p.fillRect(QRect(0, 371, 500, 1), QColor(0x9c, 0xbf, 0x8a));
    sub.setPixelSize(11);
    // The painter holds its own copy of the font, so the new size counts only after setFont() is
    // called again.
    p.setFont(sub);
    p.setPen(QColor(0x1d, 0x3b, 0x2e));
    p.drawText(QRect(0, 375, 490, 22), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Sample library"));
    p.end();
    return img;
}

// Colours repeat after eight groups: group 9 gets entry 1. The group must not be negative, because
// the remainder would be negative too and index before the array.
QColor SampleImages::groupColor(int group)
{
    static const QColor colors[] = {
        QColor(0x4a, 0x90, 0xc8), QColor(0xb0, 0x7a, 0x45), QColor(0x6e, 0x9a, 0x3c), QColor(0x3c, 0x9a, 0x8a),
        QColor(0x3a, 0x6e, 0xb0), QColor(0xb0, 0x9a, 0x30), QColor(0x80, 0x5a, 0x9a), QColor(0xc0, 0x5a, 0x7a),
    };
    return colors[group % 8];
}

// Paints a titled creature whose colours and position come entirely from the seed, so equal
// arguments give the same picture. With flat set, the background is one solid colour instead of a
// gradient.
QImage SampleImages::shapePicture(const QString& title, const QString& caption, QSize size, quint32 seed, bool flat)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    // Different divisors make hue, saturation and value vary separately. Seed 1000 gives hue 280,
    // saturation 110 + 142 % 80 = 172 and value 150 + 76 % 80 = 226. The offsets keep saturation
    // at 110 to 189 and value at 150 to 229.
    const QColor base = QColor::fromHsv(int(seed % 360), 110 + int(seed / 7 % 80), 150 + int(seed / 13 % 80));
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, base.lighter(150));
    g.setColorAt(1, base.darker(130));
    if (flat)
        p.fillRect(img.rect(), base.lighter(120));
    else
        p.fillRect(img.rect(), g);

    // A simple creature: body, head, eye and tail, placed by the seed.
    const qreal cx = w * (0.42 + (seed % 17) / 100.0), cy = h * (0.5 + (seed % 11) / 100.0);
    // The centre lies at 0.42 to 0.58 of the width and 0.50 to 0.60 of the height. The tail
    // reaches 0.95 * bw to the left, so its edge stays at about 0.10 of the width or more, inside
    // the image.
    const qreal bw = w * 0.34, bh = h * 0.26;
    // Value 110 keeps the body darker than the background, whose lowest value is 150 / 1.3, about
    // 115, at the foot of the gradient.
    const QColor body = QColor::fromHsv(int((seed / 3) % 360), 140, 110);
    p.setPen(QPen(body.darker(160), qMax(1.0, w / 160)));
    p.setBrush(body);
    QPainterPath tail;
    tail.moveTo(cx - bw * 0.45, cy);
    tail.lineTo(cx - bw * 0.95, cy - bh * 0.5);
    tail.lineTo(cx - bw * 0.95, cy + bh * 0.5);
    tail.closeSubpath();
    // The tail goes first because its tip, at 0.45 * bw, lies inside the body, which reaches 0.5 *
    // bw; the body then covers the joint.
    p.drawPath(tail);
    p.drawEllipse(QPointF(cx, cy), bw / 2, bh / 2);
    p.drawEllipse(QPointF(cx + bw * 0.5, cy - bh * 0.45), bh * 0.38, bh * 0.38);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(cx + bw * 0.58, cy - bh * 0.52), bh * 0.1, bh * 0.1);

    QFont f(QStringLiteral("Sans"));
    f.setBold(true);
    f.setPixelSize(qMax(8, int(h / 14)));
    // Must precede the drawText() call below, which shortens the title using p.fontMetrics(), the
    // metrics of the font currently set. The same holds for the caption's smaller font.
    p.setFont(f);
    p.setPen(QColor(0, 0, 0, 150));
    p.drawText(QRectF(6, 3, w - 12, h / 6), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideRight, int(w - 12)));
    f.setBold(false);
    f.setPixelSize(qMax(7, int(h / 17)));
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(QRectF(6, h - h / 6 - 3, w - 12, h / 6), Qt::AlignRight | Qt::AlignVCenter,
               p.fontMetrics().elidedText(caption, Qt::ElideRight, int(w - 12)));
    p.end();
    return img;
}

// Picture of one taxon. Index, variant and width feed the seed, so another variant or another
// width of the same taxon also changes colours and placement; height and flat do not.
QImage SampleImages::taxonPicture(const SampleTaxon& t, QSize size, int variant, bool flat)
{
    // Unsigned arithmetic wraps modulo 2^32, which is well defined, and the large factor moves
    // neighbouring indexes far apart. At variant 0 and width 400, index 1 gives 2654436161 and
    // index 2 wraps to 1013904626. The casts must stay ahead of the multiplications to avoid
    // signed overflow.
    const quint32 seed = quint32(t.index) * 2654435761U + quint32(variant) * 40503U + quint32(size.width());
    QString caption = t.scientific;
    // Variants count from 0 but the caption counts sources from 1, so variant 1 reads "source 2".
    if (variant > 0)
        caption += QStringLiteral(" (revised, source %1)").arg(variant + 1);
    return shapePicture(t.code + QStringLiteral("  ") + t.english, caption, size, seed, flat);
}

QImage SampleImages::videoFrame(int frame, int frames, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    // Position in the clip, from 0 up to just below 1 for frames 0 to frames - 1. qMax() prevents
    // a division by zero when frames is 0.
    const qreal t = qreal(frame) / qMax(1, frames);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(0x8e, 0xc5, 0xe8));
    g.setColorAt(1, QColor(0x3f, 0x8a, 0x5a));
    p.fillRect(img.rect(), g);
    // A bird crossing the frame with beating wings.
    const qreal x = -w * 0.15 + t * w * 1.3, y = h * 0.45 + std::sin(t * 6.283) * h * 0.08;
    // 6.283 is about two pi, so over the clip the bird sways once and beats its wings four times.
    // It travels from -0.15 to 1.15 of the width; with wings 0.08 long it starts and ends out of
    // sight. Frame 5 of 20 has t = 0.25, x = 0.175 * w, y = 0.53 * h and nearly level wings.
    const qreal wing = std::sin(t * 6.283 * 4) * h * 0.12;
    p.setPen(QPen(QColor(0x20, 0x20, 0x28), qMax(1.5, w / 80), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x - w * 0.08, y - wing), QPointF(x, y));
    p.drawLine(QPointF(x, y), QPointF(x + w * 0.08, y - wing));
    QFont f(QStringLiteral("Sans"));
    f.setPixelSize(qMax(8, int(h / 12)));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(4, h - h / 8 - 2, w - 8, h / 8), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Vesk sample"));
    p.end();
    return img;
}

// Writes a single-frame GIF: header, colour table, image descriptor, LZW data, trailer. Colours
// are reduced to five levels per channel without dithering. The LZW stream consists of plain pixel
// codes and regular clears, so nothing is compressed but no string table is needed. Width and
// height must fit in 16 bits.
QByteArray SampleImages::encodeGif(const QImage& source)
{
    // The pixel loop reads scan lines as QRgb, which needs this 32 bit format whatever the source
    // had.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    QByteArray out;
    // GIF stores numbers low byte first: 400, or 0x190, becomes 0x90 0x01.
    auto put16 = [&out](int v) { out.append(char(v & 0xff)); out.append(char((v >> 8) & 0xff)); };

    out.append("GIF89a", 6);
    put16(w);
    put16(h);
    out.append(char(0xF6)); // global colour table of 128 entries, 7 bits of colour resolution
    out.append(char(0));
    out.append(char(0));
    for (int i = 0; i < 128; ++i) {
        // Splits the index into three base 5 digits, the reverse of r * 25 + g * 5 + b in the
        // pixel loop. Entry 38 is 1, 2, 3 and becomes the colour 63, 127, 191. The table size must
        // be a power of two, so entries 125 to 127 are black padding that no pixel uses.
        const int r = i / 25, g = (i / 5) % 5, b = i % 5;
        const bool used = i < 125;
        out.append(char(used ? r * 255 / 4 : 0));
        out.append(char(used ? g * 255 / 4 : 0));
        out.append(char(used ? b * 255 / 4 : 0));
    }
    out.append(',');
    put16(0);
    put16(0);
    put16(w);
    put16(h);
    // Zero flags mean no local colour table and no interlacing, so rows follow from top to bottom.
    out.append(char(0));

    // With 7 bits per pixel value, 0 to 127 are colours, 128 clears the decoder's table and 129
    // ends the data. Codes therefore start out 8 bits wide.
    const int minCodeSize = 7, clearCode = 128, endCode = 129;
    out.append(char(minCodeSize));
    QByteArray data;
    quint32 bitBuffer = 0;
    int bitCount = 0;
    // Packs codes from the lowest bit upward, as GIF requires. At a fixed width of 8 each call
    // appends exactly one byte and leaves bitCount at 0, so no bits remain to be flushed after
    // endCode.
    auto emitCode = [&](int code) {
        bitBuffer |= quint32(code) << bitCount;
        bitCount += 8;
        while (bitCount >= 8) {
            data.append(char(bitBuffer & 0xff));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    int sinceClear = 0;
    emitCode(clearCode);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Rounds each channel to the nearest of the levels 0 to 4; the 127 is half the
            // divisor. A pixel of 255, 128, 32 gives 4, 2, 1 and the index 4 * 25 + 2 * 5 + 1 =
            // 111.
            const int r = (qRed(line[x]) * 4 + 127) / 255, g = (qGreen(line[x]) * 4 + 127) / 255, b = (qBlue(line[x]) * 4 + 127) / 255;
            emitCode(r * 25 + g * 5 + b);
            // The decoder adds a table entry per code after the first; clearing
            // well before entry 255 keeps every code eight bits wide.
            if (++sinceClear == 100) {
                // The first code after a clear adds no entry, so 100 codes fill 130 to 228, short
                // of the point where the decoder would switch to nine bits.
                emitCode(clearCode);
                sinceClear = 0;
            }
        }
    }
    emitCode(endCode);
    // GIF data travels in blocks of at most 255 bytes, each led by its length: 600 bytes become
    // blocks of 255, 255 and 90.
    for (int i = 0; i < data.size(); i += 255) {
        const int n = qMin(255, int(data.size()) - i);
        out.append(char(n));
        out.append(data.constData() + i, n);
    }
    // A block of length zero closes the image data, and the semicolon after it ends the file.
    out.append(char(0));
    out.append(';');
    return out;
}
