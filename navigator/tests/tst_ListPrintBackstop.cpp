// A printed list whose layout does not end in time at the printer's resolution prints as its
// plain text instead of holding the window.
#include "LayoutBackstop.h"
#include "NavListPrinter.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestListPrintBackstop : public QObject
{
    Q_OBJECT
private slots:
    void slowListPrintsPlain();
};

void TestListPrintBackstop::slowListPrintsPlain()
{
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QTemporaryDir dir;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    // 100,000 list items: within every count of the measure, and seconds of the engine's work.
    QString text = QStringLiteral("<b>Gulls</b><ul>");
    for (int i = 0; i < 100000; ++i)
        text += QStringLiteral("<li>g</li>");
    text += QStringLiteral("</ul>");
    const int pages = NavListPrinter::printToPdf(dir.path() + "/list.pdf", text, font);
    const LayoutBackstop::Report r = LayoutBackstop::lastReport();
    QCOMPARE(r.verdict, LayoutBackstop::kTooSlow);
    QVERIFY(r.killed);
    QVERIFY(pages > 1);
    QVERIFY(QFileInfo(dir.path() + "/list.pdf").size() > 0);

    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QCOMPARE(NavListPrinter::printToPdf(dir.path() + "/short.pdf", QStringLiteral("<b>One</b>"), font), 1);
    QCOMPARE(LayoutBackstop::lastReport().verdict, LayoutBackstop::kPassed);
}

QTEST_MAIN(TestListPrintBackstop)
#include "tst_ListPrintBackstop.moc"
