// Every link kind of a text page: what it asks for, and what is refused.
#include "PageLink.h"

#include <QtTest>

// Runs PageLink::parse over a table of links, all seen from one page folder and two data sources,
// and checks the kind, the id or path, and the popup texts. A second table covers the query
// splitter alone. Kinds are compared by name and query maps as one joined text, so both tables
// hold plain strings.
class TestPageLink : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void queryItems_data();
    void queryItems();
};

namespace {
// The page's folder, without a file name; relative pdf links are resolved against it.
const QString kPage = QStringLiteral("/lib/Src1/Taxa/Aves/Corvidae/AV0001");
// One source ends in a slash and one does not; links into either must be accepted.
const QStringList kSources{QStringLiteral("/lib/Src1"), QStringLiteral("/lib/Src2/")};
} // namespace

void TestPageLink::parse_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value"); // id, or path
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("caption");

    QTest::newRow("refn") << "vesk://refn/R0001" << "refn" << "R0001" << "" << "";
    // %25 becomes a percent sign, leaving %41; a second decoding would turn that into A.
    QTest::newRow("refn keeps case, decodes once") << "vesk://refn/Smith%201990%2541" << "refn" << "Smith 1990%41" << "" << "";
    QTest::newRow("refn empty id") << "vesk://refn/" << "refn" << "" << "" << "";
    QTest::newRow("glos, host in capitals") << "vesk://GLOS/plumage" << "glos" << "plumage" << "" << "";
    QTest::newRow("asset relative, no lookup") << "vesk://asset/x.jpg" << "asset" << "x.jpg" << "" << "";
    QTest::newRow("asset cleaned") << "vesk://asset/Taxa/./Aves/../Aves/a.jpg" << "asset" << "Taxa/Aves/a.jpg" << "" << "";
    QTest::newRow("asset absolute inside") << "vesk://asset//lib/Src2/Taxa/a.jpg" << "asset" << "/lib/Src2/Taxa/a.jpg" << "" << "";
    QTest::newRow("asset climbing out") << "vesk://asset/Taxa/../../etc/passwd" << "refused" << "" << "" << "";
    // A folder named "..." is not a step up, and only the "." parts are dropped. Deleting each
    // "../" as text would instead turn "..././" into "../" and build a climb.
    QTest::newRow("asset dot trick") << "vesk://asset/..././..././etc/passwd" << "asset" << ".../.../etc/passwd" << "" << "";
    QTest::newRow("asset encoded climb") << "vesk://asset/%2E%2E/etc/passwd" << "refused" << "" << "" << "";
    QTest::newRow("asset absolute elsewhere") << "vesk://asset//etc/passwd" << "refused" << "" << "" << "";
    // /lib/Src10 begins with the text /lib/Src1, so a source must match by whole folder names, not
    // as a string prefix.
    QTest::newRow("asset prefix is no parent") << "vesk://asset//lib/Src10/a.jpg" << "refused" << "" << "" << "";
    QTest::newRow("popup with query") << "vesk://popup/fdr/Map.png?title=Map%20of%20range&caption=Winter" << "popup"
                                      << "fdr/Map.png" << "Map of range" << "Winter";
    QTest::newRow("popup without query") << "vesk://popup/fdr/Map.png" << "popup" << "fdr/Map.png" << "" << "";
    QTest::newRow("popup second equals") << "vesk://popup/a.htm?title=a=b" << "popup" << "a.htm" << "a" << "";
    QTest::newRow("popup climbing out") << "vesk://popup/../../../etc/x.htm" << "refused" << "" << "" << "";
    // An unknown host is ignored rather than refused, so parse() compares an empty path here and
    // asks for no reason.
    QTest::newRow("other vesk host") << "vesk://action/page?n=2" << "ignored" << "" << "" << "";
    // Four steps up from kPage reach /lib/Src1, and the expected path is relative to that source.
    QTest::newRow("fdr relative to the page") << "../../../../fdr/About.htm" << "fdr" << "fdr/About.htm" << "" << "";
    QTest::newRow("fdr absolute in a later source") << "/lib/Src2/fdr/Map.png" << "fdr" << "fdr/Map.png" << "" << "";
    QTest::newRow("fdr file url") << "file:///lib/Src1/fdr/a.htm" << "fdr" << "fdr/a.htm" << "" << "";
    // "..." is a folder name: the path stays inside the page's data source.
    QTest::newRow("fdr dot trick") << "..././..././fdr/x.htm" << "fdr" << "Taxa/Aves/Corvidae/AV0001/.../.../fdr/x.htm" << "" << "";
    // Six steps up pass /lib/Src1 and /lib and end at the root, giving /etc/fdr/x.htm, outside
    // both sources.
    QTest::newRow("fdr climbing out") << "../../../../../../etc/fdr/x.htm" << "refused" << "" << "" << "";
    QTest::newRow("fdr absolute elsewhere") << "/etc/fdr/x.htm" << "refused" << "" << "" << "";
    // The fdr folder outweighs the scheme: the next row has the same host without it and is
    // external.
    QTest::newRow("fdr over the web") << "http://example.org/fdr/x.htm" << "refused" << "" << "" << "";
    QTest::newRow("http") << "http://example.org/a" << "external" << "" << "" << "";
    QTest::newRow("https") << "https://example.org/a" << "external" << "" << "" << "";
    QTest::newRow("ftp") << "ftp://ftp.example.org/a.txt" << "external" << "" << "" << "";
    QTest::newRow("pdf beside the page") << "pdf:docs/a%20b.pdf" << "external" << kPage + "/docs/a b.pdf" << "" << "";
    QTest::newRow("pdf absolute inside") << "pdf:///lib/Src2/Docs/a.pdf" << "external" << "/lib/Src2/Docs/a.pdf" << "" << "";
    QTest::newRow("pdf absolute elsewhere") << "pdf:///docs/a.pdf" << "refused" << "" << "" << "";
    QTest::newRow("pdf climbing out") << "pdf:../../../../../../etc/a.pdf" << "refused" << "" << "" << "";
    QTest::newRow("pdf with a host") << "pdf://example.org/a.pdf" << "refused" << "" << "" << "";
    QTest::newRow("http without host") << "http:///etc/passwd" << "refused" << "" << "" << "";
    // There is no pdf: scheme here; the file name's ending makes the link external, while the .htm
    // name below stays a page.
    QTest::newRow("pdf file name is a document") << "docs/a.pdf" << "external" << kPage + "/docs/a.pdf" << "" << "";
    QTest::newRow("anchor") << "#habitat" << "page" << "" << "" << "";
    QTest::newRow("local page") << "AV0002_T01.htm" << "page" << "" << "" << "";
    QTest::newRow("mailto") << "mailto:someone@example.org" << "refused" << "" << "" << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "refused" << "" << "" << "";
}

void TestPageLink::parse()
{
    QFETCH(QString, link);
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QString, title);
    QFETCH(QString, caption);
    const PageLink l = PageLink::parse(QUrl(link), kPage, kSources);
    QCOMPARE(PageLink::kindName(l.kind), kind);
    // The value column holds the id for refn and glos and the path for other accepted kinds, empty
    // for web links, anchors and local pages. A refused link must give a reason, whose wording is
    // left open.
    if (l.kind == PageLink::kReference || l.kind == PageLink::kGlossary)
        QCOMPARE(l.id, value);
    else if (l.kind == PageLink::kRefused)
        QVERIFY(!l.reason.isEmpty());
    else
        QCOMPARE(l.path, value);
    QCOMPARE(l.title, title);
    QCOMPARE(l.caption, caption);
}

void TestPageLink::queryItems_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected"); // key:value pairs joined by "|"

    QTest::newRow("two") << "title=A&caption=B" << "caption:B|title:A";
    QTest::newRow("later wins") << "title=A&title=B" << "title:B";
    // The empty parts around the ampersands and the part with an empty key, "=x", leave no entry.
    QTest::newRow("empty parts and keys") << "&&=x&title=T&" << "title:T";
    QTest::newRow("no value") << "title" << "title:";
    QTest::newRow("decoded once") << "title=%2541%20b" << "title:%41 b";
}

void TestPageLink::queryItems()
{
    QFETCH(QString, query);
    QFETCH(QString, expected);
    // QMap iterates in ascending key order, so caption precedes title in the expected text
    // whatever their order in the query.
    const QMap<QString, QString> items = PageLink::queryItems(query);
    QStringList got;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        got << it.key() + QLatin1Char(':') + it.value();
    QCOMPARE(got.join(QLatin1Char('|')), expected);
}

QTEST_GUILESS_MAIN(TestPageLink)
#include "tst_PageLink.moc"
