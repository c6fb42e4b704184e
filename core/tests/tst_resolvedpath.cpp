// The inside rule for names that may not exist yet: links resolved as far as the path exists.
#include "RegularFile.h"

#include <QtTest>

class TestResolvedPath : public QObject
{
    Q_OBJECT
private slots:
    void pathIsInside_data();
    void pathIsInside();
};

void TestResolvedPath::pathIsInside_data()
{
    QTest::addColumn<QString>("path"); // below the temporary folder
    QTest::addColumn<bool>("inside");  // of "lib"
    QTest::newRow("a file") << "lib/Taxa/a.jpg" << true;
    QTest::newRow("the root itself") << "lib" << true;
    QTest::newRow("a name not made yet") << "lib/Taxa/new/b.jpg" << true;
    QTest::newRow("a folder linked inside") << "lib/inner/a.jpg" << true;
    QTest::newRow("a folder linked outside") << "lib/Taxa/out/secret.txt" << false;
    QTest::newRow("a missing name in a folder linked outside") << "lib/Taxa/out/new.jpg" << false;
    QTest::newRow("a link that leads nowhere yet") << "lib/Taxa/dangling.thm" << false;
    QTest::newRow("climbing out") << "lib/Taxa/../../secret.txt" << false;
    QTest::newRow("a sibling with the root as prefix") << "libx/a.jpg" << false;
}

void TestResolvedPath::pathIsInside()
{
    QFETCH(QString, path);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = dir.path() + '/';
    QVERIFY(QDir().mkpath(base + "lib/Taxa") && QDir().mkpath(base + "elsewhere") && QDir().mkpath(base + "libx"));
    for (const char* name : {"lib/Taxa/a.jpg", "elsewhere/secret.txt", "libx/a.jpg", "secret.txt"}) {
        QFile f(base + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(base + "elsewhere", base + "lib/Taxa/out"));
    QVERIFY(QFile::link(base + "lib/Taxa", base + "lib/inner"));
    QVERIFY(QFile::link(base + "elsewhere/planted.desktop", base + "lib/Taxa/dangling.thm"));
    // The root is given through a link, as a data source may be.
    QVERIFY(QFile::link(base + "lib", base + "source"));
    QTEST(RegularFile::PathIsInside(base + path, {base + "source"}), "inside");
    // A root that does not exist holds only names that do not exist either.
    QVERIFY(RegularFile::PathIsInside(base + "none/a.jpg", {base + "none"}));
    QVERIFY(!RegularFile::PathIsInside(base + "lib/a.jpg", {base + "none"}));
}

QTEST_GUILESS_MAIN(TestResolvedPath)
#include "tst_resolvedpath.moc"
