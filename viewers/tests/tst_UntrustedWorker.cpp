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

// The processor time a process has used, in ticks of the system's clock.
qint64 processorTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the name, which may hold spaces: state is the third field, utime the 14th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

QByteArray longPage(int paragraphs = 2000)
{
    QByteArray body;
    for (int i = 0; i < paragraphs; ++i)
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
    void anHonestWorkerReadLateIsBelieved();
};

void TestUntrustedWorker::aWorkerThatFloodsOrStallsIsEndedAtTheWallCap_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("paragraphs");
    QTest::newRow("flood") << QByteArray("flood") << 2000;
    QTest::newRow("stall") << QByteArray("stall") << 2000;
    // Far more than the channel holds: what it does not take goes as the worker reads.
    QTest::newRow("reads nothing") << QByteArray("deaf") << 20000;
}

// Its first part answered, the page shows that part alone; the window's own timer keeps firing
// while the worker talks without end, says nothing, or does not read what it was sent, and the
// wall cap, which counts every moment, ends it: the page is plain, and the next worker is another
// process.
void TestUntrustedWorker::aWorkerThatFloodsOrStallsIsEndedAtTheWallCap()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, paragraphs);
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
    QVERIFY(page.show(longPage(paragraphs), false));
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
    // Caught by its lie, not by the wall cap a loaded machine may reach first.
    LayoutBackstop::setLoadAllowanceMs(10 * 60 * 1000);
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

// An honest worker is believed however late the window reads it: what it said meanwhile is held
// against its time, not only what was read; and a trial's work is done when it answers, so that
// none of it is counted against the next request as time it did not tell.
void TestUntrustedWorker::anHonestWorkerReadLateIsBelieved()
{
    QVERIFY(useLayoutWorker());
    // Passed on a sanitized build too: what is asked here is that it is not taken for a liar.
    LayoutBackstop::setProcessorAllowanceMs(10 * LayoutBackstop::kDeadlineMs);
    const auto allowance = qScopeGuard([] { LayoutBackstop::setProcessorAllowanceMs(0); });
    const qint64 pid = LayoutBackstop::workerPid();
    QString html;
    for (int i = 0; i < 15000; ++i)
        html += QStringLiteral("<p>%1 The <b>barn owl</b> hunts at night over open fields.</p>").arg(i);
    LayoutBackstop::Trial trial;
    trial.html = html;
    trial.width = 600;
    trial.stepped = true;
    trial.viewHeight = 400;
    trial.firstPart = html.indexOf(QStringLiteral("<p>40 "));
    LayoutBackstop::Report report;
    QCOMPARE(LayoutBackstop::requestLayout(trial, {}, &report), LayoutBackstop::kPending);
    // The window is busy while the worker lays the page out.
    QThread::msleep(1500);
    const auto verdictOf = [](quint64 id) {
        LayoutBackstop::Verdict verdict = LayoutBackstop::kPending;
        QObject context;
        LayoutBackstop::whenDecided(id, &context, [&](LayoutBackstop::Verdict v, const LayoutBackstop::Report&) {
            verdict = v;
        });
        // Still pending when it timed out, which the caller's comparison shows.
        const bool decided = QTest::qWaitFor([&] { return verdict != LayoutBackstop::kPending; }, 120000);
        Q_UNUSED(decided);
        return verdict;
    };
    QCOMPARE(verdictOf(report.id), LayoutBackstop::kPassed);
    const qint64 at = processorTicks(pid);
    QTest::qWait(300);
    // A tick of the system's clock either side.
    QVERIFY2(processorTicks(pid) - at <= 2, qPrintable(QString::number(processorTicks(pid) - at)));

    trial.html = QStringLiteral("<p>The barn owl.</p>");
    trial.firstPart = 0;
    QCOMPARE(LayoutBackstop::requestLayout(trial, {}, &report), LayoutBackstop::kPending);
    QCOMPARE(verdictOf(report.id), LayoutBackstop::kPassed);
    QVERIFY(!LayoutBackstop::lastReport().workerLost);
    QCOMPARE(LayoutBackstop::workerPid(), pid);
}

} // namespace tst_UntrustedWorker_cpp

QTEST_MAIN(tst_UntrustedWorker_cpp::TestUntrustedWorker)
#include "tst_UntrustedWorker.moc"
