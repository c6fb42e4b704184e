// How much of a content text the engine is given to show it: a wrapped row no more than a few
// screens of it, a line no more than its width can hold, a rich line laid out once.
#include "CommonUtils.h"
#include "ShownText.h"
#include "testutil_pages.h"
#include "ShownTextDelegate.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QtTest>

class TestShownText : public QObject
{
    Q_OBJECT
private slots:
    void shortenedKeepsTheStart_data();
    void shortenedKeepsTheStart();
    void elidedMeasuresAPiece_data();
    void elidedMeasuresAPiece();
    void delegateCutsToWhatIsShown_data();
    void delegateCutsToWhatIsShown();
    void richLineLaidOutOnce();
};

void TestShownText::shortenedKeepsTheStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("shown");
    QTest::newRow("short") << "Red kite" << 8 << "Red kite";
    QTest::newRow("empty") << "" << 4 << "";
    QTest::newRow("long") << "Red kite" << 3 << "Red...";
    QTest::newRow("markup is text") << "<b>Red</b>" << 3 << "<b>...";
    QTest::newRow("never half a surrogate pair") << QStringLiteral("ab\U0001F426c") << 3 << "ab...";
    QTest::newRow("a whole pair") << QStringLiteral("ab\U0001F426c") << 4 << QStringLiteral("ab\U0001F426...");
}

void TestShownText::shortenedKeepsTheStart()
{
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, shown);
    QCOMPARE(ShownText::shortened(text, max), shown);
}

void TestShownText::elidedMeasuresAPiece_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QString words;
    while (words.size() < 400000)
        words += QStringLiteral("Milvus milvus, the red kite; ");
    QTest::newRow("400,000 characters") << words << 120;
    QTest::newRow("400,000 characters, wide") << words << 900;
    QTest::newRow("one long word") << QString(300000, QLatin1Char('W')) << 200;
    QTest::newRow("markup") << QString("<b>" + words) << 150;
}

// A long text shows the same start as when all of it was measured; only a piece is measured.
void TestShownText::elidedMeasuresAPiece()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    const QFontMetrics fm(QFont(QStringLiteral("Sans"), 10));
    const QString shown = ShownText::elided(text, fm, width);
    QVERIFY2(shown.endsWith("...") && shown.size() < width, qPrintable(shown));
    QVERIFY(text.startsWith(shown.chopped(3)));
    QVERIFY(fm.horizontalAdvance(shown) <= width);
    QCOMPARE(shown, CommonUtils::qEllipsisText(text.left(width * 4), fm, width, 0, false));

    // Characters of no width fit in any piece: the cut is still said.
    const QString marks = QString(5000, QChar(0x200B)) + QStringLiteral("tail");
    const QString cut = ShownText::elided(marks, fm, width);
    QVERIFY2(cut.endsWith("...") && cut.size() <= width + 4, qPrintable(QString::number(cut.size())));
}

void TestShownText::delegateCutsToWhatIsShown_data()
{
    QTest::addColumn<bool>("wrapped");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("shown");
    const int max = ShownText::kMaxShownLength;
    QTest::newRow("wrapped, 4 MB") << true << 150 << 4000000 << max + 3;
    QTest::newRow("wrapped, 400 KB") << true << 150 << 400000 << max + 3;
    QTest::newRow("wrapped, short") << true << 150 << 200 << 200;
    QTest::newRow("one line, 4 MB") << false << 150 << 4000000 << 154;
    QTest::newRow("one line, short") << false << 150 << 151 << 151;
    QTest::newRow("one line, no cell yet") << false << 0 << 4000000 << 259;
}

void TestShownText::delegateCutsToWhatIsShown()
{
    QFETCH(bool, wrapped);
    QFETCH(int, cell);
    QFETCH(int, length);
    QFETCH(int, shown);
    QString text(length, QLatin1Char('a'));
    text[0] = QLatin1Char('<');
    QStyleOptionViewItem option;
    option.features = wrapped ? QStyleOptionViewItem::WrapText : QStyleOptionViewItem::None;
    option.rect = QRect(0, 0, cell, 20);
    const QString cut = ShownTextDelegate::cutText(text, option);
    QCOMPARE(cut.size(), shown);
    QVERIFY(cut.startsWith(QStringLiteral("<aaa")));
}

// A rich line is laid out for its text, font and width once; every further paint draws it as
// it was, and a change of any of the three lays out again.
void TestShownText::richLineLaidOutOnce()
{
    QVERIFY(useLayoutWorker());
    ShownText::RichLineCache cache;
    int repaints = 0;
    cache.setRepaint([&repaints] { ++repaints; });
    QImage image(300, 40, QImage::Format_ARGB32);
    QPainter painter(&image);
    QFont font(QStringLiteral("Sans"), 10);
    const QString html = QStringLiteral("<b>Red kite</b> ") + QString(4000, QLatin1Char('k'));
    // Drawn plain until the layout worker has tried it, then rich.
    cache.draw(&painter, QRect(0, 0, 200, 20), html, font, Qt::black);
    QCOMPARE(cache.layouts(), 0);
    QVERIFY(QTest::qWaitFor([&cache] { return !cache.tryingLines(); }, 10 * 60 * 1000));
    QCOMPARE(repaints, 1);
    for (int i = 0; i < 5; ++i)
        cache.draw(&painter, QRect(0, 0, 200, 20), html, font, Qt::black);
    QCOMPARE(cache.layouts(), 1);
    cache.draw(&painter, QRect(0, 20, 200, 20), html, font, Qt::red); // moved, another colour
    QCOMPARE(cache.layouts(), 1);
    cache.draw(&painter, QRect(0, 0, 250, 20), html, font, Qt::black);
    QCOMPARE(cache.layouts(), 2);
    // Drawn once to be tried, and again once tried.
    const auto drawTried = [&](ShownText::RichLineCache& lines, const QRect& rect, const QString& text) {
        lines.draw(&painter, rect, text, font, Qt::black);
        QVERIFY(QTest::qWaitFor([&lines] { return !lines.tryingLines(); }, 10 * 60 * 1000));
        lines.draw(&painter, rect, text, font, Qt::black);
    };
    font.setPointSize(12);
    drawTried(cache, QRect(0, 0, 250, 20), html);
    QCOMPARE(cache.layouts(), 3);
    drawTried(cache, QRect(0, 0, 250, 20), "x" + html);
    QCOMPARE(cache.layouts(), 4);
    // Past what the engine is given, texts are the same line.
    const QString longer = html + QString(ShownText::kMaxRichLength, QLatin1Char('k'));
    drawTried(cache, QRect(0, 0, 250, 20), longer + "x");
    cache.draw(&painter, QRect(0, 0, 250, 20), longer + "y", font, Qt::black);
    QCOMPARE(cache.layouts(), 5);

    // Bounded: the oldest go first.
    ShownText::RichLineCache small(2);
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")})
        drawTried(small, QRect(0, 0, 100, 20), text);
    QCOMPARE(small.layouts(), 4);
}

QTEST_MAIN(TestShownText)
#include "tst_ShownText.moc"
