// Pages whose layout does not end in time are shown and printed as their plain text: each is tried
// in the layout worker first, which is killed at the deadline and started again.
#include "testutil_pages.h"

#include "FuzzExpanded.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "PrintPageLayout.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"

#include <QPrinter>
#include <QTextBlock>
#include <QtTest>

#include <csignal>
#include <memory>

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

LayoutBackstop::Trial viewTrial(const QString& html)
{
    LayoutBackstop::Trial t;
    t.html = html;
    t.font = LayoutBackstop::largestText(QFont(QStringLiteral("DejaVu Sans"), 12), 96);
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
    const int pages = v->PrintPageCount(&printer);
    const LayoutBackstop::Report r = LayoutBackstop::lastReport();
    QVERIFY(r.verdict != LayoutBackstop::kUnchecked);
    QVERIFY(r.killed == (r.verdict == LayoutBackstop::kTooSlow));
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

void TestLayoutBackstop::plainTextOfMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::newRow("blocks are lines") << "<h1>Owl</h1><p>hunts <b>at</b>\n night</p><div>fields</div>"
                                      << "Owl\nhunts at night\nfields";
    QTest::newRow("references") << "<p>a &amp; b &lt;c&gt; &#x4E2D;&#20013; &bogus; &</p>"
                                << QString::fromUtf8("a & b <c> \u4E2D\u4E2D &bogus; &");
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
    QVERIFY(LayoutBound::height(&many) <= LayoutBound::kMaxHeight);
}

QTEST_MAIN(TestLayoutBackstop)
#include "tst_LayoutBackstop.moc"
