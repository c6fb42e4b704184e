// Where printed pages and the reference bubble go.
#include "PrintPageLayout.h"
#include "VeskTextBrowserPopup.h"

#include <QtTest>

// Checks plain geometry with fixed numbers: the printable area of a sheet, the pages a text height
// needs, the page number's origin and a popup's place on a screen. Qt Test runs a _data slot just
// before its partner, which then runs once per row and fetches the columns by the names declared
// there. The functions are called without an object, and no window is created.
class TestPageArithmetic : public QObject
{
    Q_OBJECT
private slots:
    void printBody_data();
    void printBody();
    void pageCount_data();
    void pageCount();
    void pageNumberOrigin();
    void bubbleStaysOnScreen_data();
    void bubbleStaysOnScreen();
};

void TestPageArithmetic::printBody_data()
{
    QTest::addColumn<QSize>("paper");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QRect>("body");

    // 2 cm: 1200 * 2 / 2.54 = 944.88, 72 * 2 / 2.54 = 56.69, truncated.
    QTest::newRow("A4 at 1200 dpi") << QSize(9917, 14033) << 1200 << QRect(944, 944, 9917 - 1888, 14033 - 1888);
    // The margin is truncated before it is doubled: 612 - 2 * 56 = 500. Truncating 113.39
    // afterwards would leave 499.
    QTest::newRow("letter at 72 dpi") << QSize(612, 792) << 72 << QRect(56, 56, 500, 680);
}

void TestPageArithmetic::printBody()
{
    QFETCH(QSize, paper);
    QFETCH(int, dpi);
    QFETCH(QRect, body);
    QCOMPARE(PrintPageLayout::body(paper, dpi), body);
}

void TestPageArithmetic::pageCount_data()
{
    QTest::addColumn<qreal>("height");
    QTest::addColumn<int>("body");
    QTest::addColumn<int>("pages");

    QTest::newRow("empty") << 0.0 << 100 << 1;
    QTest::newRow("fits") << 99.5 << 100 << 1;
    QTest::newRow("exactly one") << 100.0 << 100 << 1;
    QTest::newRow("one more line") << 100.5 << 100 << 2;
    QTest::newRow("paginated") << 1200.0 << 100 << 12;
    // A zero body height cannot divide the text height, so one page is expected.
    QTest::newRow("no body") << 50.0 << 0 << 1;
}

void TestPageArithmetic::pageCount()
{
    QFETCH(qreal, height);
    QFETCH(int, body);
    QFETCH(int, pages);
    QCOMPARE(PrintPageLayout::pageCount(height, body), pages);
}

void TestPageArithmetic::pageNumberOrigin()
{
    // The edges are x + width and y + height, here 556 and 736, one more than QRect::right() and
    // bottom() return. The result is (542, 750).
    QCOMPARE(PrintPageLayout::pageNumberOrigin(QRect(56, 56, 500, 680), 14, 9), QPoint(56 + 500 - 14, 56 + 680 + 5 + 9));
}

void TestPageArithmetic::bubbleStaysOnScreen_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("topLeft");

    const QRect s(0, 0, 1024, 768);
    QTest::newRow("8 below the pointer") << s << QPoint(100, 100) << QSize(266, 60) << QPoint(100, 108);
    QTest::newRow("right edge") << s << QPoint(1000, 100) << QSize(266, 60) << QPoint(1024 - 266, 108);
    QTest::newRow("bottom edge") << s << QPoint(100, 760) << QSize(266, 60) << QPoint(100, 768 - 60);
    QTest::newRow("bottom right corner") << s << QPoint(1023, 767) << QSize(266, 60) << QPoint(758, 708);
    QTest::newRow("just fits") << s << QPoint(758, 700) << QSize(266, 60) << QPoint(758, 708);
    // Neither far edge can be met, as 1024 - 2000 is negative, so the top left corner takes
    // precedence.
    QTest::newRow("larger than the screen") << s << QPoint(10, 10) << QSize(2000, 900) << QPoint(0, 0);
    // The screen's own origin counts: 1024 + 800 - 266 = 1558 and 0 + 600 - 60 = 540.
    QTest::newRow("second screen") << QRect(1024, 0, 800, 600) << QPoint(1800, 590) << QSize(266, 60) << QPoint(1558, 540);
}

void TestPageArithmetic::bubbleStaysOnScreen()
{
    QFETCH(QRect, screen);
    QFETCH(QPoint, pointer);
    QFETCH(QSize, size);
    QFETCH(QPoint, topLeft);
    QCOMPARE(VeskTextBrowserPopup::placeOnScreen(pointer, size, screen), topLeft);
}

QTEST_GUILESS_MAIN(TestPageArithmetic)
#include "tst_PageArithmetic.moc"
