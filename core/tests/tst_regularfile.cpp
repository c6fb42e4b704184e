#include "RegularFile.h"
#include "TestRoots.h"
#include "testutil_swap.h"

#include <QtTest>

#include <QElapsedTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestRegularFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    static bool put(const QTemporaryDir& dir, const QString& rel, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
        QFile f(dir.filePath(rel));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // "in" with a page, links from it to that page, to a page in "out" and to "out" itself.
    static bool linkedTree(const QTemporaryDir& dir)
    {
        return put(dir, "in/page.htm", "inside") && put(dir, "out/page.htm", "outside")
            && QFile::link(dir.filePath("in/page.htm"), dir.filePath("in/alias.htm"))
            && QFile::link(dir.filePath("out/page.htm"), dir.filePath("in/out.htm"))
            && QFile::link(dir.filePath("out"), dir.filePath("in/away"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile small(path("small.txt"));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("0123456789");
        small.close();
        QVERIFY(QFile::link(path("small.txt"), path("link.txt")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("zero.txt")));
        QVERIFY(::mkfifo(QFile::encodeName(path("fifo.txt")).constData(), 0600) == 0);
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    }

    void read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("regular") << "small.txt" << qint64(10) << "";
        QTest::newRow("over the limit") << "small.txt" << qint64(9) << "larger than 9 bytes";
        QTest::newRow("far under the limit") << "small.txt" << RegularFile::kCacheMax << "";
        QTest::newRow("link to a regular file") << "link.txt" << qint64(100) << "";
        QTest::newRow("link to a device") << "zero.txt" << qint64(100) << "not a regular file";
        QTest::newRow("fifo") << "fifo.txt" << qint64(100) << "not a regular file";
        QTest::newRow("folder") << "folder" << qint64(100) << "not a regular file";
        QTest::newRow("missing") << "none.txt" << qint64(100) << "missing";
    }

    // A FIFO or device must be refused at once; a blocking open would hang this test.
    void read()
    {
        QFETCH(QString, name);
        QFETCH(qint64, limit);
        QFETCH(QString, refusal);
        const QString file = m_dir.filePath(name);
        RegularFile::Handle checked;
        QString refused;
        QCOMPARE(checked.openChosen(file, limit, &refused), refusal.isEmpty());
        QCOMPARE(refused, refusal);
        QByteArray data;
        QString why;
        QCOMPARE(RegularFile::ReadChosen(file, limit, &data, &why), refusal.isEmpty());
        QCOMPARE(why, refusal);
        QCOMPARE(data, refusal.isEmpty() ? QByteArray("0123456789") : QByteArray());
        // Memory for what the file holds, not for the limit.
        QVERIFY2(data.capacity() < 1024, qPrintable(QString::number(data.capacity())));
        QFile f(file);
        QCOMPARE(RegularFile::Open(f, limit), refusal.isEmpty());
        QCOMPARE(f.isOpen(), refusal.isEmpty());
    }

    // What is read is what was checked: inside the roots once links are resolved, the last name
    // no link where asked, and the same file through procPath() after the name changed.
    void handle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("inside") << "in/page.htm" << "in" << int(RegularFile::FollowLinks) << "";
        QTest::newRow("link inside to inside") << "in/alias.htm" << "in" << int(RegularFile::FollowLinks) << "";
        QTest::newRow("link to outside") << "in/out.htm" << "in" << int(RegularFile::FollowLinks)
                                         << "outside the data sources";
        QTest::newRow("folder link to outside") << "in/away/page.htm" << "in" << int(RegularFile::FollowLinks)
                                                << "outside the data sources";
        QTest::newRow("no roots: nothing") << "in/out.htm" << "" << int(RegularFile::FollowLinks)
                                           << "outside the data sources";
        QTest::newRow("chosen by name") << "in/out.htm" << "*" << int(RegularFile::FollowLinks) << "";
        QTest::newRow("no link where none may be") << "in/alias.htm" << "in" << int(RegularFile::NoFollow)
                                                   << "not a regular file";
        QTest::newRow("root itself a link") << "rootlink/page.htm" << "rootlink" << int(RegularFile::FollowLinks)
                                            << "";
    }

    void handle()
    {
        QFETCH(QString, name);
        QFETCH(QString, root);
        QFETCH(int, flags);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        QVERIFY(linkedTree(dir));
        QVERIFY(QFile::link(dir.filePath("in"), dir.filePath("rootlink")));
        const QStringList roots = root.isEmpty() ? QStringList() : QStringList{dir.filePath(root)};
        RegularFile::Handle h;
        QString why;
        QCOMPARE(root == "*" ? h.openChosen(dir.filePath(name), 100, &why, flags)
                             : h.open(dir.filePath(name), 100, roots, &why, flags),
                 refusal.isEmpty());
        QCOMPARE(why, refusal);
        if (!refusal.isEmpty()) {
            QVERIFY(!h.isOpen());
            return;
        }
        QByteArray data;
        QVERIFY(h.readAll(&data));
        // The descriptor keeps the file it checked, whatever its name becomes.
        QVERIFY(QFile::rename(QFileInfo(h.realPath()).path(), dir.filePath("moved")));
        QFile again(h.procPath());
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), data);
        QFile dup;
        QVERIFY(h.openFile(dup));
        QCOMPARE(dup.readAll(), data);
    }

    // Below the content roots a path is taken from the root it lies in as written: links are
    // followed while they lead into a root, one leading out is refused without its target being
    // opened, and a root swapped for a link after it was set changes nothing. The same with
    // openat2 and walking one name at a time.
    void rootsHeldByDescriptor_data()
    {
        QTest::addColumn<bool>("openat2");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // the bytes read, or the refusal
        for (const bool openat2 : {true, false}) {
            const char* how = openat2 ? "openat2" : "walk";
            QTest::addRow("%s: inside", how) << openat2 << "in/page.htm" << "inside";
            QTest::addRow("%s: relative link inside", how) << openat2 << "in/sub/rel.htm" << "inside";
            QTest::addRow("%s: absolute link inside", how) << openat2 << "in/alias.htm" << "inside";
            QTest::addRow("%s: link into another root", how) << openat2 << "in/second.htm" << "second";
            QTest::addRow("%s: folder link into another root", how) << openat2 << "in/there/page.htm" << "second";
            QTest::addRow("%s: relative link out", how) << openat2 << "in/sub/up.htm" << "outside the data sources";
            QTest::addRow("%s: absolute link out", how) << openat2 << "in/out.htm" << "outside the data sources";
            QTest::addRow("%s: folder link out", how) << openat2 << "in/away/page.htm" << "outside the data sources";
            QTest::addRow("%s: dots out", how) << openat2 << "in/../out/page.htm" << "outside the data sources";
            // The root's path leads elsewhere now: neither the folder held nor the new one.
            QTest::addRow("%s: root swapped", how) << openat2 << "swapped/page.htm" << "outside the data sources";
        }
    }
    void rootsHeldByDescriptor()
    {
        QFETCH(bool, openat2);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(linkedTree(dir));
        QVERIFY(put(dir, "second/page.htm", "second") && put(dir, "swapped/page.htm", "kept"));
        QVERIFY(QDir(dir.path()).mkpath("in/sub"));
        QVERIFY(QFile::link("../page.htm", dir.filePath("in/sub/rel.htm")));
        QVERIFY(QFile::link("../../out/page.htm", dir.filePath("in/sub/up.htm")));
        QVERIFY(QFile::link(dir.filePath("second/page.htm"), dir.filePath("in/second.htm")));
        QVERIFY(QFile::link(dir.filePath("second"), dir.filePath("in/there")));
        TestRoots::only({dir.filePath("in"), dir.filePath("second"), dir.filePath("swapped")});
        RegularFile::UseOpenat2(openat2);
        const auto restore = qScopeGuard([] {
            TestRoots::restore();
            RegularFile::UseOpenat2(true);
        });
        if (openat2 && !RegularFile::Openat2InUse())
            QSKIP("the kernel has no openat2");
        QVERIFY(QFile::rename(dir.filePath("swapped"), dir.filePath("kept")));
        QVERIFY(QFile::link(dir.filePath("out"), dir.filePath("swapped")));
        OutsideWatch watch(dir.filePath("out"));
        QVERIFY(watch.isValid());

        RegularFile::Handle h;
        QString why;
        const bool opened = h.openContent(dir.filePath(name), 100, &why);
        QByteArray data;
        QVERIFY(!opened || h.readAll(&data));
        QCOMPARE(opened ? QString::fromUtf8(data) : why, expected);
        RegularFile::Folder f;
        const bool folderInside = !name.contains("away") && !name.contains("..") && !name.startsWith("swapped");
        QCOMPARE(f.openContent(QFileInfo(dir.filePath(name)).path(), &why), folderInside);
        const QStringList events = watch.events();
        QVERIFY2(events.isEmpty(), qPrintable(events.join(", ")));
    }

    // A folder is checked once, by its descriptor; its files are then opened by one name
    // below that descriptor, never through a link.
    void folder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("folderRefusal");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<int>("openError");
        const int follow = RegularFile::FollowLinks;
        QTest::newRow("file") << "in" << follow << "" << "page.htm" << "" << 0;
        QTest::newRow("folder a link inside") << "in/inner" << follow << "" << "deep.htm" << "" << 0;
        QTest::newRow("folder a link outside") << "in/away" << follow << "outside the data sources" << "" << "" << 0;
        QTest::newRow("folder a link, none may be") << "in/inner" << int(RegularFile::NoFollow) << "not a folder"
                                                    << "" << "" << 0;
        QTest::newRow("folder a file") << "in/page.htm" << follow << "not a folder" << "" << "" << 0;
        QTest::newRow("folder a FIFO") << "in/fifo" << follow << "not a folder" << "" << "" << 0;
        QTest::newRow("folder missing") << "in/none" << follow << "missing" << "" << "" << 0;
        QTest::newRow("file a link inside") << "in" << follow << "" << "alias.htm" << "not a regular file" << ELOOP;
        QTest::newRow("file a link outside") << "in" << follow << "" << "out.htm" << "not a regular file" << ELOOP;
        QTest::newRow("file a FIFO") << "in" << follow << "" << "fifo" << "not a regular file" << 0;
        QTest::newRow("file a folder") << "in" << follow << "" << "sub" << "not a regular file" << 0;
        QTest::newRow("file missing") << "in" << follow << "" << "none.htm" << "missing" << ENOENT;
        QTest::newRow("file over the limit") << "in" << follow << "" << "big.htm" << "larger than 100 bytes" << 0;
        QTest::newRow("more than a name") << "in" << follow << "" << "../out/page.htm" << "missing" << 0;
        QTest::newRow("the parent") << "in" << follow << "" << ".." << "missing" << 0;
    }

    void folder()
    {
        QFETCH(QString, folder);
        QFETCH(int, flags);
        QFETCH(QString, folderRefusal);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        QFETCH(int, openError);
        QTemporaryDir dir;
        QVERIFY(linkedTree(dir));
        QVERIFY(put(dir, "in/sub/deep.htm", "deep") && put(dir, "in/big.htm", QByteArray(101, 'x')));
        QVERIFY(QFile::link(dir.filePath("in/sub"), dir.filePath("in/inner")));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("in/fifo")).constData(), 0600) == 0);

        RegularFile::Folder f;
        QString why;
        QCOMPARE(f.open(dir.filePath(folder), {dir.filePath("in")}, &why, flags), folderRefusal.isEmpty());
        QCOMPARE(why, folderRefusal);
        if (!folderRefusal.isEmpty()) {
            QVERIFY(!f.isOpen());
            return;
        }
        // The folder as checked, whatever stands under its name afterwards.
        QVERIFY(QFile::rename(dir.filePath("in"), dir.filePath("checked")));
        QVERIFY(QFile::link(dir.filePath("out"), dir.filePath("in")));
        RegularFile::Handle h;
        QCOMPARE(f.openFile(&h, name, 100, &why), refusal.isEmpty());
        QCOMPARE(why, refusal);
        QCOMPARE(h.openError(), openError);
        QByteArray data;
        QCOMPARE(f.read(name, 100, &data), refusal.isEmpty());
        QCOMPARE(data, refusal.isEmpty() ? QFileInfo(name).baseName().left(4) == "page" ? QByteArray("inside")
                                                                                        : QByteArray("deep")
                                         : QByteArray());
        QCOMPARE(h.realPath(), refusal.isEmpty() ? f.realPath() + "/" + name : QString());
    }

    // A listing says what each entry is without following links.
    void folderList()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("page.htm"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QVERIFY(QFile::link(dir.filePath("sub"), dir.filePath("link")));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600) == 0);
        RegularFile::Folder f;
        QVERIFY(f.openChosen(dir.path()));
        QList<RegularFile::Folder::Entry> entries;
        QVERIFY(f.list(&entries));
        QMap<QString, int> kinds;
        for (const RegularFile::Folder::Entry& e : entries)
            kinds.insert(e.name, e.kind);
        using E = RegularFile::Folder::Entry;
        QCOMPARE(kinds, (QMap<QString, int>{{"page.htm", E::File}, {"sub", E::SubFolder}, {"link", E::Link},
                                            {"fifo", E::Other}}));
    }

    // A folder opened below its parent is read from its own descriptor the first time: listed
    // again, moved, or listed through a duplicate, it gives every entry each time.
    void folderListedAgain()
    {
        QTemporaryDir dir;
        QVERIFY(put(dir, "sub/a.htm", "a") && put(dir, "sub/b.htm", "b"));
        RegularFile::Folder f;
        QVERIFY(f.openChosen(dir.path()));
        auto names = [](const RegularFile::Folder& folder) {
            QList<RegularFile::Folder::Entry> entries;
            QStringList out;
            if (folder.list(&entries))
                for (const RegularFile::Folder::Entry& e : entries)
                    out << e.name;
            out.sort();
            return out;
        };
        const QStringList both{"a.htm", "b.htm"};
        RegularFile::Folder sub;
        QVERIFY(f.openFolder(&sub, "sub", nullptr, RegularFile::NoFollow));
        QCOMPARE(names(sub), both);
        QCOMPARE(names(sub), both);
        RegularFile::Folder fresh;
        QVERIFY(f.openFolder(&fresh, "sub", nullptr, RegularFile::NoFollow));
        RegularFile::Folder copy = fresh.duplicate();
        QCOMPARE(names(copy), both);
        QCOMPARE(names(fresh), both);
        RegularFile::Folder moved;
        QVERIFY(f.openFolder(&moved, "sub", nullptr, RegularFile::NoFollow));
        RegularFile::Folder taken = std::move(moved);
        QCOMPARE(names(taken), both);
        QCOMPARE(names(taken), both);
    }

    // Everything done in a folder after its check lands in that folder, whatever its name
    // leads to by then: renames, removals, new folders, a save and a library given its
    // anchored name. A name that is not one name is refused.
    void folderActsThroughItsDescriptor()
    {
        QTemporaryDir dir;
        QVERIFY(put(dir, "in/a.jpg", "a") && put(dir, "in/b.jpg", "b") && put(dir, "out/a.jpg", "outside"));
        RegularFile::Folder f;
        QVERIFY(f.open(dir.filePath("in"), {dir.filePath("in")}, nullptr, RegularFile::PathOnly));
        QVERIFY(QFile::rename(dir.filePath("in"), dir.filePath("checked")));
        QVERIFY(QFile::link(dir.filePath("out"), dir.filePath("in")));

        QVERIFY(f.rename("a.jpg", "c.jpg"));
        QVERIFY(f.remove("b.jpg"));
        QVERIFY(f.makeFolder("sub"));
        RegularFile::Folder sub;
        QVERIFY(f.openFolder(&sub, "sub"));
        QVERIFY(sub.realPath().endsWith("/checked/sub"));
        QFile anchored(f.anchoredPath("d.jpg"));
        QVERIFY(anchored.open(QIODevice::WriteOnly) && anchored.write("d") == 1);
        anchored.close();
        struct stat st;
        QVERIFY(f.stat("c.jpg", &st) && S_ISREG(st.st_mode));
        QVERIFY(!f.removeFile("c.jpg", st.st_dev, st.st_ino + 1) && errno == ESTALE);
        RegularFile::Folder copy = f.duplicate();
        QVERIFY(copy.isOpen() && copy.fd() != f.fd());
        QVERIFY(copy.removeFile("c.jpg", st.st_dev, st.st_ino));
        for (const char* bad : {"", ".", "..", "x/y"})
            QVERIFY(!f.rename("d.jpg", bad) && !f.remove(bad) && !f.makeFolder(bad));

        QCOMPARE(QDir(dir.filePath("checked")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"d.jpg", "sub"}));
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"a.jpg"});
    }

    // A file its owner holds a write lease on: opened for reading, it would wait for the lease's
    // holder, up to the system's lease break time (45 s), so it is refused at once.
    void leasedFile()
    {
        QTemporaryDir dir;
        const QByteArray file = QFile::encodeName(dir.filePath("leased.htm"));
        const int w = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(w >= 0);
        QVERIFY(::write(w, "page", 4) == 4);
        // The holder is told of the break with SIGIO, which would end this test.
        const auto oldHandler = std::signal(SIGIO, SIG_IGN);
        if (::fcntl(w, F_SETLEASE, F_WRLCK) != 0) {
            ::close(w);
            std::signal(SIGIO, oldHandler);
            QSKIP("no leases on this file system");
        }
        QElapsedTimer timer;
        timer.start();
        RegularFile::Handle h;
        QString why;
        const bool opened = h.openChosen(QFile::decodeName(file), 100, &why);
        const qint64 waited = timer.elapsed();
        ::close(w);
        std::signal(SIGIO, oldHandler);
        QVERIFY(!opened);
        QCOMPARE(why, QStringLiteral("unreadable"));
        // Giving up on the lease takes the 100 ms asked; waiting for the kernel to break it takes
        // /proc/sys/fs/lease-break-time (45 s by default). 30 s holds on a loaded two-core machine.
        QVERIFY2(waited < 30000, qPrintable(QString::number(waited)));
    }

    // Without /proc no descriptor can be looked at: every file is refused, and the reason (and
    // the log, once) says that /proc is what is missing, not that the file lies outside.
    void withoutProc()
    {
        RegularFile::SetProcRoot(QFile::encodeName(path("no-proc")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("self/fd cannot be read.*mount /proc"));
        QByteArray data;
        QString why;
        const bool withRoots = RegularFile::Read(path("small.txt"), 100, &data, &why, {m_dir.path()});
        const QString rootsWhy = why;
        const bool withoutRoots = RegularFile::ReadChosen(path("small.txt"), 100, &data, &why);
        RegularFile::SetProcRoot("/proc");
        QVERIFY(!withRoots && !withoutRoots);
        QCOMPARE(rootsWhy, RegularFile::ProcMissingReason());
        QCOMPARE(why, RegularFile::ProcMissingReason());
        QVERIFY(why.contains("/proc"));
        QVERIFY(data.isEmpty());
        QVERIFY(RegularFile::Read(path("small.txt"), 100, &data, &why, {m_dir.path()}));
    }

    // A file that grew after its check is read on in steps to its end, never reserving the
    // limit, and refused once past it.
    void grownFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("grows.thm");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("0123456789") == 10 && f.flush());
        RegularFile::Handle h;
        QVERIFY(h.openChosen(file, RegularFile::kCacheMax));
        const QByteArray more(3 << 20, 'x');
        QVERIFY(f.write(more) == more.size() && f.flush());
        QByteArray data;
        QVERIFY(h.readAll(&data));
        QCOMPARE(data.size(), 10 + more.size());
        QVERIFY2(data.capacity() < (8 << 20), qPrintable(QString::number(data.capacity())));
        // A buffer read into again holds the second file's bytes alone, whatever it held before.
        RegularFile::Handle shorter;
        QVERIFY(shorter.openChosen(path("small.txt"), 100));
        QVERIFY(shorter.readAll(&data));
        QCOMPARE(data, QByteArray("0123456789"));

        RegularFile::Handle small;
        QVERIFY(small.openChosen(file, (3 << 20) + 20));
        QVERIFY(f.write(more) == more.size() && f.flush());
        QString why;
        QVERIFY(!small.readAll(&data, &why));
        QCOMPARE(why, QString("larger than %1 bytes").arg((3 << 20) + 20));
        QVERIFY(data.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
