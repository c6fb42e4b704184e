// A printed list whose layout does not end in time at the printer's resolution prints as its
// plain text instead of holding the window.
#include "LayoutBackstop.h"
#include "NavListPrinter.h"
#include "NavListText.h"
#include "testutil_pdf.h"

#include <QPainter>
#include <QPdfWriter>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestListPrintBackstop : public QObject
{
    Q_OBJECT
private slots:
    void slowListPrintsPlain();
    void printsEveryCaptionAtItsSize_data();
    void printsEveryCaptionAtItsSize();
};

void TestListPrintBackstop::slowListPrintsPlain()
{
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QTemporaryDir dir;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    // Items of 50,000 letters in bold and italic by turns, 0.4 s of the engine's work each at the
    // printer's width in the program's own build: eight are several times the deadline, and about
    // 200 pages as text.
    QString item = QStringLiteral("<li>");
    for (int i = 0; i < 25000; ++i)
        item += QStringLiteral("<b>a</b><i>b</i>");
    item += QStringLiteral("</li>");
    const QString text = QStringLiteral("<b>Gulls</b><ul>") + item.repeated(sameWorkerTime(8)) + QStringLiteral("</ul>");
    const int pages = NavListPrinter::printToPdf(dir.path() + "/list.pdf", text, font);
    const LayoutBackstop::Report r = LayoutBackstop::lastReport();
    QCOMPARE(r.verdict, LayoutBackstop::kTooSlow);
    QVERIFY(r.killed);
    qInfo("%d pages", pages);
    QVERIFY(pages > 1);
    QVERIFY(QFileInfo(dir.path() + "/list.pdf").size() > 0);

    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QCOMPARE(NavListPrinter::printToPdf(dir.path() + "/short.pdf", QStringLiteral("<b>One</b>"), font), 1);
    QCOMPARE(LayoutBackstop::lastReport().verdict, LayoutBackstop::kPassed);
}

void TestListPrintBackstop::printsEveryCaptionAtItsSize_data()
{
    QTest::addColumn<int>("captions");
    QTest::newRow("3,000") << 3000;
    QTest::newRow("6,000") << 6000;
}

// At 1,200 dpi every caption is printed, at the size it is written in: no fewer pages than its
// lines take at that size.
void TestListPrintBackstop::printsEveryCaptionAtItsSize()
{
    QFETCH(int, captions);
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QTemporaryDir dir;
    const QString pdf = dir.path() + "/list.pdf";
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(12);
    QList<NavListText::Row> rows;
    for (int i = 0; i < captions; ++i)
        rows.append({1 + i % 3, QString(), QStringLiteral("Caption%1 Tyto alba, the barn owl of open country and farmland, seen at dusk over meadows").arg(i), QString(), QString()});
    QPdfWriter writer(pdf);
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    const int margin = NavListPrinter::marginFor(writer.logicalDpiY());
    const int bodyHeight = writer.height() - 2 * margin;
    const int printed = NavListPrinter::print(&painter, &writer, NavListText::richText(rows, 4), font);
    painter.end();

    QCOMPARE(NavTest::pdfPages(pdf), printed);
    QCOMPARE(NavTest::printedNumbers(pdf, QRegularExpression(QStringLiteral("Caption(\\d+) Tyto alba"))).size(), captions);
    // A line takes at least its font's size.
    const int least = int(captions * (font.pointSizeF() * writer.logicalDpiY() / 72) / bodyHeight);
    QVERIFY2(printed >= least, qPrintable(QStringLiteral("%1 pages, at least %2").arg(printed).arg(least)));
}

QTEST_MAIN(TestListPrintBackstop)
#include "tst_ListPrintBackstop.moc"
