/*
 * Tests version packing, the version queries and the opening of URLs. Packing runs from a table of
 * rows, and the media framework query is then compared with the packed version of the Qt library
 * in use. The opener test swaps in a recording launcher, so no program is started, and puts the
 * previous one back afterwards.
 */
#include "ExternalOpener.h"
#include "SystemInfo.h"

#include <QLibraryInfo>
#include <QVersionNumber>
#include <QtTest>

namespace {
QStringList g_calls;
// Program and arguments go into one flat list, so a URL split in two would show up as an extra
// entry.
bool record(const QString& program, const QStringList& arguments)
{
    g_calls << program;
    g_calls << arguments;
    return true;
}
} // namespace

class TestSystemInfo : public QObject
{
    Q_OBJECT

private slots:
    void packVersion_data();
    void packVersion();
    void mediaFrameworkVersion();
    void systemVersion();
    void openerPassesOneArgument();
};

void TestSystemInfo::packVersion_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<long>("packed");

    // Major sits above one nibble each for minor and patch, with 16 zero bits below: 7, 6, 3 gives
    // 0x0763 and then 0000.
    QTest::newRow("7.6.3") << 7 << 6 << 3 << 0x07630000L;
    QTest::newRow("6.4.2") << 6 << 4 << 2 << 0x06420000L;
    // A field too wide for its nibble stays at its largest value instead of spilling over.
    QTest::newRow("minor clamped") << 6 << 17 << 1 << 0x06F10000L;
    QTest::newRow("patch clamped") << 6 << 4 << 20 << 0x064F0000L;
    QTest::newRow("negative") << -1 << -1 << -1 << 0L;
}

void TestSystemInfo::packVersion()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(long, packed);
    QCOMPARE(SystemInfo::packVersion(major, minor, patch), packed);
}

void TestSystemInfo::mediaFrameworkVersion()
{
    // Starts at a value that the comparison below cannot accept, so a call that leaves it
    // untouched fails.
    long version = -1;
    QCOMPARE(SystemInfo::mediaFrameworkVersion(&version), 0);
    const QVersionNumber qt = QLibraryInfo::version();
    QCOMPARE(version, SystemInfo::packVersion(qt.majorVersion(), qt.minorVersion(), qt.microVersion()));
    QVERIFY(SystemInfo::mediaFrameworkVersion(nullptr) != 0);
}

void TestSystemInfo::systemVersion()
{
    // Starts non-zero to show that the failing call itself writes the 0.
    long packed = 1;
    QVERIFY(!SystemInfo::packedSystemVersion(&packed));
    QCOMPARE(packed, 0L);
    const QString text = SystemInfo::systemVersion();
    QVERIFY(!text.isEmpty());
    QVERIFY2(text.size() <= 80 && !text.contains('\n'), qPrintable(text));
}

void TestSystemInfo::openerPassesOneArgument()
{
    g_calls.clear();
    const ExternalOpener::Launcher previous = ExternalOpener::setLauncher(&record);
    const QString url = "http://example.com/a b;rm -rf ~ $(id)";
    QVERIFY(ExternalOpener::open(url));
    // An empty URL must be refused before the launcher runs; a second call would lengthen g_calls.
    QVERIFY(!ExternalOpener::open(QString()));
    ExternalOpener::setLauncher(previous);
    QCOMPARE(g_calls, (QStringList{"xdg-open", url}));
}

QTEST_GUILESS_MAIN(TestSystemInfo)
#include "tst_systeminfo.moc"
