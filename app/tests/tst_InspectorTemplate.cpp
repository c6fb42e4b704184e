/*
 * Feeds small templates and strings to the two parsers and compares what comes back; no
 * application object is needed. The template tests load through LoadFromBytes or Load and then
 * query the same object, so what an earlier load left behind counts too. The delimited text is
 * tested first one field at a time, then as a whole table written with field and read back with
 * parse. Functions ending in _data supply the rows for the test of the same name.
 */
#include "DelimitedText.h"
#include "InspectorTemplate.h"
#include "testutil_fifo.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The inspector template reader and the delimited text of the metadata export: both plain
// data, both read files that users and content makers write.
class TestInspectorTemplate : public QObject
{
    Q_OBJECT
private slots:
    void load_data();
    void load();
    void properties();
    void missingFile();
    void templateThatIsNoFile_data();
    void templateThatIsNoFile();
    void delimitedField_data();
    void delimitedField();
    void delimitedRoundTrip();
};

// A template loads when it is well formed and has a properties element with an alt somewhere
// inside it. Sections and languages may both be missing, which gives counts of zero and no
// failure.
void TestInspectorTemplate::load_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("sections");
    QTest::addColumn<int>("languages");
    // Section B has no properties and still counts, so these two give 2 wherever the template
    // loads.
    const QByteArray sections = "<section name='A'><property name='dc:title' caption='Title'/></section>"
                                "<section name='B'/>";
    QTest::newRow("complete") << QByteArray("<t><properties><alt><li>en</li><li>de</li></alt>" + sections + "</properties></t>")
                              << true << 2 << 2;
    // Neither element has to sit at a fixed depth: properties is two levels down and alt is
    // wrapped in another element. The alt is empty, hence no languages.
    QTest::newRow("root any depth") << QByteArray("<a><b><properties><x><alt/></x>" + sections + "</properties></b></a>")
                                    << true << 2 << 0;
    QTest::newRow("no alt") << QByteArray("<properties>" + sections + "</properties>") << false << 0 << 0;
    // An alt beside properties does not count, even though the document has both.
    QTest::newRow("alt outside root") << QByteArray("<t><alt><li/></alt><properties>" + sections + "</properties></t>")
                                      << false << 0 << 0;
    QTest::newRow("no properties") << QByteArray("<t><alt/><section name='A'/></t>") << false << 0 << 0;
    QTest::newRow("malformed") << QByteArray("<properties><alt></properties>") << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
    QTest::newRow("no sections") << QByteArray("<properties><alt/></properties>") << true << 0 << 0;
}

void TestInspectorTemplate::load()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, loads);
    QFETCH(int, sections);
    QFETCH(int, languages);
    InspectorTemplate t;
    // A good template first: a later failure must not leave it answering.
    QVERIFY(t.LoadFromBytes("<properties><alt/><section name='old'/></properties>"));
    QCOMPARE(t.LoadFromBytes(xml), loads);
    QCOMPARE(t.isLoaded(), loads);
    QCOMPARE(t.sections().size(), sections);
    QCOMPARE(t.languages().count(), languages);
}

void TestInspectorTemplate::properties()
{
    InspectorTemplate t;
    // Of the five properties, the one under notes is reached through notes() only, nocolon is
    // dropped because its name has no colon, and three are left for the section. The one inside
    // group is found although it is not a direct child.
    QVERIFY(t.LoadFromBytes(R"(<properties><alt/>
        <notes><property name="vesk:notes" caption="Field notes" editable="1"/></notes>
        <section name="Names">
          <property name="dc:title" caption="Title" lang="de" editable="1"/>
          <property name="nocolon" caption="Skipped"/>
          <group><property name="dc:creator:extra" caption="Maker" editable="yes"/></group>
          <property name=":empty" caption="Empty prefix" lang=""/>
        </section></properties>)"));
    const QList<InspectorTemplateSection> s = t.sections();
    QCOMPARE(s.size(), 1);
    QCOMPARE(s[0].name, QStringLiteral("Names"));
    const QList<InspectorTemplateProperty>& p = s[0].properties;
    QCOMPARE(p.size(), 3);
    QCOMPARE(p[0].prefix + "|" + p[0].name + "|" + p[0].caption + "|" + p[0].lang, QStringLiteral("dc|title|Title|de"));
    QVERIFY(p[0].editable);
    // Only the first two parts of dc:creator:extra are kept, as prefix and name.
    QCOMPARE(p[1].prefix + "|" + p[1].name, QStringLiteral("dc|creator"));
    // A missing lang gives a null string and lang="" an empty one that is not null. QString
    // compares the two as equal, so the tests have to ask isNull to tell them apart.
    QVERIFY(p[1].lang.isNull());
    // The value 1 makes a property editable; yes does not.
    QVERIFY(!p[1].editable);
    // The colon is there, so the property is kept with an empty prefix.
    QCOMPARE(p[2].prefix, QString());
    QVERIFY(!p[2].lang.isNull() && p[2].lang.isEmpty());
    const InspectorTemplateProperty notes = t.notes();
    QCOMPARE(notes.caption, QStringLiteral("Field notes"));
    QCOMPARE(notes.prefix + ":" + notes.name, QStringLiteral("vesk:notes"));
    QVERIFY(notes.editable);
}

// A path with nothing behind it and a folder both make Load return false, and the object stays
// unloaded.
void TestInspectorTemplate::missingFile()
{
    QTemporaryDir dir;
    InspectorTemplate t;
    QVERIFY(!t.Load(dir.path() + "/none.xml"));
    QVERIFY(!t.Load(dir.path())); // a folder
    QVERIFY(!t.isLoaded());
}

// Read through the checked door: a FIFO or a link to a device named as the template is refused
// at once, never waited on or read without end.
void TestInspectorTemplate::templateThatIsNoFile_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("FIFO") << true;
    QTest::newRow("link to /dev/zero") << false;
}

void TestInspectorTemplate::templateThatIsNoFile()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    const QString path = dir.path() + "/Inspector_en.xml";
    // Stays null in the link's row, which has no readers to count. It is declared out here so that
    // the pipe outlives Load and can be asked afterwards whether it was opened.
    std::unique_ptr<WatchedFifo> pipe;
    if (fifo)
        pipe = std::make_unique<WatchedFifo>(path);
    else
        QVERIFY(QFile::link("/dev/zero", path));
    InspectorTemplate t;
    // Has to come before Load. Qt also fails the test when the expected warning never appears, so
    // this checks the reason for the refusal as well.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("InspectorTemplate::Load : refused .* not a regular file"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!t.Load(path));
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    QVERIFY(!t.isLoaded());
    if (pipe)
        QCOMPARE(pipe->readers(), 0);
}

// A field ends with its own tab, even an empty one. It is put in quotes only when it holds a tab,
// a quote or a line break, and quotes inside are doubled: say "hi" becomes "say ""hi""" and a tab.
void TestInspectorTemplate::delimitedField_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "Pica pica" << "Pica pica\t";
    QTest::newRow("empty") << "" << "\t";
    QTest::newRow("tab") << "a\tb" << "\"a\tb\"\t";
    QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"\t";
    QTest::newRow("line break") << "a\nb" << "\"a\nb\"\t";
    QTest::newRow("crlf") << "a\r\nb" << "\"a\r\nb\"\t";
}

void TestInspectorTemplate::delimitedField()
{
    QFETCH(QString, value);
    QFETCH(QString, field);
    QCOMPARE(DelimitedText::field(value), field);
}

void TestInspectorTemplate::delimitedRoundTrip()
{
    // Awkward values on purpose: an empty field in mid-row, and one of two quotes alone, which is
    // written as six. The tab after the third field must not be read back as a fourth, empty one.
    const QList<QStringList> table{{"path", "dc:title", "dc:description"},
                                   {"a/b.jpg", "Tab\there", "two\nlines and \"quotes\""},
                                   {"c.jpg", "", "\"\""},
                                   {"d.jpg", "windows\r\nbreak", "end"}};
    QString text;
    for (const QStringList& row : table) {
        for (const QString& v : row)
            text += DelimitedText::field(v);
        text += QLatin1Char('\n');
    }
    QCOMPARE(DelimitedText::parse(text), table);
    // The replace changes text itself and also reaches the breaks inside quoted fields, turning
    // \r\n into \r\r\n. The values no longer match the table, so only the number of rows, four, is
    // compared.
    QCOMPARE(DelimitedText::parse(text.replace(QLatin1Char('\n'), QLatin1String("\r\n"))).size(), table.size());
}

QTEST_APPLESS_MAIN(TestInspectorTemplate)
#include "tst_InspectorTemplate.moc"
