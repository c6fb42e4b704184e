#include "CommonUtils.h"
#include "TestRoots.h"
#include "RegularFile.h"
#include "SafeSave.h"
#include "testutil_files.h"
#include "testutil_swap.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>


namespace {

// Every name below a folder, hidden ones too.
QStringList everything(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(folder.size() + 1);
    names.sort();
    return names;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

class TestSafeSave : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;

    QString at(const QString& rel) const { return rel.startsWith('/') ? rel : m_tmp->filePath(rel); }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        for (const char* f : {"app/UserData/Other", "lib/snaps", "outside/Aves", "user"})
            QVERIFY(QDir(m_tmp->path()).mkpath(f));
        TestRoots::only({at("lib")}, {at("app")});
    }

    void cleanup()
    {
        TestRoots::restore();
        m_tmp.reset();
    }

    // Links within the folders the program writes are followed as before; a link leading out of
    // them, at any level of the path, is refused, and nothing outside is made or changed. A
    // place outside every root, one the user chose, is written as named.
    void linkedFolders_data()
    {
        QTest::addColumn<QString>("link"); // "name>target"
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("how"); // replace, new or copy
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("landsAt");
        const QString snap = "app/UserData/Snapshots/_PresenterLeft.xml";
        QTest::newRow("snapshots folder outside") << "app/UserData/Snapshots>outside" << snap << "replace" << false << "";
        QTest::newRow("snapshots folder outside, file there")
            << "app/UserData/Snapshots>outside" << snap << "replace" << false << "outside/_PresenterLeft.xml";
        QTest::newRow("snapshots folder outside, new file") << "app/UserData/Snapshots>outside" << snap << "new" << false << "";
        QTest::newRow("snapshots folder outside, copy") << "app/UserData/Snapshots>outside" << snap << "copy" << false << "";
        QTest::newRow("upper folder outside") << "app/Data>outside" << "app/Data/Aves/AV0001_Notes.htm" << "copy" << false << "";
        QTest::newRow("library folder outside") << "lib/Birds>outside" << "lib/Birds/Aves/a.xmp" << "replace" << false << "";
        QTest::newRow("last name outside") << "app/UserData/s.xml>outside/s.xml" << "app/UserData/s.xml" << "replace" << false
                                           << "";
        QTest::newRow("folder to another inside")
            << "app/UserData/Snapshots>app/UserData/Other" << snap << "replace" << true << "app/UserData/Other/_PresenterLeft.xml";
        QTest::newRow("folder into the library") << "app/UserData/Snapshots>lib/snaps" << snap << "new" << true
                                                 << "lib/snaps/_PresenterLeft.xml";
        QTest::newRow("last name inside") << "app/UserData/s.xml>app/UserData/Other/s.xml" << "app/UserData/s.xml" << "replace"
                                          << true << "app/UserData/Other/s.xml";
        QTest::newRow("a place the user chose") << "" << "user/list.txt" << "replace" << true << "user/list.txt";
        QTest::newRow("the user's own link") << "user/docs>outside" << "user/docs/list.txt" << "copy" << true
                                             << "outside/list.txt";
        QTest::newRow("a device") << "" << "/dev/null" << "replace" << true << "";
    }

    void linkedFolders()
    {
        QFETCH(QString, link);
        QFETCH(QString, save);
        QFETCH(QString, how);
        QFETCH(bool, saved);
        QFETCH(QString, landsAt);
        if (!link.isEmpty())
            QVERIFY(QFile::link(at(link.section('>', 1)), at(link.section('>', 0, 0))));
        if (!saved && !landsAt.isEmpty())
            writeFile(at(landsAt), "old");
        const QStringList outside = everything(at("outside"));

        bool ok = false;
        QString error;
        if (how == "replace") {
            ok = SafeSave::writeFile(at(save), "new", &error);
        } else if (how == "new") {
            SafeSave file(at(save));
            ok = file.openNew() && file.write("new") && file.commit();
            error = file.errorString();
        } else {
            writeFile(at("app/source.txt"), "new");
            ok = CommonUtils::copyFile(at("app/source.txt"), at(save));
        }
        QCOMPARE(ok, saved);
        if (!landsAt.isEmpty())
            QCOMPARE(readFile(at(landsAt)), QByteArray(saved ? "new" : "old"));
        if (!landsAt.startsWith("outside"))
            QCOMPARE(everything(at("outside")), outside);
        if (!saved && how != "copy")
            QVERIFY2(error.contains("outside the folders the program writes"), qPrintable(error));
        // Nothing is left beside the target.
        const QFileInfo target(at(landsAt.isEmpty() ? save : landsAt));
        if (target.path() != "/dev")
            for (const QString& name : everything(target.path()))
                QVERIFY2(!name.startsWith(target.fileName() + "."), qPrintable(name));
    }

    // Without /proc nothing can be checked: a save and the folders it needs say so, not that
    // they lie outside.
    void withoutProc()
    {
        RegularFile::SetProcRoot(QFile::encodeName(at("no-proc")));
        const auto restore = qScopeGuard([] { RegularFile::SetProcRoot("/proc"); });
        const QtMessageHandler previous = qInstallMessageHandler(quiet);
        const auto handler = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        QString error;
        QVERIFY(!SafeSave::writeFile(at("app/UserData/s.xml"), "new", &error));
        QCOMPARE(error, RegularFile::ProcMissingReason());
        QString failed;
        QVERIFY(!SafeSave::makeFolders(at("app"), {"Data", "Aves"}, {at("app")}, &failed, &error));
        QCOMPARE(error, RegularFile::ProcMissingReason());
        QCOMPARE(failed, at("app"));
    }

    // The folder traded for a link to outside while saves go on: each save lands in the folder
    // it checked, or is refused.
    // A save in a folder already checked goes through its descriptor alone: the folder's name
    // swapped for a link meanwhile changes nothing, a link at the file's name is refused, and
    // a failed save leaves nothing behind.
    void saveInCheckedFolder()
    {
        writeFile(at("lib/snaps/kept.xml"), "old");
        RegularFile::Folder folder;
        QVERIFY(folder.open(at("lib/snaps"), {at("lib")}));
        QVERIFY(QFile::rename(at("lib/snaps"), at("lib/checked")));
        QVERIFY(QFile::link(at("outside/Aves"), at("lib/snaps")));
        QVERIFY(QFile::link(at("outside/Aves/x.xml"), at("lib/checked/linked.xml")));

        SafeSave replace(folder, "kept.xml");
        QVERIFY(replace.open() && replace.write("new") && replace.commit());
        SafeSave fresh(folder, "new.xml");
        QVERIFY(fresh.openNew() && fresh.write("made") && fresh.commit());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^SafeSave : refused"));
        SafeSave linked(folder, "linked.xml");
        QVERIFY(!linked.open());
        SafeSave cancelled(folder, "gone.xml");
        QVERIFY(cancelled.openNew() && cancelled.write("x"));
        cancelled.cancel();
        SafeSave bad(folder, "../escape.xml");
        QVERIFY(!bad.open());

        QCOMPARE(readFile(at("lib/checked/kept.xml")), QByteArray("new"));
        QCOMPARE(readFile(at("lib/checked/new.xml")), QByteArray("made"));
        QCOMPARE(everything(at("lib/checked")), (QStringList{"kept.xml", "linked.xml", "new.xml"}));
        QCOMPARE(everything(at("outside")), QStringList{"Aves"});
    }

    // The folder a save lands in, a folder above it, or the root itself trades places with a
    // link to a copy outside while saves go on: each save lands in the folder below the root as
    // it was configured, or is refused; nothing outside is opened, and the saved file is whole.
    void folderSwappedDuringSaves_data()
    {
        QTest::addColumn<QString>("swapped");
        QTest::addColumn<QString>("root");
        QTest::newRow("folder") << "app/UserData/Snapshots" << "app";
        QTest::newRow("folder above") << "app/UserData" << "app";
        QTest::newRow("writable root") << "app" << "app";
        QTest::newRow("content root") << "lib" << "lib";
    }
    void folderSwappedDuringSaves()
    {
        QFETCH(QString, swapped);
        QFETCH(QString, root);
        const QString folder = at(root + "/UserData/Snapshots");
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + "/_PresenterLeft.xml", "first");
        const QString copy = at("outside/copy");
        QVERIFY(copyTree(at(swapped), copy));
        const QString decoy = QFileInfo(at(swapped)).absolutePath() + "/decoy";
        QVERIFY(QFile::link(copy, decoy));
        const QStringList outside = everything(at("outside"));
        OutsideWatch watch(at("outside"));
        QVERIFY(watch.isValid());
        int swaps = 0;
        int last = -1;
        const QtMessageHandler previous = qInstallMessageHandler(quiet);
        // Saves go through where nothing moves, before the swaps and after them: what the swaps
        // let through in between is left to the scheduler and proves nothing.
        const auto calm = [&](const QByteArray& text) {
            SafeSave fresh(folder + "/calm" + text + ".xml");
            QString why;
            return SafeSave::writeFile(folder + "/_PresenterLeft.xml", text) && fresh.openNew() && fresh.write("x")
                && fresh.commit() && SafeSave::makePath(folder + "/made" + text, &why);
        };
        const bool calmBefore = calm("before");
        {
            NameSwapper swapper(at(swapped), decoy);
            for (int i = 0; i < 500000 && (i < 300 || swapper.swaps() < 2000); ++i) {
                if (SafeSave::writeFile(folder + "/_PresenterLeft.xml", QByteArray::number(i)))
                    last = i;
                SafeSave fresh(folder + QString("/new%1.xml").arg(i % 50));
                fresh.openNew() && fresh.write("x") && fresh.commit();
                QString why;
                SafeSave::makePath(folder + QString("/made%1").arg(i % 50), &why);
            }
            swaps = swapper.swaps();
        }
        qInstallMessageHandler(previous);
        struct stat st;
        if (::lstat(QFile::encodeName(at(swapped)).constData(), &st) == 0 && S_ISLNK(st.st_mode))
            QVERIFY(::renameat2(AT_FDCWD, QFile::encodeName(at(swapped)).constData(), AT_FDCWD,
                                QFile::encodeName(decoy).constData(), RENAME_EXCHANGE) == 0);
        QVERIFY(swaps >= 2000);
        const QStringList events = watch.events();
        QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
        QCOMPARE(everything(at("outside")), outside);
        QVERIFY(calmBefore);
        QCOMPARE(readFile(folder + "/_PresenterLeft.xml"), last < 0 ? QByteArray("before") : QByteArray::number(last));
        for (const QString& name : everything(folder))
            QVERIFY2(!name.startsWith("_PresenterLeft.xml."), qPrintable(name));
        QVERIFY(calm("after"));
        QCOMPARE(readFile(folder + "/_PresenterLeft.xml"), QByteArray("after"));
        QCOMPARE(everything(at("outside")), outside);
    }
};

QTEST_MAIN(TestSafeSave)
#include "tst_safesave.moc"
