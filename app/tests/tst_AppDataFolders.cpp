/*
 * Tests how the application data folders are found and filled at start. One group puts an
 * insignia.dat into an application folder and checks the name read from it or its refusal; the
 * other points the user and common roots at temporary folders, runs Setup and checks files, splash
 * texts and log messages. The insignia and the roots are process-wide, so a test creates its
 * AppFolder, which resets them, before setting its own values.
 */
#include "AppDataFolders.h"
#include "VeskUtils.h"
#include "testutil_AppFolder.h"
#include "testutil_fifo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Qt Test runs the private slots as tests, feeding each one the rows of the slot with the same
// name plus _data.
class TestAppDataFolders : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void insignia_data();
    void insignia();
    void insigniaThatIsNoFile_data();
    void insigniaThatIsNoFile();
    void firstLaunchCopiesCommonFolder();
    void missingCommonFolderIsLogged();
    void sameRootsChangeNothing();
    void outdatedUserIniIsReplaced_data();
    void outdatedUserIniIsReplaced();
};

// Qt Test calls this after each test, and after each row of a data-driven one, so roots and
// insignia do not leak into the next, even when a check failed and returned early.
void TestAppDataFolders::cleanup()
{
    VeskUtils::setAppDataRoots(QString(), QString());
    VeskUtils::m_insignia.clear();
}

// A null expected value means no insignia at all, while "" means the file was read and its first
// line was blank. A missing file gives null without counting as refused.
void TestAppDataFolders::insignia_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("refused");
    QTest::newRow("missing") << QByteArray() << false << QString() << false;
    QTest::newRow("plain") << QByteArray("Sample\nsecond line\n") << true << "Sample" << false;
    QTest::newRow("blanks stripped") << QByteArray("  Vesk Data \t\r\n") << true << "Vesk Data" << false;
    QTest::newRow("empty") << QByteArray("\n") << true << "" << false;
    QTest::newRow("sub-folder") << QByteArray("Maker/Vesk\n") << true << "Maker/Vesk" << false;
    QTest::newRow("backslash sub-folder") << QByteArray("Maker\\Vesk\n") << true << "Maker/Vesk" << false;
    // Two dots within a longer name are not a step up, so this one must pass.
    QTest::newRow("dots inside a name") << QByteArray("Vesk..2\n") << true << "Vesk..2" << false;
    QTest::newRow("climbs up") << QByteArray("..\n") << true << QString() << true;
    // Starts with a harmless name: Maker goes one level down, the two ".." go two up, which ends
    // above the root.
    QTest::newRow("climbs up inside") << QByteArray("Maker\\..\\..\\etc\n") << true << QString() << true;
    QTest::newRow("absolute") << QByteArray("/etc\n") << true << QString() << true;
    QTest::newRow("drive") << QByteArray("C:\\Vesk\n") << true << QString() << true;
}

void TestAppDataFolders::insignia()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    QFETCH(QString, expected);
    QFETCH(bool, refused);
    AppFolder folder;
    if (present)
        folder.write("insignia.dat", content);
    // Set after AppFolder, whose constructor clears it. The stale value shows that ReadInsignia
    // resets the insignia even when the file is missing or refused.
    VeskUtils::m_insignia = QStringLiteral("left over");
    bool wasRefused = false;
    AppDataFolders::ReadInsignia(folder.path(), &wasRefused);
    QCOMPARE(VeskUtils::m_insignia, expected);
    // QCOMPARE treats a null and an empty QString as equal, so the difference is checked on its
    // own.
    QCOMPARE(VeskUtils::m_insignia.isNull(), expected.isNull());
    QCOMPARE(wasRefused, refused);
}

// In place of the file, a FIFO or a link to a device: refused at once (a blocking open held the
// start before any window), the insignia stays null and no folder is copied on its word.
void TestAppDataFolders::insigniaThatIsNoFile_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("FIFO") << true;
    QTest::newRow("link to /dev/zero") << false;
}

void TestAppDataFolders::insigniaThatIsNoFile()
{
    QFETCH(bool, fifo);
    AppFolder folder;
    // Declared outside the if so that the FIFO's watcher lives through ReadInsignia and can be
    // asked at the end.
    std::unique_ptr<WatchedFifo> pipe;
    if (fifo)
        pipe = std::make_unique<WatchedFifo>(folder.file("insignia.dat"));
    else
        QVERIFY(QFile::link("/dev/zero", folder.file("insignia.dat")));
    VeskUtils::m_insignia = QStringLiteral("left over");
    bool wasRefused = false;
    QElapsedTimer timer;
    timer.start();
    AppDataFolders::ReadInsignia(folder.path(), &wasRefused);
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    QVERIFY(VeskUtils::m_insignia.isNull());
    QVERIFY(wasRefused);
    // For the FIFO row, being refused must also leave the count of readers at 0; the link row has
    // no pipe to ask.
    if (pipe)
        QCOMPARE(pipe->readers(), 0);
}

// The common root holds Sample/Lists/a.xml and the user root is empty, so Setup has to copy the
// tree, with "Sample" from insignia.dat as the sub-folder under both roots.
void TestAppDataFolders::firstLaunchCopiesCommonFolder()
{
    AppFolder folder;
    folder.write("insignia.dat", "Sample\n");
    QTemporaryDir userRoot, commonRoot;
    QDir(commonRoot.path()).mkpath("Sample/Lists");
    QFile f(commonRoot.filePath("Sample/Lists/a.xml"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<vesknav/>");
    // Closed here so that the text is on disk before Setup copies the file.
    f.close();
    VeskUtils::setAppDataRoots(userRoot.path(), commonRoot.path());

    MessageCapture capture;
    QStringList splash;
    AppDataFolders::Setup(folder.path(), [&](const QString& t) { splash << t; });
    QCOMPARE(splash, QStringList{"Copying Application Data..."});
    QVERIFY(QFile::exists(userRoot.filePath("Sample/Lists/a.xml")));
    // contains() compares whole messages, so a change of one space in the logged text fails here.
    QVERIFY(capture.contains(QString("main : common app data path: [%1/Sample]").arg(commonRoot.path())));
    QVERIFY(capture.contains(QString("main : user app data path:   [%1/Sample]").arg(userRoot.path())));
    QVERIFY(capture.contains(QString("main : First time launch - app data copied from [%1/Sample] -> [%2/Sample}")
                                 .arg(commonRoot.path(), userRoot.path())));

    // Second launch: the user folder exists, nothing is copied again.
    QFile::remove(userRoot.filePath("Sample/Lists/a.xml"));
    // The callback appends, so the first launch's text has to go before the second is judged.
    splash.clear();
    AppDataFolders::Setup(folder.path(), [&](const QString& t) { splash << t; });
    QVERIFY(splash.isEmpty());
    // Only a.xml was deleted and Sample itself remains, so the file staying away shows that an
    // existing user folder is enough to prevent a copy.
    QVERIFY(!QFile::exists(userRoot.filePath("Sample/Lists/a.xml")));
}

// The common root exists but has no Sample inside. Setup must log that and must not leave an empty
// user folder behind, which would look like an earlier launch next time.
void TestAppDataFolders::missingCommonFolderIsLogged()
{
    AppFolder folder;
    folder.write("insignia.dat", "Sample\n");
    QTemporaryDir userRoot, commonRoot;
    VeskUtils::setAppDataRoots(userRoot.path(), commonRoot.path());
    MessageCapture capture;
    AppDataFolders::Setup(folder.path(), {});
    QVERIFY(capture.contains(QString("main : Common app data folder not found: [%1/Sample]").arg(commonRoot.path())));
    QVERIFY(!QFileInfo::exists(userRoot.filePath("Sample")));
}

// With one folder as both user and common root there is nothing to copy or replace.
void TestAppDataFolders::sameRootsChangeNothing()
{
    AppFolder folder;
    folder.write("insignia.dat", "Sample\n");
    QTemporaryDir root;
    QDir(root.path()).mkpath("Sample");
    QFile ini(root.filePath("Sample/Vesk.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Product]\nProdVersion=1\n");
    ini.close();
    VeskUtils::setAppDataRoots(root.path(), root.path());
    MessageCapture capture;
    AppDataFolders::Setup(folder.path(), {});
    const QString logged = QString("[%1/Sample]").arg(root.path());
    QVERIFY(capture.contains("main : common app data path: " + logged));
    QVERIFY(capture.contains("main : user app data path:   " + logged));
    // Exactly the two path lines: a further message, such as one about a copy, would make it
    // three.
    QCOMPARE(capture.messages().size(), 2);
}

// Either a different ProdCode or a different ProdVersion is enough for the common ini to replace
// the user's.
void TestAppDataFolders::outdatedUserIniIsReplaced_data()
{
    QTest::addColumn<QByteArray>("common");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("version differs") << QByteArray("[Product]\nProdCode=A\nProdVersion=2\n") << QByteArray("[Product]\nProdCode=A\nProdVersion=1\n") << true;
    QTest::newRow("code differs") << QByteArray("[Product]\nProdCode=B\nProdVersion=1\n") << QByteArray("[Product]\nProdCode=A\nProdVersion=1\n") << true;
    // The common file has an extra ";c" line, so the contents differ while code and version agree:
    // the user's file must survive, which a plain comparison of contents would not allow.
    QTest::newRow("same") << QByteArray("[Product]\nProdCode=A\nProdVersion=1\n;c\n") << QByteArray("[Product]\nProdCode=A\nProdVersion=1\n") << false;
}

void TestAppDataFolders::outdatedUserIniIsReplaced()
{
    QFETCH(QByteArray, common);
    QFETCH(QByteArray, user);
    QFETCH(bool, replaced);
    AppFolder folder;
    QTemporaryDir userRoot, commonRoot;
    // f closes when the lambda returns, so Setup finds the complete text.
    auto put = [](const QString& path, const QByteArray& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // No insignia.dat is written in this test, so the insignia is null and the ini files lie
    // directly in the roots, not in a sub-folder.
    put(commonRoot.filePath("Vesk.ini"), common);
    put(userRoot.filePath("Vesk.ini"), user);
    VeskUtils::setAppDataRoots(userRoot.path(), commonRoot.path());
    MessageCapture capture;
    AppDataFolders::Setup(folder.path(), {});
    QFile f(userRoot.filePath("Vesk.ini"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The user's file must match one of the two inputs byte for byte; a merge of both would fail.
    QCOMPARE(f.readAll(), replaced ? common : user);
    // Only the start is compared, as the paths follow it; in the "same" row the message must be
    // absent.
    QCOMPARE(capture.containsStart("main : Copied new version of ini file: \n  from: ["), replaced);
}

QTEST_MAIN(TestAppDataFolders)
#include "tst_AppDataFolders.moc"
