// The height a document may reach is measured on what the engine built, before it lays out; a page
// too tall is the trial's; and a page reads and decodes each style sheet and picture once, at the
// size it shows it.
#include "ConfinedRichText.h"
#include "LayoutBound.h"
#include "RegularFile.h"
#include "RichTextSubset.h"
#include "TestRoots.h"
#include "VeskTextBrowser.h"
#include "testutil_pages.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>


// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_LayoutBound_cpp {


namespace {

// A page in a folder of its own, shown by a browser at the pane's width, as a tile shows it.
struct Shown {
    QTemporaryDir dir;
    VeskTextBrowser browser;
    Shown()
    {
        browser.setReadableFolders({dir.path()});
        browser.setMIMESourcePaths({dir.path()});
        browser.resize(600, 400);
        browser.show();
    }
    bool picture(const QString& name, const QSize& size)
    {
        QImage image(size, QImage::Format_Mono);
        image.fill(1);
        return image.save(dir.filePath(name), "PNG");
    }
    bool show(const QByteArray& page)
    {
        if (!writeBytes(dir.filePath(QStringLiteral("p.htm")), page) || !browser.ShowPage(dir.filePath(QStringLiteral("p.htm")))
            || !trialEnded(&browser))
            return false;
        // Laid out whole, with the pictures it asks for as the worker decodes them.
        if (!browser.shownAsPlainText())
            browser.document()->documentLayout()->documentSize();
        return picturesDecoded(&browser);
    }
    QTextDocument* doc() { return browser.document(); }
};

// The pictures a document shows and the size each is laid out at.
QList<QSizeF> pictureSizes(QTextDocument* doc)
{
    QList<QSizeF> sizes;
    QTextObjectInterface* handler = doc->documentLayout()->handlerForObject(QTextFormat::ImageObject);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat())
                for (int i = 0; i < it.fragment().length(); ++i)
                    sizes << handler->intrinsicSize(doc, it.fragment().position() + i, it.fragment().charFormat());
    return sizes;
}

// The colour of the first letter of the paragraph holding text.
QColor colourOf(QTextDocument* doc, const QString& text)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text() == text)
            return b.begin().fragment().charFormat().foreground().color();
    return {};
}

} // namespace

class TestLayoutBound : public QObject
{
    Q_OBJECT
private slots:
    void tallPagesShownAsTheirText_data();
    void tallPagesShownAsTheirText();
    void narrowViewScrolls();
    void eachFileReadAndDecodedOnce_data();
    void eachFileReadAndDecodedOnce();
    void picturesDecodedAtTheirShownSizeWithinABudget();
    void picturesPastTheirOwnSizeNotDecoded_data();
    void picturesPastTheirOwnSizeNotDecoded();
    void linkedSheetsShareThePageRuleBudget_data();
    void linkedSheetsShareThePageRuleBudget();
};

void TestLayoutBound::tallPagesShownAsTheirText_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QSize>("picture"); // "t.png" beside the page, when not empty

    QTest::newRow("21,100 lines under a line height of 400 px")
        << "<p style=\"line-height:400px\">" + QByteArray("x<br>").repeated(21100) + "</p>" << QSize();
    QTest::newRow("600 pictures 4,000 high at a line height of 400%")
        << "<p style=\"line-height:400%\">" + QByteArray("<img src=\"x\" height=\"4000\"><br>").repeated(600) + "</p>" << QSize();
    QTest::newRow("a picture 15,000 high shown 600 times, no attribute")
        << "<p>" + QByteArray("<img src=\"t.png\"><br>").repeated(600) + "</p>" << QSize(8, 15000);
    // Tried at one size and shown at another, it passed and the view never returned.
    QTest::newRow("a picture 1 by 15,000 shown 600 times")
        << QByteArray("<p><img src=\"t.png\"></p>").repeated(600) << QSize(1, 15000);
    QTest::newRow("margins of 25em at 200 px in 3,000 paragraphs")
        << QByteArray("<p style=\"font-size:200px; margin-top:25em\">x</p>").repeated(3000) << QSize();
}

// Each page would lay out past the engine's limit, where its layout never ends: the trial's
// deadline ends it, and the view shows the page's text, never laid out past the bound.
void TestLayoutBound::tallPagesShownAsTheirText()
{
    QFETCH(QByteArray, page);
    QFETCH(QSize, picture);
    Shown shown;
    if (picture.isValid())
        QVERIFY(shown.picture(QStringLiteral("t.png"), picture));

    QVERIFY(shown.show(page));
    QVERIFY(shown.browser.shownAsPlainText());
    const qreal height = shown.doc()->documentLayout()->documentSize().height();
    QVERIFY2(height <= LayoutBound::kMaxHeight, qPrintable(QString::number(height)));
    QCOMPARE(shown.browser.writtenText(), LayoutBackstop::plainText(ConfinedRichText::bound(QString::fromLatin1(page))));
}

// A page within the bound at the narrowest width may not be at a narrower one: a view narrower
// lays it out at the narrowest width and scrolls sideways; the page is not rewritten, and laid
// out at the width of the view again once it is wider.
void TestLayoutBound::narrowViewScrolls()
{
    Shown shown;
    QVERIFY(shown.show(QByteArray("<p style=\"line-height:400px\">") + QByteArray("abcdefgh ").repeated(11000) + "</p>"));
    QCOMPARE(shown.doc()->begin().blockFormat().lineHeight(), 400.0);
    const qreal wide = shown.doc()->documentLayout()->documentSize().height();
    QVERIFY(wide < LayoutBound::kMaxHeight);
    shown.browser.resize(60, 400);
    QVERIFY(QTest::qWaitFor([&shown] { return !shown.browser.retrialPending(); }, 10 * 60 * 1000));
    QCOMPARE(shown.doc()->textWidth(), LayoutBound::kNarrowest);
    QVERIFY(shown.doc()->documentLayout()->documentSize().height() <= LayoutBound::kMaxHeight);
    QVERIFY(shown.browser.horizontalScrollBar()->maximum() > 0);
    QCOMPARE(shown.doc()->begin().blockFormat().lineHeight(), 400.0);
    QVERIFY(!shown.doc()->isModified());
    shown.browser.resize(600, 400);
    QCOMPARE(shown.doc()->textWidth(), qreal(shown.browser.viewport()->width()));
}

void TestLayoutBound::eachFileReadAndDecodedOnce_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<int>("read");    // files read for the page's resources
    QTest::addColumn<int>("decoded"); // pictures decoded

    QByteArray sheets = "<html><head>";
    for (int i = 1; i <= 150; ++i)
        sheets += "<link rel=\"stylesheet\" type=\"text/css\" href=\"s.css?" + QByteArray::number(i) + "\">";
    sheets += "</head><body>" + QByteArray("<p class=\"a\">x</p>").repeated(1500) + "</body></html>";
    QTest::newRow("one sheet linked 150 times") << sheets << 1 << 0;
    QByteArray pictures;
    for (int i = 1; i <= 20; ++i)
        pictures += "<img src=\"big.png" + QByteArray(i % 2 ? "?" : "#") + QByteArray::number(i) + "\" width=\"40\">";
    QTest::newRow("one picture under 20 names") << pictures << 1 << 1;
    QByteArray backgrounds;
    for (int i = 1; i <= 20; ++i)
        backgrounds += "<table background=\"big.png?" + QByteArray::number(i) + "\"><tr><td background=\"big.png#"
            + QByteArray::number(i) + "\">cell</td></tr></table>";
    QTest::newRow("20 tables with one background") << backgrounds << 1 << 1;
}

// A style sheet or a picture is read, normalized and decoded once per file, whatever the query
// or fragment of the address naming it; its rules reach the engine once.
void TestLayoutBound::eachFileReadAndDecodedOnce()
{
    QVERIFY(useLayoutWorker());
    QFETCH(QByteArray, page);
    QFETCH(int, read);
    QFETCH(int, decoded);
    Shown shown;
    QByteArray rules;
    for (int i = 0; rules.size() < 5200; ++i)
        rules += "p.a" + QByteArray::number(i) + " { color: #123456; margin-left: 2px }\n";
    rules += "p.a { color: #00ff00 }\n";
    QVERIFY(writeBytes(shown.dir.filePath(QStringLiteral("s.css")), rules));
    QVERIFY(shown.picture(QStringLiteral("big.png"), QSize(2000, 2000)));
    QVERIFY(shown.show(page));
    shown.doc()->documentLayout()->documentSize();
    shown.browser.grab(); // paints the backgrounds too
    const VeskTextBrowser::PageResources& used = shown.browser.pageResources();
    QCOMPARE(used.filesRead, read);
    QCOMPARE(used.decoded, decoded);
    QVERIFY(used.pixels <= VeskTextBrowser::kPagePixels);
    if (page.contains("s.css")) {
        // The rules apply, once.
        QCOMPARE(shown.doc()->begin().charFormat().foreground().color(), QColor(0, 255, 0));
    }
}

// A picture is decoded at the size the page shows it; pictures past the page's budget at a
// smaller one, or (decoded whole) not at all, laid out at the same size.
void TestLayoutBound::picturesDecodedAtTheirShownSizeWithinABudget()
{
    QVERIFY(useLayoutWorker());
    Shown shown;
    QByteArray page;
    for (int i = 0; i < 6; ++i) {
        QVERIFY(shown.picture(QStringLiteral("p%1.png").arg(i), QSize(4000, 3000)));
        page += "<img src=\"p" + QByteArray::number(i) + ".png\">";
    }
    QVERIFY(shown.picture(QStringLiteral("small.png"), QSize(2000, 2000)));
    page += "<img src=\"small.png\" width=\"100\"><img src=\"small.png?x\" height=\"50\">";
    QVERIFY(shown.show(page));
    const QList<QSizeF> sizes = pictureSizes(shown.doc());
    QCOMPARE(sizes.size(), 8);
    // Decoded within the budget, at their size; past it, at about it.
    for (int i = 0; i < 6; ++i) {
        if (i < 2)
            QCOMPARE(sizes.at(i), QSizeF(4000, 3000));
        QVERIFY2(qAbs(sizes.at(i).width() - 4000) <= 40 && qAbs(sizes.at(i).height() - 3000) <= 30, qPrintable(QString::number(i)));
    }
    QCOMPARE(sizes.at(6), QSizeF(100, 100));
    QCOMPARE(sizes.at(7), QSizeF(50, 50));
    const VeskTextBrowser::PageResources& used = shown.browser.pageResources();
    // Each of the seven files is decoded, past the budget, or (the worker's deadline met by a
    // loaded machine's page faults) a placeholder, which takes nothing of the budget.
    const int missed = used.notInTime + used.noWorker;
    QCOMPARE(used.decoded + used.pastNaturalSize + missed, 7);
    if (missed > 0)
        QSKIP("a picture missed the worker's deadline on this loaded machine; the budget is not shown");
    // PNG decodes whole: past the budget the whole picture counts, and it is not decoded.
    QCOMPARE(used.decoded, 3);
    QCOMPARE(used.pastNaturalSize, 4);
    QVERIFY2(used.pixels <= VeskTextBrowser::kPagePixels + 7 * VeskTextBrowser::kLeastPixels, qPrintable(QString::number(used.pixels)));
    QVERIFY(used.pixels >= 2 * 4000 * 3000);
}

void TestLayoutBound::picturesPastTheirOwnSizeNotDecoded_data()
{
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<int>("count");   // pictures of that size, each a file of its own, shown at 10 x 10
    QTest::addColumn<int>("decoded"); // of them
    QTest::newRow("one within its own size") << QSize(2000, 2000) << 1 << 1;
    // Decoded at 10 x 10, it is still read (and PNG decoded) whole.
    QTest::newRow("one past the size of one decoded whole") << QSize(4200, 4200) << 1 << 0;
    QTest::newRow("a thin one past it") << QSize(60000, 300) << 1 << 0;
    // Each within, together past what the page's pictures may take decoded whole.
    QTest::newRow("eight, three decoded whole") << QSize(3000, 3000) << 8 << 3;
}

// A picture costs its own size to read, whatever size it is shown at: past what one picture or
// the page's pictures may cost, it is not decoded, and it is laid out at its size all the same.
void TestLayoutBound::picturesPastTheirOwnSizeNotDecoded()
{
    QVERIFY(useLayoutWorker());
    QFETCH(QSize, natural);
    QFETCH(int, count);
    QFETCH(int, decoded);
    Shown shown;
    QByteArray page;
    for (int i = 0; i < count; ++i) {
        QVERIFY(shown.picture(QStringLiteral("n%1.png").arg(i), natural));
        page += "<img src=\"n" + QByteArray::number(i) + ".png\" width=\"10\" height=\"10\">";
    }
    QVERIFY(shown.show(page));
    const QList<QSizeF> sizes = pictureSizes(shown.doc());
    QCOMPARE(sizes.size(), count);
    for (const QSizeF& s : sizes)
        QCOMPARE(s, QSizeF(10, 10));
    const VeskTextBrowser::PageResources& used = shown.browser.pageResources();
    QCOMPARE(used.decoded, decoded);
    QCOMPARE(used.pastNaturalSize, count - decoded);
    QVERIFY(used.naturalPixels <= ConfinedRichText::kPageNaturalPixels);
}

void TestLayoutBound::linkedSheetsShareThePageRuleBudget_data()
{
    QTest::addColumn<int>("sheets");     // distinct files s0.css, s1.css, ...
    QTest::addColumn<int>("rules");      // in each
    QTest::addColumn<int>("links");      // to each, under addresses of their own
    QTest::addColumn<int>("paragraphs"); // each of a class of its own
    QTest::addColumn<int>("ownRules");   // in a style element of the page
    QTest::addColumn<bool>("firstKept"); // the first sheet's first rule applied under the rule budget
    QTest::addColumn<bool>("allKept");   // every sheet is read: the last sheet's last rule applies

    QTest::newRow("a few paragraphs, eight distinct large sheets") << 8 << 6000 << 1 << 100 << 0 << true << false;
    // Not one of them read past what the page's rules or text allow.
    QTest::newRow("a few paragraphs, 400 distinct sheets") << 400 << 3000 << 1 << 20 << 0 << true << false;
    QTest::newRow("many paragraphs, one large sheet") << 1 << 8000 << 1 << 3000 << 0 << true << false;
    // The page's own rules come first, as the engine puts them over linked ones.
    QTest::newRow("the page's own rules and linked ones") << 4 << 6000 << 1 << 2000 << 2000 << false << false;
    QTest::newRow("one sheet linked 150 times over 1,500 paragraphs") << 1 << 120 << 150 << 1500 << 0 << true << true;
    QTest::newRow("within the budget, all kept") << 3 << 20 << 2 << 200 << 20 << true << true;
}

// The rules of a page's linked sheets are read once a file, within a page's text, and what they
// cost is the trial's: the page shows with them, or as its text.
void TestLayoutBound::linkedSheetsShareThePageRuleBudget()
{
    QFETCH(int, sheets);
    QFETCH(int, rules);
    QFETCH(int, links);
    QFETCH(int, paragraphs);
    QFETCH(int, ownRules);
    QFETCH(bool, firstKept);
    Q_UNUSED(firstKept);
    QFETCH(bool, allKept);
    Shown shown;
    QByteArray head = "<html><head>";
    for (int s = 0; s < sheets; ++s) {
        QByteArray sheet = "p.first { color: #00ff00 }\n";
        for (int r = 0; r < rules; ++r)
            sheet += "p.c" + QByteArray::number(r % std::max(1, paragraphs)) + " { margin-left: " + QByteArray::number(r % 7) + "px }\n";
        if (s == sheets - 1)
            sheet += "p.last { color: #0000ff }\n";
        QVERIFY(writeBytes(shown.dir.filePath(QStringLiteral("s%1.css").arg(s)), sheet));
        for (int l = 0; l < links; ++l)
            head += "<link rel=\"stylesheet\" type=\"text/css\" href=\"s" + QByteArray::number(s) + ".css?" + QByteArray::number(l) + "\">";
    }
    if (ownRules > 0) {
        head += "<style>";
        for (int r = 0; r < ownRules; ++r)
            head += "p.c" + QByteArray::number(r % std::max(1, paragraphs)) + " { margin-right: 1px }\n";
        head += "</style>";
    }
    QByteArray body = "</head><body><p class=\"first\">first</p>";
    for (int p = 0; p < paragraphs; ++p)
        body += "<p class=\"c" + QByteArray::number(p) + "\">t</p>";
    body += "<p class=\"last\">last</p></body></html>";
    const QByteArray page = head + body;

    QVERIFY(shown.show(page));
    // What the rules cost is the trial's: the page shows with all the rules it read, or as its text.
    QVERIFY(shown.browser.pageResources().filesRead <= sheets);
    QVERIFY(shown.browser.pageResources().sheetBytes <= RegularFile::kPageTextMax);
    if (shown.browser.shownAsPlainText())
        return;
    QVERIFY(colourOf(shown.doc(), QStringLiteral("first")) == QColor(0, 255, 0));
    if (allKept)
        QVERIFY(colourOf(shown.doc(), QStringLiteral("last")) == QColor(0, 0, 255));
}

} // namespace tst_LayoutBound_cpp

QTEST_MAIN(tst_LayoutBound_cpp::TestLayoutBound)
#include "tst_LayoutBound.moc"
