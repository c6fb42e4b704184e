/*
 * Tests RichTextSubset::normalize and the rule tables beside it. normalize_data pairs pieces of
 * HTML with the exact text expected, and normalize runs each pair, then feeds the result in again
 * to see that it no longer changes. The other two tests hold the dictionary and the limits against
 * the tables, and check nesting depth and kept text on a very long input.
 */
#include "RichTextSubset.h"

#include "HtmlElements.h"

#include <QTest>

class TestRichTextSubset : public QObject
{
    Q_OBJECT
private slots:
    void normalize_data();
    void normalize();
    void tablesHoldEveryRule();
    void endTagsThatCloseNothing();
};

void TestRichTextSubset::normalize_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("normalized");

    QTest::newRow("known markup kept, written one way")
        << "<P ALIGN=center>a <B>b</B><br/>c &amp; d</P>" << "<p align=\"center\">a <b>b</b><br />c &amp; d</p>";
    QTest::newRow("unknown tags and attributes left out, their text kept")
        << "<x-note kind=a>hi</x-note><p onclick=\"f()\" class=k>t</p><!-- c --><!DOCTYPE html>"
        << "hi<p class=\"k\">t</p>";
    // Both attributes are dropped for p, and the open p gets no end tag added.
    QTest::newRow("an attribute of another tag left out") << "<p colspan=3 href=x>t" << "<p>t";
    QTest::newRow("a link holds nothing") << "<body><LINK rel=stylesheet href=s.css><p>t</p></body>"
                                          << "<body><link rel=\"stylesheet\" href=\"s.css\" /><p>t</p></body>";
    QTest::newRow("values quoted and escaped") << "<a href='a\"b&c'>l</a>" << "<a href=\"a&quot;b&amp;c\">l</a>";
    // The reference stands for the letter a, so the name reads "table"; the cell and row left open
    // stay open.
    QTest::newRow("a name through a reference") << "<t&#97;ble><tr><td>x</table>" << "<table><tr><td>x</table>";
    QTest::newRow("the last of an attribute counts") << "<p align=left align=right>" << "<p align=\"right\">";
    // The "<b" inside the script is not taken for a tag, and a script without an end tag takes the
    // rest of the text with it.
    QTest::newRow("scripts left out with their text") << "a<script>if (a<b) x()</script>b<script>" << "ab";
    // Too large a margin comes down to 400px and the line height to 400%, while 9e99px and the
    // unknown foo lose their whole declaration.
    QTest::newRow("margins and line heights clamped")
        << "<p style=\"margin-top:2000000px;margin-bottom: 9e99px; line-height:5000000%; foo: bar; color:red\">x</p>"
        << "<p style=\"margin-top: 400px; line-height: 400%; color: red\">x</p>";
    // The expected lengths agree with 400px: 25em at 16px each, and 300pt at 72pt to 96px. The
    // sign is kept, and font-size has a smaller limit of its own.
    QTest::newRow("units held to the same length")
        << "<h1 style=\"text-indent:-9999em;padding:1px 2000000pt;font-size:3000px\">x</h1>"
        << "<h1 style=\"text-indent: -25em; padding: 1px 300pt; font-size: 200px\">x</h1>";
    // Exponents and cm are dropped with their declaration, not clamped to the limit.
    QTest::newRow("a number the engine cannot read drops its declaration")
        << "<li style=\"line-height: 1e9px; margin-left: 12cm; font-weight: bold\">x"
        << "<li style=\"font-weight: bold\">x";
    QTest::newRow("the engine's indent levels") << "<p style=\"-qt-block-indent:100000; -qt-list-indent: 3\">"
                                                << "<p style=\"-qt-block-indent: 8; -qt-list-indent: 3\">";
    QTest::newRow("pictures") << "<img src=a.png width=20 height=3000000>" << "<img src=\"a.png\" width=\"20\" height=\"4000\">";
    // Unlike the style value 1e9px above, the attribute value 1e9 is clamped, here to 20.
    QTest::newRow("table spacing and borders")
        << "<table cellpadding=2000000 cellspacing=99999 border=1e9 width=900%><tr><td width=50%>x</table>"
        << "<table cellpadding=\"100\" cellspacing=\"100\" border=\"20\" width=\"100%\"><tr><td width=\"50%\">x</table>";
    // A signed size is a step and a bare one is absolute, each with its own bounds: +100 gives +4,
    // -9 gives -2 and 90 gives 7.
    QTest::newRow("font steps") << "<font size=+100 color=red>a</font><font size=90>b</font><font size=-9>c</font>"
                                << "<font size=\"+4\" color=\"red\">a</font><font size=\"7\">b</font><font size=\"-2\">c</font>";
    // Both at-rules go, the @media block with the rule inside it; each rule kept is written on a
    // line of its own.
    QTest::newRow("a style sheet")
        << "<style>@import url(x.css); p.a { margin-top: 2000000px; behavior: x } @media print { p { color: red } } h1{color:blue}</style>x"
        << "<style>p.a { margin-top: 400px }\nh1 { color: blue }\n</style>x";
    // The two spans have different limits: 20000 columns become 1000, and 70000 rows become 65534.
    QTest::newRow("spans held to the most HTML allows")
        << "<table><tr><td colspan=20000>a</td></tr><tr><td rowspan=70000>b</td></tr></table>"
        << "<table><tr><td colspan=\"1000\">a</td></tr><tr><td rowspan=\"65534\">b</td></tr></table>";
    QTest::newRow("spans within them kept")
        << "<table><tr><td colspan=2>a<td rowspan=2>b<tr><td>c<td>d<tr><td>e<td>f<td>g</table>"
        << "<table><tr><td colspan=\"2\">a<td rowspan=\"2\">b<tr><td>c<td>d<tr><td>e<td>f<td>g</table>";
    QTest::newRow("a span that is no number left out") << "<table><tr><td colspan=wide>a</table>" << "<table><tr><td>a</table>";
    // Read again, an open quote or bracket would take in the end of its rule.
    QTest::newRow("an open quote drops its declaration")
        << "<style>h1{color:blue} p{font: 12px 'De</style>" << "<style>h1 { color: blue }\n</style>";
    QTest::newRow("an open bracket drops its declaration")
        << "<p style=\"color: red; border: 1px solid rgb(1,2\">x" << "<p style=\"color: red\">x";
}

void TestRichTextSubset::normalize()
{
    QFETCH(QString, html);
    QFETCH(QString, normalized);
    const QString out = RichTextSubset::normalize(html);
    QCOMPARE(out, normalized);
    // Normalized text must come out the same when normalized again, so each expected text above is
    // also an input.
    QCOMPARE(RichTextSubset::normalize(out), out);
}

// The table is what fuzzers and checks are built from: every entry names a limit where it has a
// number, and the dictionary holds every name.
void TestRichTextSubset::tablesHoldEveryRule()
{
    const QStringList words = RichTextSubset::dictionary();
    for (const HtmlElements::Element& e : HtmlElements::kElements)
        QVERIFY(words.contains(QLatin1String(e.name)));
    for (const RichTextSubset::Property& p : RichTextSubset::properties()) {
        QVERIFY(words.contains(QLatin1String(p.name)));
        // Text has no number to bound; for the other kinds a limit of 0 or less would mean that
        // the entry has none.
        QVERIFY(p.value == RichTextSubset::Value::Text || RichTextSubset::limit(p.value).plain > 0);
    }
    for (const RichTextSubset::Attribute& a : RichTextSubset::attributes()) {
        QVERIFY(words.contains(QLatin1String(a.name)));
        // Style is let through as well, beside Text: such an attribute needs no limit of its own
        // here.
        QVERIFY(a.value == RichTextSubset::Value::Text || a.value == RichTextSubset::Value::Style
                || RichTextSubset::limit(a.value).plain > 0);
    }
    // The span limits that normalize_data expects must be words of the dictionary too.
    QVERIFY(words.contains(QStringLiteral("65534")));
    QVERIFY(words.contains(QStringLiteral("1000")));
}

// 100,000 open elements and as many end tags of an element none of them is: no end tag is looked
// for across every open one (a pasted piece of a few bytes, repeated, took the window seconds).
// Those past the depth keep their text.
void TestRichTextSubset::endTagsThatCloseNothing()
{
    const int n = 100000;
    // With i elements alone open, each "</b>" is an end tag without a partner; the last "</i>"
    // does have one.
    const QString html = QStringLiteral("<i>x").repeated(n) + QStringLiteral("</b>").repeated(n) + QStringLiteral("</i>y");
    const QString out = RichTextSubset::normalize(html);
    // Tags past kMaxDepth are left out, but the next check wants the x of each of the 100,000
    // elements.
    QCOMPARE(out.count(QStringLiteral("<i>")), RichTextSubset::kMaxDepth);
    QCOMPARE(out.count(QLatin1Char('x')), n);
    // Most of the elements kept are still open here, so ending in y also shows that no end tags
    // are added for them.
    QVERIFY(out.endsWith(QStringLiteral("y")));
}

QTEST_MAIN(TestRichTextSubset)
#include "tst_RichTextSubset.moc"
