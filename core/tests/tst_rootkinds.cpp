// Which roots a path is reached from: a link in a data source never leads into the program's own
// folders, a root that appears after the roots were set is taken only where its path led then,
// and a root whose path leads to another folder now (a remount, a folder put in its place) is
// never written through as the folder held.
#include "RegularFile.h"
#include "SafeSave.h"
#include "TestRoots.h"
#include "XMP_Metadata.h"
#include "testutil_swap.h"
#include "testutil_child.h"
#include "testutil_files.h"
#include "xmp_testdata.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using xmptest::packet;
using xmptest::typicalBody;

namespace {
QByteArray page(const QString& title)
{
    return "<html><head>\n" + packet(typicalBody().replace("Barn owl", title)).toUtf8() + "\n</head><body></body></html>";
}

// Saves of the three kinds a taxon folder gets: a sidecar, a page's head and a thumbnail cache.
// True when the save reported success.
bool saveAs(const QString& kind, const QString& folder)
{
    if (kind == "thm")
        return SafeSave::writeFile(folder + "/.AV0001.thm", "NEW CACHE");
    XMP_Metadata md;
    if (kind == "sidecar") {
        return md.LoadFromString(packet(typicalBody())) && md.setPropertyValue("dc", "description", "NEW SIDECAR")
               && md.SaveAs(folder + "/AV0001_S01.xmp");
    }
    const QString htm = folder + "/AV0001_T01.htm";
    return md.LoadFromHTMLHeader(htm) && md.setPropertyValue("dc", "description", "NEW HEAD") && md.Save();
}
} // namespace

class TestRootKinds : public QObject
{
    Q_OBJECT

private slots:
    void linkIntoOwnFoldersRefused_data();
    void linkIntoOwnFoldersRefused();
    void rootMissingAtSetCreatedLater_data();
    void rootMissingAtSetCreatedLater();
    void rootReplacedByAnotherFolder();
    void rootRemounted();
};

void TestRootKinds::linkIntoOwnFoldersRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("link"); // below the library: the taxon folder or the family folder
    for (const char* kind : {"sidecar", "head", "thm"}) {
        QTest::addRow("%s, taxon folder a link", kind) << kind << "Aves/AV0001";
        QTest::addRow("%s, family folder a link", kind) << kind << "Aves";
    }
}

// A taxon (or family) folder of a data source that is a link into the user's data folder: the
// sidecar, page-head and cache saves are refused, and the user's own files there stay as they were.
void TestRootKinds::linkIntoOwnFoldersRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, link);
    QTemporaryDir dir;
    const QString lib = dir.filePath("lib"), user = dir.filePath("app/UserData");
    const QString own = user + "/Notes/Aves/AV0001";
    QVERIFY(QDir().mkpath(own) && QDir().mkpath(lib + "/" + QFileInfo(link).path()));
    writeFile(own + "/AV0001_S01.xmp", packet(typicalBody()).toUtf8());
    writeFile(own + "/AV0001_T01.htm", page("Mine"));
    writeFile(own + "/.AV0001.thm", "MY CACHE");
    QVERIFY(QFile::link(link == "Aves" ? user + "/Notes/Aves" : own, lib + "/" + link));
    const QMap<QString, QByteArray> before{{"AV0001_S01.xmp", readFile(own + "/AV0001_S01.xmp")},
                                           {"AV0001_T01.htm", readFile(own + "/AV0001_T01.htm")},
                                           {".AV0001.thm", readFile(own + "/.AV0001.thm")}};
    const TestRoots::Guard roots({lib}, {dir.filePath("app")});
    OutsideWatch watch(user);
    QVERIFY(watch.isValid());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QVERIFY(!saveAs(kind, lib + "/Aves/AV0001"));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(readFile(own + "/" + it.key()), it.value());
    QCOMPARE(QDir(own).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // Read through the link neither.
    RegularFile::Handle h;
    QVERIFY(!h.openContent(lib + "/Aves/AV0001/AV0001_S01.xmp", RegularFile::kSidecarMax));
    // The same files reached as the program's own are written.
    QVERIFY(saveAs(kind, own));
}

void TestRootKinds::rootMissingAtSetCreatedLater_data()
{
    QTest::addColumn<bool>("asLink");
    QTest::newRow("made as a link to outside") << true;
    QTest::newRow("made as a folder") << false;
}

// A data source missing when the roots are set (not mounted yet) and made afterwards: as a link
// to elsewhere it is refused for reads and saves, outside untouched; as a folder it is used.
void TestRootKinds::rootMissingAtSetCreatedLater()
{
    QFETCH(bool, asLink);
    QTemporaryDir dir;
    const QString lib = dir.filePath("share/lib"), outside = dir.filePath("outside");
    QVERIFY(QDir().mkpath(outside + "/Aves/AV0001") && QDir().mkpath(dir.filePath("share")));
    writeFile(outside + "/Aves/AV0001/AV0001_S01.xmp", packet(typicalBody()).toUtf8());
    const TestRoots::Guard roots({lib});
    if (asLink) {
        QVERIFY(QFile::link(outside, lib));
    } else {
        QVERIFY(QDir().mkpath(lib + "/Aves/AV0001"));
        writeFile(lib + "/Aves/AV0001/AV0001_S01.xmp", packet(typicalBody()).toUtf8());
    }
    OutsideWatch watch(outside);
    QVERIFY(watch.isValid());
    if (asLink)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("now leads to .*refused"));
    RegularFile::Handle h;
    QString why;
    QCOMPARE(h.openContent(lib + "/Aves/AV0001/AV0001_S01.xmp", RegularFile::kSidecarMax, &why), !asLink);
    if (asLink) {
        QCOMPARE(why, RegularFile::OutsideReason());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    }
    QCOMPARE(SafeSave::writeFile(lib + "/Aves/AV0001/new.xmp", "NEW"), !asLink);
    const QStringList events = watch.events();
    QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
    QVERIFY(!QFileInfo::exists(outside + "/Aves/AV0001/new.xmp"));
}

// The data source's folder renamed away and another put in its place while the root is held:
// a save goes to the folder now at the path, never into the one renamed away.
void TestRootKinds::rootReplacedByAnotherFolder()
{
    QTemporaryDir dir;
    const QString lib = dir.filePath("lib"), old = dir.filePath("lib-old");
    QVERIFY(QDir().mkpath(lib + "/Aves"));
    const TestRoots::Guard roots({lib});
    QVERIFY(SafeSave::writeFile(lib + "/Aves/a.xmp", "FIRST"));
    QVERIFY(QFile::rename(lib, old));
    QVERIFY(QDir().mkpath(lib + "/Aves"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("another folder than the one held"));
    QVERIFY(SafeSave::writeFile(lib + "/Aves/a.xmp", "SECOND"));
    QCOMPARE(readFile(lib + "/Aves/a.xmp"), QByteArray("SECOND"));
    QCOMPARE(readFile(old + "/Aves/a.xmp"), QByteArray("FIRST"));
    RegularFile::Handle h;
    QVERIFY(h.openContent(lib + "/Aves/a.xmp", 100));
    QVERIFY(h.realPath().startsWith(lib + "/"));
}

// A file system mounted at the data source while it is held, lazily unmounted and another
// mounted in its place (a share reconnected): the save reported done is in the file system now
// at the path, and none went to the one unmounted. Needs a mount namespace of its own (root).
void TestRootKinds::rootRemounted()
{
    QTemporaryDir dir;
    const QString lib = dir.filePath("lib");
    QVERIFY(QDir().mkpath(lib));
    const QByteArray report = reportFromChild([&lib]() -> QByteArray {
        const QByteArray at = QFile::encodeName(lib);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", at.constData(), "tmpfs", 0, "size=256k") != 0)
            return "skip";
        QDir().mkpath(lib + "/Aves");
        TestRoots::only({lib});
        const bool first = SafeSave::writeFile(lib + "/Aves/a.xmp", "FIRST");
        const int oldMount = ::open(at.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::umount2(at.constData(), MNT_DETACH);
        ::mount("tmpfs", at.constData(), "tmpfs", 0, "size=256k");
        QDir().mkpath(lib + "/Aves");
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        const bool second = SafeSave::writeFile(lib + "/Aves/a.xmp", "SECOND");
        QFile oldFile(QString("/proc/self/fd/%1/Aves/a.xmp").arg(oldMount));
        const QByteArray oldBytes = oldFile.open(QIODevice::ReadOnly) ? oldFile.readAll() : "<none>";
        return QByteArray(first ? "saved" : "not saved") + '|' + (second ? "saved" : "not saved") + '|'
               + readFile(lib + "/Aves/a.xmp") + '|' + oldBytes;
    });
    if (report == "skip")
        QSKIP("mounting needs a mount namespace of its own (root)");
    // Saved into the file system now at the path; the one unmounted keeps its first save only.
    QCOMPARE(report, QByteArray("saved|saved|SECOND|FIRST"));
    QVERIFY(!QFileInfo::exists(lib + "/Aves"));
}

QTEST_MAIN(TestRootKinds)
#include "tst_rootkinds.moc"
