/*
 * Checks how list XML is read, written and turned into text. NavListFile parses bytes or strings
 * into a DOM or a lighter outline and writes documents back, NavListText exports flat rows, and
 * NavTreeListDrag offers a document for dragging. Most cases are table driven: Qt Test runs the
 * slot ending in _data first, then calls its partner once per row, where QFETCH picks up the
 * columns by name, so names and types must agree between the two. The cases share no state, and
 * files are written only to a temporary folder.
 */
#include "NavListFile.h"
#include "NavListText.h"
#include "NavTreeListDrag.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestNavListFile : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void readOutline_data();
    void readOutline();
    void readOutlineKeepsTaxaCompact();
    void writeReplacesFileOnlyOnSuccess();
    void exportRows_data();
    void exportRows();
    void richText_data();
    void richText();
    void plainText_data();
    void plainText();
    void dragFormats();
    void toTextAsTheDomWrites_data();
    void toTextAsTheDomWrites();
};

// Lets a QDomDocument be a column type, as toTextAsTheDomWrites_data() needs.
Q_DECLARE_METATYPE(QDomDocument)

void TestNavListFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("list") << QByteArray("<vesknav><tlist><taxon title=\"a\"/></tlist></vesknav>") << true;
    QTest::newRow("any root") << QByteArray("<other/>") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not xml") << QByteArray("title,path\nA,b\n") << false;
    QTest::newRow("unclosed") << QByteArray("<vesknav><tlist>") << false;
    QTest::newRow("bad byte in UTF-8") << QByteArray("<vesknav title=\"\xff\"/>") << false;
    // Taken from the reader's own limit, so the two rows stay on either side of it if it changes:
    // MaxDepth nested elements pass, one more level fails, though both inputs are well formed.
    const int deep = NavListFile::MaxDepth;
    QTest::newRow("deepest allowed") << (QByteArray("<t>").repeated(deep) + QByteArray("</t>").repeated(deep)) << true;
    QTest::newRow("too deep") << (QByteArray("<t>").repeated(deep + 1) + QByteArray("</t>").repeated(deep + 1))
                              << false;
}

void TestNavListFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QDomDocument doc;
    QString error;
    QCOMPARE(NavListFile::parse(bytes, doc, &error), ok);
    // An error text has to be there exactly when parsing failed; a message after success fails the
    // test as well.
    QCOMPARE(error.isEmpty(), ok);
    // fromUtf8() turns the bad byte 0xFF into the replacement character U+FFFD, which XML accepts,
    // so that row fails as bytes but passes as a string. The other rows give the same result in
    // both forms.
    QCOMPARE(NavListFile::parse(QString::fromUtf8(bytes), doc), ok || bytes.contains('\xff'));
}

namespace {
// "title[order](children)" for each taxon, blank-separated.
QString shape(const std::vector<NavListNode>& nodes)
{
    QStringList out;
    for (const NavListNode& n : nodes) {
        QString text = n.title + QLatin1Char('[') + n.order + QLatin1Char(']');
        // The plus sign marks an open taxon and stands between its order and its children: an open
        // A with order 7 that holds B reads A[7]+(B[000001]).
        if (n.open)
            text += QLatin1Char('+');
        if (!n.children.empty())
            text += QLatin1Char('(') + shape(n.children) + QLatin1Char(')');
        out << text;
    }
    return out.join(QLatin1Char(' '));
}
} // namespace

void TestNavListFile::readOutline_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("transfer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("taxa");
    // Counts the tlist itself and the taxa read from it: three taxa give 4, an empty tlist gives
    // 1, and a document without a tlist gives 0.
    QTest::addColumn<int>("nodes");
    const QByteArray nested = "<vesknav><tlist><taxon title='A' order='7' open='1'><taxon title='B'/></taxon>"
                              "<taxon title='C'/></tlist></vesknav>";
    // The running number goes up for each taxon in depth-first order, also for one with an order
    // of its own: A keeps 7 but uses up number 0, so B gets 000001 and C 000002.
    QTest::newRow("nested, numbered depth first") << nested << false << true << "" << "A[7]+(B[000001]) C[000002]" << 4;
    QTest::newRow("same as a transfer") << nested << true << true << "" << "A[7]+(B[000001]) C[000002]" << 4;
    // Character data counts as title text, so Two from the CDATA section takes the place of One.
    QTest::newRow("last usable head title")
        << QByteArray("<x><head><title>One</title><title><!--c-->no</title><title>  </title><title><![CDATA[Two]]></title>"
                      "</head><tlist/></x>")
        << false << true << "Two" << "" << 1;
    // The title ends at the first child element: the entity is resolved, giving a&b, and the c
    // behind the element is left off.
    QTest::newRow("title first text only") << QByteArray("<x><head><title>a&amp;b<b/>c</title></head></x>") << false << true
                                           << "a&b" << "" << 0;
    // A list file is read from a tlist directly below the root. The one inside y is passed over
    // and its taxon uses no number, so top starts at 000000.
    QTest::newRow("file: tlist below the root only")
        << QByteArray("<x><y><tlist><taxon title='deep'/></tlist></y><tlist><taxon title='top'/></tlist></x>") << false
        << true << "" << "top[000000]" << 2;
    // A transfer takes the first tlist in document order at whatever depth, here the one in y, and
    // does not go on to the one below the root.
    QTest::newRow("transfer: first tlist anywhere")
        << QByteArray("<x><y><tlist><taxon title='deep'/></tlist></y><tlist><taxon title='top'/></tlist></x>") << true
        << true << "" << "deep[000000]" << 2;
    // The taxon inside g is dropped with its parent and takes no number, so A is 000000 and B is
    // 000001. The tlist, A and B make 3 nodes.
    QTest::newRow("other elements skipped with their taxa")
        << QByteArray("<x><tlist>t<g><taxon title='in g'/></g><taxon title='A'><n/><taxon title='B'/></taxon></tlist></x>")
        << false << true << "" << "A[000000](B[000001])" << 3;
    // A has been opened by the time the wrong end tag turns up, yet the outline is expected to
    // stay empty with a node count of 0.
    QTest::newRow("not well formed") << QByteArray("<x><tlist><taxon title='A'></tlist></x>") << false << false << ""
                                     << "" << 0;
    QTest::newRow("empty") << QByteArray() << false << false << "" << "" << 0;
    QTest::newRow("too deep") << QByteArray("<t>").repeated(NavListFile::MaxDepth + 1) << true << false << "" << "" << 0;
    // Larger than a block of the reader, with two-byte characters across the block ends.
    QByteArray many = "<vesknav><tlist>";
    QStringList manyTaxa;
    for (int i = 0; i < 2000; ++i) {
        // The number grows from one digit to four, which shifts the two-byte letters against fixed
        // block limits. Each taxon brings its own order, so the expected text carries i itself and
        // no six-digit number.
        const QString title = QStringLiteral("Gr\u00f6\u00dfe %1").arg(i);
        many += "<taxon title='" + title.toUtf8() + "' order='" + QByteArray::number(i) + "'/>";
        manyTaxa << title + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
    }
    many += "</tlist></vesknav>";
    QTest::newRow("many blocks") << many << false << true << "" << manyTaxa.join(QLatin1Char(' ')) << 2001;
}

void TestNavListFile::readOutline()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, transfer);
    QFETCH(bool, ok);
    QFETCH(QString, title);
    QFETCH(QString, taxa);
    QFETCH(int, nodes);
    NavListFile::Outline outline;
    QString error;
    QCOMPARE(NavListFile::readOutline(bytes, transfer ? NavListFile::Transfer : NavListFile::ListFile, 0, outline, &error),
             ok);
    QCOMPARE(error.isEmpty(), ok);
    QCOMPARE(outline.title, title);
    QCOMPARE(shape(outline.taxa), taxa);
    QCOMPARE(outline.nodes, nodes);
    // The text form reads the same.
    NavListFile::Outline fromText;
    // No row here holds a broken byte, so unlike in parse() the string form must give the same
    // result as the bytes.
    QCOMPARE(NavListFile::readOutline(QString::fromUtf8(bytes), transfer ? NavListFile::Transfer : NavListFile::ListFile,
                                      0, fromText),
             ok);
    QCOMPARE(shape(fromText.taxa), taxa);
}

void TestNavListFile::readOutlineKeepsTaxaCompact()
{
    // Branches of 40, as in a large list: each is held at its size, and the four fields are
    // not kept a second time among the other attributes.
    QByteArray bytes = "<vesknav><tlist><taxon title='All' path='A' open='1'>";
    for (int b = 0; b < 3; ++b) {
        bytes += "<taxon title='B" + QByteArray::number(b) + "'>";
        for (int i = 0; i < 40; ++i)
            bytes += "<taxon title='T' path='A/B/T' order='" + QByteArray::number(i) + "' notes='n'"
                     + (i == 7 ? " layout='quad' x='1'" : "") + "/>";
        bytes += "</taxon>";
    }
    bytes += "</taxon></tlist></vesknav>";
    NavListFile::Outline outline;
    QVERIFY(NavListFile::readOutline(bytes, NavListFile::ListFile, 0, outline));
    QCOMPARE(outline.taxa.size(), size_t(1));
    const NavListNode& all = outline.taxa.front();
    // The attribute list is flat, each name followed by its value. Title and path went into their
    // own fields and are not repeated, while open stays in the list.
    QCOMPARE(all.attributes, QStringList({"open", "1"}));
    QCOMPARE(all.children.size(), size_t(3));
    // Capacity must equal size. A vector that doubles as it grows would keep room for 4 here and
    // for 64 in a branch of 40, so the reader has to size the children exactly.
    QCOMPARE(all.children.capacity(), size_t(3));
    for (const NavListNode& branch : all.children) {
        QCOMPARE(branch.children.size(), size_t(40));
        QCOMPARE(branch.children.capacity(), size_t(40));
        QVERIFY(branch.attributes.isEmpty());
    }
    const NavListNode& seventh = all.children.front().children.at(7);
    QCOMPARE(seventh.title, QStringLiteral("T"));
    QCOMPARE(seventh.path, QStringLiteral("A/B/T"));
    QCOMPARE(seventh.order, QStringLiteral("7"));
    QCOMPARE(seventh.notes, QStringLiteral("n"));
    QCOMPARE(seventh.attributes, QStringList({"layout", "quad", "x", "1"}));
    QCOMPARE(seventh.attribute(QStringLiteral("layout")), QStringLiteral("quad"));
}

void TestNavListFile::writeReplacesFileOnlyOnSuccess()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.xml"));
    QDomDocument doc;
    // Only the tlist is added by hand; the declaration and the version checked below come from
    // createRoot() and write().
    QDomElement root = NavListFile::createRoot(doc);
    root.appendChild(doc.createElement(QStringLiteral("tlist")));
    QVERIFY(NavListFile::write(path, doc));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // Pins the declaration, the version and an indent of three spaces per level.
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n   <tlist/>"));

    QString error;
    QVERIFY(!NavListFile::write(dir.filePath(QStringLiteral("missing/list.xml")), doc, &error));
    QVERIFY(!error.isEmpty());
    // A folder in the way of the file: nothing is written, nothing left behind.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.xml")));
    QVERIFY(!NavListFile::write(dir.filePath(QStringLiteral("taken.xml")), doc, &error));
    // QDir::Files leaves out the folder taken.xml. A temporary file left in this folder by a
    // failed write would show up beside list.xml.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.xml")});
}

using Rows = QList<NavListText::Row>;

static NavListText::Row row(int depth, const QString& order, const QString& title, const QString& path = QString(),
                            const QString& notes = QString())
{
    NavListText::Row r;
    r.depth = depth;
    r.order = order;
    r.title = title;
    r.path = path;
    r.notes = notes;
    return r;
}

void TestNavListFile::exportRows_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty tree") << Rows{} << QStringLiteral("Level\tOrder\tName\tPath\tNotes");
    // Empty notes keep their tab, so the Birds line ends in one and still has five fields.
    QTest::newRow("root without notes, child with notes")
        << Rows{row(0, "000000", "Birds", "Aves"), row(1, "000001", "Owls", "Aves/Strigi", "night")}
        << QStringLiteral("Level\tOrder\tName\tPath\tNotes\n0\t000000\tBirds\tAves\t\n1\t000001\tOwls\tAves/Strigi\tnight");
    // A raw tab or line end inside a field would break the table, so each becomes a backslash and
    // a letter. A backslash is doubled, which keeps a typed backslash followed by t distinct from
    // an escaped tab.
    QTest::newRow("tabs and line ends escaped")
        << Rows{row(2, "7", "a\tb", "p\\q", "line1\r\nline2")}
        << QStringLiteral("Level\tOrder\tName\tPath\tNotes\n2\t7\ta\\tb\tp\\\\q\tline1\\r\\nline2");
}

void TestNavListFile::exportRows()
{
    QFETCH(Rows, rows);
    QFETCH(QString, text);
    QCOMPARE(NavListText::tabDelimited(rows), text);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        QCOMPARE(line.count(QLatin1Char('\t')), 4);
}

void TestNavListFile::richText_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("indent");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << Rows{} << 4 << QString();
    // The first title comes once more in bold as a heading with two breaks after it. Then each row
    // starts with a break of its own, which makes three in a row. The indent is depth times the
    // given width in hard spaces: depth 2 at width 2 gives four.
    QTest::newRow("outline") << Rows{row(0, "", "Birds"), row(1, "", "Owls"), row(2, "", "Barn owl")} << 2
                             << QStringLiteral("<b>Birds</b><br><br><br>Birds<br>&nbsp;&nbsp;Owls"
                                               "<br>&nbsp;&nbsp;&nbsp;&nbsp;Barn owl");
    QTest::newRow("titles escaped") << Rows{row(0, "", "<i>A & B</i>")} << 4
                                    << QStringLiteral("<b>&lt;i&gt;A &amp; B&lt;/i&gt;</b><br><br>"
                                                      "<br>&lt;i&gt;A &amp; B&lt;/i&gt;");
}

void TestNavListFile::richText()
{
    QFETCH(Rows, rows);
    QFETCH(int, indent);
    QFETCH(QString, text);
    QCOMPARE(NavListText::richText(rows, indent), text);
}

void TestNavListFile::plainText_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("text");
    QTest::newRow("nested") << QStringLiteral("<vesknav><tlist><taxon title=\"Root\"><taxon title=\"Child\">"
                                              "<taxon title=\"Grand\"/></taxon></taxon></tlist></vesknav>")
                            << QStringLiteral("Root\n\tChild\n\t\tGrand");
    // An empty title still takes up its line, so the text begins with the line end.
    QTest::newRow("two items, empty title")
        << QStringLiteral("<vesknav><tlist><taxon title=\"\"/><taxon title=\"B\"/></tlist></vesknav>")
        << QStringLiteral("\nB");
    // With a head before the tlist the plain text is empty, whereas readOutline() finds a tlist
    // that comes after a head.
    QTest::newRow("tlist not first") << QStringLiteral("<vesknav><head/><tlist><taxon title=\"A\"/></tlist></vesknav>")
                                     << QString();
    QTest::newRow("empty tlist") << QStringLiteral("<vesknav><tlist/></vesknav>") << QString();
}

void TestNavListFile::plainText()
{
    QFETCH(QString, xml);
    QFETCH(QString, text);
    QDomDocument doc;
    QVERIFY(NavListFile::parse(xml, doc));
    NavTreeListDrag drag(doc);
    QCOMPARE(drag.toTextPlain(), text);
    QByteArray bytes = drag.encodedData(QStringLiteral("text/plain;charset=utf16"));
    // Two bytes of byte order mark plus two for each UTF-16 unit: the nested text has 19 units and
    // gives 40 bytes, an empty text gives the mark alone.
    QCOMPARE(bytes.size(), 2 + 2 * text.size());
    // The units are read in the machine's own byte order; bytes written the other way round would
    // show the mark as 0xFFFE.
    const char16_t* units = reinterpret_cast<const char16_t*>(bytes.constData());
    QCOMPARE(int(units[0]), 0xFEFF);
    QCOMPARE(QString::fromUtf16(units + 1, text.size()), text);
}

void TestNavListFile::dragFormats()
{
    QDomDocument doc;
    QVERIFY(NavListFile::parse(QStringLiteral("<vesknav><tlist><taxon title=\"\u00e9\"/></tlist></vesknav>"), doc));
    NavTreeListDrag drag(doc);
    QCOMPARE(drag.format(0), QStringLiteral("text/xml;charset=UTF-8"));
    QCOMPARE(drag.format(1), QStringLiteral("text/plain;charset=utf16"));
    QVERIFY(drag.format(2).isNull());
    QVERIFY(drag.format(-1).isNull());
    QCOMPARE(drag.formats(), (QStringList{drag.format(0), drag.format(1)}));
    // The format name has to match in full; without its charset part text/plain gives no data.
    QVERIFY(drag.encodedData(QStringLiteral("text/plain")).isEmpty());
    QVERIFY(drag.data(QStringLiteral("text/html")).isEmpty());

    const QByteArray xml = drag.data(drag.format(0));
    QVERIFY(!xml.startsWith("\xef\xbb\xbf"));
    QVERIFY(xml.contains("title=\"\xc3\xa9\""));
    QString text;
    QVERIFY(NavTreeListDrag::decode(&drag, text));
    QCOMPARE(text, QString::fromUtf8(xml));

    QMimeData other;
    other.setText(QStringLiteral("plain"));
    // The string still holds the XML from the decode above, so the next check shows that a refused
    // source also clears it.
    QVERIFY(!NavTreeListDrag::decode(&other, text));
    QVERIFY(text.isEmpty());
    QVERIFY(!NavTreeListDrag::decode(nullptr, text));
}

// No window is needed here, so a core application object is enough. The moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestNavListFile)
#include "tst_navlistfile.moc"

void TestNavListFile::toTextAsTheDomWrites_data()
{
    QTest::addColumn<QDomDocument>("doc");
    QDomDocument built;
    QDomElement root = NavListFile::createRoot(built);
    root.appendChild(built.createElement(QStringLiteral("head")));
    QDomElement tlist = built.createElement(QStringLiteral("tlist"));
    root.appendChild(tlist);
    // Puts into one string what a writer has to escape or carry over: markup characters, both
    // quotes, the end mark of character data, line breaks, a tab, and characters of two, three and
    // four UTF-8 bytes.
    const QString awkward = QStringLiteral("a<b>c&d\"e'f ]]> g\r\nh\ti \u00e9\u4e2d\U0001F600");
    QDomElement parent = tlist;
    for (int depth = 0; depth < 3; ++depth) {
        QDomElement taxon = built.createElement(QStringLiteral("taxon"));
        // Each value starts with the name of its attribute, so a value put under the wrong name
        // would show in the text.
        for (const QString& name : {QStringLiteral("title"), QStringLiteral("path"), QStringLiteral("order"),
                                    QStringLiteral("notes"), QStringLiteral("zz"), QStringLiteral("A")})
            taxon.setAttribute(name, name + awkward);
        parent.appendChild(taxon);
        // An empty taxon follows the filled one at each level, so elements with and without
        // content stand side by side. The next round goes on inside the filled one.
        parent.appendChild(built.createElement(QStringLiteral("taxon")));
        parent = taxon;
    }
    QDomElement mixed = built.createElement(QStringLiteral("mixed"));
    mixed.appendChild(built.createTextNode(awkward));
    mixed.appendChild(built.createElement(QStringLiteral("inner")));
    mixed.appendChild(built.createTextNode(QStringLiteral("tail]]>")));
    root.appendChild(mixed);
    QTest::newRow("built list") << built;
    QTest::newRow("empty document") << QDomDocument();

    const char* const parsed[][2] = {
        {"list file", "<?xml version='1.0' encoding='UTF-8'?><vesknav version='1.0'><head><title>T</title></head>"
                      "<tlist><taxon title='a' open='1'><taxon title='b'/></taxon></tlist></vesknav>"},
        {"text around elements", "<a>x<b>y</b>z<c/><d>w<e/></d></a>"},
        {"escaped line breaks", "<a v='1&#xd;&#xa;2&#x9;3'>x&#xd;y\nz</a>"},
        {"other instruction", "<?xml version='1.0'?><?other data?><a/>"},
        {"prefixed names", "<x:a xmlns:x='urn:x' x:b='1'><y:c/></x:a>"},
        {"comment", "<a><!-- note --><b/></a>"},
        {"character data", "<a><![CDATA[<b>]]></a>"},
        {"document type", "<!DOCTYPE a><a/>"},
    };
    for (const auto& row : parsed) {
        // Copies of a QDomDocument share one tree, so each row needs a document of its own;
        // parsing into a common one could change rows already added.
        QDomDocument doc;
        QVERIFY(NavListFile::parse(QString::fromUtf8(row[1]), doc));
        QTest::newRow(row[0]) << doc;
    }
}

void TestNavListFile::toTextAsTheDomWrites()
{
    QFETCH(QDomDocument, doc);
    // Qt's own output with an indent of three is the yardstick, so toText() has to match it
    // character for character, including escapes and line breaks.
    QCOMPARE(NavListFile::toText(doc), doc.toString(3));
    QCOMPARE(NavListFile::toBytes(doc), doc.toString(3).toUtf8());
}
