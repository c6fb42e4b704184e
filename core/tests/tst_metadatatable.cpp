// The metadata table format: fields written and read back, header mapping, value comparison,
// dated log names.
#include "MetadataTable.h"

#include <QTemporaryDir>
#include <QtTest>

class TestMetadataTable : public QObject
{
    Q_OBJECT
private slots:
    void fieldRoundTrip_data();
    void fieldRoundTrip();
    void readingFields_data();
    void readingFields();
    void header_data();
    void header();
    void lines();
    void sameValue_data();
    void sameValue();
    void datedNames();
    void logText();
};

// The written form and the value read back are separate columns because writing can change a
// value: line breaks do not survive it.
void TestMetadataTable::fieldRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("readBack");
    // Each written field ends with its own tab, even an empty one, so fields can be joined by
    // plain concatenation.
    QTest::newRow("plain") << "Barn owl" << "Barn owl\t" << "Barn owl";
    QTest::newRow("empty") << "" << "\t" << "";
    QTest::newRow("tab quoted") << "a\tb" << "\"a\tb\"\t" << "a\tb";
    // Once a field is quoted, the quotes inside it are doubled, so the reader can tell them from
    // the closing one.
    QTest::newRow("tab and quotes") << "say \"hi\"\tnow" << "\"say \"\"hi\"\"\tnow\"\t" << "say \"hi\"\tnow";
    // No tab here, yet the value must be quoted: written bare, its outer quotes would be taken for
    // field quoting and stripped on reading.
    QTest::newRow("wrapped in quotes") << "\"Quoted\"" << "\"\"\"Quoted\"\"\"\t" << "\"Quoted\"";
    QTest::newRow("inner quote left alone") << "12\" long" << "12\" long\t" << "12\" long";
    // A carriage return with its line feed becomes one blank, not two. This keeps a record on a
    // single line.
    QTest::newRow("line breaks become blanks") << "one\r\ntwo\nthree\rfour" << "one two three four\t" << "one two three four";
    QTest::newRow("blanks kept") << "  padded  " << "  padded  \t" << "  padded  ";
    QTest::newRow("acute accent kept") << QString(QChar(0xB4)) + "x" << QString(QChar(0xB4)) + "x\t"
                                      << QString(QChar(0xB4)) + "x";
}

void TestMetadataTable::fieldRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    QFETCH(QString, readBack);
    const QString f = MetadataTable::field(value);
    QCOMPARE(f, written);
    // Three fields in a line, as the export writes them.
    const QStringList fields = MetadataTable::splitFields(MetadataTable::field("/dir") + f + MetadataTable::field("x"));
    // The fourth, empty entry comes from the tab that ends the last field.
    QCOMPARE(fields, QStringList({"/dir", readBack, "x", ""}));
}

void TestMetadataTable::readingFields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("empty fields kept") << "a\t\tc" << QStringList({"a", "", "c"});
    // The quote before b does not close the field, as neither a tab nor the line's end follows it.
    // It is kept as text, and so is the tab after b.
    QTest::newRow("older table: lone inner quote") << "\"a\"b\tc\"\td" << QStringList({"a\"b\tc", "d"});
    // Without a closing quote the opening one is ordinary text, so the tab splits as usual.
    QTest::newRow("no closing quote") << "\"abc\tdef" << QStringList({"\"abc", "def"});
    QTest::newRow("quote not at start") << "x\"y\"\tz" << QStringList({"x\"y\"", "z"});
    QTest::newRow("lone quote field") << "\"\tz" << QStringList({"\"", "z"});
    QTest::newRow("empty quoted") << "\"\"\tz" << QStringList({"", "z"});
    // Even an empty line gives one empty field, so the result is never an empty list here.
    QTest::newRow("empty line") << "" << QStringList({""});
}

void TestMetadataTable::readingFields()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(MetadataTable::splitFields(line), fields);
}

void TestMetadataTable::header_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("path");
    QTest::addColumn<int>("file");
    QTest::addColumn<QStringList>("properties"); // index=name
    // The closing tab leaves an empty sixth field, which must not turn into a property.
    QTest::newRow("export header") << "Path\tFileName\tdc:title\tdc:description:de\tasset:annotations\t" << 0 << 1
                                   << QStringList({"2=dc:title", "3=dc:description:de", "4=asset:annotations"});
    QTest::newRow("extra leading column") << "Id\tPath\tFileName\tdc:title\t" << 1 << 2 << QStringList({"3=dc:title"});
    // With no Path or FileName to look for, fields 1 and 2 are taken as path and file, and
    // properties start at 3.
    QTest::newRow("older header by position") << "x\tdir\tname\tdc:title\tdc:rights" << 1 << 2
                                              << QStringList({"3=dc:title", "4=dc:rights"});
    // Index 3 is skipped but dc:rights stays at 4. Renumbering would make the values in later
    // lines land in the wrong property.
    QTest::newRow("empty name keeps its place") << "Path\tFileName\tdc:title\t\tdc:rights\t" << 0 << 1
                                                << QStringList({"2=dc:title", "4=dc:rights"});
}

void TestMetadataTable::header()
{
    QFETCH(QString, line);
    QFETCH(int, path);
    QFETCH(int, file);
    QFETCH(QStringList, properties);
    const MetadataTable::Layout layout = MetadataTable::mapHeader(MetadataTable::splitFields(line));
    QCOMPARE(layout.pathField, path);
    QCOMPARE(layout.fileField, file);
    QStringList got;
    // Index and name are joined into one string, so a shifted column fails the comparison just as
    // a wrong name does.
    for (const auto& [index, column] : layout.properties)
        got << QString::number(index) + "=" + column.name;
    QCOMPARE(got, properties);

    const MetadataTable::Column plain = MetadataTable::parseColumn("dc:title");
    QVERIFY(plain.language.isNull()); // no language: the metadata's own language chain
    // Only the first three parts count; what follows the language is dropped.
    const MetadataTable::Column de = MetadataTable::parseColumn("dc:description:de:extra");
    QCOMPARE(de.prefix + "|" + de.localName + "|" + de.language, QStringLiteral("dc|description|de"));
    QVERIFY(MetadataTable::parseColumn("asset:annotations").isAnnotations());
    // Empty entries between, before and after the commas are skipped.
    QCOMPARE(MetadataTable::parseColumns(",dc:title,,dc:rights,").size(), 2);
}

void TestMetadataTable::lines()
{
    // Starts with a UTF-8 byte order mark and mixes both kinds of line end. The mark must go, or
    // the first header name would not compare equal to Path. The blank line stays, and the last
    // line counts without a line break.
    const QByteArray bytes = "\xEF\xBB\xBFPath\tFileName\r\n/a\t\xC3\xA9.jpg\r\n\n/b\tx.jpg";
    QCOMPARE(MetadataTable::splitLines(bytes), QStringList({"Path\tFileName", "/a\t\u00e9.jpg", "", "/b\tx.jpg"}));
    // A closing line break ends the last line and does not start an empty one.
    QCOMPARE(MetadataTable::splitLines("a\n"), QStringList({"a"}));
    QVERIFY(MetadataTable::splitLines(QByteArray()).isEmpty());
}

void TestMetadataTable::sameValue_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("imported");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "Owl" << "Owl" << true;
    // QString tells null from empty, but for an import both mean no value.
    QTest::newRow("both empty, one null") << QString() << "" << true;
    QTest::newRow("differs") << "Owl" << "Owls" << false;
    // Export writes the line break as a blank, so a value imported unedited must not look like a
    // change.
    QTest::newRow("exported line break") << "one\ntwo" << "one two" << true;
    QTest::newRow("blank differs") << "Owl" << "Owl " << false;
    // Emptying a field is a change of its own, not a sign to leave the current value alone.
    QTest::newRow("cleared") << "Owl" << "" << false;
}

void TestMetadataTable::sameValue()
{
    QFETCH(QString, current);
    QFETCH(QString, imported);
    QFETCH(bool, same);
    QCOMPARE(MetadataTable::sameValue(current, imported), same);
}

void TestMetadataTable::datedNames()
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString first = MetadataTable::datedFileName(dir.path(), "MetadataImport", ".log", when);
    QCOMPARE(first, dir.path() + "/MetadataImport_2026-03-04_050607.log");
    // The file has to exist before the second call: the same second then gives a taken name, and
    // _2 is added before the extension.
    QVERIFY(MetadataTable::writeUtf8(first, "x"));
    QCOMPARE(MetadataTable::datedFileName(dir.path(), "MetadataImport", ".log", when),
             dir.path() + "/MetadataImport_2026-03-04_050607_2.log");
    // The missing folder is not created; the write reports failure.
    QVERIFY(!MetadataTable::writeUtf8(dir.path() + "/missing/x.log", "x"));
}

void TestMetadataTable::logText()
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // With no changes and no errors the headings are left out too, leaving the time and a blank
    // line.
    QCOMPARE(MetadataTable::logText(when, {}, {}), QStringLiteral("2026-03-04 05:06:07\n\n"));
    // A blank line follows the changes, while the last error ends the text without a line break.
    QCOMPARE(MetadataTable::logText(when, {"c1", "c2"}, {"e1"}),
             QStringLiteral("2026-03-04 05:06:07\n\nCHANGES............................\n\nc1\nc2\n\n"
                            "ERRORS............................\n\ne1"));
}

QTEST_GUILESS_MAIN(TestMetadataTable)
#include "tst_metadatatable.moc"
