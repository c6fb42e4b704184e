#include "RegularFile.h"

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
        QCOMPARE(RegularFile::Refusal(file, limit), refusal);
        QByteArray data;
        QString why;
        QCOMPARE(RegularFile::Read(file, limit, &data, &why), refusal.isEmpty());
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
        QTest::newRow("no roots: anywhere") << "in/out.htm" << "" << int(RegularFile::FollowLinks) << "";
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
        const auto put = [&](const QString& rel, const QByteArray& bytes) {
            QDir().mkpath(QFileInfo(dir.filePath(rel)).path());
            QFile f(dir.filePath(rel));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        };
        put("in/page.htm", "inside");
        put("out/page.htm", "outside");
        QVERIFY(QFile::link(dir.filePath("in/page.htm"), dir.filePath("in/alias.htm")));
        QVERIFY(QFile::link(dir.filePath("out/page.htm"), dir.filePath("in/out.htm")));
        QVERIFY(QFile::link(dir.filePath("out"), dir.filePath("in/away")));
        QVERIFY(QFile::link(dir.filePath("in"), dir.filePath("rootlink")));
        const QStringList roots = root.isEmpty() ? QStringList() : QStringList{dir.filePath(root)};
        RegularFile::Handle h;
        QString why;
        QCOMPARE(h.open(dir.filePath(name), 100, roots, &why, flags), refusal.isEmpty());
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
        const bool opened = h.open(QFile::decodeName(file), 100, QStringList(), &why);
        const qint64 waited = timer.elapsed();
        ::close(w);
        std::signal(SIGIO, oldHandler);
        QVERIFY(!opened);
        QCOMPARE(why, QStringLiteral("unreadable"));
        QVERIFY2(waited < 5000, qPrintable(QString::number(waited)));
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
        const bool withoutRoots = RegularFile::Read(path("small.txt"), 100, &data, &why);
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
        QVERIFY(h.open(file, RegularFile::kCacheMax));
        const QByteArray more(3 << 20, 'x');
        QVERIFY(f.write(more) == more.size() && f.flush());
        QByteArray data;
        QVERIFY(h.readAll(&data));
        QCOMPARE(data.size(), 10 + more.size());
        QVERIFY2(data.capacity() < (8 << 20), qPrintable(QString::number(data.capacity())));

        RegularFile::Handle small;
        QVERIFY(small.open(file, (3 << 20) + 20));
        QVERIFY(f.write(more) == more.size() && f.flush());
        QString why;
        QVERIFY(!small.readAll(&data, &why));
        QCOMPARE(why, QString("larger than %1 bytes").arg((3 << 20) + 20));
        QVERIFY(data.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
