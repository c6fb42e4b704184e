/*
 * Runs AssetImportEngine on real files in a temporary folder tree and checks the resulting file
 * names, the file contents and the report text. A Tree builds the folders and points the
 * process-wide roots and record folder at them until it is destroyed, so it has to exist before an
 * engine runs or a child is forked. Tests of interrupted imports do the dying part in a forked
 * child and then import once more in the parent to see what is cleared or completed. Tests of
 * races exchange a name with a link while imports run, then compare file contents inside and
 * outside the destination.
 */
#include "AssetImportEngine.h"
#include "TestRoots.h"
#include "LeftoverRecord.h"
#include "RegularFile.h"
#include "XMP_Metadata.h"
#include "testutil_swap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/syscall.h>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The sidecar source for the imports that get as far as writing one. Its length matters: it is
// longer than 500 bytes, so under the 500 byte limit used further down a 100 byte picture still
// fits while its sidecar does not. There is no dc:rights element, which lets a test check that an
// empty field adds none. One test also edits these bytes by text replacement, so the spelling of
// rdf:about="" and <asset:taxon> has to stay as it is.
const char kTemplate[] =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"></rdf:li></rdf:Alt></dc:title>\n"
    "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\"></rdf:li><rdf:li xml:lang=\"en\"></rdf:li></rdf:Alt></dc:description>\n"
    "  </rdf:Description>\n"
    "  <rdf:Description rdf:about=\"\" xmlns:asset=\"http://ns.vesk.app/asset/1.0/\">\n"
    "   <asset:type>xxxx</asset:type>\n   <asset:taxon></asset:taxon>\n"
    "  </rdf:Description>\n"
    "  <rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\">\n"
    "   <xap:CreateDate></xap:CreateDate>\n   <xap:ModifyDate></xap:ModifyDate>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";

// A data source with a taxon tree, a folder of files to import and the template.
struct Tree {
    // write() makes missing parent folders, so Templates needs no mkpath of its own. "user" is the
    // destination root handed to the engine, and "appdata" is passed separately from the data
    // roots because the records live below it.
    Tree()
    {
        QDir(dir.path()).mkpath("user");
        QDir(dir.path()).mkpath("in");
        write("Templates/Asset.xmp", kTemplate);
        LeftoverRecord::SetFolder(path("appdata/Recovery"));
        TestRoots::only({path("user"), path("Templates")}, {path("appdata")});
    }
    // Both settings belong to the process and not to this object, so they are reset here;
    // otherwise the next test would work with paths in a deleted folder. The body runs before the
    // member dir is destroyed, so the folders still exist while the settings change.
    ~Tree()
    {
        LeftoverRecord::SetFolder(QString());
        TestRoots::restore();
    }
    // Plain joining with no cleaning, so rel must be relative to the tree. Paths built here can be
    // compared as text with those in the report.
    QString path(const QString& rel) const { return dir.path() + "/" + rel; }
    // Replaces a file that is already there. The QFile is closed on return, so the bytes are on
    // disk before the caller starts an import or forks. A failed QVERIFY marks the test as failed
    // but leaves only this helper, and the caller carries on.
    void write(const QString& rel, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Hidden files are not asked for, so temporary names beginning with a dot do not show up here;
    // tests that care about those list the folder themselves with QDir::Hidden. A folder that does
    // not exist gives an empty list.
    QStringList listing(const QString& rel = "user/Aves/ABCDEF") const
    {
        QStringList names = QDir(path(rel)).entryList(QDir::Files | QDir::System, QDir::Name);
        return names;
    }
    // Names without a leading slash are looked up in "in", so "x.jpg" becomes <tree>/in/x.jpg,
    // while "/dev/null" is used as it stands. The items are otherwise left at their defaults.
    int run(const QStringList& sources, const QString& taxon = "Aves/ABCDEF", const QString& templ = QString())
    {
        QList<AssetImportEngine::Item> items;
        for (const QString& s : sources) {
            AssetImportEngine::Item it;
            it.source = s.startsWith('/') ? s : path("in/" + s);
            items << it;
        }
        return run(items, taxon, templ);
    }
    // Makes a fresh engine for each call, so a second run can learn of the first only from what is
    // on disk. The report is copied out before the engine goes. A null templ selects the tree's
    // own template; the test is isNull(), so an empty string that is not null would be passed on
    // as a path.
    int run(const QList<AssetImportEngine::Item>& items, const QString& taxon = "Aves/ABCDEF", const QString& templ = QString())
    {
        AssetImportEngine importer(templ.isNull() ? path("Templates/Asset.xmp") : templ, path("user"), taxon);
        const int n = importer.run(items);
        report = importer.report();
        return n;
    }
    // Every file below the tree but the application's own and the import's sources, with its bytes.
    QMap<QString, QByteArray> files() const
    {
        // The map is ordered by relative path, so two snapshots can be compared with ==. The
        // iterator does not descend into linked folders: what lies behind a link such as
        // user/Aves/LINKED appears once, under its real place in outside/.
        QMap<QString, QByteArray> all;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(dir.path()).relativeFilePath(it.next());
            if (rel.startsWith("appdata/") || rel.startsWith("in/") || rel.startsWith("Templates/"))
                continue;
            QFile f(it.filePath());
            // A file that cannot be opened stays in the map with a marker in place of its bytes,
            // so it shows as a difference instead of silently dropping out of the comparison.
            all.insert(rel, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
        }
        return all;
    }
    // Deletes the whole tree when the Tree is destroyed. A forked child holds a copy of this
    // object, so it must end with _exit(), which runs no destructors, or it would delete the
    // folder the parent still uses.
    QTemporaryDir dir;
    // The report of the latest run() only; each run overwrites it, so checks on it must come
    // before the next import.
    QString report;
};

// The picture to import, "in/photo.jpg", and a link to a private file beside it that takes the
// picture's place at each exchange.
struct SwappedSource {
    // The private file lies outside "in", so it can be reached from there only through the link.
    // The result of symlink() is kept in linked, and without the link exchange() reports failure.
    explicit SwappedSource(const Tree& t)
        : source(QFile::encodeName(t.path("in/photo.jpg"))), link(QFile::encodeName(t.path("in/swap")))
    {
        t.write("secret.txt", "private");
        t.write("in/photo.jpg", "picture");
        linked = ::symlink(QFile::encodeName(t.path("secret.txt")).constData(), link.constData()) == 0;
    }
    // RENAME_EXCHANGE trades the two names in one atomic step, so at any moment photo.jpg exists
    // as either the picture or the link and is never missing. Calling it a second time puts both
    // back. It is a Linux call and returns false where the file system does not support the
    // exchange.
    bool exchange() const
    {
        return linked && ::syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0;
    }
    QByteArray source;
    QByteArray link;
    bool linked = false;
};

// Replaces the data roots for one scope and passes on the application's own roots as
// RegularFile::OwnRoots() gives them at that moment. It has to be declared after the Tree, whose
// constructor sets roots too and would overwrite these; it is then also destroyed before the Tree.
struct RootsGuard {
    explicit RootsGuard(const QStringList& roots) { TestRoots::only(roots, RegularFile::OwnRoots()); }
    ~RootsGuard() { TestRoots::restore(); }
};

} // namespace

// QtTest calls the private slots in turn; one with a matching _data slot is called once per row.
// Each test function builds its own Tree on every call, so rows share no files and can be run
// singly.
class TestAssetImportEngine : public QObject
{
    Q_OBJECT
private slots:
    void copiesWithSidecarAndStaysUnique();
    void pairIsUniqueWithinAndAcrossImports();
    void targetNames_data();
    void targetNames();
    void refusedBeforeAnythingIsCopied_data();
    void refusedBeforeAnythingIsCopied();
    void onlyRegularFilesAreImported();
    void sidecarCarriesTypeFieldsAndUtcDates();
    void sourcesAndNames_data();
    void sourcesAndNames();
    void failureOrKillLeavesNothingOrWholePair_data();
    void failureOrKillLeavesNothingOrWholePair();
    void sourceSwappedForALinkIsNeverCopied();
    void importGoesOnBetweenSwaps();
    void killedBetweenRenamesRollsForward_data();
    void killedBetweenRenamesRollsForward();
    void newTaxonFolderMadeOnlyInside_data();
    void newTaxonFolderMadeOnlyInside();
    void plantedRecordsReachNothingOutside_data();
    void plantedRecordsReachNothingOutside();
    void importsUnderFolderSwapsReachNothingOutside_data();
    void importsUnderFolderSwapsReachNothingOutside();
};

void TestAssetImportEngine::copiesWithSidecarAndStaysUnique()
{
    Tree t;
    t.write("in/Photo.jpg", "jpeg bytes");
    // The taxon folder does not exist yet, so this run has to make it and say so in the report.
    QCOMPARE(t.run({"Photo.jpg"}), 1);
    QCOMPARE(t.listing(), (QStringList{"ABCDEF_Photo.jpg", "ABCDEF_Photo.xmp"}));
    QVERIFY2(t.report.contains("Created destination folder:\n" + t.path("user/Aves/ABCDEF") + "\n"), qPrintable(t.report));
    QVERIFY(t.report.contains("OK: Photo.jpg\n"));
    QVERIFY(t.report.endsWith("\n\n1 files imported."));
    // "jpeg bytes" is 10 bytes long, so the size shows that the copy is complete.
    QCOMPARE(QFile(t.path("user/Aves/ABCDEF/ABCDEF_Photo.jpg")).size(), qint64(10));

    // The same source again: the copy and its sidecar both move on to _1 and the first pair stays.
    // The folder exists by now, so the report must not claim to have made it.
    QCOMPARE(t.run({"Photo.jpg"}), 1);
    QCOMPARE(t.listing(), (QStringList{"ABCDEF_Photo.jpg", "ABCDEF_Photo.xmp", "ABCDEF_Photo_1.jpg", "ABCDEF_Photo_1.xmp"}));
    QVERIFY(!t.report.contains("Created destination folder:"));
}

void TestAssetImportEngine::pairIsUniqueWithinAndAcrossImports()
{
    Tree t;
    t.write("in/x.jpg", "a");
    t.write("in/x.png", "b");
    t.write("in/y.jpg", "c");
    // Another asset's sidecar, without its asset here.
    t.write("user/Aves/ABCDEF/ABCDEF_y.xmp", "keep me");
    QCOMPARE(t.run({"x.jpg", "x.png", "y.jpg"}), 3);
    // x.jpg and x.png would be different copies but would share the sidecar ABCDEF_x.xmp, so the
    // second moves to _1 as a pair. For y.jpg the copy's name is free but its sidecar's is taken,
    // and that alone is enough to move both to _1.
    QCOMPARE(t.listing(), (QStringList{"ABCDEF_x.jpg", "ABCDEF_x.xmp", "ABCDEF_x_1.png", "ABCDEF_x_1.xmp",
                                       "ABCDEF_y.xmp", "ABCDEF_y_1.jpg", "ABCDEF_y_1.xmp"}));
    QFile kept(t.path("user/Aves/ABCDEF/ABCDEF_y.xmp"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me"));
}

void TestAssetImportEngine::targetNames_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("copy");
    QTest::newRow("plain") << "" << "Photo.jpg" << "ABCDEF_Photo.jpg";
    // Nothing is in the folder beforehand, yet the copy is expected with the number 1 and in the
    // spelling Notes and .htm, whatever the case of the source's name.
    QTest::newRow("notes in any case") << "" << "NOTES.HTM" << "ABCDEF_Notes_1.htm";
    // The number goes before the last dot only: a.b.jpg gives a.b_1.jpg and not a_1.b.jpg. With no
    // dot at all, as in the next row, it goes at the end.
    QTest::newRow("inner dot kept") << "ABCDEF_a.b.jpg" << "a.b.jpg" << "ABCDEF_a.b_1.jpg";
    QTest::newRow("no extension") << "ABCDEF_README" << "README" << "ABCDEF_README_1";
}

void TestAssetImportEngine::targetNames()
{
    QFETCH(QString, existing);
    QFETCH(QString, source);
    QFETCH(QString, copy);
    Tree t;
    t.write("in/" + source, "data");
    // Writing the existing file also creates the taxon folder, so these rows import into a folder
    // that is already there.
    if (!existing.isEmpty())
        t.write("user/Aves/ABCDEF/" + existing, "old");
    QCOMPARE(t.run({source}), 1);
    // Looks for the one name instead of comparing the whole list, since the sidecar and the
    // earlier file are in the folder as well.
    QVERIFY2(t.listing().contains(copy), qPrintable(t.listing().join(",")));
}

void TestAssetImportEngine::refusedBeforeAnythingIsCopied_data()
{
    QTest::addColumn<QString>("taxon");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("message");
    QTest::newRow("template missing") << "Aves/ABCDEF" << "Templates/None.xmp" << "Metadata template not found:\n";
    // The template path leads to the picture, a readable regular file whose content is the word
    // "jpeg", so the refusal has to come from parsing it and not from looking it up.
    QTest::newRow("template not metadata") << "Aves/ABCDEF" << "in/Photo.jpg" << "Unable to load metadata template:\n";
    QTest::newRow("template is a folder") << "Aves/ABCDEF" << "Templates" << "Metadata template not found:\n";
    QTest::newRow("taxon empty") << "" << "" << "Taxon path empty!\n";
    // Taken from "user", ../outside/ABCDEF leads to <tree>/outside, the same place the next row
    // names by its absolute path. The test can therefore check one folder for both.
    QTest::newRow("climbs out") << "../outside/ABCDEF" << "" << "Destination is not inside the destination data path:\n";
    QTest::newRow("absolute elsewhere") << "@/outside/ABCDEF" << "" << "Destination is not inside the destination data path:\n";
}

void TestAssetImportEngine::refusedBeforeAnythingIsCopied()
{
    QFETCH(QString, taxon);
    QFETCH(QString, templ);
    QFETCH(QString, message);
    Tree t;
    t.write("in/Photo.jpg", "jpeg");
    // The tree's path is random and not known when the rows are made, so "@" stands for it until
    // now.
    taxon.replace("@", t.dir.path());
    // An empty templ becomes a null QString, which is what makes run() fall back to the tree's
    // template.
    QCOMPARE(t.run({"Photo.jpg"}, taxon, templ.isEmpty() ? QString() : t.path(templ)), 0);
    QVERIFY2(t.report.contains(message), qPrintable(t.report));
    QVERIFY(t.report.endsWith("0 files imported."));
    QVERIFY(!QFileInfo::exists(t.path("outside")));
    // Looks for files alone, at every depth below "user"; a folder made there would not fail this
    // check.
    QDirIterator it(t.path("user"), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!it.hasNext());
}

void TestAssetImportEngine::onlyRegularFilesAreImported()
{
    Tree t;
    // The pipe has no writer, so an ordinary blocking open for reading would hang the test instead
    // of failing it. The type has to be found out without such an open.
    QVERIFY(::mkfifo(QFile::encodeName(t.path("in/pipe.jpg")).constData(), 0600) == 0);
    QDir().mkpath(t.path("in/folder.jpg"));
    t.write("in/good.jpg", "ok");
    QList<AssetImportEngine::Item> items;
    // unticked.jpg is never created. It must still be reported as skipped and not as failed, so
    // the tick has to be decided before the file is looked at.
    for (const char* name : {"pipe.jpg", "folder.jpg", "/dev/null", "good.jpg", "unticked.jpg"}) {
        AssetImportEngine::Item it;
        it.source = QString(name).startsWith('/') ? QString(name) : t.path("in/") + name;
        it.ticked = QString(name) != "unticked.jpg";
        items << it;
    }
    QCOMPARE(t.run(items), 1);
    QCOMPARE(t.listing(), (QStringList{"ABCDEF_good.jpg", "ABCDEF_good.xmp"}));
    QVERIFY(t.report.contains("**FAILED**: pipe.jpg (not a regular file)\n"));
    QVERIFY(t.report.contains("**FAILED**: folder.jpg (not a regular file)\n"));
    QVERIFY(t.report.contains("**FAILED**: null (not a regular file)\n"));
    QVERIFY(t.report.contains("SKIPPED: unticked.jpg\n"));
}

void TestAssetImportEngine::sidecarCarriesTypeFieldsAndUtcDates()
{
    // A zone far from UTC shows a local time written with a Z.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Kathmandu");
    // The C library reads TZ again at this call, so it has to follow the change of the environment
    // and come before the import writes its dates.
    tzset();
    Tree t;
    t.write("in/Shot.jpg", "jpeg");
    AssetImportEngine::Item it;
    it.source = t.path("in/Shot.jpg");
    it.type = "pict";
    // Keys have the form prefix:name, with an optional language as in dc:description:en. The
    // second has an empty prefix and must be ignored; the third has an empty value and must leave
    // no element behind.
    it.fields = {{"dc:description:en", "A caption"}, {":nothing", "ignored"}, {"dc:rights", ""}};
    QCOMPARE(t.run({it}), 1);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    XMP_Metadata md;
    QVERIFY(md.Load(t.path("user/Aves/ABCDEF/ABCDEF_Shot.xmp")));
    QCOMPARE(md.getPropertyValue("asset", "type"), QString("pict"));
    // Only the last part of the path Aves/ABCDEF is written as the taxon.
    QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("ABCDEF"));
    QCOMPARE(md.getPropertyValue("dc", "description", "en", false), QString("A caption"));
    QVERIFY(md.getPropertyElement("dc", "rights").isNull());
    const QString created = md.getPropertyValue("xap", "CreateDate");
    QVERIFY2(created.endsWith('Z'), qPrintable(created));
    QDateTime when = QDateTime::fromString(created, "yyyy-MM-dd'T'HH:mm:ss'Z'");
    // The format treats the Z as a plain letter, so the parsed value counts as local time. This
    // relabels it as UTC without moving the clock reading; a conversion would shift it by the
    // zone's offset.
    when.setTimeSpec(Qt::UTC);
    const QFileInfo src(it.source);
    // Not every file system keeps a birth time, so the last change stands in for it. The text
    // holds whole seconds, which is why a difference of one second is allowed.
    const QDateTime expected = (src.birthTime().isValid() ? src.birthTime() : src.lastModified()).toUTC();
    QVERIFY2(qAbs(when.secsTo(expected)) <= 1, qPrintable(created + " vs " + expected.toString(Qt::ISODate)));
    // Kathmandu is 5 hours 45 minutes from UTC, or 20700 seconds, so a local time marked with Z
    // would miss this limit of 3600 by far.
    QVERIFY(qAbs(when.secsTo(before)) < 3600);
    qputenv("TZ", oldTz);
    tzset();
}

void TestAssetImportEngine::sourcesAndNames_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("copied");
    // A Linux file name holds at most 255 bytes. This one has 240 + 4 = 244, and with the 7 of
    // "ABCDEF_" its copy has 251 and fits.
    const QByteArray long240 = QByteArray(240, 'a') + ".jpg";
    // 246 + 4 = 250 bytes is a valid name for the source, but with the prefix the copy would need
    // 257, over the limit of 255.
    const QByteArray long250 = QByteArray(246, 'b') + ".jpg";
    QTest::newRow("link to a file outside") << "link" << QByteArray("link.jpg") << "**FAILED**: link.jpg (a symbolic link)"
                                            << QStringList();
    QTest::newRow("link to a picture") << "link to picture" << QByteArray("pic.jpg")
                                       << "**FAILED**: pic.jpg (a symbolic link)" << QStringList();
    // The byte 0xff never occurs in UTF-8 and decodes to U+FFFD, which is what the report line
    // shows. The decoded path no longer encodes back to the name on disk, so the file cannot be
    // reached through it.
    QTest::newRow("name not UTF-8") << "file" << QByteArray("bad\xff.jpg")
                                    << QString::fromUtf8("**FAILED**: bad\uFFFD.jpg (file name is not valid UTF-8)")
                                    << QStringList();
    QTest::newRow("a sidecar") << "file" << QByteArray("x.xmp") << "**FAILED**: x.xmp (a metadata sidecar, not an asset)"
                               << QStringList();
    QTest::newRow("240 characters") << "file" << long240 << "OK: " + QString(long240)
                                    << QStringList{"ABCDEF_" + QString(long240), "ABCDEF_" + QString(long240).replace(".jpg", ".xmp")};
    QTest::newRow("copy's name too long") << "file" << long250 << "**FAILED**: " + QString(long250) + " (file name too long)"
                                          << QStringList();
}

// A source is copied only when it is a regular file by its own name, and every refusal says why.
void TestAssetImportEngine::sourcesAndNames()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, name);
    QFETCH(QString, line);
    QFETCH(QStringList, copied);
    Tree t;
    t.write("secret.txt", "root:x:0:0");
    t.write("in/real.jpg", "jpeg");
    // Built from raw bytes because a QString could not carry the 0xff of the badly encoded name.
    // For the same reason the file is made with open() and not with Tree::write().
    const QByteArray source = QFile::encodeName(t.path("in/")) + name;
    if (kind == "file") {
        const int fd = ::open(source.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "data", 4), ssize_t(4));
        ::close(fd);
    } else {
        QVERIFY(::symlink(QFile::encodeName(t.path(kind == "link" ? "secret.txt" : "in/real.jpg")).constData(),
                          source.constData()) == 0);
    }
    AssetImportEngine::Item it;
    it.source = QFile::decodeName(source);
    // Each row imports one item, so the expected count is 1 when the row names copied files and 0
    // when its list is empty.
    QCOMPARE(t.run({it}), int(!copied.isEmpty()));
    QVERIFY2(t.report.contains("\n" + line + "\n"), qPrintable(t.report));
    // Hidden files are listed too, so a refused source must leave no temporary file either. For
    // refused rows an absent folder and an empty one both pass.
    QCOMPARE(QDir(t.path("user/Aves/ABCDEF")).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), copied);
}

namespace {

// Runs one import in a child process whose files may grow to `limit` bytes at most. With
// `kill` the child dies at the first write past it (SIGXFSZ), or before the second item when
// the limit is 0; otherwise such a write fails. Gives the report, or the signal that ended it.
QString importInChild(Tree& t, const QList<AssetImportEngine::Item>& items, rlim_t limit, bool kill)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "no pipe";
    // The file size limit, the signal setting and the death all belong to a process, so they have
    // to happen in a child. It starts with a copy of the tree's settings and works on the same
    // files.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (limit) {
            // Soft and hard limit are set alike. The signal choice that follows decides what a
            // write past it does: by default SIGXFSZ ends the process, and when ignored the write
            // fails with "file too large".
            const struct rlimit rl = {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        ::signal(SIGXFSZ, kill ? SIG_DFL : SIG_IGN);
        AssetImportEngine importer(t.path("Templates/Asset.xmp"), t.path("user"), "Aves/ABCDEF");
        int calls = 0;
        // Progress is called before each item, so the second call comes when the first item is
        // finished and the second has not begun. SIGKILL cannot be caught, so no clean-up code
        // runs.
        importer.setProgress([&calls, limit, kill](const QString&) {
            if (kill && !limit && ++calls == 2)
                ::raise(SIGKILL);
        });
        importer.run(items);
        const QByteArray report = importer.report().toUtf8();
        // The file size limit applies to regular files and not to pipes, so the report gets
        // through even with a small limit. The child then leaves by _exit(), which keeps its copy
        // of the Tree from deleting the folder.
        ssize_t ignored = ::write(fds[1], report.constData(), size_t(report.size()));
        Q_UNUSED(ignored);
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[4096];
    // Reading ends when the last write end is closed, which is why the parent closes its own
    // first; the child's closes however it dies. The pipe is drained before waitpid(), as a child
    // blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A killed child sends no report, so the caller gets a text such as "signal 9" instead.
    return WIFSIGNALED(status) ? QStringLiteral("signal %1").arg(WTERMSIG(status)) : QString::fromUtf8(report);
}

} // namespace

void TestAssetImportEngine::failureOrKillLeavesNothingOrWholePair_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("kill");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("pairs");
    QTest::newRow("copy fails half-way") << 3000000 << 1000000 << false << "**FAILED**: big.jpg (file too large)" << 0;
    // The 100 byte copy stays under 500 and the sidecar does not, so the copy is already complete
    // when the failure comes and still has to go.
    QTest::newRow("sidecar fails") << 100 << 500 << false << "**FAILED**: big.jpg (no metadata written)" << 0;
    // Signal 25 is SIGXFSZ and signal 9 is SIGKILL on the usual Linux platforms.
    QTest::newRow("killed at the start of the copy") << 3000000 << 1 << true << "signal 25" << 0;
    QTest::newRow("killed half-way through the copy") << 3000000 << 1000000 << true << "signal 25" << 0;
    QTest::newRow("killed writing the sidecar") << 100 << 500 << true << "signal 25" << 0;
    // A limit of 0 means no file size limit, and together with kill it selects the death at the
    // second progress call. One whole pair must be there by then.
    QTest::newRow("killed before the second file") << 3000000 << 0 << true << "signal 9" << 1;
    QTest::newRow("nothing in the way") << 3000000 << 0 << false << "OK: big.jpg" << 2;
}

// Whatever stops an import, the folder holds either nothing of a file or the file and its
// sidecar both whole; what a killed import left aside goes at the next one.
void TestAssetImportEngine::failureOrKillLeavesNothingOrWholePair()
{
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(bool, kill);
    QFETCH(QString, outcome);
    QFETCH(int, pairs);
    Tree t;
    // The bytes are filled in below with a pattern that does not simply repeat every 256: byte 0
    // is 0, while byte 256 is 1792 + 1, which is 1 as a char. A block copied twice or to the wrong
    // place therefore shows in the comparison.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    t.write("in/big.jpg", bytes);
    t.write("in/second.jpg", bytes);
    // Made beforehand so that the folder can be listed even when the child dies before creating
    // anything.
    QDir().mkpath(t.path("user/Aves/ABCDEF"));
    AssetImportEngine::Item first;
    first.source = t.path("in/big.jpg");
    AssetImportEngine::Item second;
    second.source = t.path("in/second.jpg");
    const QString report = importInChild(t, {first, second}, rlim_t(limit), kill);
    // A signal text has to match in full, while any other outcome has to be a whole line within
    // the report.
    QVERIFY2(report == outcome || report.contains("\n" + outcome + "\n"), qPrintable(report));

    const QDir folder(t.path("user/Aves/ABCDEF"));
    // Without QDir::Hidden this is what a user would see. A killed import may leave files aside
    // under names with a leading dot, and those are counted separately further down.
    const QStringList visible = folder.entryList(QDir::Files, QDir::Name);
    QCOMPARE(visible.size(), 2 * pairs);
    for (const QString& name : visible) {
        if (name.endsWith(".xmp")) {
            XMP_Metadata md;
            QVERIFY2(md.Load(folder.filePath(name)), qPrintable(name));
        } else {
            QFile copy(folder.filePath(name));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QVERIFY2(copy.readAll() == bytes, qPrintable(name));
        }
    }
    if (!kill)
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), visible.size());
    // The next import clears what a killed one left aside.
    t.write("in/next.jpg", "next");
    QCOMPARE(t.run({"next.jpg"}), 1);
    // Now hidden files count as well: the earlier whole pairs plus the new copy and its sidecar,
    // and nothing that the dead child put aside.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden).size(), visible.size() + 2);
}

// Someone who can write the import folder swaps the source with a link to a private file
// while the import runs: whatever the timing, no copy holds the private file. How many copies
// of the picture the race leaves is the scheduler's: only what every copy holds is checked.
void TestAssetImportEngine::sourceSwappedForALinkIsNeverCopied()
{
    Tree t;
    const SwappedSource swap(t);
    // stop and swaps are used by both threads without a lock, so they have to be atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&]() {
        while (!stop) {
            if (swap.exchange())
                ++swaps;
        }
    });
    // The imports start once the swaps have.
    while (swaps == 0)
        std::this_thread::yield();
    int privateCopies = 0;
    int pictureCopies = 0;
    int otherCopies = 0;
    // Ten runs of 100 items each open the same name while it changes. Every round has its own
    // folder, T0 to T9, so each copy is read and counted once.
    for (int round = 0; round < 10; ++round) {
        QList<AssetImportEngine::Item> items;
        for (int i = 0; i < 100; ++i) {
            AssetImportEngine::Item it;
            it.source = t.path("in/photo.jpg");
            items << it;
        }
        const QString taxon = QStringLiteral("Aves/T%1").arg(round);
        t.run(items, taxon);
        const QDir folder(t.path("user/" + taxon));
        for (const QString& name : folder.entryList({"*.jpg"}, QDir::Files)) {
            QFile copy(folder.filePath(name));
            QVERIFY(copy.open(QIODevice::ReadOnly));
            const QByteArray bytes = copy.readAll();
            privateCopies += bytes == "private";
            pictureCopies += bytes == "picture";
            // Catches a copy that is empty, cut short or mixed from both files, which neither of
            // the other two counters would show.
            otherCopies += bytes != "private" && bytes != "picture";
        }
    }
    stop = true;
    // The thread uses swap, stop and swaps by reference, so it has to end before these go out of
    // scope. Joining also makes the number printed next the final one.
    swapper.join();
    qInfo("%d swaps, %d copies of the picture, %d of the private file, %d of anything else", swaps.load(),
          pictureCopies, privateCopies, otherCopies);
    QVERIFY(swaps > 0);
    QCOMPARE(privateCopies, 0);
    QCOMPARE(otherCopies, 0);
}

// The swaps fall between the files of one import, at points the test sets: each file opened
// while it is the picture is copied, each opened while it is the link is refused, and the
// import goes on after either.
void TestAssetImportEngine::importGoesOnBetweenSwaps()
{
    Tree t;
    const SwappedSource swap(t);
    const int files = 30;
    QList<AssetImportEngine::Item> items;
    for (int i = 0; i < files; ++i) {
        AssetImportEngine::Item it;
        it.source = t.path("in/photo.jpg");
        items << it;
    }
    // Called before each file: every third one finds the link in the picture's place.
    int next = 0;
    int swaps = 0;
    // Follows which file has the picture's name and changes only after an exchange that succeeded,
    // so a failed one is tried again when the next call still wants the change.
    bool linked = false;
    AssetImportEngine importer(t.path("Templates/Asset.xmp"), t.path("user"), "Aves/SWAPS");
    importer.setProgress([&](const QString&) {
        // Counting from 0, calls 1, 4, 7 and so on want the link. Call 0 finds the picture and
        // does nothing, call 1 swaps the link in, call 2 swaps it out again and call 3 has nothing
        // to do.
        const bool wanted = next++ % 3 == 1;
        if (wanted != linked && swap.exchange()) {
            linked = !linked;
            ++swaps;
        }
    });
    const int imported = importer.run(items);
    // Each group of three files takes two swaps and loses one file: for 30 files that is 20 swaps,
    // 20 imported and 10 refused.
    QCOMPARE(swaps, 2 * (files / 3));
    QCOMPARE(imported, files - files / 3);
    QCOMPARE(importer.report().count("**FAILED**: photo.jpg (a symbolic link)\n"), files / 3);
    const QDir folder(t.path("user/Aves/SWAPS"));
    const QStringList copies = folder.entryList({"*.jpg"}, QDir::Files);
    // All items share one source name, so this also shows that every successful import got a name
    // of its own.
    QCOMPARE(copies.size(), imported);
    for (const QString& name : copies) {
        QFile copy(folder.filePath(name));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("picture"));
    }
}

void TestAssetImportEngine::killedBetweenRenamesRollsForward_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<bool>("rollsForward");
    // In all four rows a hidden sidecar is left behind. The rows differ in whether a record
    // vouches for it and whether the file under the picture's name is still the copy that was put
    // on record.
    QTest::newRow("on record, copy in place, sidecar aside") << true << "took its name" << true;
    QTest::newRow("on record, copy never took its name") << true << "aside" << false;
    QTest::newRow("on record, another file in the copy's place") << true << "replaced" << false;
    QTest::newRow("planted, naming a picture there") << false << "took its name" << false;
}

// An import killed after the copy took its name but before its sidecar did: the next import
// gives the copy its sidecar instead of deleting it. Only what an import put on record is
// touched: a hidden sidecar planted in the folder never becomes a picture's sidecar.
void TestAssetImportEngine::killedBetweenRenamesRollsForward()
{
    QFETCH(bool, recorded);
    QFETCH(QString, copy);
    QFETCH(bool, rollsForward);
    Tree t;
    const QString folder = "user/Aves/ABCDEF/";
    QDir().mkpath(t.path(folder));
    QByteArray sidecar(kTemplate);
    sidecar.replace("rdf:about=\"\"", "rdf:about=\"ABCDEF_x.jpg\"");
    // A mark that a newly made sidecar would not carry, as the import files under ABCDEF. Finding
    // it later proves that the sidecar left aside was given its name and not written anew.
    sidecar.replace("<asset:taxon>", "<asset:taxon>PLANTD");
    // Named as an import names them, with its process's number.
    const auto copyName = [](pid_t pid) { return QString(".vesk-import-%1-c").arg(pid); };
    const auto sidecarName = [](pid_t pid) { return QString(".vesk-import-%1-s.xmp").arg(pid); };
    const QString picture = t.path(folder + "ABCDEF_x.jpg");
    // The names contain a process number, so a real process has to make the files and be gone
    // before the next import meets them.
    const pid_t gone = ::fork();
    if (gone == 0) {
        const QString copyAside = t.path(folder + copyName(::getpid()));
        const QString sidecarAside = t.path(folder + sidecarName(::getpid()));
        // What an import does up to its kill; records stay, as nothing is cleaned up.
        LeftoverRecord copyRecord;
        LeftoverRecord sidecarRecord;
        // Each record is begun before its file is written, so a kill in between leaves a record
        // without a file and never an unrecorded file. In the planted row begin() is skipped and
        // the files are made all the same.
        if (recorded)
            copyRecord.begin(LeftoverRecord::Import, copyAside);
        t.write(folder + copyName(::getpid()), "copied");
        copyRecord.made();
        copyRecord.whole();
        if (recorded)
            sidecarRecord.begin(LeftoverRecord::Import, sidecarAside, t.path(folder + "ABCDEF_x.xmp"));
        t.write(folder + sidecarName(::getpid()), sidecar);
        sidecarRecord.made();
        sidecarRecord.whole();
        // Ties the sidecar to the picture's final name and to the copy's temporary one. It is
        // called before the rename, so the record already holds the pair if the process dies right
        // after the copy took its name.
        sidecarRecord.setPartner(picture, copyAside);
        if (copy != "aside")
            ::rename(QFile::encodeName(copyAside).constData(), QFile::encodeName(picture).constData());
        ::_exit(0);
    }
    // Waiting also reaps the child, so its number no longer belongs to any process when the next
    // import runs.
    QVERIFY(gone > 0 && ::waitpid(gone, nullptr, 0) == gone);
    if (copy == "replaced") {
        // The new file is made while the old one still exists and is then renamed over it, so the
        // picture's name surely leads to a different file. The sidecar must not be given to it.
        t.write(folder + "other.jpg", "another");
        QVERIFY(::rename(QFile::encodeName(t.path(folder + "other.jpg")).constData(), QFile::encodeName(picture).constData()) == 0);
    }

    t.write("in/next.jpg", "next");
    QCOMPARE(t.run({"next.jpg"}), 1);
    QStringList expected{"ABCDEF_next.jpg", "ABCDEF_next.xmp"};
    // Once the copy had taken the picture's name, a file stays there in every case, even when it
    // was replaced. Where it never did, the recorded copy and sidecar left aside are both cleared.
    if (copy != "aside")
        expected << "ABCDEF_x.jpg";
    if (rollsForward)
        expected << "ABCDEF_x.xmp";
    // What is not on record is left where it is.
    if (!recorded)
        expected << sidecarName(gone);
    if (!recorded && copy == "aside")
        expected << copyName(gone);
    // QDir::Name lists in character order, with the dot of a hidden name before the letters, and
    // this plain sort gives the same order.
    expected.sort();
    QCOMPARE(QDir(t.path(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    if (rollsForward) {
        XMP_Metadata md;
        QVERIFY(md.Load(t.path(folder + "ABCDEF_x.xmp")));
        QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("PLANTD"));
    }
    // Whether a leftover was completed or removed, its record has to be gone after the import.
    QCOMPARE(QDir(t.path("appdata/Recovery")).entryList(QDir::Files), QStringList());
}

void TestAssetImportEngine::newTaxonFolderMadeOnlyInside_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("made");
    QTest::newRow("new family and taxon") << "" << "user/Aves/ABCDEF";
    // Here user/Aves leads to user/Birds, so the folder really appears in user/Birds while still
    // lying within the data source. That is allowed.
    QTest::newRow("family a link within the source") << "inside" << "user/Birds/ABCDEF";
    QTest::newRow("family a link to outside") << "outside" << "";
}

// A new taxon folder is made level by level in the folder above as opened: a family folder
// that leads outside is refused before anything is made in it.
void TestAssetImportEngine::newTaxonFolderMadeOnlyInside()
{
    QFETCH(QString, family);
    QFETCH(QString, made);
    Tree t;
    t.write("in/Photo.jpg", "jpeg bytes");
    QDir().mkpath(t.path("outside"));
    QDir().mkpath(t.path("user/Birds"));
    if (!family.isEmpty())
        QVERIFY(QFile::link(t.path(family == "inside" ? "user/Birds" : "outside"), t.path("user/Aves")));
    QCOMPARE(t.run({"Photo.jpg"}), made.isEmpty() ? 0 : 1);
    // Folders and hidden entries count too, so even an empty taxon folder made outside would fail.
    QCOMPARE(QDir(t.path("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    if (made.isEmpty()) {
        QVERIFY2(t.report.contains("Destination is not inside the destination data path:\n" + t.path("user/Aves/ABCDEF") + "\n"),
                 qPrintable(t.report));
        return;
    }
    // The report names the folder as it was asked for, through the link, while the files are then
    // looked for in the real folder the row gives.
    QVERIFY2(t.report.contains("Created destination folder:\n" + t.path("user/Aves/ABCDEF") + "\n"), qPrintable(t.report));
    QCOMPARE(t.listing(made), (QStringList{"ABCDEF_Photo.jpg", "ABCDEF_Photo.xmp"}));
}

void TestAssetImportEngine::plantedRecordsReachNothingOutside_data()
{
    // Paths below the tree; "@" is the number of the process that made the record.
    QTest::addColumn<QString>("leftover");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("partner");
    const QString here = "user/Aves/ABCDEF/";
    const QString linked = "user/Aves/LINKED/";
    QTest::newRow("copy: a file outside") << "outside/secret.jpg" << "" << "";
    // The name is right for a leftover of that process, so only the folder speaks against it. The
    // next row turns this round: the right folder with a picture's name.
    QTest::newRow("copy: a leftover's name outside") << "outside/.vesk-import-@-a" << "" << "";
    QTest::newRow("copy: a picture here") << here + "ABCDEF_y.jpg" << "" << "";
    // Process 1 did not make this record, so the number in the file's name does not match its
    // maker.
    QTest::newRow("copy: another process's name") << here + ".vesk-import-1-a" << "" << "";
    // As text this path lies inside the data source; only following the link LINKED shows that it
    // leads outside.
    QTest::newRow("copy: in a taxon folder linked outside") << linked + ".vesk-import-@-a" << "" << "";
    QTest::newRow("sidecar: from outside into a sidecar here")
        << "outside/.vesk-import-@-s.xmp" << here + "ABCDEF_x.xmp" << here + "ABCDEF_x.jpg";
    QTest::newRow("sidecar: from here into a sidecar outside")
        << here + ".vesk-import-@-s.xmp" << "outside/x.xmp" << "outside/x.jpg";
    // The leftover and the folder are in order, but the target is not a sidecar's name, and moving
    // the file there would pass off metadata as a picture.
    QTest::newRow("sidecar: taking a picture's name")
        << here + ".vesk-import-@-s.xmp" << here + "ABCDEF_z.jpg" << here + "ABCDEF_x.jpg";
    QTest::newRow("sidecar: all in a folder outside")
        << "outside/.vesk-import-@-s.xmp" << "outside/x.xmp" << "outside/x.jpg";
    QTest::newRow("sidecar: all in a taxon folder linked outside")
        << linked + ".vesk-import-@-s.xmp" << linked + "x.xmp" << linked + "x.jpg";
}

// A record is the program's own, but one damaged or planted in the records' folder is only
// ever acted on where an import leaves its files: under their names, beside their target, in
// a folder inside the data sources. The next import changes nothing else.
void TestAssetImportEngine::plantedRecordsReachNothingOutside()
{
    QFETCH(QString, leftover);
    QFETCH(QString, target);
    QFETCH(QString, partner);
    Tree t;
    const RootsGuard roots({t.path("user"), t.path("Templates")});
    t.write("user/Aves/ABCDEF/ABCDEF_x.jpg", "picture x");
    t.write("user/Aves/ABCDEF/ABCDEF_y.jpg", "picture y");
    t.write("outside/secret.jpg", "secret");
    t.write("outside/x.jpg", "outside picture");
    QVERIFY(QFile::link(t.path("outside"), t.path("user/Aves/LINKED")));
    // Fills in "@" with the given process number. An empty column stays empty, which tells the
    // copy rows, without target and partner, from the sidecar rows.
    const auto abs = [&](const QString& rel, pid_t pid) {
        return rel.isEmpty() ? QString() : t.path(QString(rel).replace("@", QString::number(pid)));
    };
    const pid_t planter = ::fork();
    if (planter == 0) {
        const QString path = abs(leftover, ::getpid());
        // Files the test has already laid out keep their content; for the other rows a leftover is
        // written so that the record points at something real.
        if (!QFileInfo::exists(path))
            t.write(QDir(t.dir.path()).relativeFilePath(path), "leftover");
        LeftoverRecord record;
        record.begin(LeftoverRecord::Import, path, abs(target, ::getpid()));
        record.made();
        record.whole();
        // Only sidecar rows name a partner, and the one path is given both as its final and as its
        // temporary name.
        if (!partner.isEmpty())
            record.setPartner(abs(partner, ::getpid()), abs(partner, ::getpid()));
        record.keep();
        ::_exit(0);
    }
    QVERIFY(planter > 0 && ::waitpid(planter, nullptr, 0) == planter);
    const QDir records(t.path("appdata/Recovery"));
    // Without this the test could pass for the wrong reason, because no record was there for the
    // import to act on.
    QCOMPARE(records.entryList({"*.rec"}, QDir::Files).size(), 1);
    // Taken after the planting, so the leftover itself is part of what must stay unchanged. Files
    // outside are seen under their real paths, as links are not followed.
    QMap<QString, QByteArray> expected = t.files();

    t.write("in/next.jpg", "next");
    QCOMPARE(t.run({"next.jpg"}), 1);
    expected.insert("user/Aves/ABCDEF/ABCDEF_next.jpg", "next");
    QMap<QString, QByteArray> after = t.files();
    QVERIFY(after.contains("user/Aves/ABCDEF/ABCDEF_next.xmp"));
    // The new sidecar holds dates and so cannot be compared byte for byte; its presence is checked
    // and it is then taken out. All the rest must be equal, including files that should not have
    // appeared.
    after.remove("user/Aves/ABCDEF/ABCDEF_next.xmp");
    QCOMPARE(after, expected);
    // A record that proves nothing goes; its file stays where it is.
    QCOMPARE(records.entryList({"*.rec"}, QDir::Files), QStringList());
}

void TestAssetImportEngine::importsUnderFolderSwapsReachNothingOutside_data()
{
    // The folder that keeps trading places with a link to the user's private copy of it.
    QTest::addColumn<QString>("swapped");
    // Swapping the family folder sends the whole path below it to outside/Aves, where an ABCDEF
    // folder with private files is waiting too.
    QTest::newRow("taxon folder") << "Aves/ABCDEF";
    QTest::newRow("family folder") << "Aves";
}

// Someone who can write the data source keeps swapping the taxon or family folder for a link
// to the user's private copy, which holds pictures under the very names an import gives.
// Whatever the timing, an import acts only in the folder it checked: nothing outside is
// touched, and it leaves no temporary file behind in the shared folder.
void TestAssetImportEngine::importsUnderFolderSwapsReachNothingOutside()
{
    QFETCH(QString, swapped);
    Tree t;
    const RootsGuard roots({t.path("user"), t.path("Templates")});
    const int pictures = 40;
    const int runsAtLeast = 5;
    QList<AssetImportEngine::Item> items;
    for (int i = 0; i < pictures; ++i) {
        t.write(QString("in/p%1.jpg").arg(i), QString("picture %1").arg(i).toUtf8());
        AssetImportEngine::Item it;
        it.source = t.path(QString("in/p%1.jpg").arg(i));
        items << it;
        // Gives seven names for each picture, the plain one and _1 to _6. That matches the run
        // before the swaps, the five runs made at least during them and the one after, so a wrong
        // step outside would meet an existing file.
        for (int n = 0; n <= runsAtLeast + 1; ++n) {
            const QString stem = QString("outside/Aves/ABCDEF/ABCDEF_p%1").arg(i) + (n ? QString("_%1").arg(n) : "");
            t.write(stem + ".jpg", "private " + stem.toUtf8());
            t.write(stem + ".xmp", "private sidecar " + stem.toUtf8());
        }
    }
    const QString taxon = t.path("user/Aves/ABCDEF");
    QVERIFY(QDir().mkpath(taxon));
    const QString decoy = t.path("user/decoy");
    QVERIFY(QFile::link(t.path("outside/" + swapped), decoy));
    // Together with the watch created next, this is set up when all private files are written and
    // before the first import, so later differences and events cannot come from the preparation.
    const QMap<QString, QByteArray> before = t.files();
    OutsideWatch watch(t.path("outside/Aves"));
    QVERIFY(watch.isValid());

    // The import works where nothing moves, before the swaps and after them: what the swaps
    // let through in between is left to the scheduler and proves nothing.
    int imported = t.run(items);
    QCOMPARE(imported, pictures);
    int runs = 0;
    int swaps = 0;
    // Drops all Qt messages while the swaps go on; the previous handler is put back right after
    // the block, so the qInfo line below is printed again.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    {
        // Lives only in this block, so its destructor has run before the test looks at which of
        // the two names is the link.
        NameSwapper swapper(t.path("user/" + swapped), decoy);
        // Goes on until there were at least 5 runs and 2000 swaps, whichever takes longer. The cap
        // of 100000 runs ends the loop where swaps hardly succeed, and the check on swaps then
        // fails.
        while (runs < 100000 && (runs < runsAtLeast || swapper.swaps() < 2000)) {
            imported += t.run(items);
            ++runs;
        }
        swaps = swapper.swaps();
    }
    qInstallMessageHandler(previous);
    // After an odd number of swaps the folder and the link have each other's names. They are
    // traded back so that the last import finds the real folder and files() lists its content
    // under the expected path.
    if (QFileInfo(t.path("user/" + swapped)).isSymLink())
        QVERIFY(::renameat2(AT_FDCWD, QFile::encodeName(t.path("user/" + swapped)).constData(), AT_FDCWD,
                            QFile::encodeName(decoy).constData(), RENAME_EXCHANGE) == 0);
    qInfo("%d swaps, %d runs, %d pictures imported", swaps, runs, imported);
    QVERIFY(swaps >= 2000);
    const int again = t.run(items);
    QCOMPARE(again, pictures);
    imported += again;

    // Read before files() opens the private files itself, so the test's own reads cannot be among
    // the events.
    const QStringList events = watch.events();
    QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
    QMap<QString, QByteArray> after = t.files();
    // take() removes each earlier file while comparing it, so what remains in after are the files
    // the imports added. A missing file comes back as an empty value and fails the comparison.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.take(it.key()) == it.value(), qPrintable(it.key()));
    // Inside: whole pairs of the pictures imported, and nothing else.
    int copies = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        QVERIFY2(it.key().startsWith("user/Aves/ABCDEF/ABCDEF_p"), qPrintable(it.key()));
        if (it.key().endsWith(".xmp"))
            continue;
        ++copies;
        QVERIFY2(it.value().startsWith("picture "), qPrintable(it.key()));
        // Dropping the four characters of ".jpg" and adding ".xmp" gives the sidecar's name, so
        // every copy must have its own.
        QVERIFY2(after.contains(it.key().chopped(4) + ".xmp"), qPrintable(it.key()));
    }
    QCOMPARE(copies, imported);
    // Each copy was found to have a sidecar, so a total of exactly twice the imports leaves no
    // room for a sidecar without a picture or for a temporary file.
    QCOMPARE(after.size(), 2 * imported);
    QCOMPARE(QDir(t.path("appdata/Recovery")).entryList(QDir::Files), QStringList());
}

// Supplies main(). The .moc file included after it holds the meta-object code for the Q_OBJECT
// class defined in this source file, so it has to come after the class.
QTEST_MAIN(TestAssetImportEngine)
#include "tst_AssetImportEngine.moc"
