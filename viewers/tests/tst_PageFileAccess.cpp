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
    int outside = 0, inside = 0;
    {
        NameSwapper swapper(taxon, taxon + ".swap");
        for (int i = 0; i < 5000; ++i) {
            QByteArray data;
            if (!files.read(taxon + "/p.htm", RegularFile::kPageTextMax, &data))
                continue;
            if (data == "OUTSIDE")
                ++outside;
            else if (data == "inside")
                ++inside;
        }
        swapper.stop();
        QVERIFY(!swapper.failed());
        QVERIFY(swapper.swaps() > 100);
    }
    QCOMPARE(outside, 0);
    QVERIFY(inside > 0);
}

QTEST_GUILESS_MAIN(TestPageFileAccess)
#include "tst_PageFileAccess.moc"
