// The layout worker is a peer the window does not believe: a stand-in worker that floods, stalls,
// lies about its time or a picture's size, or answers another request, is ended, and the page is
// shown plain (or the picture at the size its own header tells), while the window keeps answering.
#include "LayoutBackstop.h"
#include "VeskTextBrowser.h"
#include "testutil_pages.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_UntrustedWorker_cpp {

namespace {

// The stand-in, misbehaving as named, with the wall cap the program has: no load allowance.
struct StandIn
{
    explicit StandIn(const char* mode)
        : allowance(LayoutBackstop::loadAllowanceMs())
    {
        qputenv("VESK_STANDIN", mode);
        LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_STANDIN));
        LayoutBackstop::setLoadAllowanceMs(0);
    }
    ~StandIn()
    {
        qunsetenv("VESK_STANDIN");
        LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
        LayoutBackstop::setLoadAllowanceMs(allowance);
    }
    int allowance;
};

using Page = ShownPage;

QByteArray longPage()
{
    QByteArray body;
    for (int i = 0; i < 2000; ++i)
        body += "<p>" + QByteArray::number(i) + " The barn owl hunts at night over open fields and woods.</p>\n";
    return body + "<p>Last words.</p>";
}

} // namespace

class TestUntrustedWorker : public QObject
{
    Q_OBJECT
private slots:
    void aWorkerThatFloodsOrStallsIsEndedAtTheWallCap_data();
    void aWorkerThatFloodsOrStallsIsEndedAtTheWallCap();
    void aWorkerThatLiesIsNotBelieved_data();
    void aWorkerThatLiesIsNotBelieved();
    void aPictureSizeTheWorkerMakesUpIsNotLaidOut();
};

void TestUntrustedWorker::aWorkerThatFloodsOrStallsIsEndedAtTheWallCap_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("flood") << QByteArray("flood");
    QTest::newRow("stall") << QByteArray("stall");
}

// Its first part answered, the page shows that part alone; the window's own timer keeps firing
// while the worker talks without end or says nothing, and the wall cap, which counts every moment,
// ends it: the page is plain, and the next worker is another process.
void TestUntrustedWorker::aWorkerThatFloodsOrStallsIsEndedAtTheWallCap()
{
    QFETCH(QByteArray, mode);
    const StandIn standIn(mode.constData());
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const qint64 pid = LayoutBackstop::workerPid();
    Page page;
    int ticks = 0;
    bool heldMore = false;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] {
        ++ticks;
        heldMore = heldMore || (page.browser.trialPending() && page.browser.toPlainText().contains(QLatin1String("Last words.")));
    });
    own.start(10);
    QVERIFY(page.show(longPage(), false));
    QVERIFY(page.browser.trialPending());
    QVERIFY(!page.browser.toPlainText().contains(QLatin1String("Last words.")));
    QVERIFY(trialEnded(&page.browser));
    QVERIFY(page.browser.shownAsPlainText());
    QVERIFY(!heldMore);
    // It kept firing through the two seconds of wall cap: a window that waited on the worker
    // would have seen none of it.
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    const LayoutBackstop::Report r = LayoutBackstop::lastReport();
    QVERIFY(r.killed || r.workerLost);
    QVERIFY(LayoutBackstop::workerPid() != pid);
}

void TestUntrustedWorker::aWorkerThatLiesIsNotBelieved_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("its time") << QByteArray("liar-time");
    QTest::newRow("another request's id") << QByteArray("wrong-id");
}

// A worker that says a page took no time after most of a second of the processor, or answers
// a request it was not asked, is ended; the page is shown plain.
void TestUntrustedWorker::aWorkerThatLiesIsNotBelieved()
{
    QFETCH(QByteArray, mode);
    const StandIn standIn(mode.constData());
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const qint64 pid = LayoutBackstop::workerPid();
    Page page;
    QVERIFY(page.show("<p>The barn owl.</p>"));
    QVERIFY(page.browser.shownAsPlainText());
    QVERIFY(LayoutBackstop::lastReport().workerLost);
    QVERIFY(LayoutBackstop::workerPid() != pid);
}

// A worker that says a 10 by 10 picture is 1 by 9,000,000 is not believed: the picture is laid
// out at the size its own header tells.
void TestUntrustedWorker::aPictureSizeTheWorkerMakesUpIsNotLaidOut()
{
    const StandIn standIn("liar-size");
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    Page page;
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(page.path(QStringLiteral("t.png")), "PNG"));
    QVERIFY(page.show("<p><img src=\"t.png\"></p>"));
    QVERIFY(!page.browser.shownAsPlainText());
    const qreal height = page.browser.document()->documentLayout()->documentSize().height();
    const QUrl url = QUrl::fromLocalFile(page.path(QStringLiteral("p.htm"))).resolved(QUrl(QStringLiteral("t.png")));
    const QPixmap shown = page.browser.document()->resource(QTextDocument::ImageResource, url).value<QPixmap>();
    QCOMPARE(shown.deviceIndependentSize(), QSizeF(10, 10));
    QVERIFY2(height < 200, qPrintable(QString::number(height)));
}

} // namespace tst_UntrustedWorker_cpp

QTEST_MAIN(tst_UntrustedWorker_cpp::TestUntrustedWorker)
#include "tst_UntrustedWorker.moc"
