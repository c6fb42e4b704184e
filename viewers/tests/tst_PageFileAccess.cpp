// What a page reads is the file that was checked, even while a shared folder is rearranged.
#include "PageFileAccess.h"
#include "testutil_swap.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestPageFileAccess : public QObject
{
    Q_OBJECT
private slots:
    void folderSwappedForLinkOutside();
    void folderLinkRepointedLater();
};

void TestPageFileAccess::folderSwappedForLinkOutside()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString source = root.filePath("Src1");
    const QString taxon = source + "/Taxa/AV0001";
    QVERIFY(QDir().mkpath(taxon));
    QVERIFY(QDir().mkpath(root.filePath("outside/AV0001")));
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write(taxon + "/p.htm", "inside"));
    QVERIFY(write(root.filePath("outside/AV0001/p.htm"), "OUTSIDE"));
    // Beside the taxon folder, a link to a folder of the same name outside the sources.
    QVERIFY(QFile::link(root.filePath("outside/AV0001"), taxon + ".swap"));

    PageFileAccess files;
    files.setFolders({source});
    // The page is read where nothing moves, before the swaps and after them: what the swaps let
    // through in between is left to the scheduler and proves nothing.
    QByteArray calm;
    QVERIFY(files.read(taxon + "/p.htm", RegularFile::kPageTextMax, &calm));
    QCOMPARE(calm, QByteArray("inside"));
    int outside = 0;
    long swaps = 0;
    {
        NameSwapper swapper(taxon, taxon + ".swap");
        for (int i = 0; i < 1000000 && (i < 5000 || swapper.swaps() < 2000); ++i) {
            QByteArray data;
            if (files.read(taxon + "/p.htm", RegularFile::kPageTextMax, &data) && data != "inside")
                ++outside;
        }
        swapper.stop();
        QVERIFY(!swapper.failed());
        swaps = swapper.swaps();
    }
    QVERIFY(swaps >= 2000);
    QCOMPARE(outside, 0);
    calm.clear();
    QVERIFY(files.read(taxon + "/p.htm", RegularFile::kPageTextMax, &calm));
    QCOMPARE(calm, QByteArray("inside"));
}

// A readable folder given as a link is the folder the link led to when the folders were set:
// pointed elsewhere later, its files are still read from that folder, never from the new target.
void TestPageFileAccess::folderLinkRepointedLater()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const char* name : {"A", "B"}) {
        QVERIFY(QDir().mkpath(root.filePath(name)));
        QFile f(root.filePath(QString(name) + "/p.htm"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(name) == 1);
    }
    const QString lib = root.filePath("lib");
    QVERIFY(QFile::link(root.filePath("A"), lib));
    PageFileAccess files;
    files.setFolders({lib});
    QByteArray data;
    QVERIFY(files.read(lib + "/p.htm", RegularFile::kPageTextMax, &data));
    QCOMPARE(data, QByteArray("A"));

    // The folder's path leads elsewhere now: neither the folder held nor the new one is read
    // until the folders are set again.
    QVERIFY(QFile::remove(lib));
    QVERIFY(QFile::link(root.filePath("B"), lib));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("now leads to .*refused"));
    QVERIFY(!files.read(lib + "/p.htm", RegularFile::kPageTextMax, &data));
    files.setFolders({lib});
    QVERIFY(files.read(lib + "/p.htm", RegularFile::kPageTextMax, &data));
    QCOMPARE(data, QByteArray("B"));
}

QTEST_GUILESS_MAIN(TestPageFileAccess)
#include "tst_PageFileAccess.moc"
