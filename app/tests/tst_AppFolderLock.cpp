#include "AppFolderLock.h"
#include "testutil_disk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The lock is the kernel's, on an open file description: two opens conflict even in one
// process, so threads stand in for racing copies.
class TestAppFolderLock : public QObject
{
    Q_OBJECT
private slots:
    void leftFileTakenOver_data();
    void leftFileTakenOver();
    void heldLockNamesItsHolder();
    void notAFile_data();
    void notAFile();
    void unavailableSaysWhy();
    void fullDiskStillLocks();
    void racingStartsOnAnOldLock();
    void endingAndStartingCopiesNeverOverlap();
};

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeOld(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
}
} // namespace

// Whatever a file without a holder says, nobody holds it: a copy that ended, however, left
// nothing that keeps the next one out.
void TestAppFolderLock::leftFileTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\xff not a lock");
    QTest::newRow("an ended copy here") << QByteArray("999999999\nvesk\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    QTest::newRow("another host") << QByteArray("4242\nvesk\nsomewhere-else.example\n");
    QTest::newRow("larger than the text read") << QByteArray(1 << 20, '7');
}

void TestAppFolderLock::leftFileTakenOver()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("Vesk.lock");
    writeOld(path, content);
    AppFolderLock lock(path);
    QCOMPARE(lock.lock(), AppFolderLock::Locked);
    QVERIFY(lock.reason().isEmpty());
    QCOMPARE(readAll(path), AppFolderLock::ownText());
    lock.release();
    QVERIFY(!QFileInfo::exists(path));
}

void TestAppFolderLock::heldLockNamesItsHolder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Vesk.lock");
    AppFolderLock first(path);
    QCOMPARE(first.lock(), AppFolderLock::Locked);
    AppFolderLock second(path);
    QCOMPARE(second.lock(), AppFolderLock::InUse);
    QCOMPARE(second.holderPid(), QCoreApplication::applicationPid());
    QCOMPARE(second.holderHost(), QSysInfo::machineHostName());
    QVERIFY(!second.isLocked());
    // A refused copy leaves the holder's file as it was.
    QCOMPARE(readAll(path), AppFolderLock::ownText());
    first.release();
    QCOMPARE(second.lock(), AppFolderLock::Locked);
}

// What the name may be instead of a file: refused at once, without following or reading it.
void TestAppFolderLock::notAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const QString notAFile = "not a regular file";
    QTest::newRow("FIFO") << "fifo" << notAFile;
    QTest::newRow("link to /dev/zero") << "zero" << notAFile;
    QTest::newRow("link to a file elsewhere") << "link" << notAFile;
    QTest::newRow("link to nothing") << "dangling" << notAFile;
    QTest::newRow("folder") << "folder" << notAFile;
    QTest::newRow("hard link to a file elsewhere") << "hard" << "a hard link to another file";
}

void TestAppFolderLock::notAFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath("Vesk.lock");
    const QString elsewhere = dir.filePath("elsewhere.txt");
    writeOld(elsewhere, "keep me");
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", path));
    else if (kind == "link")
        QVERIFY(QFile::link(elsewhere, path));
    else if (kind == "dangling")
        QVERIFY(QFile::link(dir.filePath("nothing"), path));
    else if (kind == "hard")
        QCOMPARE(::link(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
    else
        QVERIFY(QDir(dir.path()).mkdir("Vesk.lock"));
    QElapsedTimer timer;
    timer.start();
    AppFolderLock lock(path);
    QCOMPARE(lock.lock(), AppFolderLock::NotAFile);
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    QCOMPARE(lock.reason(), reason);
    lock.release();
    QCOMPARE(readAll(elsewhere), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(dir.filePath("nothing")));
    QVERIFY(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
}

void TestAppFolderLock::unavailableSaysWhy()
{
    QTemporaryDir dir;
    AppFolderLock lock(dir.filePath("gone/Vesk.lock"));
    QCOMPARE(lock.lock(), AppFolderLock::Unavailable);
    QCOMPARE(lock.reason(), QString::fromLocal8Bit(::strerror(ENOENT)));
}

// On a full disk the holder's text cannot be written, but the lock is the kernel's: the folder
// is held all the same, and a second copy is still kept out.
void TestAppFolderLock::fullDiskStillLocks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Vesk.lock");
    AppFolderLock lock(path);
    {
        FileSizeLimit none(0);
        QVERIFY(none.isActive());
        QCOMPARE(lock.lock(), AppFolderLock::Locked);
    }
    QCOMPARE(lock.reason(), QString::fromLocal8Bit(::strerror(EFBIG)));
    AppFolderLock second(path);
    QCOMPARE(second.lock(), AppFolderLock::InUse);
    QCOMPARE(second.holderPid(), qint64(0));
}

// Two copies started together on an empty, old lock file: exactly one runs, every time.
void TestAppFolderLock::racingStartsOnAnOldLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Vesk.lock");
    const int trials = 3000;
    int both = 0, neither = 0;
    for (int trial = 0; trial < trials; ++trial) {
        writeOld(path, QByteArray());
        std::atomic<int> ready{0};
        AppFolderLock a(path), b(path);
        AppFolderLock::Outcome outcomeA = AppFolderLock::Unavailable, outcomeB = AppFolderLock::Unavailable;
        auto start = [&ready](AppFolderLock* lock, AppFolderLock::Outcome* outcome) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            *outcome = lock->lock();
        };
        std::thread ta(start, &a, &outcomeA);
        std::thread tb(start, &b, &outcomeB);
        ta.join();
        tb.join();
        const int held = int(outcomeA == AppFolderLock::Locked) + int(outcomeB == AppFolderLock::Locked);
        both += held == 2;
        neither += held == 0;
        // The loser saw a holder, not an error.
        QVERIFY(outcomeA == AppFolderLock::Locked || outcomeA == AppFolderLock::InUse);
        QVERIFY(outcomeB == AppFolderLock::Locked || outcomeB == AppFolderLock::InUse);
        // Released so that the holder's removal races nothing: a fresh old file comes next.
        a.release();
        b.release();
    }
    QCOMPARE(both, 0);
    QCOMPARE(neither, 0);
}

// Copies that end (and remove the file they held) while others start: a copy that opened the
// name just before it was removed must not run beside the one that makes the next file.
void TestAppFolderLock::endingAndStartingCopiesNeverOverlap()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Vesk.lock");
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> runs{0};
    auto copy = [&]() {
        for (int i = 0; i < 1500; ++i) {
            AppFolderLock lock(path);
            if (lock.lock() != AppFolderLock::Locked)
                continue;
            if (holders.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            runs.fetch_add(1);
            std::this_thread::yield();
            holders.fetch_sub(1);
            lock.release();
        }
    };
    std::vector<std::thread> copies;
    for (int i = 0; i < 4; ++i)
        copies.emplace_back(copy);
    for (std::thread& t : copies)
        t.join();
    QCOMPARE(overlaps.load(), 0);
    QVERIFY(runs.load() > 0);
}

QTEST_GUILESS_MAIN(TestAppFolderLock)
#include "tst_AppFolderLock.moc"
