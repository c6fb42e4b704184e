// What the rich-text engine's reading of a bounded page costs, against a flat page of the same
// length, and what a long list still shows once it is bounded.
#include "ConfinedRichText.h"
#include "EngineImport.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QtTest>

#include <ctime>

class TestEngineImport : public QObject
{
    Q_OBJECT
private slots:
    void costsAboutAFlatPage_data();
    void costsAboutAFlatPage();
    void longListShowsEveryNumber_data();
    void longListShowsEveryNumber();
    void listsCostWithinTheirSum_data();
    void listsCostWithinTheirSum();
    void itemsInATableWithinTheirListKeepTheTable();
    void splitListStandsAsOne_data();
    void splitListStandsAsOne();
    void engineCostsCountedByShape_data();
    void engineCostsCountedByShape();
};

namespace {

// The thread's processor time: a busy machine does not lengthen it.
qint64 cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct Shown
{
    qint64 ms = 0;
    int pictures = 0;
};

// Read and laid out at the pane's width, as the viewer does.
Shown show(const QString& html)
{
    Shown s;
    const qint64 start = cpuMs();
    ConfinedRichText::Document doc;
    doc.setHtml(html);
    doc.setTextWidth(590);
    doc.documentLayout()->documentSize();
    s.ms = cpuMs() - start;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            s.pictures += it.fragment().charFormat().isImageFormat() ? it.fragment().length() : 0;
    return s;
}

// Paragraphs of a word, as many as fit in length: the most blocks a plain page has.
QString flatPage(qsizetype length)
{
    return QStringLiteral("<p>word</p>").repeated(std::max<qsizetype>(1, length / 11));
}

// What the engine's import paid for the lists it built: each item the items before it in its list.
qint64 listPairs(const QTextDocument& doc, qint64* items = nullptr)
{
    QHash<QTextList*, qint64> counts;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (QTextList* list = b.textList())
            ++counts[list];
    qint64 pairs = 0;
    if (items)
        *items = 0;
    for (const qint64 n : std::as_const(counts)) {
        pairs += n * (n - 1) / 2;
        if (items)
            *items += n;
    }
    return pairs;
}

// What the engine pays for a paragraph as it built it: its format runs and its changes of
// direction, each weighed as the bound weighs them; and its longest run without a break.
struct ParagraphCost
{
    qint64 weight = 0;
    qint64 run = 0;
};

ParagraphCost paragraphCost(const QTextBlock& b)
{
    ParagraphCost c;
    int fragments = 0;
    for (auto it = b.begin(); !it.atEnd(); ++it)
        ++fragments;
    c.weight = EngineImport::kFormatCost * std::max(0, fragments - 1);
    int direction = 0;
    qint64 run = 0;
    for (const QChar ch : b.text()) {
        if (ch.isSpace() || ch == QChar(0x200B) || ch == QChar::LineSeparator) {
            run = 0;
        } else {
            c.run = std::max(c.run, ++run);
        }
        const QChar::Direction d = ch.direction();
        const int now = d == QChar::DirL ? 1 : (d == QChar::DirR || d == QChar::DirAL) ? 2 : 0;
        if (now && direction && now != direction)
            c.weight += EngineImport::kDirectionCost;
        if (now)
            direction = now;
    }
    return c;
}

QString textOf(const QTextDocument& doc)
{
    QString text = doc.toPlainText();
    text.remove(QChar(0x200B));
    text.remove(QLatin1Char('\n'));
    return text;
}

QString marks(int n, const QString& mark)
{
    return "<p>a" + mark.repeated(n) + "b</p>";
}

} // namespace

void TestEngineImport::costsAboutAFlatPage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("flat"); // its length in paragraphs of a word, unless given
    QTest::newRow("a list of 10,000 items") << "<ul>" + QStringLiteral("<li>a").repeated(10000) + "</ul>" << QString();
    QTest::newRow("a numbered list of 10,000 items") << "<ol>" + QStringLiteral("<li>a").repeated(10000) + "</ol>" << QString();
    // Kept as fast as its length: a list of this kind is real.
    QString refs = "<ol>";
    for (int i = 0; i < 4000; ++i)
        refs += QStringLiteral("<li>Author %1, B. (1990). <i>A study of the genus</i>. Journal 12: 34-56.</li>\n").arg(i);
    QTest::newRow("a reference list of 4,000 entries") << refs + "</ol>" << QString();
    QTest::newRow("1,000 pictures in a paragraph of 118 KB")
        << "<p>" + ("<img src=\"x.png\">" + QStringLiteral("w ").repeated(60)).repeated(1000) + "</p>" << QString();
    // Against the same elements without their rules.
    QString sheet;
    QString body;
    for (int i = 0; sheet.size() + body.size() < 200 * 1024; ++i) {
        sheet += QStringLiteral(".c%1 p { color: red }\n").arg(i);
        body += QStringLiteral("<p class=\"c%1\">t</p>").arg(i);
    }
    QTest::newRow("200 KB of style rules and paragraphs") << "<style>" + sheet + "</style>" + body << body;
    QString inlineRules;
    QString paragraphs;
    for (int i = 0; inlineRules.size() < 200 * 1024; ++i) {
        const QString p = QStringLiteral("<p class=\"k%1\">text</p>").arg(i);
        inlineRules += QStringLiteral("<style>.k%1 { color: blue }</style>").arg(i) + p;
        paragraphs += p;
    }
    QTest::newRow("a style element by each of 200 KB of paragraphs") << inlineRules << paragraphs;
    QTest::newRow("1,000 floats with text between")
        << "<p>" + ("<img src=\"x.png\" align=\"left\">" + QStringLiteral("w ").repeated(50)).repeated(1000) + "</p>"
        << QString();
    // Against the letters without their marks.
    const QString letters = QStringLiteral("<p>ab</p>");
    QTest::newRow("20,000 combining marks on a letter") << marks(20000, QString(QChar(0x301))) << letters;
    QTest::newRow("20,000 combining marks as references") << marks(20000, QStringLiteral("&#x301;")) << letters;
}

// What the engine does with the bounded page takes about what a flat page of the same length
// takes, every picture still shown; and bounding it again changes nothing.
void TestEngineImport::costsAboutAFlatPage()
{
    QFETCH(QString, html);
    QFETCH(QString, flat);
    const QString out = ConfinedRichText::bound(html);
    QCOMPARE(ConfinedRichText::bound(out), out);
    const Shown page = show(out);
    const Shown plain = show(flat.isEmpty() ? flatPage(html.size()) : flat);
    QVERIFY2(page.ms <= 10 * plain.ms + 50, qPrintable(QStringLiteral("%1 ms, flat %2 ms").arg(page.ms).arg(plain.ms)));
    QCOMPARE(page.pictures, int(html.count(QLatin1String("<img"))));
}

void TestEngineImport::longListShowsEveryNumber_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("lists"); // handed on
    const QString items = QStringLiteral("<li>x").repeated(3 * EngineImport::kMaxListItems + 20);
    QTest::newRow("numbers") << "<ol>" + items + "</ol>" << 4;
    QTest::newRow("letters") << "<ol type=\"a\">" + items + "</ol>" << 4;
    QTest::newRow("capital roman numbers") << "<ol type=\"I\">" + items + "</ol>" << 4;
    QTest::newRow("a style, prefix and suffix")
        << "<ol style=\"list-style-type: lower-roman; -qt-list-number-prefix: '('; -qt-list-number-suffix: ')'\">" + items + "</ol>" << 4;
    QTest::newRow("bullets") << "<ul>" + items + "</ul>" << 4;
    QTest::newRow("items holding lists of their own")
        << "<ol>" + QStringLiteral("<li>x<ol><li>y<li>z</ol>").repeated(EngineImport::kMaxListItems + 20) + "</ol>"
                                                  << 2 + EngineImport::kMaxListItems + 20;
    QTest::newRow("within the limit, unchanged") << "<ol>" + QStringLiteral("<li>x").repeated(EngineImport::kMaxListItems) + "</ol>" << 1;
    // Split every fewer items, as the page's lists together cost more than a few of 250.
    const QString many = QStringLiteral("<li>x").repeated(3000);
    QTest::newRow("3,000 letters") << "<ol type=\"a\">" + many + "</ol>" << -1;
    QTest::newRow("3,000 small roman numbers, a prefix") << "<ol style=\"list-style-type: lower-roman; -qt-list-number-prefix: '['\">" + many + "</ol>" << -1;
    QTest::newRow("3,000 bullets") << "<ul>" + many + "</ul>" << -1;
    // Items after what closed their list in the engine (a cell, a row group) are in no list.
    const QString full = "<ol>" + QStringLiteral("<li>x").repeated(EngineImport::kMaxListItems);
    QTest::newRow("an item after the cell that held its list") << "<table><tr><td>" + full + "<td><li>y</table>" << 1;
    QTest::newRow("an item after a row group closed its list") << "<table><tr><td>" + full + "<tbody><tr><td><li>y</table>" << 1;
    // The engine builds nothing hidden: no list to split.
    QTest::newRow("a list in the head") << "<head>" + full + "<li>y</ol></head><p>z" << 1;
}

// Each item shows the number, letter or bullet it has in the page as given: the engine's own
// marker for the whole list is the reference.
void TestEngineImport::longListShowsEveryNumber()
{
    QFETCH(QString, html);
    QFETCH(int, lists);
    auto shown = [](const QString& page, bool bounded) {
        QStringList lines;
        ConfinedRichText::Document doc;
        doc.setHtml(page);
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            QTextList* list = b.textList();
            if (!list) {
                lines << b.text();
                continue;
            }
            if (bounded && list->count() > EngineImport::kMaxListItems)
                lines << QStringLiteral("a list of %1 items").arg(list->count());
            const QString marker = list->itemText(b);
            lines << (marker.isEmpty() ? QString() : marker + QLatin1Char(' ')) + b.text();
        }
        return lines;
    };
    const QString out = ConfinedRichText::bound(html);
    QCOMPARE(ConfinedRichText::bound(out), out);
    QCOMPARE(shown(out, true), shown(html, false));
    const int handedOn = int(out.count(QLatin1String("<ol")) + out.count(QLatin1String("<ul")));
    if (lists >= 0)
        QCOMPARE(handedOn, lists);
    else
        QVERIFY2(handedOn > 3000 / EngineImport::kMaxListItems + 1, qPrintable(QString::number(handedOn)));
}

void TestEngineImport::listsCostWithinTheirSum_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("a list of 40,000 items") << "<ul>" + QStringLiteral("<li>a").repeated(40000) + "</ul>";
    QTest::newRow("a numbered list of 10,000 items") << "<ol>" + QStringLiteral("<li>a").repeated(10000) + "</ol>";
    QTest::newRow("100 lists of 400 items") << ("<ul>" + QStringLiteral("<li>a").repeated(400) + "</ul>").repeated(100);
    QTest::newRow("160 lists of 250 items") << ("<ol>" + QStringLiteral("<li>a").repeated(250) + "</ol>").repeated(160);
    QTest::newRow("40 items holding a list of 300 each")
        << "<ol>" + ("<li>a<ul>" + QStringLiteral("<li>b").repeated(300) + "</ul>").repeated(40) + "</ol>";
}

// What the engine's import pays for its lists (each item in proportion to the items before it
// in its list), summed over the page, stays within what a flat page of the same length allows,
// counted on the lists the engine built; every item is still there.
void TestEngineImport::listsCostWithinTheirSum()
{
    QFETCH(QString, html);
    const QString out = ConfinedRichText::bound(html);
    QCOMPARE(ConfinedRichText::bound(out), out);
    ConfinedRichText::Document doc;
    doc.setHtml(out);
    qint64 total = 0;
    const qint64 pairs = listPairs(doc, &total);
    QCOMPARE(total, qint64(html.count(QLatin1String("<li>"))));
    const qint64 budget = EngineImport::kListPairsPerChar * html.size() + EngineImport::kListPairsAllowance;
    QVERIFY2(pairs <= budget, qPrintable(QStringLiteral("%1 pairs, budget %2").arg(pairs).arg(budget)));
}

// Items past their list's size in a cell of a table within the list cannot go on as another list
// there (its end would end the table): they are lines of the cell, each with its number, in no list.
void TestEngineImport::itemsInATableWithinTheirListKeepTheTable()
{
    const QString html = "<ol>" + QStringLiteral("<li>a").repeated(300) + "<li><table><tr><td>"
                         + QStringLiteral("<li>b").repeated(20000) + "<td>q</table><li>c</ol>";
    const QString out = ConfinedRichText::bound(html);
    QCOMPARE(ConfinedRichText::bound(out), out);
    ConfinedRichText::Document doc;
    doc.setHtml(out);
    QTextTable* table = nullptr;
    for (QTextBlock b = doc.begin(); b.isValid() && !table; b = b.next())
        table = QTextCursor(b).currentTable();
    const qint64 pairs = listPairs(doc);
    QVERIFY2(pairs <= EngineImport::kListPairsPerChar * html.size() + EngineImport::kListPairsAllowance, qPrintable(QString::number(pairs)));
    QVERIFY(table);
    QCOMPARE(table->columns(), 2);
    QCOMPARE(table->cellAt(0, 1).firstCursorPosition().block().text(), QStringLiteral("q"));
    const QString text = doc.toPlainText();
    QVERIFY(text.contains(QStringLiteral("20301. b")));
    QVERIFY(text.contains(QStringLiteral("20302. c")));
}

void TestEngineImport::splitListStandsAsOne_data()
{
    QTest::addColumn<QString>("list");
    QTest::newRow("numbers") << "<ol>";
    QTest::newRow("letters, with its own bottom margin") << "<ol type=\"a\" style=\"margin-bottom: 30px\">";
    QTest::newRow("bullets") << "<ul>";
}

// A list that goes on as others reads as one list: each item's text starts where the others'
// do, and the items stand as close to each other, and to what is around the list, as unsplit.
void TestEngineImport::splitListStandsAsOne()
{
    QFETCH(QString, list);
    QString items;
    for (int i = 1; i <= 600; ++i)
        items += QStringLiteral("<li>item %1").arg(i);
    const QString html = "<p>before</p>" + list + items + "</" + list.mid(1, 2) + "><p>after</p>";
    // Each block: how its number is drawn (by the engine or as text), where it starts, and how
    // far below the block before it.
    struct Shown
    {
        int style;
        qreal left;
        qreal gap;
    };
    auto layout = [](const QString& page) {
        ConfinedRichText::Document doc;
        doc.setTextWidth(400);
        doc.setHtml(page);
        QList<Shown> out;
        qreal bottom = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            const QRectF r = doc.documentLayout()->blockBoundingRect(b);
            out.append({b.textList() ? int(b.textList()->format().style()) : 0, r.left() + b.layout()->lineAt(0).cursorToX(0),
                        r.top() - bottom});
            bottom = r.bottom();
        }
        return out;
    };
    const QString bounded = ConfinedRichText::bound(html);
    QVERIFY(bounded.count(list.left(3)) > 1);
    QCOMPARE(ConfinedRichText::bound(bounded), bounded);
    const QList<Shown> split = layout(bounded);
    const QList<Shown> whole = layout(html);
    QCOMPARE(split.size(), whole.size());
    for (int i = 0; i < split.size(); ++i)
        QCOMPARE(split[i].gap, whole[i].gap);
    // The items between "before" and "after".
    for (int i = 2; i < split.size() - 1; ++i) {
        QCOMPARE(split[i].style, split[1].style);
        QCOMPARE(split[i].left, split[1].left);
    }
}

void TestEngineImport::engineCostsCountedByShape_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("gone");  // not in what is handed on
    QTest::addColumn<QString>("stays"); // in what is handed on
    QTest::addColumn<bool>("sameText"); // the engine shows every character of the page

    // Per paragraph.
    QTest::newRow("a run of 400 KB without a break") << "<p>" + QString(400 * 1024, QLatin1Char('x')) + "</p>" << QString()
                                                     << QString() << true;
    // A run is what the engine gets: UTF-16 units, a letter's marks and both halves of a pair.
    const QString acute(QChar(0x301));
    QTest::newRow("a run of letters with a mark each") << "<p>" + ("a" + acute).repeated(3000) + "</p>" << QString()
                                                       << QString() << true;
    QTest::newRow("a run of letters with 32 marks each") << "<p>" + ("a" + acute.repeated(32)).repeated(200) + "</p>"
                                                         << QString() << QString() << true;
    QTest::newRow("a run of marks given as references")
        << "<p>" + QStringLiteral("a&#x301;&#x302;").repeated(1500) + "</p>" << QString() << QString() << true;
    QTest::newRow("a run of marks after a format change")
        << "<p>" + ("a<b>" + acute.repeated(32) + "</b>").repeated(100) + "</p>" << QString() << QString() << true;
    QTest::newRow("a run of letters outside the basic plane")
        << "<p>" + QString::fromUcs4(U"\U0001D400").repeated(1500) + "</p>" << QString() << QString() << true;
    QTest::newRow("a run of such letters with marks")
        << "<p>" + (QString::fromUcs4(U"\U0001D400") + QString::fromUcs4(U"\U0001D167").repeated(3)).repeated(500) + "</p>"
        << QString() << QString() << true;
    QTest::newRow("a run of letters and pictures")
        << "<p>" + (QString(20, u'a') + "<img src=\"x.png\" />").repeated(100) + "</p>" << QString() << QString() << true;
    QTest::newRow("150 KB alternating left to right and right to left")
        << "<p>" + (QStringLiteral("a") + QChar(0x5D0)).repeated(75 * 1024) + "</p>" << QString() << QString() << true;
    QTest::newRow("400 KB alternating bold and italic")
        << "<p>" + QStringLiteral("<b>x</b><i>y</i>").repeated(25 * 1024) + "</p>" << QString() << QString() << true;
    // Formats the engine compares with all the ones before.
    QString anchors;
    QString families;
    for (int i = 0; i < 3000; ++i) {
        anchors += QStringLiteral("<p><a name=\"a%1\">x</a> y</p>").arg(i);
        families += QStringLiteral("<p><span style=\"color: red; font-family: f%1\">x</span> <font face=\"g%1\">y</font></p>").arg(i);
    }
    QTest::newRow("3,000 distinct anchor names") << anchors << "name=\"a2999\"" << "name=\"a0\"" << true;
    QTest::newRow("3,000 distinct font families") << families << "f2999" << "font-family: f0" << true;
    // Per rule: its combinators and declarations against the elements they walk.
    QTest::newRow("a sibling rule over 8,000 paragraphs")
        << "<style>h1 { color: red }\nq ~ p { color: red }</style>" + QStringLiteral("<p>t</p>").repeated(8000) << "q ~ p"
        << "h1 { color: red }" << false;
    QString sheet;
    for (int i = 0; i < 35; ++i)
        sheet += QStringLiteral("div div span.c%1 { color: red }\n").arg(i);
    QTest::newRow("35 descendant rules over a nest 95 deep")
        << "<style>" + sheet + "</style>" + QStringLiteral("<div>").repeated(95) + QStringLiteral("<span class=\"c1\">t</span> ").repeated(3000)
               + QStringLiteral("</div>").repeated(95)
        << "span.c34" << QString() << false;
    QString declarations = "span { ";
    for (int i = 0; i < 50000; ++i)
        declarations += QStringLiteral("margin-left: %1px; ").arg(i % 10);
    QTest::newRow("a rule of 50,000 declarations over 35,000 spans")
        << "<style>p { color: red }\n" + declarations + "}</style><p>" + QStringLiteral("<span>t</span>").repeated(35000) + "</p>"
        << "span {" << "p { color: red }" << false;
    // Floats laid out against every line.
    QTest::newRow("3,000 floating one-cell tables before text")
        << QStringLiteral("<table style=\"float: left\"><tr><td>f</td></tr></table><p>text text</p>").repeated(3000) << QString()
        << "float: left" << true;
    // The engine passes over an end tag that closes nothing: the paragraph and its run go on.
    QTest::newRow("1 MB of a word and a stray end tag") << QStringLiteral("ab</p>").repeated(170000) << QString() << QString()
                                                        << true;
    // A table without cells is not built: the text after it goes on in the paragraph before. So
    // does the text after a closed block when an empty element comes first, and after a division
    // that ends with a line break.
    QTest::newRow("words after empty tables") << QStringLiteral("<table />tp>").repeated(400) << QString() << QString() << true;
    QTest::newRow("letters after lists in tables without cells")
        << QStringLiteral("<table><ul /></table>x").repeated(1600) << QString() << QString() << true;
    // The text right after a table's or a row's start is dropped: a break given there is lost.
    QTest::newRow("a run between rows whose own text is dropped")
        << QStringLiteral("<table><tr>AEl></tr></table>xxxxxxxxe>").repeated(2000) << QString() << QString() << true;
    // Text in a table outside its cells joins the paragraph before without its spaces, and a line
    // break within a hidden element breaks nothing.
    QTest::newRow("words after hidden elements in tables without cells")
        << QStringLiteral("<table><title>t</title> abcdefghij").repeated(150) << QString() << QString() << true;
    QTest::newRow("words after hidden elements in tables closed")
        << QStringLiteral("<table><title>t</title> abcdefghij</table>").repeated(150) << QString() << QString() << true;
    QTest::newRow("a run across a line break in a hidden element")
        << "<p>" + QString(600, u'a') + "<title><br />t</title>" + QString(600, u'b') << QString() << QString() << true;
    QTest::newRow("a run across a space the engine drops")
        << "<p>" + QString(600, u'a') + "<table><tr>b c</tr></table>" + QString(600, u'd') << QString() << QString() << true;
    QTest::newRow("a run after a closed paragraph and an empty element")
        << "<p>" + QString(1000, u'a') + "</p><span></span>" + QString(1000, u'b') << QString() << QString() << true;
    QTest::newRow("format runs after a division ended by a line break")
        << "<div>" + QStringLiteral("<b>x</b>y").repeated(100) + "<br /></div>" + QStringLiteral("<b>x</b>y").repeated(100)
        << QString() << QString() << true;
    QTest::newRow("70 pictures floating by style") << QStringLiteral("<img style=\"float: left\" src=\"x.png\" />t ").repeated(70)
                                                   << QString() << "float: left" << true;
    QTest::newRow("70 pictures floating by alignment") << QStringLiteral("<img align=\"right\" src=\"x.png\" />t ").repeated(70)
                                                       << QString() << "align=\"right\"" << true;
    // A page read as intended is handed on as it is.
    QString prose;
    for (int i = 0; i < 300; ++i)
        prose += QStringLiteral("<p><a name=\"s%1\">Section</a> The raven keeps to <i>open</i> woodland, <b>feeding</b> on the ground.</p>").arg(i % 50);
    QTest::newRow("an ordinary page") << "<style>p { color: red }\nh1 + p { margin-top: 0 }</style>" + prose << QString()
                                      << "h1 + p" << true;
}

// The bounded page, as the engine builds it, costs within each term's bound: no paragraph with
// more format runs and changes of direction than its cost allows, no run without a break past
// kMaxRun, no more distinct anchor names or font families than kMaxNames, no more floats than
// kMaxFloats; rules past what their combinators and declarations cost are left out. Bounding it
// again changes nothing, and the text stays.
void TestEngineImport::engineCostsCountedByShape()
{
    QFETCH(QString, html);
    QFETCH(QString, gone);
    QFETCH(QString, stays);
    QFETCH(bool, sameText);
    const QString out = ConfinedRichText::bound(html);
    QCOMPARE(ConfinedRichText::bound(out), out);
    if (!gone.isEmpty())
        QVERIFY(!out.contains(gone));
    if (!stays.isEmpty())
        QVERIFY(out.contains(stays));
    EngineImport::Stats stats;
    EngineImport::bound(out, &stats);
    QVERIFY(stats.ruleCost <= EngineImport::kRuleElementsPerChar * out.size() + EngineImport::kRuleElementsAllowance);

    ConfinedRichText::Document doc;
    doc.setHtml(out);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const ParagraphCost c = paragraphCost(b);
        QVERIFY2(c.run <= EngineImport::kMaxRun, qPrintable(QString::number(c.run)));
        QVERIFY2(c.weight <= EngineImport::kParagraphCost + EngineImport::kParagraphSlack + 2 * EngineImport::kFormatCost,
                 qPrintable(QString::number(c.weight)));
    }
    QSet<QString> names;
    QSet<QStringList> fonts;
    for (const QTextFormat& f : doc.allFormats()) {
        for (const QString& n : f.toCharFormat().anchorNames())
            names.insert(n);
        if (f.hasProperty(QTextFormat::FontFamilies))
            fonts.insert(f.toCharFormat().fontFamilies().toStringList());
    }
    QVERIFY2(names.size() <= EngineImport::kMaxNames, qPrintable(QString::number(names.size())));
    QVERIFY2(fonts.size() <= EngineImport::kMaxNames + 1, qPrintable(QString::number(fonts.size())));
    int floats = 0;
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        floats += f->frameFormat().position() != QTextFrameFormat::InFlow ? 1 : 0;
    QVERIFY2(floats <= EngineImport::kMaxFloats, qPrintable(QString::number(floats)));
    if (sameText) {
        QTextDocument page;
        page.setHtml(html);
        QCOMPARE(textOf(doc), textOf(page));
    }
}

QTEST_MAIN(TestEngineImport)
#include "tst_EngineImport.moc"
