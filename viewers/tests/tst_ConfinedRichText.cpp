// What the rich-text engine is handed of content: cut, pictures bounded, and confined to the
// resources it is given.
#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "RichTextSubset.h"
#include "VeskTextBrowser.h"
#include "testutil_pages.h"
#include "testutil_richtext.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {
// A notes page holding "Notes", edited at its end.
void showNotes(VeskTextBrowser& notes)
{
    notes.m_bNotes = true;
    notes.setPlainText(QStringLiteral("Notes"));
    notes.setReadOnly(false);
    notes.moveCursor(QTextCursor::End);
    notes.resize(590, 400);
    notes.show();
}
} // namespace

class TestConfinedRichText : public QObject
{
    Q_OBJECT
private slots:
    void cutNeverWithinMarkup_data();
    void cutNeverWithinMarkup();
    void picturesPastTheLimitLeftOut_data();
    void picturesPastTheLimitLeftOut();
    void labelsShowNoPicture();
    void confinedDocumentOpensNoFile();
    void hostilePagesLayOutAsFlat_data();
    void hostilePagesLayOutAsFlat();
    void onePassIsAFixedPoint_data();
    void onePassIsAFixedPoint();
    void pastesIntoNotesGoThroughTheDoor_data();
    void pastesIntoNotesGoThroughTheDoor();
    void withoutAWorkerTextGoesInAsAPlainPageKeepsIt();
};

void TestConfinedRichText::cutNeverWithinMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("text"); // what the engine shows of the result

    QTest::newRow("within the limit") << "<b>Raven</b>" << 12 << "Raven";
    QTest::newRow("within a tag") << "<b>Raven</b> <i>Corvus</i>" << 15 << "Raven ";
    QTest::newRow("within a reference") << "Kite &amp; hawk" << 8 << "Kite ";
    QTest::newRow("within a numeric reference") << "Kite &#x263A; x" << 10 << "Kite ";
    QTest::newRow("a reference that ended") << "a &amp; b" << 8 << "a & ";
    QTest::newRow("within a surrogate pair") << QStringLiteral("ab\U0001F426c") << 3 << "ab";
    QTest::newRow("open elements closed by the engine") << "<b><i>Raven corvus</i></b>" << 12 << "Raven ";
}

void TestConfinedRichText::cutNeverWithinMarkup()
{
    QFETCH(QString, html);
    QFETCH(int, max);
    QFETCH(QString, text);
    const QString cut = ConfinedRichText::bounded(html, max);
    QVERIFY(cut.size() <= max);
    QTextDocument doc;
    doc.setHtml(cut);
    QCOMPARE(doc.toPlainText(), text);
}

void TestConfinedRichText::picturesPastTheLimitLeftOut_data()
{
    QTest::addColumn<QString>("html"); // with a limit of one picture
    QTest::addColumn<QString>("bounded"); // as normalized
    QTest::addColumn<int>("dropped");

    const QString first = QStringLiteral("<img src=\"x\">");
    QTest::newRow("one") << "a<img src=x>b" << "a" + first + "b" << 0;
    QTest::newRow("two") << "a<img src=x>b<img src=y>c" << "a" + first + "bc" << 1;
    QTest::newRow("any case") << "<IMG src=x><Img src=y>" << first << 1;
    QTest::newRow("spaces after <") << "<img src=x>< \n img src=y>" << first << 1;
    QTest::newRow("self-closed, no attributes") << "<img/><img>" << "<img />" << 1;
    QTest::newRow("numeric references") << "<img src=x><&#105;mg src=y><&#x49;MG src=z>" << first << 2;
    // The name ends where the engine ends it; a quoted name is a name.
    QTest::newRow("name ended by = or <") << "<img src=x><img=y><img<b>" << first << 2;
    QTest::newRow("quoted names") << "<img src=x><\"img\" src=y><'IMG' src=z><\"i&#109;g\">" << first << 3;
    QTest::newRow("other names are no pictures") << "<img src=x><image><imgs><i>m</i></img>" << first + "<i>m</i></img>" << 0;
    QTest::newRow("unclosed at the end") << "<img src=x><img src=y" << first << 1;
}

// A label's engine would read a picture's file itself: none is left, within a table past the depth too.
void TestConfinedRichText::labelsShowNoPicture()
{
    const QString deep = QStringLiteral("<table><tr><td>").repeated(RichTextSubset::kMaxDepth);
    const QString out = ConfinedRichText::labelText(deep + "a<img src=x>b<IMG src=y>");
    QVERIFY(!out.contains(QLatin1String("<img")));
    QVERIFY(out.endsWith(QLatin1String("ab")));
    QCOMPARE(ConfinedRichText::labelText(out), out);
}

void TestConfinedRichText::picturesPastTheLimitLeftOut()
{
    QFETCH(QString, html);
    QFETCH(QString, bounded);
    QFETCH(int, dropped);
    int left = -1;
    QCOMPARE(RichTextSubset::normalize(html, 1, &left), bounded);
    QCOMPARE(left, dropped);
    // The engine agrees: what it reads as pictures.
    auto pictures = [](const QString& h) {
        ConfinedRichText::Document doc;
        doc.setHtml(h);
        int n = 0;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                n += it.fragment().charFormat().isImageFormat() ? it.fragment().length() : 0;
        return n;
    };
    QVERIFY(pictures(bounded) <= 1);
    QCOMPARE(pictures(html) - pictures(bounded), dropped);
}

// A picture outside the document's own and the program's is the placeholder; a style sheet is
// nothing; the engine opens no file by itself, nor for a copy of the document given to it.
void TestConfinedRichText::confinedDocumentOpensNoFile()
{
    QTemporaryDir dir;
    QImage big(300, 200, QImage::Format_RGB32);
    big.fill(Qt::red);
    QVERIFY(big.save(dir.filePath("outside.png")));
    QFile css(dir.filePath("s.css"));
    QVERIFY(css.open(QIODevice::WriteOnly) && css.write("p { font-size: 90px }") > 0);
    css.close();
    ConfinedRichText::Document doc;
    QImage own(5, 4, QImage::Format_RGB32);
    doc.addResource(QTextDocument::ImageResource, QUrl("own.png"), own);
    doc.setHtml("<html><head><link rel=\"stylesheet\" href=\"" + dir.filePath("s.css") + "\"></head><body><p>x<img src=\""
                + dir.filePath("outside.png") + "\"><img src=\"own.png\"><img src=\"qrc:/none.png\"></p></body></html>");
    QList<QSize> sizes;
    std::unique_ptr<QTextDocument> copy(doc.clone(&doc));
    for (QTextDocument* d : {static_cast<QTextDocument*>(&doc), copy.get()}) {
        for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    sizes << d->documentLayout()->handlerForObject(QTextFormat::ImageObject)
                                 ->intrinsicSize(d, it.fragment().position(), it.fragment().charFormat()).toSize();
        QVERIFY(d->size().height() < 60);
    }
    const QSize p = ConfinedRichText::placeholder().size();
    QCOMPARE(sizes, QList<QSize>({p, QSize(5, 4), p, p, QSize(5, 4), p}));
}

void TestConfinedRichText::hostilePagesLayOutAsFlat_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("margins") << QStringLiteral("<p style=\"margin-top:2000000px\">x</p>").repeated(8);
    QTest::newRow("margins and line heights of headings and list items")
        << QStringLiteral("<h2 style=\"margin-bottom:2000000px\">x</h2><ul><li style=\"line-height:2000000px\">y</li></ul>").repeated(4);
    QTest::newRow("pictures") << QStringLiteral("<img src=\"a.png\" width=\"3000000\" height=\"3000000\">").repeated(6);
    QTest::newRow("table spacing")
        << QStringLiteral("<table cellpadding=2000000 cellspacing=2000000 border=2000000><tr><td>x</td></tr></table>").repeated(8);
    QTest::newRow("a style sheet") << "<style>p { margin-top: 2000000px; line-height: 2000000px }</style>"
                                          + QStringLiteral("<p>x</p>").repeated(8);
}

// What the engine lays out of a bounded page is about what its text laid out flat takes: no
// block taller than the clamped lengths make it.
void TestConfinedRichText::hostilePagesLayOutAsFlat()
{
    QFETCH(QString, html);
    const QString out = ConfinedRichText::bound(html);
    QCOMPARE(ConfinedRichText::bound(out), out);
    ConfinedRichText::Document doc;
    doc.setHtml(out);
    const qreal height = laidOutHeight(&doc, 800);
    ConfinedRichText::Document flat;
    flat.setPlainText(doc.toPlainText());
    // Two margins, a line height, a picture and a cell's spacing, at their limits.
    const qreal most = 2 * 400 + 400 + 4000 + 2 * (100 + 100 + 20);
    const int pictures = int(out.count(QLatin1String("<img")));
    QVERIFY2(height <= laidOutHeight(&flat, 800) + most * (doc.blockCount() + pictures), qPrintable(QString::number(height)));
}

void TestConfinedRichText::onePassIsAFixedPoint_data()
{
    QTest::addColumn<QString>("html");
    // A page of up to 64 KB: body repeated after head, as the fuzz targets expand their inputs.
    auto page = [](const QString& head, const QString& body, int times) {
        return head + body.repeated(std::min(times, int((64 * 1024 - head.size()) / body.size())));
    };
    // The engine puts a table and a row around a cell outside any row, here within the table:
    // the normalizer counted the cell as a third row of that table and clamped the span to it.
    QTest::newRow("a cell after a row written closed") << "<table><tr><td rowspan=3>a</td></tr><tr/><td>c</td></table>";
    // Stray cells nest tables in cells of tables the page has closed.
    QTest::newRow("stray cells after closed tables")
        << page("d", "><td><table b1><tr><td><table 1><tr><td><><dt>d<dl>", 3600);
    QTest::newRow("stray rows within spans, nested past the limit")
        << page("<p<x", "[[vm#top\"l><tr><td><table bor><span>iv><span><", 2304);
    // A break for a table left out was written into the style sheet after it.
    QTest::newRow("a style sheet after a table left out")
        << QStringLiteral("<table><tr><td>").repeated(RichTextSubset::kMaxDepth / 3)
               + "a<table><tr><td>b</td></tr></table><style>p { color: red }</style>";
    // A column span written against a table the engine does not build from what the page hands on.
    QTest::newRow("a span written against a table not built")
        << QStringLiteral("<ol><ul>")
               + QString(40, QChar(0x301))
               + QStringLiteral("<tr></li><link rel=\"stylesheet\" href=\"s.css?1\">")
               + QString(40, QChar(0x301))
               + QStringLiteral("<ol type=\"A\"></ol></table>text <ol type=\"i\"><td rowspan=2><a name=\"x\">")
               + QString(40, QChar(0x301))
               + QStringLiteral("<ol type=\"i\"><th><h1><link rel=\"stylesheet\" href=\"s.css?1\"></pre><ul style=\"list-style-type:square\"><ol type=\"A\"><td colspan=3></ol><ol><dl><td/>")
               + QString(40, QChar(0x301))
               + QStringLiteral("<link rel=\"stylesheet\" href=\"s.css?1\"><li value=7><ul></font></dl><br></a><ul><table><center></dl><link rel=\"stylesheet\" href=\"s.css?1\"></blockquote><img src=\"x.png\"><ol type=\"A\"></table></td><font size=7></span><center><ol type=\"A\"><td colspan=3></span><span style=\"font-size:30px\"><link rel=\"stylesheet\" href=\"s.css?1\"></dl><ul></td><td colspan=3><table style=\"float:right\"><dt>text </td>")
               + QString(80, QChar(0x301))
               + QStringLiteral("<th><ul style=\"list-style-type:square\"><dl><br><td rowspan=2></ol><dd><ul style=\"list-style-type:square\"><li><td rowspan=2></td>text <link rel=\"stylesheet\" href=\"s.css?1\"><ol type=\"i\"><br><table></blockquote><ol type=\"A\"></style><dd><ol><p><td colspan=3><p style=\"float:left\"><dl><td/><li><p><ol type=\"i\"><style>p{color:red} li{margin:3px} td{padding:2px}</style><ol type=\"A\"></center><h1><td><ol><tr><td/><td colspan=3>");
    QTest::newRow("a page within the bounds") << "<table><tr><td rowspan=2>a<td>b<tr><td>c</table><style>p { color: red }</style>";
}

// The bounds are applied as each tag is written, so one pass leaves nothing for a second to change.
void TestConfinedRichText::onePassIsAFixedPoint()
{
    QFETCH(QString, html);
    const QString out = ConfinedRichText::bound(html);
    QCOMPARE(ConfinedRichText::bound(out), out);
}

void TestConfinedRichText::pastesIntoNotesGoThroughTheDoor_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("road"); // "key", "paste()" or "drop"
    QTest::addColumn<QString>("gained"); // the text the page gains

    // 296 bytes that the engine, given them as they are, never finishes laying out.
    const QString margins = QStringLiteral("<p style=\"margin-top:2000000px\">x</p>").repeated(8);
    const QString eight = QStringLiteral("x\nx\nx\nx\nx\nx\nx\nx");
    QTest::newRow("huge margins by the paste key") << "text/html" << margins << "key" << eight;
    QTest::newRow("huge margins by paste()") << "text/html" << margins << "paste()" << eight;
    QTest::newRow("huge margins as the toolkit's rich text") << "application/x-qrichtext" << margins << "key" << eight;
    QTest::newRow("markup offered as text stays text") << "text/plain" << "<b>Gull</b>" << "key" << "<b>Gull</b>";
    QTest::newRow("Markdown stays text") << "text/markdown" << "# Gull\n\n- a" << "key" << "# Gull\n\n- a";
    // A drop on the page is the tile's: the text gains nothing.
    QTest::newRow("huge margins dropped") << "text/html" << margins << "drop" << QString();
}

// What is pasted into an editable notes page is bounded as a page is, or stays plain text; the
// page keeps what it held.
void TestConfinedRichText::pastesIntoNotesGoThroughTheDoor()
{
    QFETCH(QString, format);
    QFETCH(QString, data);
    QFETCH(QString, road);
    QFETCH(QString, gained);
    VeskTextBrowser notes;
    showNotes(notes);
    auto* mime = new QMimeData;
    mime->setData(format, data.toUtf8());
    std::unique_ptr<QMimeData> dropped;
    if (road == QLatin1String("drop"))
        dropped.reset(mime);
    else
        QGuiApplication::clipboard()->setMimeData(mime);

    const qint64 start = threadProcessorMs();
    QSignalSpy handedOn(&notes, &VeskTextBrowser::PageDropped);
    if (dropped) {
        // As a web browser's drag carries it: the text beside the markup.
        mime->setText(QStringLiteral("x"));
        const QPoint at(5, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(notes.viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(notes.viewport(), &drop);
    } else if (road == QLatin1String("key")) {
        QTest::keyClick(&notes, Qt::Key_V, Qt::ControlModifier);
    } else {
        notes.paste();
    }
    QVERIFY(QTest::qWaitFor([&notes] { return !ConfinedRichText::pastePending(&notes); }, 10 * 60 * 1000));
    const qreal height = laidOutHeight(notes.document(), 590);
    const qint64 ms = threadProcessorMs() - start;
    qInfo("%lld ms of processor time", ms);
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    QCOMPARE(notes.toPlainText(), "Notes" + gained);
    QCOMPARE(handedOn.size(), dropped ? 1 : 0);
    // Eight paragraphs with the largest margins the bound leaves.
    QVERIFY2(height < 20000, qPrintable(QString::number(height)));
}

// With no worker to try the page a paste leaves, its text goes in as far as a plain page keeps
// lines, cut at a line's end, and the status line says how much.
void TestConfinedRichText::withoutAWorkerTextGoesInAsAPlainPageKeepsIt()
{
    noLayoutWorker();
    VeskTextBrowser notes;
    showNotes(notes);
    QSignalSpy reported(&notes, &VeskTextBrowser::PasteReported);
    const QString line = QStringLiteral("\nCorvus corax calling on the ridge");
    auto* mime = new QMimeData;
    mime->setText(line.repeated(20000));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(&notes, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&notes] { return !ConfinedRichText::pastePending(&notes); }, 10 * 60 * 1000));
    const QString text = notes.toPlainText();
    QVERIFY2(text.startsWith(QStringLiteral("Notes") + line), qPrintable(text.left(80)));
    QVERIFY2(text.endsWith(line), qPrintable(text.right(80)));
    qint64 lines = 0;
    for (const QStringView l : QStringView(text).split(u'\n'))
        lines += 1 + l.size() / 10;
    QVERIFY2(lines <= LayoutBackstop::kPlainLines, qPrintable(QString::number(lines)));
    QCOMPARE(reported.size(), 1);
    QVERIFY2(reported.first().first().toString().startsWith(QStringLiteral("Pasted ")), qPrintable(reported.first().first().toString()));
}

QTEST_MAIN(TestConfinedRichText)
#include "tst_ConfinedRichText.moc"
