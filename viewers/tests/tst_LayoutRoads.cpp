// Every road to a layout is tried, or measured in that layout's units, before it starts (a page, a
// paste, a zoom, a narrow tile, a print), and nothing of it reaches what the user wrote.
#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "PrintPageLayout.h"
#include "SettingsMap.h"
#include "TestRoots.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "testutil_pages.h"
#include "testutil_pictures.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QMimeData>
#include <QPrinter>
#include <QTimer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWheelEvent>
#include "RegularFile.h"

#include <QtTest>

#include <memory>

namespace {

qreal laidOut(QTextDocument* doc)
{
    return doc->documentLayout()->documentSize().height();
}

const QTextBlock blockWith(QTextDocument* doc, const QString& text)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text() == text)
            return b;
    return {};
}

void putOnClipboard(const QString& html)
{
    auto* mime = new QMimeData;
    mime->setHtml(html);
    QGuiApplication::clipboard()->setMimeData(mime);
}

// A printer's page at 1,200 dpi: its device, its body and the font printed in.
struct PrintedPage
{
    explicit PrintedPage(int points)
    {
        device.setDotsPerMeterX(int(1200 / 0.0254));
        device.setDotsPerMeterY(int(1200 / 0.0254));
        font.setPointSize(points);
    }
    QImage device{1, 1, QImage::Format_ARGB32_Premultiplied};
    const QSize body{8000, 11000};
    QFont font{QStringLiteral("DejaVu Sans")};
};

const QByteArray kHeading = "<h2 style=\"margin-top:20px\">My own notes</h2>";
const QString kSeen = QStringLiteral("Seen on 3 May.");

} // namespace

class TestLayoutRoads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void largePasteBoundedAsTheFragmentItIs();
    void pasteGoesInAsLinesTheEngineLaysOut_data();
    void pasteGoesInAsLinesTheEngineLaysOut();
    void pastesTogetherAreEachTriedAsThePage();
    void narrowTileLeavesNotesAsWritten();
    void notesPastTheReadLimitAreNotSaved();
    void zoomStaysUnderTheLimit_data();
    void zoomStaysUnderTheLimit();
    void printingEnds_data();
    void printingEnds();
    void aPassedPrintIsLaidOutWholeAsTold_data();
    void aPassedPrintIsLaidOutWholeAsTold();
    void aPlainPrintKeepsEveryLineUnderTheLimit_data();
    void aPlainPrintKeepsEveryLineUnderTheLimit();
    void costlyPagesAreTried_data();
    void costlyPagesAreTried();
};

// Markup pasted is tried in the worker before it goes in, as the program does.
void TestLayoutRoads::initTestCase()
{
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    // Far beyond what a loaded machine needs to start a program.
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
}

// A 4 MB page pasted into a notes page goes in as the piece it is: past the room the page has,
// as its text. The user's own heading keeps its formatting on screen and on disk.
void TestLayoutRoads::largePasteBoundedAsTheFragmentItIs()
{
    PageLibrary lib;
    RecordingPrompter prompter;
    const QString path = lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm",
                                   pageBytes("utf-8", "Notes", kHeading + "<p>Seen on 3 May.</p>", pagePacket("note")));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QVERIFY(v->isEditable());
    QTextDocument* doc = v->browser()->document();
    const QTextBlock heading = blockWith(doc, QStringLiteral("My own notes"));
    QVERIFY(heading.isValid());
    const qreal headingSize = heading.begin().fragment().charFormat().font().pointSizeF();
    QCOMPARE(heading.blockFormat().topMargin(), 20.0);

    QString pasted = QStringLiteral("<html><body><p style=\"line-height:400%\">");
    for (int i = 0; pasted.size() < 4 << 20; ++i)
        pasted += QStringLiteral("<span style=\"font-size:60px; margin:9px; color:#%1\">Corvus %2 </span>")
                      .arg(i % 0xffffff, 6, 16, QLatin1Char('0'))
                      .arg(i)
                      .leftJustified(190, QLatin1Char(' '));
    pasted += QStringLiteral("</p></body></html>");
    putOnClipboard(pasted);
    v->browser()->moveCursor(QTextCursor::End);
    v->browser()->paste();
    QVERIFY(QTest::qWaitFor([&v] { return !ConfinedRichText::pastePending(v->browser()); }, 10 * 60 * 1000));

    QVERIFY(doc->toPlainText().contains(QStringLiteral("Corvus 0")));
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        QVERIFY2(b.length() - 1 <= LayoutBackstop::kPlainParagraph + kSeen.size(), qPrintable(QString::number(b.length())));
    QVERIFY2(laidOut(doc) <= LayoutBound::kMaxHeight, qPrintable(QString::number(laidOut(doc))));
    const QTextBlock after = blockWith(doc, QStringLiteral("My own notes"));
    QCOMPARE(after.blockFormat().topMargin(), 20.0);
    QCOMPARE(after.begin().fragment().charFormat().font().pointSizeF(), headingSize);
    QVERIFY(laidOut(doc) <= LayoutBound::kMaxHeight);

    QVERIFY(v->QueryLeave());
    v->Unload();
    const QByteArray saved = readBytes(path);
    QVERIFY(saved.contains("Corvus 0"));
    QVERIFY(saved.contains("margin-top:20px"));
    QVERIFY(!saved.contains("font-size:6px"));
}

// A piece of markup the engine reads in time keeps its formatting; a longer one goes in as its
// text, and long text as lines of at most kPlainParagraph characters, all of it kept while it
// fits. A line of a few thousand stays as pasted. Nothing but the paste changes the page: the
// heading keeps its formatting.
void TestLayoutRoads::pasteGoesInAsLinesTheEngineLaysOut_data()
{
    QTest::addColumn<bool>("rich");
    QTest::addColumn<int>("words");
    QTest::addColumn<bool>("formatted");
    QTest::addColumn<bool>("lines");
    const int longer = int(ConfinedRichText::kMaxRichPiece / QByteArray("<b>Corvus</b> corax ").size()) + 1000;
    QTest::newRow("markup read in time") << true << 2000 << true << false;
    QTest::newRow("markup past what is read in time") << true << longer << false << true;
    QTest::newRow("text in one long line") << false << longer << false << true;
    QTest::newRow("text in one line of a few thousand") << false << 300 << false << false;
}

void TestLayoutRoads::pasteGoesInAsLinesTheEngineLaysOut()
{
    QFETCH(bool, rich);
    QFETCH(int, words);
    QFETCH(bool, formatted);
    QFETCH(bool, lines);
    // Each paste is tried as the page it leaves: a sanitized worker lays that out several times
    // slower, and what is asked here is how it goes in once it passes.
    LayoutBackstop::setProcessorAllowanceMs(10 * LayoutBackstop::kDeadlineMs);
    const auto allowance = qScopeGuard([] { LayoutBackstop::setProcessorAllowanceMs(0); });
    VeskTextBrowser notes;
    notes.m_bNotes = true;
    notes.setHtml(QString::fromUtf8(kHeading) + QStringLiteral("<p>Seen on 3 May.</p>"));
    notes.setReadOnly(false);
    notes.resize(590, 400);
    notes.show();
    QTextDocument* doc = notes.document();
    QVERIFY(!doc->isModified());
    const QTextBlock heading = blockWith(doc, QStringLiteral("My own notes"));
    const qreal headingSize = heading.begin().fragment().charFormat().font().pointSizeF();

    auto* mime = new QMimeData;
    if (rich)
        mime->setHtml(QStringLiteral("<p>") + QStringLiteral("<b>Corvus</b> corax ").repeated(words) + QStringLiteral("</p>"));
    else
        mime->setText(QStringLiteral("Corvus corax ").repeated(words));
    QGuiApplication::clipboard()->setMimeData(mime);
    notes.moveCursor(QTextCursor::End);
    notes.paste();
    QVERIFY(QTest::qWaitFor([&notes] { return !ConfinedRichText::pastePending(&notes); }, 10 * 60 * 1000));

    QCOMPARE(doc->toPlainText().count(QStringLiteral("Corvus")), words);
    bool bold = false;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // Its first line goes on the line the cursor is in.
        QVERIFY2(!lines || b.length() - 1 <= LayoutBackstop::kPlainParagraph + kSeen.size(), qPrintable(QString::number(b.length())));
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            bold = bold || (it.fragment().text().contains(QStringLiteral("Corvus")) && it.fragment().charFormat().fontWeight() == QFont::Bold);
    }
    QCOMPARE(bold, formatted);
    if (!rich)
        QCOMPARE(doc->blockCount() > 3, lines);
    QVERIFY(laidOut(doc) <= LayoutBound::kMaxHeight);
    const QTextBlock after = blockWith(doc, QStringLiteral("My own notes"));
    QCOMPARE(after.blockFormat().topMargin(), 20.0);
    QCOMPARE(after.begin().fragment().charFormat().font().pointSizeF(), headingSize);
    QVERIFY(doc->toPlainText().contains(QStringLiteral("My own notes\nSeen on 3 May.Corvus corax")));
}

// Pastes that together would take the page far past the height the window lays out are each
// tried as the page they leave: the page stays within it, what went in formatted keeps its margins
// as written, and what went in is what the status line says went in.
void TestLayoutRoads::pastesTogetherAreEachTriedAsThePage()
{
    // Asked here is what becomes of pastes that pass: a sanitized worker lays them out slower.
    LayoutBackstop::setProcessorAllowanceMs(10 * LayoutBackstop::kDeadlineMs);
    const auto allowance = qScopeGuard([] { LayoutBackstop::setProcessorAllowanceMs(0); });
    VeskTextBrowser notes;
    notes.m_bNotes = true;
    notes.setHtml(QString::fromUtf8(kHeading) + QStringLiteral("<p>Seen on 3 May.</p>"));
    notes.setReadOnly(false);
    notes.resize(590, 400);
    notes.show();
    notes.moveCursor(QTextCursor::End);
    QSignalSpy reported(&notes, &VeskTextBrowser::PasteReported);
    const int paragraphs = 2000;
    const QString piece = QStringLiteral("<p style=\"margin-top:900px; margin-bottom:900px\">x</p>").repeated(paragraphs);
    qreal margin = 0;
    {
        QTextEdit one;
        ConfinedRichText::setHtml(&one, piece);
        margin = one.document()->lastBlock().blockFormat().topMargin();
        QVERIFY(margin > 100);
    }
    const int pastes = 8;
    putOnClipboard(piece);
    for (int i = 0; i < pastes; ++i)
        notes.paste();
    QVERIFY(QTest::qWaitFor([&notes] { return !ConfinedRichText::pastePending(&notes); }, 10 * 60 * 1000));
    QVERIFY2(laidOut(notes.document()) <= LayoutBound::kMaxHeight, qPrintable(QString::number(laidOut(notes.document()))));
    int kept = 0;
    for (QTextBlock b = notes.document()->begin(); b.isValid(); b = b.next())
        kept += b.blockFormat().topMargin() == margin;
    QVERIFY2(kept >= paragraphs, qPrintable(QString::number(kept)));
    qint64 said = qint64(pastes - reported.size()) * paragraphs;
    const QRegularExpression counts(QStringLiteral("^Pasted ([\\d,.\\s]+) of"));
    for (const QList<QVariant>& message : reported) {
        const QRegularExpressionMatch m = counts.match(message.first().toString());
        if (m.hasMatch())
            said += QLocale().toLongLong(m.captured(1).trimmed());
    }
    QCOMPARE(qint64(notes.toPlainText().count(QLatin1Char('x'))), said);
}

// A notes page shown in a tile narrower than the bound's width scrolls; left, it is unchanged.
void TestLayoutRoads::narrowTileLeavesNotesAsWritten()
{
    // What is checked is the bound's width, not the deadline: the page is laid out at any load.
    const TestRoots::AnyLoadLaysOut anyLoad;
    PageLibrary lib;
    RecordingPrompter prompter;
    // Within the bound at 200 px, past it a word to a line.
    const QByteArray page = pageBytes("utf-8", "Notes",
                                      kHeading + "<p style=\"line-height:400px; margin-bottom:30px\">"
                                          + QByteArray("abcdefgh ").repeated(11000) + "</p>"
                                          + QByteArray("<p style=\"margin-top:40px\">x</p>").repeated(2000),
                                      pagePacket("note"));
    const QString path = lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm", page);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note', QSize(40, 300)));
    QVERIFY(v->isEditable());
    QTextDocument* doc = v->browser()->document();
    QVERIFY(!v->isModified());
    QVERIFY(laidOut(doc) <= LayoutBound::kMaxHeight);
    QVERIFY(v->QueryLeave());
    v->Unload();
    QCOMPARE(readBytes(path), page);
    QVERIFY(prompter.m_warnings.isEmpty());
}

// Text that would make the saved page larger than any page is read is kept in the view and the
// file left as it was: a page saved past that limit would never open again.
void TestLayoutRoads::notesPastTheReadLimitAreNotSaved()
{
    PageLibrary lib;
    RecordingPrompter prompter;
    const QByteArray page = pageBytes("utf-8", "Notes", kHeading + "<p>Seen on 3 May.</p>", pagePacket("note"));
    const QString path = lib.write(lib.root() + "/UserData/Data/Taxa/Aves/AV0001/AV0001_Notes.htm", page);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'note'));
    QVERIFY(v->isEditable());
    QTextCursor c(v->browser()->document());
    c.movePosition(QTextCursor::End);
    // Two-byte letters in short lines: within the height bound, past the read limit as UTF-8.
    const QString line = QString(99, QChar(0x00E9));
    for (int i = 0; i < 12000; ++i) {
        c.insertBlock();
        c.insertText(line);
    }
    QVERIFY(v->isModified());
    QVERIFY(!v->Save());
    QVERIFY(v->isModified());
    QCOMPARE(prompter.m_warnings.size(), 1);
    QVERIFY(prompter.m_warnings.first().contains(QString::number(RegularFile::kPageTextMax)));
    QCOMPARE(readBytes(path), page);
    QVERIFY(v->browser()->toPlainText().contains(line));
}

void TestLayoutRoads::zoomStaysUnderTheLimit_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("Ctrl+wheel") << "wheel";
    QTest::newRow("Larger Text") << "menu";
    QTest::newRow("text size setting") << "setting";
}

// A page shown as written, zoomed 19 notches: the view's text grows, and each larger text is
// tried in the worker before the page is laid out at it, so a page the engine would not lay out
// in time (or ever, past its limit) at that size is shown as its text. The page is never
// rewritten flatter.
void TestLayoutRoads::zoomStaysUnderTheLimit()
{
    QFETCH(QString, road);
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm",
                                   pageBytes("utf-8", "Lines", "<p style=\"line-height:400%\">" + QByteArray("x<br>").repeated(2000) + "</p>"));
    // What is checked is that each size is tried, not the deadline.
    const TestRoots::AnyLoadLaysOut anyLoad;
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    VeskTextBrowser* browser = v->browser();
    QTextDocument* doc = browser->document();
    QVERIFY(!browser->shownAsPlainText());
    QCOMPARE(doc->begin().blockFormat().lineHeight(), 400.0);
    const qreal size = browser->font().pointSizeF();
    SettingsMap settings;
    for (int notch = 1; notch <= 19; ++notch) {
        const qreal before = browser->font().pointSizeF();
        if (road == QLatin1String("wheel")) {
            const QPointF at(20, 20);
            QWheelEvent wheel(at, browser->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(browser->viewport(), &wheel);
        } else if (road == QLatin1String("menu")) {
            v->OnBrowserPopupMenu(VeskTextBrowser::kLargerText);
        } else {
            settings.SetSetting(QLatin1String(VeskHTMLViewer::kSettingFontSize), QString::number(size + notch));
            v->ApplySettings(&settings);
        }
        if (browser->font().pointSizeF() > before && !browser->shownAsPlainText()) {
            const LayoutBackstop::Report tried = LayoutBackstop::lastReport();
            QVERIFY2(!tried.cached, qPrintable(QString::number(notch)));
            QCOMPARE(QFontInfo(tried.tried.font).pixelSize(), QFontInfo(browser->font()).pixelSize());
        }
        QVERIFY(QTest::qWaitFor([browser] { return !browser->retrialPending(); }, 10 * 60 * 1000));
    }
    QVERIFY(browser->font().pointSizeF() > size);
    QVERIFY(laidOut(doc) <= LayoutBound::kMaxHeight);
    QCOMPARE(doc->defaultFont(), browser->font());
    if (!browser->shownAsPlainText())
        QCOMPARE(doc->begin().blockFormat().lineHeight(), 400.0);
}

void TestLayoutRoads::printingEnds_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("breaks"); // the page has page breaks

    QTest::newRow("1,700 lines at 400 px") << "<p style=\"line-height:400px\">" + QByteArray("x<br>").repeated(1700) + "</p>" << true;
    QTest::newRow("a page break before each of 3,000 paragraphs")
        << QByteArray("<p style=\"page-break-before:always\">x</p>").repeated(3000) << true;
    QTest::newRow("a page break before each of 20 paragraphs")
        << QByteArray("<p style=\"page-break-before:always\">x</p>").repeated(20) << true;
}

// Printed at 1,200 dpi, a page is laid out in the printer's pixels, 12.5 times the screen's: the
// copy that prints is measured in them, its page breaks counted, and the page count is bounded.
void TestLayoutRoads::printingEnds()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, breaks);
    // What is checked is the page count, not the deadline: the page is laid out at any load.
    const TestRoots::AnyLoadLaysOut anyLoad;
    PageLibrary lib;
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "Print", body));
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(lib.root() + "/p.pdf");
    QCOMPARE(printer.logicalDpiY(), 1200);
    const QRect page = PrintPageLayout::body(QSize(printer.width(), printer.height()), printer.logicalDpiY());
    const int pages = v->PrintPageCount(&printer);
    qInfo("%d pages of %d px", pages, page.height());
    QVERIFY(pages >= 1);
    // Nothing is made flatter: each page break the page asks for is a page.
    QVERIFY2(pages <= 2 * LayoutBound::kMaxHeight / page.height() + 1 + body.count("page-break"), qPrintable(QString::number(pages)));
    if (breaks && body.contains("page-break"))
        QVERIFY(pages >= 20);
    // The page shown is not touched by its printing.
    QVERIFY(v->browser()->document()->begin().blockFormat().pageBreakPolicy() == QTextFormat::PageBreak_AlwaysBefore
            || !body.contains("page-break"));
}

void TestLayoutRoads::aPassedPrintIsLaidOutWholeAsTold_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<qreal>("told"); // of the height the engine lays it out at
    QTest::addColumn<bool>("whole");
    const QString page = QStringLiteral("<p>The barn owl hunts at night over open fields.</p>").repeated(300);
    QTest::newRow("as tall as told") << page << 1.0 << true;
    QTest::newRow("told far shorter") << page << 0.25 << false;
    QTest::newRow("told far taller") << page << 4.0 << false;
    QTest::newRow("no height told") << page << 0.0 << false;
    QTest::newRow("taller than a piece keeps to")
        << QStringLiteral("<p style=\"line-height:400px\">") + QStringLiteral("x<br>").repeated(1700) + QStringLiteral("</p>")
        << 1.0 << false;
}

// A print whose trial passed is laid out in one piece from what was tried, when it lays out as tall
// as the worker told and within a piece: else it prints as its plain text.
void TestLayoutRoads::aPassedPrintIsLaidOutWholeAsTold()
{
    QFETCH(QString, html);
    QFETCH(qreal, told);
    QFETCH(bool, whole);
    PrintedPage page(10);
    QTextDocument reference;
    reference.documentLayout()->setPaintDevice(&page.device);
    reference.setDefaultFont(page.font);
    reference.setPageSize(QSizeF(page.body));
    reference.setHtml(html);
    const qreal height = reference.size().height();
    const PrintPageLayout::Pieces pieces =
        PrintPageLayout::tried(html, page.font, QString(), height * told, nullptr, &page.device, page.body);
    QCOMPARE(pieces.size() == 1, whole);
    if (whole) {
        QCOMPARE(pieces.front()->size().height(), height);
        QCOMPARE(pieces.front()->toPlainText(), reference.toPlainText());
    }
}

void TestLayoutRoads::aPlainPrintKeepsEveryLineUnderTheLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("points");
    QString lines;
    for (int i = 0; i < 20000; ++i)
        lines += QStringLiteral("Caption%1 Tyto alba\n").arg(i);
    QTest::newRow("20,000 short lines") << lines << 10;
    QTest::newRow("a word of 300,000 letters") << QString(300000, QLatin1Char('w')) << 10;
    QTest::newRow("words of wide letters at 72 pt") << QStringLiteral("WM ").repeated(40000) << 72;
    QTest::newRow("nothing") << QString() << 10;
}

// What the worker did not lay out as told prints as its plain text: every line, in pieces each of
// which the engine lays out under its limit at the printer's resolution.
void TestLayoutRoads::aPlainPrintKeepsEveryLineUnderTheLimit()
{
    QFETCH(QString, text);
    QFETCH(int, points);
    PrintedPage page(points);
    const PrintPageLayout::Pieces pieces = PrintPageLayout::plainPieces(text, true, page.font, nullptr, &page.device, page.body);
    QVERIFY(!pieces.empty());
    QString printed;
    for (const auto& piece : pieces) {
        QVERIFY2(piece->size().height() < (1 << 23), qPrintable(QString::number(piece->size().height())));
        printed += piece->toPlainText() + QLatin1Char('\n');
    }
    QVERIFY(printed.startsWith(LayoutBackstop::plainNotice()));
    QCOMPARE(printed.count(QStringLiteral("Tyto alba")), text.count(QStringLiteral("Tyto alba")));
    QString letters = printed.mid(LayoutBackstop::plainNotice().size());
    letters.remove(QRegularExpression(QStringLiteral("\\s")));
    QString written = text;
    written.remove(QRegularExpression(QStringLiteral("\\s")));
    QCOMPARE(letters, written);
}

void TestLayoutRoads::costlyPagesAreTried_data()
{
    QTest::addColumn<QByteArray>("rest"); // after an ordinary start the view shows while it is tried
    QTest::addColumn<int>("blocks");      // the page shown as written has at least these

    // The engine adds each item to its list past all the items before it.
    QTest::newRow("50,000 list items") << "<ol>" + QByteArray("<li>x").repeated(50000) + "</ol>" << 50000;
    // Each rule is matched against each element.
    QByteArray rules = "<style>";
    for (int i = 0; i < 10000; ++i)
        rules += "p.c" + QByteArray::number(i) + " + p ~ p { color: red }\n";
    QTest::newRow("10,000 style rules") << rules + "</style>" + QByteArray("<p class=\"c1\">x</p>").repeated(3000) << 3000;
    // A letter and its marks are one cluster, shaped and broken as one.
    QByteArray marks;
    for (int i = 0; i < 500000; ++i)
        marks += "\xcc\x81"; // U+0301
    QTest::newRow("a run of 500,000 marks") << "<p>a" + marks + "</p>" << 1;
    QTest::newRow("a word of 500,000 letters") << "<p>" + QByteArray(500000, 'x') + "</p>" << 1;
    // Each change of format or direction is a run the paragraph is laid out in again.
    QTest::newRow("20,000 format runs in a paragraph") << "<p>" + QByteArray("<b>a</b><i>b</i>\xd7\x90").repeated(20000) + "</p>" << 1;
    // Each picture is placed against the paragraph before it; past the picture bound, left out.
    QTest::newRow("5,000 pictures in one paragraph")
        << "<p>" + QByteArray("<img src=\"t.png\" width=\"4\" height=\"4\">a few words ").repeated(5000) + "</p>" << 1;
    // The layout doubles with each table around a cell.
    const QByteArray rows = "<table>" + QByteArray("<tr><td>a<td>b</tr>").repeated(2000) + "</table>";
    QByteArray deep = rows;
    for (int i = 0; i < 5; ++i)
        deep = "<table><tr><td>" + deep + "</td></tr></table>";
    QTest::newRow("2,000 rows six tables deep") << deep << 4000;
    // Each new name is compared with all before it.
    QByteArray names;
    for (int i = 0; i < 5000; ++i)
        names += "<a name=\"n" + QByteArray::number(i) + "\">a</a><span style=\"font-family: f" + QByteArray::number(i) + "\">b</span> ";
    QTest::newRow("5,000 anchor names and font families") << "<p>" + names + "</p>" << 1;
    // Each float is laid out against every line of the page.
    QTest::newRow("2,000 floating tables")
        << QByteArray("<table style=\"float: right; width: 10px\"><tr><td>f</td></tr></table><p>x</p>").repeated(2000) << 2000;
}

// What the engine's reading and layout of a page cost is the trial's: a page that would cost the
// window more than its deadline, in any of the ways the engine can, is shown as written once the
// worker laid it out in time, or as its text, while the view holds only its start and the window
// answers.
void TestLayoutRoads::costlyPagesAreTried()
{
    QFETCH(QByteArray, rest);
    QFETCH(int, blocks);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    PageLibrary lib;
    QVERIFY(pictest::writePicture(lib.taxonDir(0) + "/t.png", QSize(4, 4), Qt::darkGreen));
    QByteArray start;
    for (int i = 0; i < 200; ++i)
        start += "<p>" + QByteArray::number(i) + " The barn owl hunts at night over open fields and woods.</p>\n";
    const QString path = lib.write(lib.taxonDir(0) + "/p.htm", pageBytes("utf-8", "Costly", start + rest + "<p>Last words.</p>"));
    int ticks = 0;
    QTimer own;
    connect(&own, &QTimer::timeout, [&] { ++ticks; });
    own.start(10);
    std::unique_ptr<VeskHTMLViewer> v(lib.open(path, 'html', QSize(600, 400), false));
    VeskTextBrowser* b = v->browser();
    const QString shownFirst = b->toPlainText();
    QVERIFY(shownFirst.startsWith(QStringLiteral("0 The barn owl")) || b->shownAsPlainText());
    if (b->trialPending())
        QVERIFY2(!shownFirst.contains(QStringLiteral("Last words.")) && shownFirst.size() < 200 * 60,
                 qPrintable(QString::number(shownFirst.size())));
    QVERIFY(trialEnded(b));
    const LayoutBackstop::Report report = LayoutBackstop::lastReport();
    qInfo("%s in %lld ms of the worker's time", b->shownAsPlainText() ? "plain" : "as written", report.usedMs);
    QVERIFY(ticks > 0);
    if (b->shownAsPlainText()) {
        QCOMPARE(report.verdict, LayoutBackstop::kTooSlow);
        QVERIFY(b->toPlainText().contains(QStringLiteral("0 The barn owl")));
    } else {
        QCOMPARE(report.verdict, LayoutBackstop::kPassed);
        QVERIFY(b->toPlainText().trimmed().endsWith(QStringLiteral("Last words.")));
        QVERIFY2(b->document()->blockCount() >= 200 + blocks, qPrintable(QString::number(b->document()->blockCount())));
    }
}

QTEST_MAIN(TestLayoutRoads)
#include "tst_LayoutRoads.moc"
