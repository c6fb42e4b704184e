// What a data source's other writers may plant beside a picture, and files reached through
// links: none of it is read, adopted or written.
#include "LeftoverRecord.h"
#include "TestRoots.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "xmp_testdata.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_xmp_leftovers_cpp {

using namespace xmptest;

namespace {

pid_t endedProcess()
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    return gone;
}

// A JPEG's bytes with a comment segment after its start: a part the picture itself lacks.
QByteArray withComment(const QByteArray& jpeg, const QByteArray& text)
{
    const int len = text.size() + 2;
    return jpeg.left(2) + QByteArray("\xFF\xFE", 2) + char(len >> 8) + char(len & 0xFF) + text + jpeg.mid(2);
}

bool writePlainPicture(const QString& path)
{
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    return img.save(path, "JPG");
}

mode_t lmode(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

struct RootsGuard {
    explicit RootsGuard(const QStringList& roots, const QStringList& own = {}) { TestRoots::only(roots, own); }
    ~RootsGuard() { TestRoots::restore(); }
};

class RecordingPrompter : public Prompter
{
public:
    void information(QWidget*, const QString&, const QString& text) override { told << text; }
    QStringList told;
};

// A data source "lib" with the taxon folder AV0001, a folder "outside" it, and the records kept
// in "appdata/Recovery"; what the user is told is kept.
struct RecordedLibrary {
    RecordedLibrary()
    {
        QDir(dir.path()).mkpath("lib/Aves/AV0001");
        QDir(dir.path()).mkpath("outside");
        TestRoots::only({dir.filePath("lib")}, {dir.filePath("appdata")});
        LeftoverRecord::SetFolder(dir.filePath("appdata/Recovery"));
        Prompter::install(&prompter);
    }
    ~RecordedLibrary()
    {
        Prompter::install(nullptr);
        LeftoverRecord::SetFolder(QString());
        TestRoots::restore();
    }
    QTemporaryDir dir;
    RecordingPrompter prompter;
};

// Runs `setUp` in a process of its own that ends without cleaning anything up, as a killed one
// would; with `hold`, the process stays alive until the returned pipe is closed.
pid_t inChild(const std::function<void()>& setUp, bool hold, int* release)
{
    int ready[2];
    int wait[2];
    if (::pipe(ready) != 0 || ::pipe(wait) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(wait[1]);
        setUp();
        char c = 1;
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(1);
        if (hold)
            ::read(wait[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(wait[0]);
    char c = 0;
    ::read(ready[0], &c, 1);
    ::close(ready[0]);
    *release = wait[1];
    if (!hold) {
        ::close(wait[1]);
        *release = -1;
        ::waitpid(child, nullptr, 0);
    }
    return child;
}

} // namespace

class TestXmpLeftovers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(XmpFiles::Initialize()); }
    void cleanupTestCase() { XmpFiles::Terminate(); }

    // A hidden copy named like a save's backup, left by a process that has ended, proves
    // nothing: showing the picture never touches it, and saving it neither puts the copy back
    // nor brings in what a link leads to.
    void plantedBackupIgnored_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("withPacket");
        for (const char* kind : {"file", "link to outside", "FIFO"}) {
            QTest::newRow(qPrintable(QString("%1, picture without packet shown").arg(kind))) << kind << false;
            QTest::newRow(qPrintable(QString("%1, picture with packet saved").arg(kind))) << kind << true;
        }
    }
    void plantedBackupIgnored()
    {
        QFETCH(QString, planted);
        QFETCH(bool, withPacket);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("lib/Aves/AV0001");
        QDir(dir.path()).mkpath("outside");
        const RootsGuard roots({dir.filePath("lib")});
        const QString jpg = dir.filePath("lib/Aves/AV0001/AV0001_P04.jpg");
        QVERIFY(withPacket ? writePictureWithPacket(jpg) : writePlainPicture(jpg));
        const QByteArray original = readBytes(jpg);
        const QByteArray plantedBytes = withComment(original, "PLANTED");
        const QString copy = dir.filePath("lib/Aves/AV0001/.AV0001_P04.jpg.vesk-backup-%1").arg(endedProcess());
        const QString secret = dir.filePath("outside/secret.jpg");
        QVERIFY(writeBytes(secret, plantedBytes));
        if (planted == "file")
            QVERIFY(writeBytes(copy, plantedBytes));
        else if (planted == "FIFO")
            QVERIFY(::mkfifo(QFile::encodeName(copy).constData(), 0644) == 0);
        else
            QVERIFY(QFile::link(secret, copy));
        const mode_t plantedMode = lmode(copy);

        XMP_Metadata md;
        QCOMPARE(md.LoadFromFile(jpg), withPacket);
        QVERIFY(S_ISREG(lmode(jpg)));
        if (withPacket) {
            QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
            QVERIFY2(md.Save(), qPrintable(md.saveFailure()));
            XMP_Metadata back;
            QVERIFY(back.LoadFromFile(jpg));
            QCOMPARE(back.getPropertyValue("dc", "description"), QString("CHANGED"));
        } else {
            QCOMPARE(readBytes(jpg), original);
        }
        QVERIFY(!readBytes(jpg).contains("PLANTED"));
        QCOMPARE(lmode(copy), plantedMode);
        QCOMPARE(readBytes(secret), plantedBytes);
    }

    // A save of this program cut short after its copy of the picture was made and the library
    // had begun writing: the picture is shown as it is, and its next save puts the copy back
    // first and says so. Only the very copy on record, left by a process that has ended, is
    // put back.
    void interruptedSaveRestored_data()
    {
        QTest::addColumn<QString>("since");
        QTest::addColumn<bool>("restored");
        QTest::newRow("copy as it was made") << "" << true;
        QTest::newRow("copy cut short") << "cut" << false;
        QTest::newRow("copy replaced since") << "replaced" << false;
        QTest::newRow("copy now a link") << "link" << false;
        QTest::newRow("saving process still runs") << "running" << false;
    }
    void interruptedSaveRestored()
    {
        QFETCH(QString, since);
        QFETCH(bool, restored);
        RecordedLibrary library;
        const QTemporaryDir& dir = library.dir;
        const RecordingPrompter& prompter = library.prompter;
        const QString records = dir.filePath("appdata/Recovery");
        const QString jpg = dir.filePath("lib/Aves/AV0001/AV0001_P04.jpg");
        QVERIFY(writePictureWithPacket(jpg));
        // What the library left: the packet is there, a segment of the picture is not.
        const QByteArray damaged = readBytes(jpg);
        const QByteArray end = QByteArray("\xFF\xE5\x00\x0CVESKPART\x00\x00", 14);
        const QByteArray original = QByteArray(damaged).insert(damaged.indexOf("\xFF\xDA"), end);
        QVERIFY(writeBytes(jpg, original));
        // Named as a save names it, with the saving process's number.
        const auto copyOf = [&](pid_t pid) {
            return dir.filePath(QString("lib/Aves/AV0001/.AV0001_P04.jpg.vesk-backup-%1-0badcafe").arg(pid));
        };

        int release = -1;
        const pid_t saver = inChild(
            [&] {
                const QString copy = copyOf(::getpid());
                LeftoverRecord record;
                record.begin(LeftoverRecord::Backup, copy, jpg);
                writeBytes(copy, since == "cut" ? original.left(original.size() / 2) : original);
                record.made();
                if (since != "cut")
                    record.whole();
                writeBytes(jpg, damaged);
                record.keep();
            },
            since == "running", &release);
        QVERIFY(saver > 0);
        const QString copy = copyOf(saver);
        QCOMPARE(QDir(records).entryList({"*.rec"}, QDir::Files).size(), 1);
        if (since == "replaced") {
            QVERIFY(writeBytes(copy + ".new", original));
            QVERIFY(::rename(QFile::encodeName(copy + ".new").constData(), QFile::encodeName(copy).constData()) == 0);
        } else if (since == "link") {
            QVERIFY(writeBytes(dir.filePath("outside/copy.jpg"), original));
            QVERIFY(QFile::remove(copy));
            QVERIFY(QFile::link(dir.filePath("outside/copy.jpg"), copy));
        }
        const mode_t copyMode = lmode(copy);

        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(jpg));
        QCOMPARE(readBytes(jpg), damaged);
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        QVERIFY2(md.Save(), qPrintable(md.saveFailure()));
        XMP_Metadata back;
        QVERIFY(back.LoadFromFile(jpg));
        QCOMPARE(back.getPropertyValue("dc", "description"), QString("CHANGED"));
        QCOMPARE(readBytes(jpg).contains(end), restored);
        QCOMPARE(prompter.told.size(), restored ? 1 : 0);
        if (restored)
            QVERIFY2(prompter.told.first().contains("AV0001_P04.jpg"), qPrintable(prompter.told.first()));
        // A copy proved to be ours is gone; any other is left as it is.
        const bool ours = since.isEmpty() || since == "cut";
        QCOMPARE(lmode(copy), ours ? mode_t(0) : copyMode);
        QCOMPARE(QDir(records).entryList({"*.rec"}, QDir::Files).size(), since == "running" ? 1 : 0);
        if (release >= 0) {
            ::close(release);
            ::waitpid(saver, nullptr, 0);
        }
    }

    // A record is this program's own, but one damaged or planted in the records' folder is
    // only ever acted on where a save leaves its copy: under the copy's name, beside the
    // picture, inside the data sources. A save cut short or one that lost a part would have
    // the copy removed or put over the picture; these change nothing but the picture saved.
    void plantedRecordsReachNothingOutside_data()
    {
        // Below the temporary folder; "@" is the number of the process that made the record.
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<bool>("whole");
        const QString here = "lib/Aves/AV0001/";
        QTest::newRow("cut short: a file outside") << "outside/secret.jpg" << false;
        QTest::newRow("cut short: a copy's name outside") << "outside/.AV0001_P04.jpg.vesk-backup-@-0badcafe" << false;
        QTest::newRow("cut short: another picture here") << here + "AV0001_P05.jpg" << false;
        QTest::newRow("whole: a file outside") << "outside/secret.jpg" << true;
        QTest::newRow("whole: a copy's name outside") << "outside/.AV0001_P04.jpg.vesk-backup-@-0badcafe" << true;
        QTest::newRow("whole: another picture here") << here + "AV0001_P05.jpg" << true;
        QTest::newRow("whole: another process's copy name") << here + ".AV0001_P04.jpg.vesk-backup-1-0badcafe" << true;
        QTest::newRow("whole: not a copy's name") << here + ".AV0001_P04.jpg.vesk-backup-@-x" << true;
        QTest::newRow("whole: another picture's copy name") << here + ".AV0001_P05.jpg.vesk-backup-@-0badcafe" << true;
    }
    void plantedRecordsReachNothingOutside()
    {
        QFETCH(QString, leftover);
        QFETCH(bool, whole);
        RecordedLibrary library;
        const QTemporaryDir& dir = library.dir;
        const RecordingPrompter& prompter = library.prompter;
        const QString jpg = dir.filePath("lib/Aves/AV0001/AV0001_P04.jpg");
        QVERIFY(writePictureWithPacket(jpg));
        // What a copy would hold that the picture lacks: put back, it would replace the picture.
        const QByteArray planted = withComment(readBytes(jpg), "PLANTED");
        QVERIFY(writeBytes(dir.filePath("outside/secret.jpg"), planted));
        QVERIFY(writeBytes(dir.filePath("lib/Aves/AV0001/AV0001_P05.jpg"), planted));
        int release = -1;
        const pid_t planter = inChild(
            [&] {
                const QString path = dir.filePath(QString(leftover).replace("@", QString::number(::getpid())));
                if (!QFileInfo::exists(path))
                    writeBytes(path, planted);
                LeftoverRecord record;
                record.begin(LeftoverRecord::Backup, path, jpg);
                record.made();
                if (whole)
                    record.whole();
                record.keep();
            },
            false, &release);
        QVERIFY(planter > 0);
        const QDir records(dir.filePath("appdata/Recovery"));
        QCOMPARE(records.entryList({"*.rec"}, QDir::Files).size(), 1);
        const auto files = [&] {
            QMap<QString, QByteArray> all;
            QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString rel = QDir(dir.path()).relativeFilePath(it.next());
                if (!rel.startsWith("appdata/") && it.filePath() != jpg)
                    all.insert(rel, readBytes(it.filePath()));
            }
            return all;
        };
        const QMap<QString, QByteArray> before = files();

        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(jpg));
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        QVERIFY2(md.Save(), qPrintable(md.saveFailure()));
        QCOMPARE(files(), before);
        QVERIFY(!readBytes(jpg).contains("PLANTED"));
        XMP_Metadata back;
        QVERIFY(back.LoadFromFile(jpg));
        QCOMPARE(back.getPropertyValue("dc", "description"), QString("CHANGED"));
        QCOMPARE(prompter.told, QStringList());
        QCOMPARE(records.entryList({"*.rec"}, QDir::Files), QStringList());
    }

    // The records' folder is never followed as a link: one leading outside has nothing made,
    // read, removed or changed in it, and the saves go on without records. A folder of the
    // user's own is kept to the user.
    void recordsFolderNeverALink_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("a link to a folder outside") << true;
        QTest::newRow("the user's own, open to all") << false;
    }
    void recordsFolderNeverALink()
    {
        QFETCH(bool, link);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("lib/Aves/AV0001");
        QDir(dir.path()).mkpath("outside/records");
        QDir(dir.path()).mkpath("appdata");
        const RootsGuard roots({dir.filePath("lib")}, {dir.filePath("appdata")});
        const QString folder = dir.filePath("appdata/Recovery");
        const QString outside = dir.filePath("outside/records");
        if (link)
            QVERIFY(QFile::link(outside, folder));
        else
            QVERIFY(QDir().mkdir(folder));
        const QString held = link ? outside : folder;
        QVERIFY(QFile::setPermissions(held, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                               | QFileDevice::ExeOther));
        QVERIFY(writeBytes(held + "/junk.rec", "not a record"));
        LeftoverRecord::SetFolder(folder);
        const auto restore = qScopeGuard([] { LeftoverRecord::SetFolder(QString()); });
        const QString jpg = dir.filePath("lib/Aves/AV0001/AV0001_P04.jpg");
        QVERIFY(writePictureWithPacket(jpg));

        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(jpg));
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        QVERIFY2(md.Save(), qPrintable(md.saveFailure()));
        QCOMPARE(LeftoverRecord::Proven(LeftoverRecord::Backup).size(), 0);
        LeftoverRecord record;
        QCOMPARE(record.begin(LeftoverRecord::Backup, dir.filePath("lib/Aves/AV0001/.x"), jpg), !link);
        record.drop();
        if (link) {
            QCOMPARE(lmode(outside) & 07777, mode_t(0755));
            QCOMPARE(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList{"junk.rec"});
            QCOMPARE(readBytes(outside + "/junk.rec"), QByteArray("not a record"));
            QVERIFY(QFileInfo(folder).isSymLink());
        } else {
            QCOMPARE(lmode(folder) & 07777, mode_t(0700));
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }

    // Showing a taxon asks each picture for its packet once: that never lists the folder, so
    // a folder of thousands of pictures without a packet costs per picture what a small one does.
    void picturesWithoutPacketListNoFolder()
    {
        QTemporaryDir dir;
        const int n = 200;
        QStringList pictures;
        for (int i = 0; i < n; ++i) {
            pictures << dir.filePath(QString("AV0001_P%1.jpg").arg(i, 4, 10, QChar('0')));
            QVERIFY(writePlainPicture(pictures.last()));
        }
        // Each listing of the folder is reported as an access to the folder itself.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_ACCESS | IN_ONLYDIR) >= 0);
        int listings = 0;
        bool overflow = false;
        auto drain = [&] {
            alignas(struct inotify_event) char buf[1 << 16];
            ssize_t got;
            while ((got = ::read(watch, buf, sizeof buf)) > 0) {
                for (char* p = buf; p < buf + got;) {
                    const auto* ev = reinterpret_cast<const struct inotify_event*>(p);
                    if (ev->mask & IN_Q_OVERFLOW)
                        overflow = true;
                    else if ((ev->mask & IN_ISDIR) && ev->len == 0)
                        ++listings;
                    p += sizeof(struct inotify_event) + ev->len;
                }
            }
        };
        // The probe: listing the folder is seen.
        QDir(dir.path()).entryList();
        drain();
        QCOMPARE(listings, 1);
        listings = 0;
        for (const QString& p : std::as_const(pictures)) {
            XMP_Metadata md;
            QVERIFY(!md.LoadFromFile(p));
            drain();
        }
        ::close(watch);
        QVERIFY(!overflow);
        QCOMPARE(listings, 0);
    }

    // A picture whose owner holds a lease on it is refused at once, with a reason that says
    // so, instead of waiting for the lease to be broken (the system's lease break time, 45 s).
    void leasedPictureRefusedAtOnce()
    {
        QTemporaryDir dir;
        const QString jpg = dir.filePath("leased.jpg");
        QVERIFY(writePictureWithPacket(jpg));
        const QByteArray original = readBytes(jpg);
        XMP_Metadata md;
        QVERIFY(md.LoadFromFile(jpg));
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        const int holder = ::open(QFile::encodeName(jpg).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        // The holder is told of the break with SIGIO, which would end this test.
        const auto oldHandler = std::signal(SIGIO, SIG_IGN);
        if (::fcntl(holder, F_SETLEASE, F_RDLCK) != 0) {
            ::close(holder);
            std::signal(SIGIO, oldHandler);
            QSKIP("no leases on this file system");
        }
        QElapsedTimer timer;
        timer.start();
        const bool saved = md.Save();
        const qint64 waited = timer.elapsed();
        ::close(holder);
        std::signal(SIGIO, oldHandler);
        qInfo("save of a leased picture: %lld ms", waited);
        QVERIFY(!saved);
        QVERIFY2(md.saveFailure().contains("in use"), qPrintable(md.saveFailure()));
        // Waiting for the kernel to break the lease takes /proc/sys/fs/lease-break-time (45 s by
        // default); giving up takes far less than 30 s on a loaded two-core machine.
        QVERIFY2(waited < 30000, qPrintable(QString::number(waited)));
        QCOMPARE(readBytes(jpg), original);
    }

    // Content is read and written only inside the data sources: a sidecar that is a link to a
    // file outside, or that lies in a folder linked outside, is neither read nor rewritten,
    // and neither is a picture there.
    void outsideTheDataSources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("linkedFolder");
        QTest::newRow("sidecar linked outside") << "AV0001_P01.xmp" << false;
        QTest::newRow("sidecar in a folder linked outside") << "AV0001_P01.xmp" << true;
        QTest::newRow("picture in a folder linked outside") << "AV0001_P01.jpg" << true;
    }
    void outsideTheDataSources()
    {
        QFETCH(QString, name);
        QFETCH(bool, linkedFolder);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("lib/Aves");
        QDir(dir.path()).mkpath("outside/AV0001");
        const RootsGuard roots({dir.filePath("lib")});
        const QString outsideFile = dir.filePath("outside/AV0001/" + name);
        const bool picture = name.endsWith(".jpg");
        if (picture)
            QVERIFY(writePictureWithPacket(outsideFile));
        else
            QVERIFY(writeBytes(outsideFile, packet(typicalBody()).toUtf8()));
        const QByteArray original = readBytes(outsideFile);
        QString inLibrary;
        if (linkedFolder) {
            QVERIFY(QFile::link(dir.filePath("outside/AV0001"), dir.filePath("lib/Aves/AV0001")));
            inLibrary = dir.filePath("lib/Aves/AV0001/" + name);
        } else {
            QDir(dir.path()).mkpath("lib/Aves/AV0001");
            inLibrary = dir.filePath("lib/Aves/AV0001/" + name);
            QVERIFY(QFile::link(outsideFile, inLibrary));
        }

        XMP_Metadata md;
        QVERIFY(!(picture ? md.LoadFromFile(inLibrary) : md.Load(inLibrary)));
        QVERIFY(!md.isLoaded());

        // An asset item points a template's packet at its sidecar's name, then saves it.
        QVERIFY(md.LoadFromString(packet(typicalBody())));
        md.m_filePath = inLibrary;
        md.m_sourceType = picture ? XMP_Metadata::kSourcePacket : XMP_Metadata::kSourceFile;
        QVERIFY(md.setPropertyValue("dc", "description", "CHANGED"));
        QVERIFY(!md.Save());
        QCOMPARE(readBytes(outsideFile), original);
    }
};

} // namespace tst_xmp_leftovers_cpp

QTEST_MAIN(tst_xmp_leftovers_cpp::TestXmpLeftovers)
#include "tst_xmp_leftovers.moc"
