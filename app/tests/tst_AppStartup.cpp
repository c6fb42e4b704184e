/*
 * Runs the whole start and shutdown sequence of AppStartup against an application folder that each
 * test prepares first. Tests break or alter one part of the folder, call Start, and compare the
 * message boxes caught by RecordingPrompter, the log lines caught by MessageCapture, and the files
 * left behind. A start that succeeds is ended with Shutdown, which hands back the exit code and
 * gives up the folder lock. The later tests deal with that lock, Vesk.lock: who may hold it, when
 * a file left behind is taken over, and which kinds of file are refused. The plugin folders of
 * MediaLayer are static state, so they are cleared after each test.
 */
#include "AppFolderLock.h"
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "MediaLayer.h"
#include "testutil_AppFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

class TestAppStartup : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void bailOut_data();
    void bailOut();
    void bailLogText_data();
    void bailLogText();
    void startsAsTheCurrentUser();
    void userWithoutFileFallsBackToDefault_data();
    void userWithoutFileFallsBackToDefault();
    void emptyCurrentUserTakesDefault();
    void mediaLayerFollowsUseQuickTime();
    void windowClosedBeforeTheLoopRuns();
    void secondCopyRefused();
    void lockOfAnEndedCopyTakenOver();
    void leftLock_data();
    void leftLock();
    void lockFileThatIsNoFile_data();
    void lockFileThatIsNoFile();
    void lockHeldOnAFullDisk();
};

// Some tests point the media layer at a missing folder or at one with a fake plugin. Without this
// reset the next test would look for plugins there too.
void TestAppStartup::cleanup()
{
    MediaLayer::setPluginFolders(QStringList());
}

// Each row names the part of the standard folder to break, the rich text expected in the box, and
// the same text as it is logged. The log form has its tags removed and each break turned into a
// space: "file: <br><br><b>Vesk.ini</b>" becomes "file:", three spaces and "Vesk.ini".
void TestAppStartup::bailOut_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("no Vesk.ini") << "noIni" << "Unable to locate Settings file: <br><br><b>Vesk.ini</b>"
                                 << "main bail : Unable to locate Settings file:   Vesk.ini";
    QTest::newRow("Vesk.ini unreadable") << "iniIsFolder" << "Unable to load Settings file: Vesk.ini"
                                         << "main bail : Unable to load Settings file: Vesk.ini";
    QTest::newRow("media layer fails") << "noMedia" << "QuickTime could not be initialized!"
                                       << "main bail : QuickTime could not be initialized!";
    QTest::newRow("no current_user.dat") << "noCurrentUser" << "Unable to locate current_user.dat!"
                                         << "main bail : Unable to locate current_user.dat!";
    QTest::newRow("default user missing") << "noDefault" << "Unable to load User Settings for <b>default</b><br><br>"
                                          << "main bail : Unable to load User Settings for default  ";
    // bob has no settings file, so the start falls back to default, and that file is missing as
    // well. The final message names default, the user that was tried last.
    QTest::newRow("named user and default missing")
        << "noBobNoDefault" << "Unable to load User Settings for <b>default</b><br><br>"
        << "main bail : Unable to load User Settings for default  ";
}

void TestAppStartup::bailOut()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(QString, logLine);

    AppFolder folder;
    folder.makeStandard();
    if (setup == "noIni") {
        QFile::remove(folder.file("Vesk.ini"));
    } else if (setup == "iniIsFolder") {
        // A folder under the file's name exists but cannot be read as a file. That separates
        // "Unable to load" from "Unable to locate" in the row above.
        QFile::remove(folder.file("Vesk.ini"));
        QDir().mkdir(folder.file("Vesk.ini"));
    } else if (setup == "noMedia") {
        // replace leaves the text unchanged if it does not find the search string. The row depends
        // on the standard Vesk.ini containing exactly UseQuickTime=0.
        folder.write("Vesk.ini", folder.read("Vesk.ini").replace("UseQuickTime=0", "UseQuickTime=1"));
        MediaLayer::setPluginFolders({folder.file("no-plugins-here")});
    } else if (setup == "noCurrentUser") {
        QFile::remove(folder.file("Users/current_user.dat"));
    } else if (setup == "noDefault") {
        QFile::remove(folder.file("Users/default.ini"));
    } else if (setup == "noBobNoDefault") {
        folder.write("Users/current_user.dat", "[Users]\nCurrentUser=bob\n");
        QFile::remove(folder.file("Users/default.ini"));
    }

    // The prompter and the capture are declared before the start-up object, so they outlive it and
    // are still in place while it is destroyed.
    RecordingPrompter prompter;
    MessageCapture capture;
    AppStartup startup;
    QVERIFY(!startup.Start());
    QCOMPARE(startup.bailMessage(), message);
    QCOMPARE(prompter.beeps, 1);
    QVERIFY(!prompter.boxes.isEmpty());
    // The quitting box is the last one. A warning about the named user may come before it, as in
    // the row where bob and default are both missing.
    const RecordingPrompter::Box& box = prompter.boxes.last();
    QCOMPARE(box.kind, QStringLiteral("critical"));
    QCOMPARE(box.caption, QStringLiteral("Quitting"));
    QCOMPARE(box.text, QStringLiteral("Sorry!<br><br>Unable to launch application.<br><br>") + message);
    QVERIFY2(capture.contains(logLine), qPrintable(capture.messages().join('\n')));
    // Some failures come before the window is created and others after. If there is one, the user
    // must not have seen it.
    if (startup.window())
        QVERIFY(!startup.window()->isVisible());
}

void TestAppStartup::bailLogText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("breaks and bold") << "A<br><br><b>B</b>" << "A  B";
    // The bold tags vanish, the break becomes one space, and the entities are decoded last of all
    // in effect: &lt;y&gt; ends up as <y> and is not dropped as a tag.
    QTest::newRow("escaped path") << "user <b>a&amp;b</b><br>/x/&lt;y&gt;" << "user a&b /x/<y>";
    QTest::newRow("plain") << "plain" << "plain";
}

void TestAppStartup::bailLogText()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(AppStartup::BailLogText(message), expected);
}

void TestAppStartup::startsAsTheCurrentUser()
{
    AppFolder folder;
    folder.makeStandard("", "alice");
    // 65 is the build number that setUser stores once it has migrated a user file, so this file
    // already counts as up to date.
    folder.write("Users/alice.ini", "[Application]\nBuildNoForSettings=65\n[Product]\nProdName=Alice's\n");
    RecordingPrompter prompter;
    MessageCapture capture;
    AppStartup startup;
    QVERIFY(startup.Start());
    QVERIFY(prompter.boxes.isEmpty());
    ApplicationWindow* w = startup.window();
    QCOMPARE(w->userName(), QStringLiteral("alice"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Testing")); // the product name is read before the user's file
    QVERIFY(w->isVisible());
    // Both panes have to work on the very manager the start-up owns, not on one of their own.
    QCOMPARE(w->getPresenter(0)->m_settingsManager, startup.settingsManager());
    QCOMPARE(w->getPresenter(1)->m_settingsManager, startup.settingsManager());
    QVERIFY(startup.settingsManager()->GetSettings("user_alice"));
    const QStringList order{"main : Loading Splash...", "main : Loading Application Settings...",
                            "main : Creating ApplicationWindow...", "main : Loading User Settings...",
                            "main : Show ApplicationWindow...", "main : Configuring Application..."};
    // Beginning at -1 lets the first step sit at index 0. A step that was never logged also gives
    // -1 and fails the strict comparison, as does one logged too early.
    int at = -1;
    for (const QString& step : order) {
        const int next = capture.indexOf(step);
        QVERIFY2(next > at, qPrintable(step));
        at = next;
    }
    // Shutdown returns the code it was given. Any value other than 0 shows that it is passed
    // through and not made up.
    QCOMPARE(startup.Shutdown(7), 7);
    QVERIFY(!startup.window());
}

void TestAppStartup::userWithoutFileFallsBackToDefault_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::newRow("no file") << QByteArray("bob");
    // Seen from Users, this name leads to Vesk.ini, a file that does exist. It must still be
    // treated as a user without settings, or the application's own file would be loaded as a user
    // file.
    QTest::newRow("climbs out of Users") << QByteArray("../Vesk");
    QTest::newRow("absolute path") << QByteArray("/etc/passwd");
}

void TestAppStartup::userWithoutFileFallsBackToDefault()
{
    QFETCH(QByteArray, user);
    AppFolder folder;
    folder.makeStandard("", user);
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(prompter.boxes[0].kind, QStringLiteral("warning"));
    QCOMPARE(prompter.boxes[0].caption, QStringLiteral("Testing"));
    // The name comes from a file and is shown as rich text, so it has to appear escaped. Only the
    // beginning and the end of the text are compared; what stands between them is left open.
    QVERIFY(prompter.boxes[0].text.startsWith("Unable to load User Settings for <b>" + QString::fromUtf8(user).toHtmlEscaped() + "</b>"));
    QVERIFY(prompter.boxes[0].text.endsWith(QLatin1String("<br><br>Switching to <b>default</b> user.")));
    QCOMPARE(startup.window()->userName(), QStringLiteral("default"));
    QVERIFY(startup.settingsManager()->GetSettings("user_default"));
}

void TestAppStartup::emptyCurrentUserTakesDefault()
{
    AppFolder folder;
    // An empty name is a case of its own: the box names current_user.dat as the source and does
    // not speak of a user whose file is missing.
    folder.makeStandard("", "");
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(prompter.boxes[0].text,
             "Unable to determine current user from: <br><br><b>" + folder.file("Users/current_user.dat")
                 + "</b><br><br>Switching to <b>default</b> user.");
    QCOMPARE(startup.window()->userName(), QStringLiteral("default"));
}

void TestAppStartup::mediaLayerFollowsUseQuickTime()
{
    // Each pass has its own folder, capture and start-up object, so the second pass cannot see log
    // lines or state from the first.
    for (const bool on : {false, true}) {
        AppFolder folder;
        folder.makeStandard();
        if (on)
            folder.write("Vesk.ini", folder.read("Vesk.ini").replace("UseQuickTime=0", "UseQuickTime=1"));
        QTemporaryDir plugins;
        // Nothing is written to the library, so it stays empty. A file with this name in the
        // plugin folder is enough for the media layer to count as started.
        QFile lib(plugins.filePath("libfakemediaplugin.so"));
        QVERIFY(lib.open(QIODevice::WriteOnly));
        lib.close();
        MediaLayer::setPluginFolders({plugins.path()});
        RecordingPrompter prompter;
        MessageCapture capture;
        AppStartup startup;
        QVERIFY(startup.Start());
        QCOMPARE(startup.mediaStarted(), on);
        QCOMPARE(MediaLayer::isStarted(), on);
        QCOMPARE(capture.containsStart("main : QuickTime loaded: "), on);
        startup.Shutdown(0);
        QCOMPARE(capture.contains("main : Unloading QuickTime..."), on);
        QVERIFY(!MediaLayer::isStarted());
    }
}

void TestAppStartup::windowClosedBeforeTheLoopRuns()
{
    AppFolder folder;
    folder.makeStandard();
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    QVERIFY(!startup.windowClosed());
    // Quit pressed while the start-up still processes events: the quit finds no loop to end.
    startup.window()->close();
    QCoreApplication::quit();
    // If Exec enters a loop that nothing ends, this timer leaves it after 3 seconds with 99. The
    // comparison with 0 then fails and the test does not hang.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    watchdog.start(3000);
    QCOMPARE(startup.Exec(), 0);
    QCOMPARE(startup.Shutdown(0), 0);
}

namespace {
// Every file under the folder with its bytes.
QMap<QString, QByteArray> contents(const QString& folder)
{
    // The key is the file's path and the value its bytes, so comparing two maps reveals files that
    // were added, removed or changed. Empty folders do not show up. A file that cannot be opened
    // gets a marker text and is not left out.
    QMap<QString, QByteArray> map;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        map.insert(f.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return map;
}
} // namespace

// A second copy on the folder tells the user and quits before writing anything.
void TestAppStartup::secondCopyRefused()
{
    AppFolder folder;
    folder.makeStandard();
    // Settings a start would migrate and save, and a log it would write.
    folder.write("Vesk.ini", folder.read("Vesk.ini").replace("UseQuickTime=0", "UseQuickTime=0\nDebugLog=1\nBuildNoForSettings=1"));
    // The first copy is played by a lock object in this same process. The lock must therefore keep
    // two holders apart even within one process, and the process number expected in the box is the
    // test's own.
    AppFolderLock running(folder.file("Vesk.lock"));
    QCOMPARE(running.lock(), AppFolderLock::Locked);
    // Taken after the lock is held, so the holder's text in Vesk.lock is part of the comparison. A
    // refused copy must not overwrite it.
    const QMap<QString, QByteArray> before = contents(folder.path());

    RecordingPrompter prompter;
    {
        // The refused start-up object is destroyed at the end of this block, before the folder is
        // compared, so anything its destructor wrote would be noticed too.
        AppStartup startup;
        QVERIFY(!startup.Start());
        QVERIFY(!startup.window());
        QCOMPARE(prompter.boxes.size(), 1);
        QCOMPARE(prompter.boxes[0].kind, QStringLiteral("critical"));
        QCOMPARE(prompter.boxes[0].text, QStringLiteral("Sorry!<br><br>Unable to launch application.<br><br>"
                                                        "The application folder <b>%1</b> is in use by another running Vesk"
                                                        " (process %2 on %3).")
                                             .arg(folder.path())
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(QSysInfo::machineHostName()));
    }
    QCOMPARE(contents(folder.path()), before);
    QVERIFY(!QFileInfo::exists(folder.file("Debug.log")));

    // Once the first copy has ended, the folder is free again.
    running.release();
    AppStartup startup;
    QVERIFY(startup.Start());
    QVERIFY(QFileInfo::exists(folder.file("Vesk.lock")));
    startup.Shutdown(0);
    QVERIFY(!QFileInfo::exists(folder.file("Vesk.lock")));
}

// A copy that was killed leaves its lock file; the next start takes it over.
void TestAppStartup::lockOfAnEndedCopyTakenOver()
{
    AppFolder folder;
    folder.makeStandard();
    // Looks for a process number that is not in use: it starts high and moves up until /proc has
    // no entry for it.
    qint64 pid = 999999;
    while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)))
        ++pid;
    // The file holds the process number, the program name and the host name, one per line. The
    // host is this machine, so the text names a process here that no longer exists.
    folder.write("Vesk.lock", QByteArray::number(pid) + "\nvesk\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    QVERIFY(prompter.boxes.isEmpty());
    // The line feed belongs to the comparison. Without it, process 123 would also match a file
    // that begins with 1234.
    QVERIFY(folder.read("Vesk.lock").startsWith(QByteArray::number(QCoreApplication::applicationPid()) + "\n"));
    startup.Shutdown(0);
}

// A lock file that nobody holds, whatever it says and however new, is taken over: the kernel
// lets a lock go with its process, so no file is ever stale.
void TestAppStartup::leftLock_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("ageSeconds");
    QTest::newRow("empty, a minute old") << QByteArray() << 60;
    QTest::newRow("garbage, a day old") << QByteArray("\x01\xff not a lock") << 86400;
    QTest::newRow("empty, just made") << QByteArray() << 0;
    QTest::newRow("another host, a day old") << QByteArray("4242\nvesk\nsomewhere-else.example\n") << 86400;
}

void TestAppStartup::leftLock()
{
    QFETCH(QByteArray, content);
    QFETCH(int, ageSeconds);
    AppFolder folder;
    folder.makeStandard();
    folder.write("Vesk.lock", content);
    {
        QFile lock(folder.file("Vesk.lock"));
        QVERIFY(lock.open(QIODevice::ReadWrite));
        // setFileTime needs an open file, and the block closes it again before the start. An age
        // of 60 sets the modification time to one minute ago.
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    QVERIFY(prompter.boxes.isEmpty());
    QVERIFY(folder.read("Vesk.lock").startsWith(QByteArray::number(QCoreApplication::applicationPid()) + "\n"));
    startup.Shutdown(0);
    QVERIFY(!QFileInfo::exists(folder.file("Vesk.lock")));
}

// A FIFO held the start for good before any window; a link to /dev/zero was read without end.
// Either is refused at once with the bail-out box, and nothing is written.
void TestAppStartup::lockFileThatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("what");
    QTest::newRow("FIFO") << "fifo" << "not a regular file";
    QTest::newRow("link to /dev/zero") << "zero" << "not a regular file";
    // Both names lead to the same data. Writing the holder's text into this lock file would
    // overwrite Vesk.ini, so a regular file with a second name is refused as well.
    QTest::newRow("hard link to the settings") << "hard" << "a hard link to another file";
}

void TestAppStartup::lockFileThatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, what);
    AppFolder folder;
    folder.makeStandard();
    // With DebugLog=1 a start that got past the lock would create Debug.log. Its absence further
    // down shows that the refusal comes first.
    folder.write("Vesk.ini", folder.read("Vesk.ini").replace("UseQuickTime=0", "UseQuickTime=0\nDebugLog=1"));
    const QByteArray settings = folder.read("Vesk.ini");
    const QString lockPath = folder.file("Vesk.lock");
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", lockPath));
    else
        QCOMPARE(::link(QFile::encodeName(folder.file("Vesk.ini")).constData(), QFile::encodeName(lockPath).constData()), 0);
    RecordingPrompter prompter;
    AppStartup startup;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!startup.Start());
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    QVERIFY(!startup.window());
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(prompter.boxes[0].kind, QStringLiteral("critical"));
    QCOMPARE(prompter.boxes[0].text, "Sorry!<br><br>Unable to launch application.<br><br>The lock file <b>" + lockPath
                                         + "</b> is " + what + ".<br><br>Remove it, then start Vesk again.");
    QVERIFY(!QFileInfo::exists(folder.file("Debug.log")));
    QCOMPARE(folder.read("Vesk.ini"), settings);
    // The box asks the user to remove the obstacle, so the program must have left it in place.
    QVERIFY(QFileInfo(lockPath).isSymLink() || QFileInfo(lockPath).exists());
}

// A folder on a full disk: the holder's text cannot be written, but the lock is held all the
// same, so the start goes on without a box and a second copy is still kept out.
void TestAppStartup::lockHeldOnAFullDisk()
{
    AppFolder folder;
    folder.makeStandard();
    RecordingPrompter prompter;
    AppStartup startup;
    {
        // No file may grow at all, as on a full disk.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        // Writing beyond the size limit normally raises SIGXFSZ, which ends the process. With the
        // signal ignored, the write fails with an error, as it does on a full disk.
        rlimit old {};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit none = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
        // set again without special rights.
        none.rlim_cur = 0;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &none) == 0);
        // The result is kept and checked only after the limit and the signal handler are back. A
        // failing check at this point would return at once and leave the test process unable to
        // write to files.
        const bool started = startup.Start();
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        QVERIFY(started);
    }
    QVERIFY(prompter.boxes.isEmpty());
    QVERIFY(startup.window()->isVisible());
    AppFolderLock second(folder.file("Vesk.lock"));
    QCOMPARE(second.lock(), AppFolderLock::InUse);
    startup.Shutdown(0);
    QVERIFY(!QFileInfo::exists(folder.file("Vesk.lock")));
}

QTEST_MAIN(TestAppStartup)
#include "tst_AppStartup.moc"
