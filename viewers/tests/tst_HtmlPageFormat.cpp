// The page-head reader (character set, title), the body splice used to save notes pages, and
// the bound on the nesting handed to the text engine.
#include "HtmlBodySplice.h"
#include "HtmlPageHead.h"
#include "RichTextSubset.h"

#include <QTextBlock>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

#include <ctime>

class TestHtmlPageFormat : public QObject
{
    Q_OBJECT
private slots:
    void charset_data();
    void charset();
    void charsetOffsetPointsAtTheName();
    void title_data();
    void title();
    void readHeadStopsAtHeadEnd();
    void locate_data();
    void locate();
    void spliceKeepsEverythingOutsideTheBody_data();
    void spliceKeepsEverythingOutsideTheBody();
    void spliceWritesTheDeclaredCharset();
    void spliceRewritesAnUnknownDeclaration();
    void spliceRefusesAPageOrEditWithoutBody();
    void nestingBound_data();
    void nestingBound();
    void nestingBoundOfHostilePages_data();
    void nestingBoundOfHostilePages();
    void nestingBoundHoldsInTheEngine_data();
    void nestingBoundHoldsInTheEngine();
};

namespace {

QString repeated(const QString& s, int n)
{
    return s.repeated(n);
}

// n levels of open, the text, and n levels of close.
QString nested(const QString& open, const QString& text, const QString& close, int n)
{
    return open.repeated(n) + text + close.repeated(n);
}

const QString kOpenTable = QStringLiteral("<table><tr><td>");
const QString kCloseTable = QStringLiteral("</td></tr></table>");
// Tables within tables within the depth: each keeps room for its row group, row and cell.
const int kMaxTables = (RichTextSubset::kMaxDepth - 4) / 3 + 1;

// What the text engine built from a page.
struct Built
{
    int tables = 0; // tables within tables
    int quotes = 0; // block quotes within each other
    qint64 ms = 0;  // processor time
};

int tableDepth(QTextFrame* frame)
{
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, (qobject_cast<QTextTable*>(child) ? 1 : 0) + tableDepth(child));
    return deepest;
}

// The thread's processor time: a busy machine does not lengthen it.
qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Built, not laid out: what nesting within the bound costs to lay out is the layout worker's trial.
Built build(const QString& html)
{
    Built built;
    const qint64 start = threadCpuMs();
    QTextDocument doc;
    doc.setHtml(html);
    built.ms = threadCpuMs() - start;
    built.tables = tableDepth(doc.rootFrame());
    // A block quote indents by 40 pixels, within one 40 more.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        built.quotes = std::max(built.quotes, int(b.blockFormat().leftMargin() / 40));
    return built;
}

} // namespace

void TestHtmlPageFormat::charset_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<bool>("known");

    QTest::newRow("http-equiv latin-1") << QByteArray("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"></head>")
                                        << QByteArray("ISO-8859-1") << true;
    QTest::newRow("windows-1252") << QByteArray("<head><meta content=\"text/html; charset=windows-1252\"></head>")
                                  << QByteArray("windows-1252") << true;
    QTest::newRow("upper case") << QByteArray("<HEAD><META CONTENT=\"text/html; CHARSET=ISO-8859-1\"></HEAD>")
                                << QByteArray("ISO-8859-1") << true;
    QTest::newRow("html5 double quotes") << QByteArray("<head><meta charset=\"windows-1252\"></head>")
                                         << QByteArray("windows-1252") << true;
    QTest::newRow("html5 single quotes") << QByteArray("<head><meta charset='iso-8859-1'></head>") << QByteArray("ISO-8859-1") << true;
    QTest::newRow("html5 unquoted, self-closing") << QByteArray("<head><meta charset=windows-1252/></head>")
                                                  << QByteArray("windows-1252") << true;
    QTest::newRow("no declaration") << QByteArray("<head><title>x</title></head>") << QByteArray("UTF-8") << false;
    QTest::newRow("misspelt") << QByteArray("<head><meta charset=\"windoze-1252\"></head>") << QByteArray("UTF-8") << false;
    QTest::newRow("empty name") << QByteArray("<head><meta charset=\"\"></head>") << QByteArray("UTF-8") << false;
    QTest::newRow("head over several lines") << QByteArray("<head>\n<meta http-equiv=\"Content-Type\"\n content=\"text/html;\n charset=iso-8859-1\">\n</head>")
                                             << QByteArray("ISO-8859-1") << true;
    QTest::newRow("no head end: found in the body") << QByteArray("<body><meta charset=windows-1252>text")
                                                    << QByteArray("windows-1252") << true;
    QTest::newRow("after the head: ignored") << QByteArray("<head></head><body>charset=iso-8859-1</body>")
                                             << QByteArray("UTF-8") << false;
    QTest::newRow("empty page") << QByteArray() << QByteArray("UTF-8") << false;
}

void TestHtmlPageFormat::charset()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, codec);
    QFETCH(bool, known);
    const HtmlPageHead head(page);
    QCOMPARE(head.codecName(), codec);
    QCOMPARE(head.isDeclaredKnown(), known);
    QVERIFY(head.codec());
}

void TestHtmlPageFormat::charsetOffsetPointsAtTheName()
{
    const QByteArray page("<head><meta charset='latin1'></head>");
    const HtmlPageHead head(page);
    QCOMPARE(head.declaredCharset(), QByteArray("latin1"));
    QCOMPARE(page.mid(head.charsetOffset(), 6), QByteArray("latin1"));
    QCOMPARE(HtmlPageHead(QByteArray("<head></head>")).charsetOffset(), qsizetype(-1));
}

void TestHtmlPageFormat::title_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("title");

    QTest::newRow("plain") << QByteArray("<head><title>Raven</title></head>") << QStringLiteral("Raven");
    QTest::newRow("upper case tags") << QByteArray("<HEAD><TITLE>Raven</TITLE></HEAD>") << QStringLiteral("Raven");
    QTest::newRow("attributes") << QByteArray("<head><title lang=\"de\">Rabe</title></head>") << QStringLiteral("Rabe");
    QTest::newRow("trimmed") << QByteArray("<head><title>\n  Raven \n</title></head>") << QStringLiteral("Raven");
    QTest::newRow("only spaces") << QByteArray("<head><title>   </title></head>") << QString();
    QTest::newRow("no title") << QByteArray("<head></head>") << QString();
    QTest::newRow("unclosed") << QByteArray("<head><title>Raven</head>") << QString();
    QTest::newRow("not a title tag") << QByteArray("<head><titles>x</titles></head>") << QString();
    QTest::newRow("in the body only") << QByteArray("<head></head><body><title>x</title></body>") << QString();
    QTest::newRow("character references") << QByteArray("<head><title>Crows &amp; Jays &#8212; &#x4E2D;</title></head>")
                                          << QStringLiteral("Crows & Jays \u2014 \u4E2D");
    QTest::newRow("latin-1 decoded as latin-1")
        << QByteArray("<head><meta charset=iso-8859-1><title>M\xF6we</title></head>") << QStringLiteral("M\u00F6we");
    QTest::newRow("windows-1252 quote marks")
        << QByteArray("<head><meta charset=\"windows-1252\"><title>\x93Ravens\x94</title></head>")
        << QStringLiteral("\u201CRavens\u201D");
    QTest::newRow("utf-8 by default") << QByteArray("<head><title>M\xC3\xB6we</title></head>") << QStringLiteral("M\u00F6we");
}

void TestHtmlPageFormat::title()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, title);
    QCOMPARE(HtmlPageHead(page).title(), title);
}

void TestHtmlPageFormat::readHeadStopsAtHeadEnd()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.htm"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The closing tag straddles the 64 KB read block.
    const QByteArray start = "<html><head><title>T</title>" + QByteArray(64 * 1024 - 31, ' ') + "</HEAD>";
    f.write(start + "<body>" + QByteArray(200000, 'x') + "</body></html>");
    f.close();
    QByteArray head;
    QVERIFY(HtmlPageHead::readHead(path, &head));
    QCOMPARE(head, start);
    QString error;
    QVERIFY(!HtmlPageHead::readHead(dir.filePath(QStringLiteral("missing.htm")), &head, &error));
    QVERIFY(!error.isEmpty());
}

void TestHtmlPageFormat::locate_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("body"); // "-" when there is none

    QTest::newRow("plain") << QByteArray("<html><body>text</body></html>") << QByteArray("text");
    QTest::newRow("attributes") << QByteArray("<BODY bgcolor=\"white\">text</Body>") << QByteArray("text");
    QTest::newRow("last closing tag") << QByteArray("<body>a</body>b</body>") << QByteArray("a</body>b");
    QTest::newRow("closing tag with space") << QByteArray("<body>a</body >") << QByteArray("a");
    QTest::newRow("bodyx is no body") << QByteArray("<bodyx>a</bodyx>") << QByteArray("-");
    QTest::newRow("no closing tag") << QByteArray("<body>a") << QByteArray("-");
    QTest::newRow("unterminated open tag") << QByteArray("<body class='a") << QByteArray("-");
    QTest::newRow("empty body") << QByteArray("<body></body>") << QByteArray("");
    // Tags inside comments are no markup.
    QTest::newRow("body tag in a head comment")
        << QByteArray("<head><!-- <body> --><title>t</title></head><body>text</body>") << QByteArray("text");
    QTest::newRow("closing tag in a later comment") << QByteArray("<body>a</body><!-- </body> -->") << QByteArray("a");
    QTest::newRow("body only in a comment") << QByteArray("<!-- <body>a</body> -->") << QByteArray("-");
    QTest::newRow("closing tag in an unclosed comment") << QByteArray("<body>a<!-- </body>") << QByteArray("-");
}

void TestHtmlPageFormat::locate()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, body);
    qsizetype b = 0, e = 0;
    const bool found = HtmlBodySplice::locate(page, &b, &e);
    QCOMPARE(found, body != "-");
    if (found)
        QCOMPARE(page.mid(b, e - b), body);
    // The text form agrees with the byte form.
    qsizetype tb = 0, te = 0;
    QCOMPARE(HtmlBodySplice::locate(QString::fromLatin1(page), &tb, &te), found);
    if (found) {
        QCOMPARE(tb, b);
        QCOMPARE(te, e);
    }
}

void TestHtmlPageFormat::spliceKeepsEverythingOutsideTheBody_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("utf-8 with packet and CR LF")
        << QByteArray("<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>My Notes</title>\r\n"
                      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta/><?xpacket end=\"w\"?>\r\n"
                      "</head>\r\n<body bgcolor=\"#FFFFF0\" class='notes'>")
        << QByteArray("</body>\r\n</html>\r\n");
    QTest::newRow("windows-1252 head bytes")
        << QByteArray("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
                      "<title>\x93M\xF6we\x94</title></head><BODY>")
        << QByteArray("</BODY></html>\x80\n");
    QTest::newRow("body tag in a head comment")
        << QByteArray("<html><head><!-- <body> --><title>Notes</title></head>\n<body class=\"n\">")
        << QByteArray("</body></html>\n");
}

void TestHtmlPageFormat::spliceKeepsEverythingOutsideTheBody()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QByteArray page = before + "<p>old text</p>" + after;
    const QString edited = QStringLiteral("<html><head><style>p{}</style></head><body style=\"font-size:11pt\"><p>new text</p></body></html>");
    QByteArray out;
    QCOMPARE(HtmlBodySplice::splice(page, edited, &out), HtmlBodySplice::kOK);
    QCOMPARE(out, before + "<p>new text</p>" + after);
}

void TestHtmlPageFormat::spliceWritesTheDeclaredCharset()
{
    const QByteArray before("<head><meta charset=\"windows-1252\"></head><body>");
    const QString edited = QStringLiteral("<body>\u201CM\u00F6we\u201D \u20AC \u4E2D \U0001F426</body>");
    QByteArray out;
    QCOMPARE(HtmlBodySplice::splice(before + "x</body>", edited, &out), HtmlBodySplice::kOK);
    // What windows-1252 holds is written in it; the rest becomes character references.
    QCOMPARE(out, before + QByteArray("\x93M\xF6we\x94 \x80 &#20013; &#128038;</body>"));
    // Read back with the page's own codec it is the edited text.
    QTextCodec* codec = HtmlPageHead(out).codec();
    QCOMPARE(codec->name(), QByteArray("windows-1252"));
    QVERIFY(codec->toUnicode(out).contains(QStringLiteral("\u201CM\u00F6we\u201D \u20AC")));

    QCOMPARE(HtmlBodySplice::splice("<body>x</body>", edited, &out), HtmlBodySplice::kOK);
    QCOMPARE(QString::fromUtf8(out), QStringLiteral("<body>\u201CM\u00F6we\u201D \u20AC \u4E2D \U0001F426</body>"));

    // Half a surrogate pair is no character.
    const QString broken = QStringLiteral("<body>a") + QChar(0xDC00) + QStringLiteral("\u4E2D\u00F6") + QChar(0xD800) + QStringLiteral("</body>");
    QCOMPARE(HtmlBodySplice::splice(before + "x</body>", broken, &out), HtmlBodySplice::kOK);
    QCOMPARE(out, before + QByteArray("a&#65533;&#20013;\xF6&#65533;</body>"));
}

void TestHtmlPageFormat::spliceRewritesAnUnknownDeclaration()
{
    const QByteArray page("<head><meta charset=\"klingon-8\"><title>T</title></head><body>x</body>");
    QByteArray out;
    QCOMPARE(HtmlBodySplice::splice(page, QStringLiteral("<body>M\u00F6we</body>"), &out), HtmlBodySplice::kOK);
    QCOMPARE(out, QByteArray("<head><meta charset=\"utf-8\"><title>T</title></head><body>M\xC3\xB6we</body>"));
}

void TestHtmlPageFormat::spliceRefusesAPageOrEditWithoutBody()
{
    QByteArray out("untouched");
    QCOMPARE(HtmlBodySplice::splice("<body>x</body>", QStringLiteral("<p>no body</p>"), &out), HtmlBodySplice::kNoBodyInEdit);
    QCOMPARE(HtmlBodySplice::splice("<p>no body</p>", QStringLiteral("<body>y</body>"), &out), HtmlBodySplice::kNoBodyInPage);
    QCOMPARE(out, QByteArray("untouched"));
}

void TestHtmlPageFormat::nestingBound_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("bounded"); // null: handed on as written

    QTest::newRow("ordinary page")
        << QStringLiteral("<!DOCTYPE html><html><head><title>Raven</title><?xpacket begin=\"\"?><x:xmpmeta><rdf:RDF>"
                          "<rdf:li>a</rdf:li></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?></head><body><h2>Raven</h2>"
                          "<table border=1><tr><td><table><tr><td><p>cell<p>next</td></tr></table></td></tr></table>"
                          "<ul><li>one<li>two<ul><li>inner</ul></ul><dl><dt>t<dd>d</dl></body></html>")
        << QStringLiteral("<html><head><title>Raven</title>a</head><body><h2>Raven</h2><table border=\"1\"><tr><td><table><tr>"
                          "<td><p>cell<p>next</td></tr></table></td></tr></table><ul><li>one<li>two<ul><li>inner</ul></ul><dl>"
                          "<dt>t<dd>d</dl></body></html>");
    // Elements the engine closes by itself do not nest.
    QTest::newRow("unclosed paragraphs and list items") << repeated("<p>a", 5000) + "<ul>" + repeated("<li>b", 5000) << QString();
    QTest::newRow("unclosed cells and rows") << "<table>" + repeated("<tr><td>a<td>b", 3000) + "</table>" << QString();
    QTest::newRow("end tags of nothing open") << repeated("</div>", 1000) + "<p>x" << QString();
    QTest::newRow("tables at the limit") << nested(kOpenTable, "x", kCloseTable, kMaxTables) << QString();
    QTest::newRow("lists at the limit") << nested("<ul><li>", "x", "</li></ul>", RichTextSubset::kMaxDepth / 2) << QString();

    // A table past the limit loses its tags; its cells become spaces and its rows lines.
    const QString deepTable = "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>";
    QTest::newRow("a table past the limit") << nested(kOpenTable, deepTable, kCloseTable, kMaxTables)
                                            << nested(kOpenTable, "a b<br>c", kCloseTable, kMaxTables);
    // What stays open inside a flattened table is closed where the table ends.
    QTest::newRow("kept elements inside a flattened table")
        << nested(kOpenTable, "<table><tr><td><b>x</table>y", kCloseTable, kMaxTables)
        << nested(kOpenTable, "<b>x</b><br>y", kCloseTable, kMaxTables);
    QTest::newRow("divs past the limit") << nested("<div>", "x", "</div>", 150)
                                         << nested("<div>", "x", "</div>", RichTextSubset::kMaxDepth);
    QTest::newRow("unclosed bold past the limit") << repeated("<b>x", 120) << repeated("<b>x", RichTextSubset::kMaxDepth) + repeated("x", 20);
    QTest::newRow("lists past the limit") << nested("<ul><li>", "x", "</li></ul>", 60)
                                          << nested("<ul><li>", "x", "</li></ul>", RichTextSubset::kMaxDepth / 2);
    QTest::newRow("block quotes past the limit") << nested("<blockquote>", "x", "</blockquote>", 120)
                                                 << nested("<blockquote>", "x", "</blockquote>", RichTextSubset::kMaxDepth);
}

void TestHtmlPageFormat::nestingBound()
{
    QFETCH(QString, html);
    QFETCH(QString, bounded);
    const QString out = RichTextSubset::normalize(html);
    QCOMPARE(out, bounded.isNull() ? html : bounded);
    // What is handed on is within the bounds itself.
    QCOMPARE(RichTextSubset::normalize(out), out);
}

void TestHtmlPageFormat::nestingBoundOfHostilePages_data()
{
    QTest::addColumn<QString>("html");

    QTest::newRow("5,000 nested tables") << nested(kOpenTable, "deepest", kCloseTable, 5000);
    QTest::newRow("100,000 nested divs (1 MB)") << nested("<div>", "deepest", "</div>", 100000);
    QTest::newRow("20,000 nested list items") << nested("<ul><li>", "deepest", "</li></ul>", 20000);
    QTest::newRow("100,000 unclosed spans") << repeated("<span>", 100000) + "deepest";
    // The engine adds a table around the row; a row group then comes between the two.
    QTest::newRow("row group in an added table at the limit")
        << repeated("<b>", RichTextSubset::kMaxDepth - 3) + "<tr><tbody><tr><td>deepest";
}

// One pass, in time proportional to the page. A rescan would take minutes at these sizes; the
// bound leaves room for a sanitized build on a loaded machine.
void TestHtmlPageFormat::nestingBoundOfHostilePages()
{
    QFETCH(QString, html);
    const qint64 start = threadCpuMs();
    const QString out = RichTextSubset::normalize(html);
    const qint64 ms = threadCpuMs() - start;
    QVERIFY2(ms < 10000, qPrintable(QString::number(ms)));
    QVERIFY(out.contains(QLatin1String("deepest")));
    QVERIFY(out.size() < html.size());
    QCOMPARE(RichTextSubset::normalize(out), out);
}

void TestHtmlPageFormat::nestingBoundHoldsInTheEngine_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("written"); // null: past the depth, so something is left out
    QTest::addColumn<int>("tables"); // as the engine builds them from what is handed on
    QTest::addColumn<int>("quotes");

    // Each row's tables, unbounded, would nest in the engine past the depth.
    const int deep = kMaxTables + 10;
    QTest::newRow("ordinary page with a head")
        << QStringLiteral("<html><head><title>Raven</title><style>p { margin: 0 }</style><script>var a = 1;</script>"
                          "</head><body><p>one<p><b>two</b><ul><li>a<li>b</ul><blockquote>q</blockquote></body></html>")
        << QStringLiteral("<html><head><title>Raven</title><style>p { margin: 0 }\n</style></head><body><p>one<p><b>two</b>"
                          "<ul><li>a<li>b</ul><blockquote>q</blockquote></body></html>")
        << 0 << 1;
    QTest::newRow("tables at the limit") << nested(kOpenTable, "x", kCloseTable, kMaxTables)
                                         << nested(kOpenTable, "x", kCloseTable, kMaxTables) << kMaxTables << 0;
    QTest::newRow("paragraphs in a script, a few") << "<script>" + repeated("<p><span>x", 30) << "" << 0 << 0;
    QTest::newRow("a name with a reference, closed") << QStringLiteral("<x&lt;>a</x&#38;lt;><p>b") << "a<p>b" << 0 << 0;

    // The engine decodes every reference in a tag name: "x<" is not closed by "x&lt;". Elements
    // it does not know are left out before the nesting is bounded.
    QTest::newRow("named reference in a tag name")
        << repeated("<x&lt;><table><tr><td>x</x&#38;lt;>", deep) << QString() << kMaxTables << 0;
    QTest::newRow("numeric reference past ASCII in a tag name")
        << repeated("<x&#200;><table><tr><td>x</x&#38;#200;>", deep) << QString() << kMaxTables << 0;
    // "x&Lt;" is no reference to the engine; "&#38;" is "&".
    QTest::newRow("a name closed through a reference")
        << "<x&Lt;><td></x&#38;lt;><table><td></table><td>" + repeated(kOpenTable, deep) << QString() << kMaxTables << 0;
    // U+212A lowers to "k".
    QTest::newRow("reference lowering to a letter")
        << repeated("<bloc&#x212A;quote>x", RichTextSubset::kMaxDepth + 10) << QString() << 0 << RichTextSubset::kMaxDepth;
    // A table in a row, after the row's cells, is closed with the engine's cursor left in
    // it: every later table nests in the one before.
    QTest::newRow("tables after the last cell of a row")
        << "<table><tr><td></td>" + repeated("<table><tr><td>x</table>", deep) << QString() << 1 << 0;
    // A paragraph in the head closes the shown one around the head, and the head with it: the
    // end tag after it closes nothing.
    QTest::newRow("paragraph in a head within a paragraph")
        << "<p>a<html><head><p><td></html>" + repeated(kOpenTable, deep) << QString() << kMaxTables - 1 << 0;
    // The table the engine adds around a stray row is shown, in a head too: the paragraphs in
    // it close each other, and the inner html with them.
    QTest::newRow("table added in a head")
        << "<html><head><tr><p><html><p></html><td><table><tr><td></html>" + repeated(kOpenTable, deep) << QString() << kMaxTables << 0;
    // Within a hidden element a paragraph finds no paragraph to close and nests: the engine's
    // time grows with the square of the nesting. A script is left out with all it holds.
    QTest::newRow("paragraphs in a script") << "<script>" + repeated("<p><span>x", 40000) << "" << 0 << 0;
    QTest::newRow("paragraphs in a title") << "<head><title>" + repeated("<p><span>x", 40000) << QString() << 0 << 0;
    // A table in a head is not built, but its end moves the engine out of the table around it.
    QTest::newRow("table in a head within a cell")
        << "<td>" + kOpenTable + "<head><table><td>" + kOpenTable + "</table>" + kOpenTable + "</tr><td>"
               + repeated(kOpenTable, deep)
        << QString() << kMaxTables << 0;
}

// What is handed on is within the limit for the engine itself, not only for the bound's reading.
void TestHtmlPageFormat::nestingBoundHoldsInTheEngine()
{
    QFETCH(QString, html);
    QFETCH(QString, written);
    QFETCH(int, tables);
    QFETCH(int, quotes);
    const QString out = RichTextSubset::normalize(html);
    const Built built = build(out);
    // Minutes for the hostile pages unbounded; a fraction of a second bounded.
    QVERIFY2(built.ms < 10000, qPrintable(QString::number(built.ms)));
    QCOMPARE(built.tables, tables);
    QCOMPARE(built.quotes, quotes);
    if (!written.isNull())
        QCOMPARE(out, written);
}

QTEST_MAIN(TestHtmlPageFormat)
#include "tst_HtmlPageFormat.moc"
