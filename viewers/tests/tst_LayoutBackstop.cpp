// Pages whose layout does not end in time are shown and printed as their plain text: each is tried
// in the layout worker first, which is killed at the deadline and started again.
#include "testutil_pages.h"

#include "FindDialog.h"
#include "FuzzExpanded.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "PrintPageLayout.h"
#include "TestRoots.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"

#include <QFontInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStyle>
#include <QTemporaryDir>

#include <QComboBox>
#include <QMainWindow>
#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QWheelEvent>
#include <QPrinter>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QTextBlock>
#include <QtTest>

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// One paragraph of 400,000 letters: no break opportunity, its layout costs the square of it.
QString longParagraph()
{
    return QStringLiteral("<p>") + QString(400000, QLatin1Char('x')) + QStringLiteral("</p>");
}

// Runs of one paragraph in turn left to right and right to left, and bold and italic.
QString alternating(const QString& a, const QString& b, int times)
{
    QString page = QStringLiteral("<p>");
    for (int i = 0; i < times; ++i)
        page += a + b;
    return page + QStringLiteral("</p>");
}

QString normalPage()
{
    QString page;
    for (int i = 0; i < 200; ++i)
        page += QStringLiteral("<p>The barn owl hunts at night over open fields, number %1.</p>").arg(i);
    return page;
}

// The pages a PDF holds: each page object, not the tree of them.
qsizetype pageObjects(const QString& pdf)
{
    return QString::fromLatin1(readBytes(pdf)).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])")));
}

// Gone, or ended and not yet reaped.
bool ended(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// Paragraphs of ordinary words, many screens of them.
QByteArray ordinary(int paragraphs)
{
    QByteArray body;
    for (int i = 0; i < paragraphs; ++i)
        body += "<p>" + QByteArray::number(i) + " The barn owl hunts at night over open fields and woods.</p>\n";
    return body;
}

// Read at once, but laid out never: 21,100 lines under a line height of 400 px pass the engine's
// height limit. Past 300 ordinary paragraphs, the view's first screen and the worker's first
// stretch end long before it.
QByteArray slowPastTheStart()
{
    return ordinary(300) + "<p style=\"line-height:400px\">" + QByteArray("x<br>").repeated(21100) + "</p><p>Last words.</p>";
}

LayoutBackstop::Trial viewTrial(const QString& html)
{
    LayoutBackstop::Trial t;
    t.html = html;
    t.font = QFont(QStringLiteral("DejaVu Sans"), 24);
    t.width = 200;
    return t;
}

} // namespace

class TestLayoutBackstop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pagesAreTriedBeforeTheyAreShown_data();
    void pagesAreTriedBeforeTheyAreShown();
    void aVerdictIsKeptPerPage();
    void aWorkerEndedIsStartedAgain();
    void slowPageShowsAsPlainTextAndIsNeverSaved();
    void printingASlowPageEnds();
    void printingEveryFoundPageEnds_data();
    void printingEveryFoundPageEnds();
    void theViewIsTriedAsItLaysOut();
    void aLongOrdinaryPageIsShownAsWritten();
    void aPageIsShownWhileTheRestIsTried_data();
    void aPageIsShownWhileTheRestIsTried();
    void whatLaysOutMoreWaitsForTheTrial_data();
    void whatLaysOutMoreWaitsForTheTrial();
    void aViewClosedWhileItsPageIsTried();
    void aLinkOpenedInItsOwnWindowHoldsOnlyWhatWasTried();
    void aPrintSoonAfterThePageShowsLeavesItsPicturesToIt();
    void aWorkerThatCannotStartIsStartedAgain();
    void aVerdictTheLoadDecidedIsNotKept();
    void aPageWaitsForABusyWorkerToReadIt();
    void printsEveryLineAtItsSize_data();
    void printsEveryLineAtItsSize();
    void plainTextOfMarkup_data();
    void plainTextOfMarkup();
    void plainParagraphsAreBounded();
};

void TestLayoutBackstop::initTestCase()
{
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
}

void TestLayoutBackstop::pagesAreTriedBeforeTheyAreShown_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("passes");
    QTest::newRow("normal page") << normalPage() << true;
    QTest::newRow("one long paragraph") << longParagraph() << false;
    QTest::newRow("directions alternating") << alternating(QStringLiteral("ab"), QString::fromUtf8("\u05D0\u05D1"), 40000) << false;
    QTest::newRow("bold and italic alternating") << alternating(QStringLiteral("<b>a</b>"), QStringLiteral("<i>b</i>"), 25000) << false;
}

// A slow page is answered at the deadline with the worker killed, never by waiting it out.
void TestLayoutBackstop::pagesAreTriedBeforeTheyAreShown()
{
    QFETCH(QString, html);
    QFETCH(bool, passes);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const qint64 pid = LayoutBackstop::workerPid();
    LayoutBackstop::Report r;
    const LayoutBackstop::Verdict v = LayoutBackstop::tryLayout(viewTrial(html), {}, &r);
    QCOMPARE(v, passes ? LayoutBackstop::kPassed : LayoutBackstop::kTooSlow);
    QVERIFY(!r.cached);
    QVERIFY(!r.workerLost);
    QCOMPARE(r.killed, !passes);
    if (passes) {
        QVERIFY(r.height > 0);
        QCOMPARE(LayoutBackstop::workerPid(), pid);
    } else {
        QVERIFY(LayoutBackstop::workerPid() != pid);
    }
}

void TestLayoutBackstop::aVerdictIsKeptPerPage()
{
    const LayoutBackstop::Trial slow = viewTrial(longParagraph() + QStringLiteral("<p>kept</p>"));
    LayoutBackstop::Report first, second;
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QCOMPARE(LayoutBackstop::tryLayout(slow, {}, &first), LayoutBackstop::kTooSlow);
    QVERIFY(!first.cached);
    QVERIFY(!first.wallCapped);
    QCOMPARE(LayoutBackstop::tryLayout(slow, {}, &second), LayoutBackstop::kTooSlow);
    QVERIFY(second.cached);
    QVERIFY(!second.killed);
    // Another width is another layout.
    LayoutBackstop::Trial wider = slow;
    wider.width = 201;
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    LayoutBackstop::Report third;
    LayoutBackstop::tryLayout(wider, {}, &third);
    QVERIFY(!third.cached);
}

// A worker that ends during a trial (killed here while it waits for a picture's size) costs that
// trial only: the next page is laid out by a new one.
void TestLayoutBackstop::aWorkerEndedIsStartedAgain()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const qint64 first = LayoutBackstop::workerPid();
    QVERIFY(first > 0);
    int asked = 0;
    LayoutBackstop::Report lost;
    const auto killer = [&](int type, const QUrl&) {
        ++asked;
        ::kill(pid_t(first), SIGKILL);
        return QVariant(type == QTextDocument::ImageResource ? QVariant(QSize(10, 10)) : QVariant(QString()));
    };
    QCOMPARE(LayoutBackstop::tryLayout(viewTrial(QStringLiteral("<p>a <img src=\"k.png\"> b</p>")), killer, &lost),
             LayoutBackstop::kTooSlow);
    QCOMPARE(asked, 1);
    QVERIFY(lost.workerLost);
    // The page that ended it is remembered: shown plain, never tried again.
    LayoutBackstop::Report again;
    QCOMPARE(LayoutBackstop::tryLayout(viewTrial(QStringLiteral("<p>a <img src=\"k.png\"> b</p>")), killer, &again),
             LayoutBackstop::kTooSlow);
    QVERIFY(again.cached);
    QCOMPARE(asked, 1);

    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const qint64 second = LayoutBackstop::workerPid();
    QVERIFY(second > 0 && second != first);
    QCOMPARE(LayoutBackstop::tryLayout(viewTrial(normalPage() + QStringLiteral("<p>again</p>"))), LayoutBackstop::kPassed);
    // Killed between trials, it is started again at the next one.
    ::kill(pid_t(second), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(ended(second), 60000);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QVERIFY(LayoutBackstop::workerPid() != second);
    QCOMPARE(LayoutBackstop::tryLayout(viewTrial(normalPage() + QStringLiteral("<p>third</p>"))), LayoutBackstop::kPassed);
}

// Through the tile: the slow notes page shows its text in bounded paragraphs under the line, is
// not editable, and leaving it writes nothing; a normal page shows as it is.
void TestLayoutBackstop::slowPageShowsAsPlainTextAndIsNeverSaved()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    // A list of 100,000 items: within every count of the measure, and seconds of the engine's work.
    QByteArray items;
    for (int i = 0; i < 100000; ++i)
        items += "<li>y</li>";
    const QByteArray slowBody = "<h2>Own words</h2><ul>" + items + "</ul>";
    const QByteArray page = pageBytes("utf-8", "Notes", slowBody, pagePacket("note"));
    const QString path = lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm", page);
    {
        std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
        QCOMPARE(LayoutBackstop::lastReport().verdict, LayoutBackstop::kTooSlow);
        VeskTextBrowser* b = v->browser();
        QVERIFY(b->shownAsPlainText());
        QCOMPARE(b->document()->firstBlock().text(), LayoutBackstop::plainNotice());
        QVERIFY(b->toPlainText().contains(QStringLiteral("Own words")));
        for (QTextBlock block = b->document()->begin(); block.isValid(); block = block.next())
            QVERIFY2(block.length() <= LayoutBackstop::kPlainParagraph + 1, qPrintable(QString::number(block.length())));
        QVERIFY(!v->isEditable());
        QVERIFY(!v->isModified());
        QVERIFY(v->QueryLeave());
        v->Unload();
    }
    QCOMPARE(readBytes(path), page);

    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const QString normal = lib.write(lib.taxonDir(0) + "/n.htm", pageBytes("utf-8", "Owl", normalPage().toUtf8()));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(normal, 'html'));
    QCOMPARE(LayoutBackstop::lastReport().verdict, LayoutBackstop::kPassed);
    QVERIFY(!v->browser()->shownAsPlainText());
    QVERIFY(!v->browser()->toPlainText().contains(LayoutBackstop::plainNotice()));
}

// A page the screen lays out at once but the printer's resolution did not: the print is tried at
// that resolution, the bound's own work included, and ends in a bounded number of pages.
void TestLayoutBackstop::printingASlowPageEnds()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/tall.htm", pageBytes("utf-8", "Tall", "<p>x</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'html'));
    // What the tile shows, however it came there.
    QString tall = QStringLiteral("<p style=\"line-height:400px\">");
    for (int i = 0; i < 1700; ++i)
        tall += QStringLiteral("x<br>");
    v->browser()->document()->setHtml(tall + QStringLiteral("</p>"));
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(lib.root() + "/tall.pdf");
    // The window goes on while the worker tries the print.
    int ticks = 0;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] { ++ticks; });
    own.start(10);
    const int pages = v->PrintPageCount(&printer);
    const LayoutBackstop::Report r = LayoutBackstop::lastReport();
    QVERIFY(r.verdict != LayoutBackstop::kUnchecked);
    QVERIFY(r.killed == (r.verdict == LayoutBackstop::kTooSlow));
    if (r.verdict == LayoutBackstop::kTooSlow)
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY(pages > 0);
    const QRect body = PrintPageLayout::body(QSize(printer.width(), printer.height()), printer.logicalDpiY());
    QVERIFY2(pages <= 2 * LayoutBound::kMaxHeight / body.height() + 1, qPrintable(QString::number(pages)));
}

// The page fuzz targets' seeds and the inputs found against them, each as its target expands it.
void TestLayoutBackstop::printingEveryFoundPageEnds_data()
{
    QTest::addColumn<QByteArray>("page");
    const struct
    {
        const char* folder;
        qsizetype expandedTo;
        bool toNul; // the target reads up to a NUL
    } inputs[] = {
        {"corpus/htmlnesting", 64 * 1024, false},
        {"crashes/htmlnesting", 64 * 1024, false},
        {"corpus/htmlpage", 256 * 1024, true},
        {"crashes/htmlpage", 256 * 1024, true},
    };
    int rows = 0;
    for (const auto& in : inputs) {
        const QDir dir(QStringLiteral(VESK_FUZZ_INPUTS "/") + QLatin1String(in.folder));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QByteArray bytes = readBytes(dir.filePath(name));
            if (in.toNul && bytes.contains('\0'))
                bytes.truncate(bytes.indexOf('\0'));
            QTest::addRow("%s/%s", in.folder, qPrintable(name)) << fuzzExpanded(bytes, in.expandedTo);
            ++rows;
        }
    }
    QVERIFY(rows > 40);
}

// Printed to PDF at 1,200 dpi through the viewer's print, every page the pane shows ends, in a
// bounded number of pages, and its showing is left as it was.
void TestLayoutBackstop::printingEveryFoundPageEnds()
{
    QFETCH(QByteArray, page);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/found.htm", page);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'html'));
    const QString shown = v->browser()->document()->toHtml();
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(lib.root() + "/found.pdf");
    QCOMPARE(printer.logicalDpiY(), 1200);
    const QRect body = PrintPageLayout::body(QSize(printer.width(), printer.height()), printer.logicalDpiY());
    QVERIFY(v->PrintTo(&printer));
    // The pages the file holds: each page object, not the tree of them.
    const qsizetype pages = QString::fromLatin1(readBytes(printer.outputFileName()))
                                .count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])")));
    QVERIFY(pages >= 1);
    QVERIFY2(pages <= 2 * LayoutBound::kMaxHeight / body.height() + 1, qPrintable(QString::number(pages)));
    QCOMPARE(v->browser()->document()->toHtml(), shown);
}

// The trial lays the page out at the width and text size the view does; a view grown narrower, or
// its text larger, has the page tried again, and shows it plain when that fails.
void TestLayoutBackstop::theViewIsTriedAsItLaysOut()
{
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/v.htm", pageBytes("utf-8", "Owl", normalPage().toUtf8()));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'html', QSize(700, 500)));
    VeskTextBrowser* b = v->browser();
    LayoutBackstop::Report r = LayoutBackstop::lastReport();
    QCOMPARE(r.verdict, LayoutBackstop::kPassed);
    QVERIFY(!b->shownAsPlainText());
    const int viewport = b->viewport()->width();
    const int bar = b->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, b);
    QVERIFY2(r.tried.width <= viewport && r.tried.width >= viewport - bar - 80 && r.tried.width > 2 * LayoutBound::kNarrowest,
             qPrintable(QStringLiteral("%1 %2").arg(r.tried.width).arg(viewport)));
    QCOMPARE(QFontInfo(r.tried.font).pixelSize(), QFontInfo(b->font()).pixelSize());
    QCOMPARE(r.tried.dpi, b->logicalDpiY());
    const qreal first = r.tried.width;

    v->resize(900, 500); // wider: nothing costlier to try
    QCOMPARE(LayoutBackstop::lastReport().tried.width, first);
    v->resize(500, 500);
    // The page then takes the narrower width, and the larger text, as written.
    QVERIFY(QTest::qWaitFor([b, first] { return !b->retrialPending() && b->document()->textWidth() < first; }, 10 * 60 * 1000));
    QVERIFY(!b->shownAsPlainText());
    const int pixels = QFontInfo(b->font()).pixelSize();
    b->zoomIn(4);
    QVERIFY(QTest::qWaitFor([b, pixels] { return !b->retrialPending() && QFontInfo(b->document()->defaultFont()).pixelSize() > pixels; },
                            10 * 60 * 1000));
    QVERIFY(!b->shownAsPlainText());

    // No worker can try it now: narrower still, it shows plain, under the page's own title.
    LayoutBackstop::setWorkerProgram(lib.root() + "/no-worker");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the layout worker cannot start")));
    v->resize(400, 500);
    QVERIFY(QTest::qWaitFor([b] { return b->shownAsPlainText(); }, 10 * 60 * 1000));
    QCOMPARE(b->document()->firstBlock().text(), LayoutBackstop::plainNotice());
    QCOMPARE(b->documentTitle(), QStringLiteral("Owl"));
    QVERIFY(b->toPlainText().contains(QStringLiteral("number 199.")));
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));

    // A page opened while no worker is ready is shown plain too, its tile titled as written.
    LayoutBackstop::setWorkerProgram(lib.root() + "/no-worker");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the layout worker cannot start")));
    LayoutBackstop::warmUp();
    auto* viewer = new VeskHTMLViewer('std ', nullptr, "VeskHTMLViewer");
    std::unique_ptr<VeskHTMLViewer> plain(viewer);
    viewer->m_dataPaths = lib.sources();
    viewer->resize(600, 400);
    QCOMPARE(viewer->Load(path, 'html', 1), 0);
    QVERIFY(viewer->browser()->shownAsPlainText());
    QCOMPARE(viewer->browser()->documentTitle(), QStringLiteral("Owl"));
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
}

QStringList* s_warnings = nullptr;
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg && s_warnings)
        s_warnings->append(text);
}

bool said(const QStringList& log, const QString& what)
{
    return std::any_of(log.begin(), log.end(), [&](const QString& line) { return line.contains(what); });
}

// 20,000 short paragraphs (1.5 MB), tried at the view's width and text size, are shown as
// written. The view reads the page and lays out its start, then the rest in the engine's steps
// between events, and the trial does the same: what it holds to the deadline is its longest
// stretch, not the whole (which took the whole second on a two-core machine already at 10,000).
// Laid out in one go, as a print or a paste is, the same page is one stretch.
void TestLayoutBackstop::aLongOrdinaryPageIsShownAsWritten()
{
    const int paragraphs = sameWorkerTime(20000);
    QByteArray body;
    for (int i = 0; i < paragraphs; ++i)
        body += "<p>" + QByteArray::number(i) + " The barn owl hunts at night over open fields and woods.</p>\n";
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/long.htm", pageBytes("utf-8", "Long", body));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'html', QSize(800, 600)));
    LayoutBackstop::Report r = LayoutBackstop::lastReport();
    QVERIFY2(!v->browser()->shownAsPlainText(),
             qPrintable(QStringLiteral("verdict %1, killed %2, lost %3 at %4 px, %5 stretches")
                            .arg(r.verdict).arg(r.killed).arg(r.workerLost).arg(r.tried.width).arg(r.stretches)));
    QCOMPARE(r.verdict, LayoutBackstop::kPassed);
    QVERIFY(r.tried.stepped);
    QVERIFY2(r.stretches >= 8, qPrintable(QString::number(r.stretches)));
    QVERIFY(r.longestMs <= r.usedMs);

    LayoutBackstop::Trial once = r.tried;
    once.html = QString::fromUtf8(pageBytes("utf-8", "Long", body));
    once.stepped = false;
    const TestRoots::AnyLoadLaysOut anyLoad;
    QCOMPARE(LayoutBackstop::tryLayout(once, LayoutBackstop::Resources(), &r), LayoutBackstop::kPassed);
    QCOMPARE(r.stretches, 1);
}

void TestLayoutBackstop::aPageIsShownWhileTheRestIsTried_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<bool>("early");
    QTest::addColumn<bool>("plain");

    const QByteArray longPage = ordinary(sameWorkerTime(2000)) + "<p><a name=\"end\">Last words.</a></p>";
    QTest::newRow("a long ordinary page") << longPage << QString() << true << false;
    QTest::newRow("too slow past its first screens") << slowPastTheStart() << QString() << true << true;
    // Small pictures below the start, then one word no layout ends in time.
    QTest::newRow("pictures, then a costly rest")
        << ordinary(200) + QByteArray("<p><img src=\"t.png\"></p>").repeated(10) + "<p>" + QByteArray(500000, 'x') + "</p>"
        << QString() << true << true;
    // The engine would lay out as far as the anchor at once.
    QTest::newRow("opened at an anchor") << longPage << QStringLiteral("end") << false << false;
}

// The view shows the page's first part once the worker has laid that part out, and holds nothing
// more while the worker tries the rest: the scroll bar's wheel, trough and Bottom lay out nothing
// untried, the window's own timer keeps running, and the whole page (or its plain text) comes
// with the verdict.
void TestLayoutBackstop::aPageIsShownWhileTheRestIsTried()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, fragment);
    QFETCH(bool, early);
    QFETCH(bool, plain);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(lib.taxonDir(0) + "/t.png", "PNG"));
    const QString start = lib.write(lib.taxonDir(0) + "/start.htm", pageBytes("utf-8", "Start", "<p>Owls</p>"));
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "Owl", body));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(start));
    VeskTextBrowser* b = v->browser();
    QUrl link = QUrl::fromLocalFile(path);
    if (!fragment.isEmpty())
        link.setFragment(fragment);
    int ticks = 0;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] { ++ticks; });
    own.start(10);
    bool part = false;
    connect(b, &VeskTextBrowser::ShownPart, [&] { part = true; });
    b->setSource(link);
    QVERIFY(b->trialPending());
    QVERIFY(QTest::qWaitFor([&] { return part || !b->trialPending(); }, 10 * 60 * 1000));
    const LayoutBackstop::Report first = LayoutBackstop::lastReport();
    // Read late, on a loaded machine, the verdict may come along with the first part: the page
    // then goes straight to what its verdict shows.
    QCOMPARE(part || first.answeredEarly, early);

    const QString written = LayoutBackstop::plainText(QString::fromUtf8(body));
    const auto holdsOnlyItsStart = [&] {
        const QString shown = b->toPlainText().simplified();
        return !shown.isEmpty() && shown.size() < written.simplified().size() / 2
            && written.simplified().startsWith(shown.left(200));
    };
    if (part) {
        QCOMPARE(first.verdict, LayoutBackstop::kPending);
        QVERIFY(!b->shownAsPlainText());
        QVERIFY2(holdsOnlyItsStart(), qPrintable(b->toPlainText().right(200)));
        // Every road of the scroll bar, which the view never sees.
        QScrollBar* bar = b->verticalScrollBar();
        QWheelEvent wheel(QPointF(2, 20), bar->mapToGlobal(QPointF(2, 20)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(bar, &wheel);
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QTest::keyClick(b, Qt::Key_End, Qt::ControlModifier);
        b->viewport()->repaint();
        QVERIFY(b->trialPending() || b->shownAsPlainText() || !holdsOnlyItsStart());
        if (b->trialPending())
            QVERIFY(holdsOnlyItsStart());
    }
    const bool wasPending = b->trialPending();
    const int scrolled = b->verticalScrollBar()->value();
    QVERIFY(trialEnded(b));
    QCOMPARE(b->shownAsPlainText(), plain);
    // The whole page comes in where the reader was, within a line or two (the first part's end
    // is laid out as a document's last line, the whole page's not).
    if (wasPending && !plain)
        QVERIFY2(qAbs(b->verticalScrollBar()->value() - scrolled) <= 3 * b->fontMetrics().lineSpacing(),
                 qPrintable(QStringLiteral("%1 against %2").arg(b->verticalScrollBar()->value()).arg(scrolled)));
    QCOMPARE(LayoutBackstop::lastReport().verdict, plain ? LayoutBackstop::kTooSlow : LayoutBackstop::kPassed);
    if (!plain) {
        QVERIFY(b->toPlainText().trimmed().endsWith(QStringLiteral("Last words.")));
        QTRY_VERIFY_WITH_TIMEOUT(b->document()->lastBlock().layout()->lineCount() > 0, 10 * 60 * 1000);
    }
    if (part)
        QVERIFY(ticks > 0);
}

void TestLayoutBackstop::whatLaysOutMoreWaitsForTheTrial_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("slow"); // too slow past its start, else ordinary
    for (const char* road : {"a click", "search terms coloured", "Find", "an anchor of the contents", "made editable", "printed"})
        QTest::newRow(road) << QString::fromLatin1(road) << false;
    QTest::newRow("Ctrl+End on a slow page") << QStringLiteral("Ctrl+End") << true;
    QTest::newRow("a slow notes page opened") << QStringLiteral("a notes page opened") << true;
}

// A page shown while the rest is tried: what needs the whole page (finding, an anchor, editing,
// printing) acts once the verdict has put it in; anything else acts on what is shown until then. A page too slow is plain, and a plain page is never edited.
void TestLayoutBackstop::whatLaysOutMoreWaitsForTheTrial()
{
    QFETCH(QString, road);
    QFETCH(bool, slow);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    // A notes page is made editable as it opens.
    const bool notes = road == QLatin1String("a notes page opened");
    const QByteArray body = "<p><a name=\"top\">Top</a></p>" + (slow ? slowPastTheStart() : ordinary(300));
    const QByteArray page = pageBytes("utf-8", "Notes", body, notes ? pagePacket("note") : QByteArray());
    const QString path = lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm", page);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, notes ? 'note' : 'html', QSize(600, 400), false));
    VeskTextBrowser* b = v->browser();
    QVERIFY(notes || b->trialPending());
    if (road == QLatin1String("Ctrl+End")) {
        QTest::keyClick(b, Qt::Key_End, Qt::ControlModifier);
    } else if (road == QLatin1String("a click")) {
        QTest::mouseClick(b->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    } else if (road == QLatin1String("search terms coloured")) {
        b->HighlightTerms({QStringLiteral("woods")});
    } else if (road == QLatin1String("Find")) {
        FindDialog find;
        find.setBrowser(b);
        find.comboFind->setEditText(QStringLiteral("woods"));
        find.radioBackward->setChecked(true);
        find.doFind();
    } else if (road == QLatin1String("an anchor of the contents")) {
        QTreeWidgetItem top({QStringLiteral("top")});
        v->OnNavigatorSelect(&top);
    } else if (road == QLatin1String("made editable")) {
        v->setEditable(true);
    } else if (road == QLatin1String("printed")) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(lib.root() + "/p.pdf");
        QVERIFY(v->PrintPageCount(&printer) > 0);
    }
    // Printing waits for the verdict; the others act once it comes.
    if (road == QLatin1String("printed"))
        QVERIFY(!b->trialPending());
    QVERIFY(trialEnded(b));
    QCOMPARE(b->shownAsPlainText(), slow);
    QCOMPARE(b->document()->firstBlock().text() == LayoutBackstop::plainNotice(), slow);
    QCOMPARE(v->isEditable(), !slow && road == QLatin1String("made editable"));
    if (road == QLatin1String("search terms coloured"))
        QCOMPARE(b->extraSelections().size(), 300); // every one, on the whole page
    QVERIFY(v->QueryLeave());
    v->Unload();
    QCOMPARE(readBytes(path), page);
}

// A view closed while its page is tried no longer answers the worker: what the rest of the page
// asks for (its pictures' sizes) is not asked of it.
void TestLayoutBackstop::aViewClosedWhileItsPageIsTried()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QTemporaryDir dir;
    QImage picture(8, 8, QImage::Format_Mono);
    picture.fill(1);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("t.png")), "PNG"));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("p.htm")),
                       pageBytes("utf-8", "Owl", ordinary(300) + QByteArray("<p><img src=\"t.png\"></p>").repeated(50))));
    auto b = std::make_unique<VeskTextBrowser>();
    b->setReadableFolders({dir.path()});
    b->resize(600, 400);
    b->show();
    QVERIFY(b->ShowPage(dir.filePath(QStringLiteral("p.htm"))));
    QVERIFY(b->trialPending());
    b.reset();
    QCOMPARE(LayoutBackstop::tryLayout(viewTrial(normalPage() + QStringLiteral("<p>after</p>"))), LayoutBackstop::kPassed);
}

// A page link opened in its own small window is shown as a pane's page is: its first part, then
// its verdict. Fitting the window to what it holds lays out nothing untried.
void TestLayoutBackstop::aLinkOpenedInItsOwnWindowHoldsOnlyWhatWasTried()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    const QByteArray costly = ordinary(200) + "<p>" + QByteArray(500000, 'x') + "</p><p>Last words.</p>";
    lib.write(lib.source(0) + "/fdr/Far.htm", pageBytes("utf-8", "Far", costly));
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "T", "<p>start</p>"));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QMainWindow* w = v->OpenLinkInPopupWindow("fdr/Far.htm", "Far", "");
    QVERIFY(w);
    auto* shown = qobject_cast<VeskTextBrowser*>(w->centralWidget());
    QVERIFY(shown);
    QVERIFY(shown->trialPending());
    QVERIFY(!shown->toPlainText().contains(QLatin1String("Last words.")));
    QVERIFY(!shown->toPlainText().contains(QLatin1String("xxxxxxxxxx")));
    QVERIFY(trialEnded(shown));
    QVERIFY(shown->shownAsPlainText());
}

// Printed before the view has its pictures: the print's trial reads their sizes as the view's did,
// and decodes none of them in the middle of its own conversation with the worker; the print is
// laid out as written, and the view's pictures are decoded, not left placeholders.
void TestLayoutBackstop::aPrintSoonAfterThePageShowsLeavesItsPicturesToIt()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(lib.taxonDir(0) + "/t.png", "PNG"));
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm",
                                   pageBytes("utf-8", "Owl", QByteArray("<p><img src=\"t.png\"> woods</p>").repeated(40)
                                                                 + ordinary(sameWorkerTime(2000))));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'html', QSize(600, 400), false));
    VeskTextBrowser* b = v->browser();
    QVERIFY(b->trialPending());
    QCOMPARE(b->pageResources().decoded, 0);
    QVERIFY(trialEnded(b));
    b->document()->documentLayout()->documentSize();
    QVERIFY(b->picturesPending());
    // Another view's page is tried meanwhile: its trial has the worker when the print asks.
    const QString other = lib.write(lib.taxonDir(0) + "/q.htm", pageBytes("utf-8", "Other", ordinary(sameWorkerTime(2000))));
    std::unique_ptr<VeskHTMLViewer> w(lib.open(other, 'html', QSize(600, 400), false));
    QVERIFY(w->browser()->trialPending());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(lib.root() + "/p.pdf");
    // The print asks for them as the view does: the window goes on while they come.
    int ticks = 0;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] { ticks += b->picturesPending() ? 1 : 0; });
    own.start(0);
    QVERIFY(v->PrintPageCount(&printer) > 0);
    own.stop();
    QVERIFY(ticks > 0);
    QCOMPARE(LayoutBackstop::lastReport().verdict, LayoutBackstop::kPassed);
    b->document()->documentLayout()->documentSize();
    QTest::qWait(50);
    b->viewport()->repaint();
    QCOMPARE(b->pageResources().noWorker, 0);
    QVERIFY(b->pageResources().decoded > 0);
    const QUrl url = QUrl::fromLocalFile(lib.taxonDir(0) + "/t.png");
    QCOMPARE(b->document()->resource(QTextDocument::ImageResource, url).value<QPixmap>().size(), QSize(60, 40));
}

// A worker missing, or one that ends as it starts, is started again later, and the log says so.
void TestLayoutBackstop::aWorkerThatCannotStartIsStartedAgain()
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("worker"));
    QStringList log;
    s_warnings = &log;
    const QtMessageHandler before = qInstallMessageHandler(keepWarning);
    LayoutBackstop::setWorkerProgram(program);
    const LayoutBackstop::Verdict missing = LayoutBackstop::tryLayout(viewTrial(normalPage()));
    // Each wait ends on what the log says, far beyond a restart on a loaded machine.
    QElapsedTimer waited;
    waited.start();
    QVERIFY(QFile::link(QStringLiteral("/bin/true"), program));
    while (!said(log, QStringLiteral("ended as it started")) && waited.elapsed() < 60000) {
        LayoutBackstop::tryLayout(viewTrial(normalPage()));
        QTest::qWait(100);
    }
    const bool endedAsStarted = said(log, QStringLiteral("ended as it started"));
    QFile::remove(program);
    QFile::link(QStringLiteral(VESK_LAYOUT_WORKER), program);
    LayoutBackstop::Verdict back = LayoutBackstop::kUnchecked;
    waited.restart();
    while (back == LayoutBackstop::kUnchecked && waited.elapsed() < 60000) {
        back = LayoutBackstop::tryLayout(viewTrial(normalPage() + QStringLiteral("<p>back</p>")));
        if (back == LayoutBackstop::kUnchecked)
            QTest::qWait(100);
    }
    qInstallMessageHandler(before);
    s_warnings = nullptr;
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));

    QCOMPARE(missing, LayoutBackstop::kUnchecked);
    QVERIFY2(said(log, QStringLiteral("not found; pages are shown as plain text, and it is started again")), qPrintable(log.join('\n')));
    QVERIFY(endedAsStarted);
    QVERIFY(said(log, QStringLiteral("starting the layout worker again")));
    QCOMPARE(back, LayoutBackstop::kPassed);
}

// A worker held off its processor (as a loaded machine would) is killed at the wall cap; the
// verdict is the machine's, not the page's: the page is tried again next time, and passes.
void TestLayoutBackstop::aVerdictTheLoadDecidedIsNotKept()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const qint64 pid = LayoutBackstop::workerPid();
    QVERIFY(pid > 0);
    const LayoutBackstop::Trial page = viewTrial(normalPage() + QStringLiteral("<p>under load</p>"));
    const int allowance = LayoutBackstop::loadAllowanceMs();
    LayoutBackstop::setLoadAllowanceMs(0);
    ::kill(pid_t(pid), SIGSTOP);
    LayoutBackstop::Report stopped;
    const LayoutBackstop::Verdict v = LayoutBackstop::tryLayout(page, {}, &stopped);
    LayoutBackstop::setLoadAllowanceMs(allowance);
    QCOMPARE(v, LayoutBackstop::kTooSlow);
    QVERIFY(stopped.killed);
    QVERIFY(stopped.wallCapped);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    LayoutBackstop::Report again;
    QCOMPARE(LayoutBackstop::tryLayout(page, {}, &again), LayoutBackstop::kPassed);
    QVERIFY(!again.cached);
}

// A page larger than the channel holds is taken as the worker reads it: a worker the machine
// keeps off its processor for longer than the deadline (stopped here) reads it late, and the page
// still passes on the processor time it costs.
void TestLayoutBackstop::aPageWaitsForABusyWorkerToReadIt()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    const qint64 pid = LayoutBackstop::workerPid();
    QVERIFY(pid > 0);
    const LayoutBackstop::Trial page = viewTrial(normalPage() + QStringLiteral("<!-- ") + QString(4 << 20, QLatin1Char('x'))
                                                 + QStringLiteral(" -->"));
    ::kill(pid_t(pid), SIGSTOP);
    // Past the deadline; the wall cap of the tests is far beyond it.
    std::thread resume([pid] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * LayoutBackstop::kDeadlineMs));
        ::kill(pid_t(pid), SIGCONT);
    });
    LayoutBackstop::Report r;
    const LayoutBackstop::Verdict v = LayoutBackstop::tryLayout(page, {}, &r);
    resume.join();
    QVERIFY2(v == LayoutBackstop::kPassed, qPrintable(QStringLiteral("verdict %1, killed %2, wall cap %3, lost %4").arg(v).arg(r.killed).arg(r.wallCapped).arg(r.workerLost)));
    QVERIFY(!r.killed);
    QCOMPARE(LayoutBackstop::workerPid(), pid);
}

void TestLayoutBackstop::printsEveryLineAtItsSize_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("plain"); // the page does not lay out in time
    QTest::newRow("page of 3,000 paragraphs") << 3000 << false;
    QTest::newRow("slow page, as its text") << 3000 << true;
}

// At 1,200 dpi every line is printed, at the size it is written in: no fewer pages than its lines
// take at that size.
void TestLayoutBackstop::printsEveryLineAtItsSize()
{
    QFETCH(int, lines);
    QFETCH(bool, plain);
    if (!plain)
        lines = sameWorkerTime(lines);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    const QString pdf = lib.root() + "/print.pdf";
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    QString page;
    for (int i = 0; i < lines; ++i)
        page += QStringLiteral("<p>Line%1 of the page on owls: the barn owl hunts at night over open fields and woods, and its "
                               "pale face and long legs are seen at dusk along the edges of meadows.</p>")
                    .arg(i);
    // Slow: one paragraph of formats alternating, four times the deadline at the view's width.
    const int slow = sameWorkerTime(80000);
    if (plain)
        page += alternating(QStringLiteral("<b>a</b>"), QStringLiteral("<i>b</i>"), slow);
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "Owls", page.toUtf8()));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'html'));
    v->browser()->setFont(font);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(pdf);
    QCOMPARE(printer.logicalDpiY(), 1200);
    const int dpi = printer.logicalDpiY();
    const QRect body = PrintPageLayout::body(QSize(printer.width(), printer.height()), dpi);
    QVERIFY(v->PrintTo(&printer));
    const int printed = int(pageObjects(pdf));
    QCOMPARE(v->browser()->shownAsPlainText(), plain);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(120000));
    const QString all = QString::fromUtf8(text.readAllStandardOutput());
    QSet<int> seen;
    const QRegularExpression numbered(QStringLiteral("Line(\\d+)"));
    for (auto m = numbered.globalMatch(all); m.hasNext();)
        seen.insert(m.next().captured(1).toInt());
    QCOMPARE(seen.size(), lines);
    if (plain)
        QVERIFY(all.count(QLatin1Char('b')) >= slow); // a line across a page's foot is on both
    // A line takes at least its font's size.
    const int least = int(lines * (font.pointSizeF() * dpi / 72) / body.height());
    QVERIFY2(printed >= least, qPrintable(QStringLiteral("%1 pages, at least %2").arg(printed).arg(least)));
}

void TestLayoutBackstop::plainTextOfMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("blocks are lines") << "<h1>Owl</h1><p>hunts <b>at</b>\n night</p><div>fields</div>"
                                      << "Owl\nhunts at night\nfields";
    QTest::newRow("references") << "<p>a &amp; b &lt;c&gt; &#x4E2D;&#20013; &bogus; &</p>"
                                << QString::fromUtf8("a & b <c> \u4E2D\u4E2D &bogus; &");
    QTest::newRow("every named reference the engine knows")
        << "<p>Caf&eacute; 3&times;4 &mdash; &Alpha;&hellip;&euro;&AMP;</p>" << QString::fromUtf8("Caf\u00E9 3\u00D74 \u2014 \u0391\u2026\u20AC&");
    QTest::newRow("styles, scripts, head and comments are not text")
        << "<html><head><title>T</title><style>p{}</style></head><body><!-- x --><p>seen</p><script>no</script></body></html>"
        << "seen";
    QTest::newRow("preformatted lines") << "<pre>one\ntwo</pre>" << "one\ntwo";
    QTest::newRow("cells apart") << "<table><tr><td>a</td><td>b</td></tr></table>" << "a b";
    QTest::newRow("tag left open") << "<p>text <b" << "text";
}

void TestLayoutBackstop::plainTextOfMarkup()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(LayoutBackstop::plainText(html), text);
}

void TestLayoutBackstop::plainParagraphsAreBounded()
{
    // A word longer than a paragraph, words, and a letter outside the BMP at the cut.
    QString text = QString(2500, QLatin1Char('w')) + QLatin1Char('\n');
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("word ");
    text += QLatin1Char('\n') + QString(LayoutBackstop::kPlainParagraph - 1, QLatin1Char('z')) + QString::fromUtf8("\U0001F989") + "<&>";
    QTextDocument doc;
    doc.setHtml(LayoutBackstop::plainPage(text));
    QCOMPARE(doc.firstBlock().text(), LayoutBackstop::plainNotice());
    QString back;
    for (QTextBlock b = doc.firstBlock().next(); b.isValid(); b = b.next()) {
        QVERIFY(b.length() - 1 <= LayoutBackstop::kPlainParagraph);
        QVERIFY(!b.text().isEmpty() && !b.text().at(0).isLowSurrogate());
        back += b.text();
    }
    QString expected = text;
    expected.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
    back.remove(QLatin1Char(' '));
    QCOMPARE(back, expected);

    // Many short lines: together in paragraphs, cut past what lays out in time, and never
    // flattened by the bound.
    QString lines;
    for (int i = 0; i < 200000; ++i)
        lines += QStringLiteral("x\n");
    QTextDocument many;
    many.setHtml(LayoutBackstop::plainPage(lines));
    QVERIFY2(many.blockCount() < 200, qPrintable(QString::number(many.blockCount())));
    QCOMPARE(many.lastBlock().text(), LayoutBackstop::plainCutNotice());
    many.setTextWidth(LayoutBound::kNarrowest);
    QVERIFY(many.size().height() <= LayoutBound::kMaxHeight);
}

QTEST_MAIN(TestLayoutBackstop)
#include "tst_LayoutBackstop.moc"
