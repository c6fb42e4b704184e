// Cited references of a page: which ids, in which order, how they are copied and logged.
#include "CitedReferences.h"

#include <QtTest>

class TestCitedReferences : public QObject
{
    Q_OBJECT
private slots:
    void citedIds_data();
    void citedIds();
    void format();
    void entryMarkedMissingIsMissing();
    void logBlock();
};

void TestCitedReferences::citedIds_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("ids");

    // R2 is cited first and again at the end. It keeps its first place and is listed once, so the
    // ids are not sorted at this stage.
    QTest::newRow("page order, once each")
        << "<a href=\"vesk://refn/R2\">x</a><a href=\"vesk://refn/R1\">y</a><a href=\"vesk://refn/R2\">z</a>"
        << QStringList{"R2", "R1"};
    // Only the part after the last slash is the id, so "old/" is dropped, and %20 is turned into a
    // space.
    QTest::newRow("decoded, last path part") << "<a href=\"vesk://refn/old/Smith%201990\">" << QStringList{"Smith 1990"};
    QTest::newRow("empty id skipped") << "<a href=\"vesk://refn/\">" << QStringList{};
    QTest::newRow("glossary links are not references") << "<a href=\"vesk://glos/wing\">" << QStringList{};
    QTest::newRow("case sensitive scheme") << "<a href=\"VESK://refn/R1\">" << QStringList{};
}

void TestCitedReferences::citedIds()
{
    QFETCH(QString, html);
    QFETCH(QStringList, ids);
    QCOMPARE(CitedReferences::citedIds(html), ids);
}

void TestCitedReferences::format()
{
    QString html;
    // Seven links name three different ids, so collect has to return three entries however often
    // a3 occurs.
    for (const char* id : {"a3", "B12", "a3", "R1", "a3", "a3", "a3"})
        html += QStringLiteral("<a href=\"vesk://refn/%1\">[x]</a> ").arg(QLatin1String(id));
    const auto lookup = [](const QString& kind, const QString& id) -> QString {
        if (kind != QLatin1String("refn"))
            return QString();
        // An empty result means that the reference is unknown. The text for R1 has tags, an entity
        // and outer spaces, all of which must be gone from the formatted line.
        return id == QLatin1String("R1") ? QStringLiteral("  <i>Berger</i> &amp; Chen (1990). ") : QString();
    };
    const QList<CitedReferences::Entry> entries = CitedReferences::collect(html, lookup);
    QCOMPARE(entries.size(), 3);
    // Character codes: upper case before lower case.
    QCOMPARE(CitedReferences::format(entries, false),
             QStringLiteral("B12 **** MISSING ****\nBerger & Chen (1990).\na3 **** MISSING ****"));
    // With true, only the ids of missing entries are listed, without the marker, so R1 does not
    // appear.
    QCOMPARE(CitedReferences::format(entries, true), QStringLiteral("B12\na3"));
    QCOMPARE(CitedReferences::format(CitedReferences::collect(QString(), lookup), false), QString());
}

void TestCitedReferences::entryMarkedMissingIsMissing()
{
    // A table entry whose own text says the reference is missing is listed and logged as one.
    const auto lookup = [](const QString&, const QString& id) {
        return id == QLatin1String("R5") ? QStringLiteral("<i>Smith</i> * MISSING in the 1990 print") : QStringLiteral("Found.");
    };
    const QList<CitedReferences::Entry> entries =
        CitedReferences::collect(QStringLiteral("<a href=\"vesk://refn/R5\"></a><a href=\"vesk://refn/R6\"></a>"), lookup);
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries.first().missing);
    QVERIFY(!entries.last().missing);
    QCOMPARE(CitedReferences::format(entries, true), QStringLiteral("R5"));
    // A missing entry that has a text of its own shows its id and that text in place of the ****
    // marker, while a found one shows its text without the id.
    QCOMPARE(CitedReferences::format(entries, false), QStringLiteral("R5 Smith * MISSING in the 1990 print\nFound."));
}

void TestCitedReferences::logBlock()
{
    // The block starts with a line of 53 dashes and ends with an empty line, so that blocks
    // written one after another stay apart.
    QCOMPARE(CitedReferences::logBlock(QStringLiteral("/lib/a.htm"), QStringLiteral("References"), {"B12", "a3"}),
             QString(53, QLatin1Char('-')) + QStringLiteral("\nURL    : /lib/a.htm\nTextRef: References\n\nB12\na3\n\n"));
    // An empty title keeps its line, with the space after the colon, so each block has the same
    // layout.
    QCOMPARE(CitedReferences::logBlock(QStringLiteral("/p.htm"), QString(), {"x"}),
             QString(53, QLatin1Char('-')) + QStringLiteral("\nURL    : /p.htm\nTextRef: \n\nx\n\n"));
}

// Runs with a QCoreApplication only, so the code under test must not come to need fonts, pixmaps
// or widgets.
QTEST_GUILESS_MAIN(TestCitedReferences)
#include "tst_CitedReferences.moc"
