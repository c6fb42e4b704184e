/*
 * Checks the ViewerGeometry arithmetic against hand-worked pixel values, with no widget or window
 * involved. A slot ending in _data fills a table of named rows, and Qt Test runs the slot of the
 * same name without that suffix once per row, where QFETCH reads the columns by name and type. The
 * tests share no state, so they can run singly or in any order.
 */
#include "ViewerGeometry.h"

#include <QtTest>

// The tile arithmetic: optimum sizes, thumbnail fitting and the caption-strip layout.
class tst_ViewerGeometry : public QObject
{
    Q_OBJECT
private slots:
    void roundToShort_data();
    void roundToShort();
    void optimumSize_data();
    void optimumSize();
    void widthForHeight_data();
    void widthForHeight();
    void insideBounds();
    void thumbnailDisplayRect_data();
    void thumbnailDisplayRect();
    void controlButtonPositions_data();
    void controlButtonPositions();
};

void tst_ViewerGeometry::roundToShort_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("half up") << 2.5 << 3;
    // Adding 0.5 and taking the floor would give -2 here, so this row tells the two ways of
    // rounding apart.
    QTest::newRow("half away from zero") << -2.5 << -3;
    QTest::newRow("below half") << 2.49 << 2;
    // One past the largest signed 16-bit value, 32767: the result wraps round instead of being
    // clamped.
    QTest::newRow("16-bit wrap") << 32768.0 << -32768;
    // Converting a NaN to an integer is undefined in C++, so the 0 has to be a deliberate result.
    QTest::newRow("not a number") << qQNaN() << 0;
}

void tst_ViewerGeometry::roundToShort()
{
    QFETCH(double, value);
    QFETCH(int, expected);
    QCOMPARE(ViewerGeometry::roundToShort(value), expected);
}

void tst_ViewerGeometry::optimumSize_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    // Qt Test checks the type of each value streamed into a row, so the aspects need their f
    // suffix to match this float column.
    QTest::addColumn<float>("aspect");
    QTest::addColumn<int>("capV");
    QTest::addColumn<QSize>("expected");
    // The picture alone. The expected tile adds 2 to its width, and 2 plus capV to its height:
    // 296x174 with an 18 pixel caption gives 298x194.
    QTest::addColumn<QSize>("inner");
    // Aspect 0 (a sound): the whole width and no picture height.
    QTest::newRow("no picture") << 200 << 150 << 0.0f << 18 << QSize(200, 20) << QSize(198, 0);
    QTest::newRow("no picture, caption hidden") << 200 << 150 << 0.0f << 0 << QSize(200, 2) << QSize(198, 0);
    // Wider asset than box: the width limits, it is a multiple of 4, the height is rounded.
    // 301-2=299 -> 296; 296/1.7=174.1 -> 174.
    QTest::newRow("width limits") << 301 << 300 << 1.7f << 18 << QSize(298, 194) << QSize(296, 174);
    // Taller asset than box: the height limits. 300-2-18=280 -> 280; 0.75*280=210.
    QTest::newRow("height limits") << 400 << 300 << 0.75f << 18 << QSize(212, 300) << QSize(210, 280);
    // 203-2-0=201 -> 200; 1.333*200=266.6 -> 267 (rounded, not a multiple of 4).
    QTest::newRow("height limits, rounded width") << 400 << 203 << 1.333f << 0 << QSize(269, 202) << QSize(267, 200);
    // 103-2=101 -> 100; 100/1.5=66.67 -> 67.
    QTest::newRow("width limits, rounded height") << 103 << 100 << 1.5f << 0 << QSize(102, 69) << QSize(100, 67);
    // The ratio is taken from the whole box, caption included: 200/150=1.333 < 1.4, so the
    // width limits (198 -> 196, 196/1.4=140) although the inside box 198x130 is wider.
    QTest::newRow("caption in the box ratio") << 200 << 150 << 1.4f << 18 << QSize(198, 160) << QSize(196, 140);
}

void tst_ViewerGeometry::optimumSize()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(float, aspect);
    QFETCH(int, capV);
    QFETCH(QSize, expected);
    QFETCH(QSize, inner);
    QSize gotInner;
    // QCOMPARE leaves the function when it fails, so a wrong outer size hides the result of the
    // inner check.
    QCOMPARE(ViewerGeometry::optimumSize(w, h, aspect, capV, &gotInner), expected);
    QCOMPARE(gotInner, inner);
}

void tst_ViewerGeometry::widthForHeight_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<float>("aspect");
    QTest::addColumn<int>("capV");
    QTest::addColumn<int>("expected");
    QTest::newRow("caption shown") << 120 << 1.5f << 18 << 152;  // (120-2-18)*1.5 + 2
    // The height is not cut to a multiple of 4 as in optimumSize: 116*1.5+2 would give 176.
    QTest::newRow("caption hidden") << 120 << 1.5f << 0 << 179;  // 118*1.5=177 + 2
    QTest::newRow("half rounds up") << 5 << 0.5f << 0 << 4;      // 3*0.5=1.5 -> 2, +2
}

void tst_ViewerGeometry::widthForHeight()
{
    QFETCH(int, h);
    QFETCH(float, aspect);
    QFETCH(int, capV);
    QFETCH(int, expected);
    QCOMPARE(ViewerGeometry::widthForHeight(h, aspect, capV), expected);
}

void tst_ViewerGeometry::insideBounds()
{
    const QRect hidden = ViewerGeometry::insideBounds(100, 80, 0);
    // QRect built from two points includes both corners, so this is 98 wide and 77 high. An 18
    // pixel caption lifts only the bottom edge, 77-18=59.
    QCOMPARE(hidden, QRect(QPoint(1, 1), QPoint(98, 77)));
    const QRect shown = ViewerGeometry::insideBounds(100, 80, 18);
    QCOMPARE(shown, QRect(QPoint(1, 1), QPoint(98, 59)));
}

void tst_ViewerGeometry::thumbnailDisplayRect_data()
{
    QTest::addColumn<QSize>("inside");
    QTest::addColumn<QSize>("thumb");
    // Tile coordinates, where the inside area starts at (1, 1). In the first row the left edge is
    // 1+9=10 and the inclusive right edge 10+80-1=89.
    QTest::addColumn<QRect>("expected");
    // 80x60 into 98x60: height limits, width 80, free 18 -> offset 9.
    QTest::newRow("pillarbox") << QSize(98, 60) << QSize(80, 60) << QRect(QPoint(10, 1), QPoint(89, 60));
    // Odd free width: 97-80=17 -> offset 8, the extra pixel after the picture.
    QTest::newRow("odd free width") << QSize(97, 60) << QSize(80, 60) << QRect(QPoint(9, 1), QPoint(88, 60));
    // 120x40 into 60x60: width limits, height 20, free 40 -> offset 20.
    QTest::newRow("letterbox") << QSize(60, 60) << QSize(120, 40) << QRect(QPoint(1, 21), QPoint(60, 40));
    // Odd free height: 61-20=41 -> offset 20.
    QTest::newRow("odd free height") << QSize(60, 61) << QSize(120, 40) << QRect(QPoint(1, 21), QPoint(60, 40));
    QTest::newRow("exact fit") << QSize(80, 60) << QSize(80, 60) << QRect(QPoint(1, 1), QPoint(80, 60));
    // A 0x0 thumbnail has no aspect ratio to fit, so a null rectangle is expected.
    QTest::newRow("empty thumbnail") << QSize(80, 60) << QSize(0, 0) << QRect();
}

void tst_ViewerGeometry::thumbnailDisplayRect()
{
    QFETCH(QSize, inside);
    QFETCH(QSize, thumb);
    QFETCH(QRect, expected);
    const QRect r = ViewerGeometry::thumbnailDisplayRect(inside, thumb);
    QCOMPARE(r, expected);
}

void tst_ViewerGeometry::controlButtonPositions_data()
{
    QTest::addColumn<QList<OSType>>("ids");
    QTest::addColumn<QList<QPoint>>("expected");
    QTest::newRow("info only") << QList<OSType>{'info'} << QList<QPoint>{QPoint(178, 61)};
    // Movie buttons after Info: 30 pixels after the Info button, then 20 apart.
    QTest::newRow("info then three")
        << QList<OSType>{'info', 'play', 'rwnd', 'back'}
        << QList<QPoint>{QPoint(178, 61), QPoint(148, 61), QPoint(128, 61), QPoint(108, 61)};
    // The 30 pixel step belongs to Info, not to the first gap: here the second button is at
    // 178-20=158.
    QTest::newRow("no info") << QList<OSType>{'play', 'rwnd'} << QList<QPoint>{QPoint(178, 61), QPoint(158, 61)};
}

void tst_ViewerGeometry::controlButtonPositions()
{
    QFETCH(QList<OSType>, ids);
    QFETCH(QList<QPoint>, expected);
    const QPoint start = ViewerGeometry::rightControlButtonPosition(200, 60);
    QCOMPARE(start, QPoint(178, 61));
    QCOMPARE(ViewerGeometry::controlButtonPositions(start, ids), expected);
    // These last two checks use fixed numbers and repeat for every row. This QRect takes x, y,
    // width and height: columns 19 to 198 and rows 80 to 97.
    QCOMPARE(ViewerGeometry::captionLabelRect(200, 100, 18), QRect(19, 80, 180, 18));
    // From the label's left edge to the first button is 178-19=159, and 4 pixels of that stay
    // free.
    QCOMPARE(ViewerGeometry::captionLabelWidthBeforeButtons(19, 178), 155);
}

// Provides a main() that creates no application object, which is enough for plain value types;
// tests that create widgets would need QTEST_MAIN. The moc include must stay because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_APPLESS_MAIN(tst_ViewerGeometry)
#include "tst_ViewerGeometry.moc"
