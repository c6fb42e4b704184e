/*
 * Checks how Qt messages become lines in Debug.log. One test calls the formatter directly with a
 * fixed time; the others install the message handler, switch g_bDebugLog on themselves, leave it
 * off or let the start-up set it, send messages, uninstall, and then look at what reached the
 * disk. An AppFolder stands in for the application folder, and VeskUtils::m_appDataPath names the
 * second place tried when the first cannot be opened. The flag is a global shared by the tests, so
 * it is put back to false around each of them.
 */
#include "AppMessageLogger.h"
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "VeskUtils.h"
#include "testutil_AppFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestAppMessageLogger : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lineFormat_data();
    void lineFormat();
    void logOffWritesNothing();
    void logOnAppendsToApplicationFolder();
    void unwritableFolderFallsBackToAppData();
    void bothFoldersUnwritableDropsTheLine_data();
    void bothFoldersUnwritableDropsTheLine();
    void startBannerOpensTheLog();
};

// Qt Test runs init before and cleanup after each test row, also when a failed check has left the
// test function early. A test that stops between switching the flag on and off therefore cannot
// leave logging on for the next one.
void TestAppMessageLogger::init()
{
    g_bDebugLog = false;
}

void TestAppMessageLogger::cleanup()
{
    g_bDebugLog = false;
}

void TestAppMessageLogger::lineFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("debug") << int(QtDebugMsg) << "CIniSettings::Load [x]" << QByteArray("2024-03-05 07:08:09 D: CIniSettings::Load [x]\r\n");
    QTest::newRow("warning") << int(QtWarningMsg) << "careful" << QByteArray("2024-03-05 07:08:09 W: careful\r\n");
    QTest::newRow("fatal") << int(QtFatalMsg) << "gone" << QByteArray("2024-03-05 07:08:09 F: gone\r\n");
    // An empty message still yields a full line: the stamp, the level letter, the colon and its
    // space, then the line end.
    QTest::newRow("empty") << int(QtDebugMsg) << "" << QByteArray("2024-03-05 07:08:09 D: \r\n");
    // Only the end of the line is CRLF. A line feed inside the text passes through unchanged, so
    // one message can take up several lines of the file.
    QTest::newRow("line feed kept") << int(QtDebugMsg) << "a\nb" << QByteArray("2024-03-05 07:08:09 D: a\nb\r\n");
}

void TestAppMessageLogger::lineFormat()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    QCOMPARE(AppMessageLoggerLine(QtMsgType(type), text, when), expected);
}

void TestAppMessageLogger::logOffWritesNothing()
{
    AppFolder folder;
    // The handler is in place here but the flag is still false from init. Nothing may be created
    // then, not even an empty file.
    AppMessageLoggerInstall();
    qDebug("nothing to see");
    qWarning("nor here");
    AppMessageLoggerUninstall();
    QVERIFY(!QFile::exists(folder.file("Debug.log")));
}

void TestAppMessageLogger::logOnAppendsToApplicationFolder()
{
    AppFolder folder;
    // Text that is already there shows that the logger appends and does not truncate.
    folder.write("Debug.log", "earlier line\r\n");
    AppMessageLoggerInstall();
    g_bDebugLog = true;
    qDebug("first");
    qWarning("second");
    g_bDebugLog = false;
    AppMessageLoggerUninstall();

    const QByteArray log = folder.read("Debug.log");
    QVERIFY(log.startsWith("earlier line\r\n"));
    // "earlier line\r\n" is 14 bytes long. Splitting the rest at the line feed gives two lines
    // that still end in \r, plus an empty piece behind the last break, hence 3.
    const QList<QByteArray> lines = log.mid(14).split('\n');
    QCOMPARE(lines.size(), 3);
    static const QRegularExpression debugLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d D: first\\r$"));
    static const QRegularExpression warnLine(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d W: second\\r$"));
    QVERIFY2(debugLine.match(QString::fromUtf8(lines[0])).hasMatch(), lines[0]);
    QVERIFY2(warnLine.match(QString::fromUtf8(lines[1])).hasMatch(), lines[1]);
    QVERIFY(lines[2].isEmpty());
}

void TestAppMessageLogger::unwritableFolderFallsBackToAppData()
{
    AppFolder folder;
    QDir().mkdir(folder.file("Debug.log")); // a folder where the file should be: cannot be opened
    QTemporaryDir appData;
    VeskUtils::m_appDataPath = appData.path();
    AppMessageLoggerInstall();
    g_bDebugLog = true;
    qWarning("elsewhere");
    g_bDebugLog = false;
    AppMessageLoggerUninstall();

    QFile fallback(appData.filePath("Debug.log"));
    QVERIFY(fallback.open(QIODevice::ReadOnly));
    QVERIFY(fallback.readAll().endsWith(" W: elsewhere\r\n"));
}

// A FIFO in the log's place would hold every message, and so the whole program, until someone
// read it: it is passed over at once like a folder.
void TestAppMessageLogger::bothFoldersUnwritableDropsTheLine_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("folder") << false;
    QTest::newRow("FIFO") << true;
}

void TestAppMessageLogger::bothFoldersUnwritableDropsTheLine()
{
    QFETCH(bool, fifo);
    AppFolder folder;
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(folder.file("Debug.log")).constData(), 0600), 0);
    else
        QDir().mkdir(folder.file("Debug.log"));
    VeskUtils::m_appDataPath = folder.path(); // same folder, same obstacle
    AppMessageLoggerInstall();
    g_bDebugLog = true;
    QElapsedTimer timer;
    timer.start();
    qWarning("nowhere to go");
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    g_bDebugLog = false;
    AppMessageLoggerUninstall();
    // The obstacle has to stay as it was: still a folder in one row, still no folder in the other.
    QCOMPARE(QFileInfo(folder.file("Debug.log")).isDir(), !fifo);
}

void TestAppMessageLogger::startBannerOpensTheLog()
{
    AppFolder folder;
    folder.makeStandard("[Application]\n", "default");
    // The test never sets the flag itself. The start has to read DebugLog=1 and turn logging on,
    // or no file would appear.
    folder.write("Vesk.ini", folder.read("Vesk.ini").replace("UseQuickTime=0", "UseQuickTime=0\nDebugLog=1"));
    RecordingPrompter prompter;
    AppMessageLoggerInstall();
    {
        AppStartup startup;
        QVERIFY(startup.Start());
        QVERIFY(startup.window()->windowTitle().endsWith(QLatin1String(" [Debug Logging]")));
        startup.window()->close();
        // The window deletes itself on close through a deferred delete. No event loop runs here,
        // so the event is delivered by hand before Shutdown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        startup.Shutdown(0);
    }
    g_bDebugLog = false;
    AppMessageLoggerUninstall();

    const QList<QByteArray> lines = folder.read("Debug.log").split('\n');
    QVERIFY(lines.size() > 4);
    QVERIFY2(lines[0].endsWith(" D: \r"), lines[0]);
    // 19 characters of date and time, 4 for " D: " and 1 for the \r that split leaves behind.
    QCOMPARE(lines[0].size(), 19 + 4 + 1);
    QVERIFY2(lines[1].contains(" D: **** Application started : "), lines[1]);
    QVERIFY(lines[1].endsWith(" ****\r"));
    // Start lines, then the shutdown lines, in order.
    const QByteArray log = folder.read("Debug.log");
    const QList<QByteArray> order{"main : QuickTime", "main : Creating ApplicationWindow...", "main : Loading User Settings...",
                                  "main : Show ApplicationWindow...", "main : Configuring Application...",
                                  "ApplicationWindow::closeEvent : Suspend playing", "ApplicationWindow::closeEvent : Done",
                                  "main : Cleanup...", "main : Unloading XMP support...", "main : Ciao!"};
    QVERIFY(!log.contains("main : QuickTime")); // UseQuickTime is off
    int at = 0;
    for (const QByteArray& step : order.mid(1)) {
        // The search begins at the previous hit. A missing step gives -1, which is below every
        // position, so one comparison catches both a missing step and a wrong order.
        const int next = log.indexOf(step, at);
        QVERIFY2(next >= at, step);
        at = next;
    }
    QVERIFY(!log.contains("main : Unloading QuickTime..."));
}

QTEST_MAIN(TestAppMessageLogger)
#include "tst_AppMessageLogger.moc"
