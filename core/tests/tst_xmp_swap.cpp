// Info saves while the taxon folder, the family folder or the library's root keeps trading
// places with a link to a copy of it outside the library: each save lands in the library's own
// folder or is refused; nothing outside is opened, read, written or removed, and no file of the
// folder is lost or left behind.
#include "RegularFile.h"
#include "TestRoots.h"
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "testutil_swap.h"
#include "xmp_testdata.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_xmp_swap_cpp {

using namespace xmptest;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Names and bytes of every file below a folder.
QMap<QString, QByteArray> contents(const QString& root)
{
    QMap<QString, QByteArray> all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        all.insert(p.mid(root.size()), QFileInfo(p).isFile() ? readBytes(p) : QByteArray("<folder>"));
    }
    return all;
}

bool isLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool putPacket(const QString& path)
{
    XmpFiles f;
    return f.OpenFile(path.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP)
        && f.PutXMP(packet(typicalBody()).toUtf8()) && f.CloseFile();
}

} // namespace

class TestXmpSwap : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(XmpFiles::Initialize());
    }
    void cleanupTestCase()
    {
        TestRoots::restore();
        XmpFiles::Terminate();
    }

    // The taxon folder, the family folder and the data source's root itself each trade places
    // with a link to a copy outside.
    void infoSaveUnderFolderSwaps_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("swapped");
        for (const char* swapped : {"taxon", "family", "root"}) {
            QTest::addRow("picture, %s", swapped) << "kite.jpg" << swapped;
            QTest::addRow("movie, %s", swapped) << "clip.mp4" << swapped;
            QTest::addRow("sound, %s", swapped) << "sound.mp3" << swapped;
            QTest::addRow("page head, %s", swapped) << "page.htm" << swapped;
        }
    }
    void infoSaveUnderFolderSwaps()
    {
        QFETCH(QString, name);
        QFETCH(QString, swapped);
        const QString base = m_dir.filePath(QTest::currentDataTag()).replace(' ', '_').replace(',', '_');
        const QString lib = base + "/lib";
        const QString taxa = lib + "/Taxa";
        const QString taxon = taxa + "/MILMIL";
        QVERIFY(QDir().mkpath(taxon) && QDir().mkpath(base + "/outside"));
        const QString file = taxon + "/" + name;
        if (name.endsWith(".jpg")) {
            QVERIFY(writePictureWithPacket(file));
        } else if (name.endsWith(".htm")) {
            QVERIFY(writeBytes(file, "<html><head><title>Kite</title>\n" + packet(typicalBody()).toUtf8()
                                        + "\n</head><body><p>Kite</p></body></html>\n"));
        } else {
            QVERIFY(QFile::copy(qEnvironmentVariable("VESK_FIXTURES") + "/" + name, file));
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
            QVERIFY(putPacket(file));
        }
        // The folder that is swapped, and the link that takes its place now and then.
        const QString folder = swapped == "taxon" ? taxon : swapped == "family" ? taxa : lib;
        const QString decoy = QFileInfo(folder).absolutePath() + "/decoy";
        const QString copy = base + "/outside/" + QFileInfo(folder).fileName();
        QVERIFY(copyTree(folder, copy));
        QVERIFY(QFile::link(copy, decoy));
        TestRoots::only({lib});
        const auto noRoots = qScopeGuard([] { TestRoots::restore(); });
        const QMap<QString, QByteArray> before = contents(base + "/outside");
        XMP_Metadata md;
        QVERIFY(name.endsWith(".htm") ? md.LoadFromHTMLHeader(file) : md.LoadFromFile(file));
        OutsideWatch watch(base + "/outside");
        QVERIFY(watch.isValid());
        int saved = 0;
        int last = -1;
        int swaps = 0;
        const QtMessageHandler previous = qInstallMessageHandler(quiet);
        // The packet is saved where nothing moves, before the swaps and after them: what the
        // swaps let through in between is left to the scheduler and proves nothing.
        md.setPropertyValue("dc", "description", QString("edit before"));
        const bool savedBefore = md.Save();
        {
            NameSwapper swapper(folder, decoy);
            for (int i = 0; i < 500000 && (i < 300 || swapper.swaps() < 2000); ++i) {
                md.setPropertyValue("dc", "description", QString("edit %1").arg(i));
                if (md.Save()) {
                    ++saved;
                    last = i;
                }
            }
            swaps = swapper.swaps();
        }
        qInstallMessageHandler(previous);
        if (isLink(folder))
            QVERIFY(::renameat2(AT_FDCWD, QFile::encodeName(folder).constData(), AT_FDCWD,
                                QFile::encodeName(decoy).constData(), RENAME_EXCHANGE) == 0);
        qInfo("%d swaps, %d saves", swaps, saved);
        QVERIFY(swaps >= 2000);
        QVERIFY(savedBefore);

        const QStringList events = watch.events();
        QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
        QVERIFY(contents(base + "/outside") == before);
        // The file is there, whole, with the last edit saved, and nothing beside it.
        QCOMPARE(QDir(taxon).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{name});
        XMP_Metadata back;
        QVERIFY(name.endsWith(".htm") ? back.LoadFromHTMLHeader(file) : back.LoadFromFile(file));
        QCOMPARE(back.getPropertyValue("dc", "description"), last < 0 ? QString("edit before") : QString("edit %1").arg(last));
        md.setPropertyValue("dc", "description", QString("edit after"));
        QVERIFY(md.Save());
        XMP_Metadata after;
        QVERIFY(name.endsWith(".htm") ? after.LoadFromHTMLHeader(file) : after.LoadFromFile(file));
        QCOMPARE(after.getPropertyValue("dc", "description"), QString("edit after"));
        QVERIFY(contents(base + "/outside") == before);
    }
};

} // namespace tst_xmp_swap_cpp

QTEST_MAIN(tst_xmp_swap_cpp::TestXmpSwap)
#include "tst_xmp_swap.moc"
