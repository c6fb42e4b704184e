// Every page's trial is asked of the layout worker without waiting: while it is tried the view
// shows its plain first screen (or, of a long page, its first part once that has passed), the
// window goes on, and the page comes as written, or plain, with its verdict. What needs the whole
// page (finding, an anchor) acts then.
#include "FindDialog.h"
#include "LayoutBackstop.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "testutil_pages.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

QByteArray ordinary(int paragraphs)
{
    QByteArray body;
    for (int i = 0; i < paragraphs; ++i)
        body += "<p>" + QByteArray::number(i) + " The barn owl hunts at night over open fields and woods.</p>\n";
    return body;
}

// The page's end as written: bold, and an anchor.
const QByteArray kEnd = "<p><b>Owls</b> <a name=\"end\">Last words.</a></p>";

// Whether the document holds the page's end as written (not its plain text).
bool holdsTheEnd(const QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.fontWeight() >= QFont::Bold || f.anchorNames().contains(QLatin1String("end")))
                return true;
        }
    return false;
}

QColor colourOf(const QTextDocument* doc, const QString& text)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text() == text)
            return b.begin().fragment().charFormat().foreground().color();
    return {};
}

} // namespace

class TestPageTrials : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void aPageIsAskedForAndShownAtItsVerdict_data();
    void aPageIsAskedForAndShownAtItsVerdict();
    void aCostlierViewIsTriedAgainWhileItKeepsWhatWasTried_data();
    void aCostlierViewIsTriedAgainWhileItKeepsWhatWasTried();
    void picturesTakeTurnsWithWaitingTrials();
    void aTrialIsSentWhenThePicturesBeforeItWentWithTheirView();
    void aPageIsShownWithTheSheetsItWasTriedWith();
    void aSheetLinkedInTheBodyHidesNothing();
};

void TestPageTrials::initTestCase()
{
    QVERIFY(useLayoutWorker());
}

void TestPageTrials::aPageIsAskedForAndShownAtItsVerdict_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("plain");

    // No block starts past its first screen but the last: shown whole at once, as written.
    QTest::newRow("a short page") << "<p>" + QByteArray("owls hunt at night ").repeated(5000) + "</p>" + kEnd << QString() << false;
    QTest::newRow("a short costly page") << "<p>" + QByteArray(300000, 'x') + "</p>" + kEnd << QString() << true;
    QTest::newRow("a page at an anchor") << ordinary(400) + kEnd << QStringLiteral("anchor") << false;
    QTest::newRow("a second long page while another is tried") << ordinary(600) + kEnd << QStringLiteral("second") << false;
    QTest::newRow("Find on a pending page") << ordinary(400) + kEnd << QStringLiteral("Find") << false;
}

// While the page is tried the window's own timer fires, and the document never holds the page's
// end as written; the page then ends as written, or plain, and a road that needs the whole page
// has acted on it.
void TestPageTrials::aPageIsAskedForAndShownAtItsVerdict()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, road);
    QFETCH(bool, plain);
    PageLibrary lib;
    const QString start = lib.write(lib.taxonDir(0) + "/start.htm", pageBytes("utf-8", "Start", "<p>Owls</p>"));
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "Owl", body));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(start));
    VeskTextBrowser* b = v->browser();
    std::unique_ptr<VeskHTMLViewer> other;
    if (road == QLatin1String("second")) {
        // Another view's long page holds the worker when this one is asked for.
        const QString first = lib.write(lib.taxonDir(0) + "/q.htm", pageBytes("utf-8", "Other", ordinary(600)));
        other.reset(lib.open(first, 'html', QSize(600, 400), false));
        QVERIFY(other->browser()->trialPending());
    }

    int ticks = 0;
    bool held = false;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] {
        if (!b->trialPending())
            return;
        ++ticks;
        held = held || holdsTheEnd(b->document());
    });
    own.start(0);
    QUrl link = QUrl::fromLocalFile(path);
    if (road == QLatin1String("anchor"))
        link.setFragment(QStringLiteral("end"));
    b->setSource(link);
    QVERIFY(b->trialPending());
    QVERIFY(!holdsTheEnd(b->document()));
    QVERIFY(!b->shownAsPlainText());
    FindDialog find;
    if (road == QLatin1String("Find")) {
        find.setBrowser(b);
        find.comboFind->setEditText(QStringLiteral("Last words"));
        find.doFind();
        QVERIFY(!b->textCursor().hasSelection());
    }
    QVERIFY(trialEnded(b));
    QVERIFY(ticks > 0);
    QVERIFY(!held);
    QCOMPARE(b->shownAsPlainText(), plain);
    QCOMPARE(holdsTheEnd(b->document()), !plain);
    QCOMPARE(b->toPlainText().contains(QLatin1String("Last words.")), true);
    if (road == QLatin1String("anchor"))
        QVERIFY(b->verticalScrollBar()->value() > 0);
    if (road == QLatin1String("Find"))
        QCOMPARE(b->textCursor().selectedText(), QStringLiteral("Last words"));
    if (other) {
        QVERIFY(trialEnded(other->browser()));
        QVERIFY(!other->browser()->shownAsPlainText());
    }
}

void TestPageTrials::aCostlierViewIsTriedAgainWhileItKeepsWhatWasTried_data()
{
    QTest::addColumn<bool>("notes");   // an editable notes page, else a page read
    QTest::addColumn<QString>("road"); // what makes the view costlier
    QTest::addColumn<bool>("stall");   // the worker trying it again says nothing more
    QTest::addColumn<QString>("ends"); // written (at the view's size), plain, or kept (as tried)
    QTest::addColumn<bool>("opening"); // the view changes while its page is first tried

    QTest::newRow("narrower") << false << "narrower" << false << "written" << false;
    QTest::newRow("larger text") << false << "larger" << false << "written" << false;
    QTest::newRow("larger text, worker stalls") << false << "larger" << true << "plain" << false;
    QTest::newRow("notes, larger text") << true << "larger" << false << "written" << false;
    QTest::newRow("notes, larger text, worker stalls") << true << "larger" << true << "kept" << false;
    QTest::newRow("notes, narrower, worker stalls") << true << "narrower" << true << "kept" << false;
    QTest::newRow("narrower as it opens") << false << "narrower" << false << "written" << true;
    QTest::newRow("larger text as it opens") << false << "larger" << false << "written" << true;
}

// A view grown narrower, or its text larger, asks for its page to be tried again as it is now:
// meanwhile the window's own timer fires and the document stays at the width and font its page
// was tried at; at the verdict it takes the view's, or the page read shows plain, or the notes
// page keeps what it was tried at (its larger text refused), as written and not modified. A view
// that changes as its page is first tried gets it at its verdict as it was tried, then as it is.
void TestPageTrials::aCostlierViewIsTriedAgainWhileItKeepsWhatWasTried()
{
    QFETCH(bool, notes);
    QFETCH(QString, road);
    QFETCH(bool, stall);
    QFETCH(QString, ends);
    QFETCH(bool, opening);
    PageLibrary lib;
    // Long enough that the worker takes a while at it.
    const QByteArray body = ordinary(2000) + kEnd;
    const QString path = notes ? lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm",
                                           pageBytes("utf-8", "Notes", body, pagePacket("note")))
                               : lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "Owl", body));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, notes ? 'note' : 'html', QSize(700, 500), !opening));
    VeskTextBrowser* b = v->browser();
    QTextDocument* doc = b->document();
    // Tried again as a view's page (its page's own trial, when the viewer showed it again meanwhile).
    const auto pending = [b] { return b->retrialPending() || b->trialPending(); };
    if (opening) {
        QVERIFY(b->trialPending());
    } else {
        // Its width no longer moves as the page's length comes to be known, and what it was asked
        // again at as it settled is answered by the worker it was asked of.
        b->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        QCoreApplication::sendPostedEvents();
        QVERIFY(QTest::qWaitFor([&] { return !pending() && doc->textWidth() == b->viewport()->width(); }, 10 * 60 * 1000));
        QVERIFY(!b->shownAsPlainText());
        QCOMPARE(v->isEditable(), notes);
    }
    // As it was (or is being) tried.
    const LayoutBackstop::Report opened = LayoutBackstop::lastReport();
    QCOMPARE(opened.tried.base, QUrl::fromLocalFile(path));
    const qreal width = opened.tried.width;
    const int pixels = QFontInfo(doc->defaultFont()).pixelSize();
    const QString text = doc->toPlainText();

    if (stall) {
        qputenv("VESK_STANDIN", "stall");
        LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_STANDIN));
        LayoutBackstop::setLoadAllowanceMs(0);
        QVERIFY(LayoutBackstop::waitUntilReady(60000));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not lay out within")));
        if (notes && road == QLatin1String("larger"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("text size .* refused")));
    }
    // What the page was last laid out at with no trial pending, which a view resized in steps
    // may have tried again at since it opened.
    qreal triedWidth = width;
    int triedPixels = pixels;
    int ticks = 0;
    bool untried = false;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] {
        if (!pending()) {
            triedWidth = doc->textWidth();
            triedPixels = QFontInfo(doc->defaultFont()).pixelSize();
            return;
        }
        ++ticks;
        untried = untried || doc->textWidth() < triedWidth || QFontInfo(doc->defaultFont()).pixelSize() > triedPixels;
    });
    own.start(0);
    if (road == QLatin1String("narrower"))
        v->resize(450, 500);
    else
        b->zoomIn(4);
    // Asked for as the view is now: its verdict comes while the window goes on.
    QVERIFY(QTest::qWaitFor([&] { return !pending(); }, 10 * 60 * 1000));
    own.stop();
    if (stall) {
        qunsetenv("VESK_STANDIN");
        QVERIFY(useLayoutWorker());
    }
    QVERIFY(ticks > 0);
    QVERIFY(!untried);
    QCOMPARE(b->shownAsPlainText(), ends == QLatin1String("plain"));
    QVERIFY(!doc->isModified());
    if (ends == QLatin1String("plain"))
        return;
    if (!opening)
        QCOMPARE(doc->toPlainText(), text);
    QVERIFY(holdsTheEnd(doc));
    if (ends == QLatin1String("written")) {
        QCOMPARE(doc->defaultFont(), b->font());
        QCOMPARE(doc->textWidth(), qreal(b->viewport()->width()));
    } else {
        // What it was tried at: its width held (the view scrolls sideways), its text size refused.
        QCOMPARE(doc->textWidth(), width);
        QCOMPARE(QFontInfo(b->font()).pixelSize(), pixels);
        QCOMPARE(QFontInfo(doc->defaultFont()).pixelSize(), pixels);
        QCOMPARE(v->isEditable(), true);
    }
}

// A page's pictures asked for while many trials wait for the worker go after the trial under way,
// not after all of them.
void TestPageTrials::picturesTakeTurnsWithWaitingTrials()
{
    ShownPage page;
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(page.path(QStringLiteral("t.png")), "PNG"));
    QVERIFY(page.show("<p><img src=\"t.png\"> woods</p>"));
    page.browser.document()->documentLayout()->documentSize();
    QVERIFY(page.browser.picturesPending());
    constexpr int kTrials = 6;
    int ended = 0;
    for (int i = 0; i < kTrials; ++i) {
        LayoutBackstop::Trial trial;
        trial.html = QString::fromUtf8(ordinary(300 + i));
        trial.width = 300;
        LayoutBackstop::Report r;
        QCOMPARE(LayoutBackstop::requestLayout(trial, {}, &r), LayoutBackstop::kPending);
        LayoutBackstop::whenSettled(r.id, this, [&ended, id = r.id] {
            LayoutBackstop::settle(id);
            ++ended;
        });
    }
    QVERIFY(picturesDecoded(&page.browser));
    QVERIFY2(ended < kTrials, qPrintable(QString::number(ended)));
    QCOMPARE(page.browser.pageResources().decoded, 1);
    QVERIFY(QTest::qWaitFor([&] { return ended == kTrials; }, 10 * 60 * 1000));
}

// A trial that gave its turn to pictures whose view then went is sent all the same.
void TestPageTrials::aTrialIsSentWhenThePicturesBeforeItWentWithTheirView()
{
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    LayoutBackstop::Trial first;
    first.html = QString::fromUtf8(ordinary(700));
    first.width = 300;
    LayoutBackstop::Report a;
    QCOMPARE(LayoutBackstop::requestLayout(first, {}, &a), LayoutBackstop::kPending);
    {
        QObject gone;
        LayoutBackstop::PictureRequest picture;
        picture.bytes = QByteArray("GIF89a");
        LayoutBackstop::requestPicture(picture, &gone, [](const LayoutBackstop::DecodedPicture&) {});
    }
    LayoutBackstop::Trial second = first;
    second.html = QString::fromUtf8(ordinary(701));
    LayoutBackstop::Report b;
    QCOMPARE(LayoutBackstop::requestLayout(second, {}, &b), LayoutBackstop::kPending);
    bool told = false;
    LayoutBackstop::whenDecided(b.id, this, [&told](LayoutBackstop::Verdict, const LayoutBackstop::Report&) { told = true; });
    QVERIFY(QTest::qWaitFor([&] { return told; }, 60000));
}

// Its first part and then the whole page get the rules of its sheet as the trial read them, once:
// a sheet changed since is not read again.
void TestPageTrials::aPageIsShownWithTheSheetsItWasTriedWith()
{
    ShownPage page;
    QVERIFY(writeBytes(page.path(QStringLiteral("s.css")), "p.a { color: #00ff00 }\n"));
    QSignalSpy part(&page.browser, &VeskTextBrowser::ShownPart);
    QVERIFY(writeBytes(page.path(QStringLiteral("p.htm")),
                       "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"s.css\"></head><body><p class=\"a\">first</p>"
                           + ordinary(3000) + "<p class=\"a\">last</p></body></html>"));
    QVERIFY(page.browser.ShowPage(page.path(QStringLiteral("p.htm"))));
    QVERIFY(QTest::qWaitFor([&] { return !part.isEmpty() || !page.browser.trialPending(); }, 10 * 60 * 1000));
    if (part.isEmpty())
        QSKIP("the verdict came before the first part on this machine");
    const QTextDocument* doc = page.browser.document();
    QCOMPARE(colourOf(doc, QStringLiteral("first")), QColor(0, 255, 0));
    QVERIFY(writeBytes(page.path(QStringLiteral("s.css")), "p.a { color: #0000ff }\n"));
    QVERIFY(trialEnded(&page.browser));
    QVERIFY(!page.browser.shownAsPlainText());
    QCOMPARE(colourOf(doc, QStringLiteral("first")), QColor(0, 255, 0));
    QCOMPARE(colourOf(doc, QStringLiteral("last")), QColor(0, 255, 0));
    QCOMPARE(page.browser.pageResources().filesRead, 1);
}

// A sheet linked in the body, as browsers take it: the engine would hide all that follows a link
// left open.
void TestPageTrials::aSheetLinkedInTheBodyHidesNothing()
{
    ShownPage page;
    QVERIFY(writeBytes(page.path(QStringLiteral("s.css")), "p.a { color: #00ff00 }\n"));
    QVERIFY(page.show("<link rel=\"stylesheet\" type=\"text/css\" href=\"s.css\"><p class=\"a\">first</p>"
                      "<p class=\"a\">last</p>"));
    QVERIFY(trialEnded(&page.browser));
    QVERIFY(!page.browser.shownAsPlainText());
    QCOMPARE(page.browser.toPlainText(), QStringLiteral("first\nlast"));
    QCOMPARE(colourOf(page.browser.document(), QStringLiteral("last")), QColor(0, 255, 0));
}

QTEST_MAIN(TestPageTrials)
#include "tst_PageTrials.moc"
