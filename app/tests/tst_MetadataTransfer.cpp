// Metadata export and import over a small tree of two data sources: the golden table, the
// round trip, refused rows, the question before writing, Esc, and the logs.
#include "CIniSettings.h"
#include "TestRoots.h"
#include "CSettingsManager.h"
#include "MetadataExporter.h"
#include "MetadataImporter.h"
#include "MetadataTransfer.h"
#include "ProgressPump.h"
#include "ProgressWindow.h"
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "testutil_AppFolder.h"
#include "testutil_swap.h"
#include "RegularFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_MetadataTransfer_cpp {

namespace {

// Title and both descriptions are present even when their text is empty, so a later import can set
// them; a property that the packet lacks, such as dc:rights, is refused as an error in
// refusedRows. Values are HTML-escaped, so quotes or angle brackets in test data cannot break the
// XML.
QString packet(const QString& title, const QString& descEn, const QString& descDe, const QStringList& annotations)
{
    QString ants;
    // One element per annotation, in list order. The order shows in the tests: "Face" and "Wing"
    // are exported as "Face | Wing", and a changed entry is reported by its index, as in
    // "asset:annotations:1". An empty list leaves an empty annotations element.
    for (const QString& a : annotations)
        ants += "<ant pos='10,10' size='50,20' align='LT' type='spec'>" + a.toHtmlEscaped() + "</ant>";
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
           "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>"
        + title.toHtmlEscaped()
        + "</rdf:li></rdf:Alt></dc:title>\n"
          "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>"
        + descEn.toHtmlEscaped() + "</rdf:li><rdf:li xml:lang='de'>" + descDe.toHtmlEscaped()
        + "</rdf:li></rdf:Alt></dc:description>\n"
          "</rdf:Description>\n"
          "<rdf:Description rdf:about='' xmlns:asset='http://ns.vesk.app/asset/1.0/'>\n"
          "<asset:annotations base='640,480'>"
        + ants
        + "</asset:annotations>\n"
          "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>\n";
}

// Each column is prefix, name and, where wanted, a language. The order fixes the cells of the
// golden table and of the rows that roundTrip and escStopsBetweenFiles edit as text.
const QString kColumns = QStringLiteral("dc:title,dc:description:de,asset:annotations");

// Two data sources holding the taxon "Aves/AV0001", and a folder outside both.
class Tree
{
public:
    // The counts in the tests rest on this set: "*.jpg" finds four assets in the two data sources,
    // and one of them has no metadata. Adding or renaming a file here changes the golden table and
    // the expected summaries.
    Tree()
    {
        asset("ds1/Aves/AV0001/AV0001_a.jpg", packet("Barn owl", "White owl", "Schleiereule", {"Face", "Wing"}));
        // The title holds quotes and a tab, so its cell has to be quoted. The line break in the
        // German description leaves as a blank, and the empty annotation list gives an empty cell.
        asset("ds1/Aves/AV0001/AV0001_b.jpg", packet("Say \"hi\"\tnow", "x", "Zeile eins\nZeile zwei", {}));
        // A title that itself starts and ends with quotes, and a description whose outer blanks
        // must survive the export.
        asset("ds2/Aves/AV0001/AV0001_c.jpg", packet("\"Quoted\"", "y", "  blanks  ", {"Only"}));
        // No sidecar and no readable packet: exporting the whole taxon reports one load error for
        // this asset, and importing that table reports one as well.
        write("ds1/Aves/AV0001/AV0001_n.jpg", "no metadata");
        write("ds1/Aves/AV0001/notes.txt", "not matched");
        // A complete asset with a sidecar, so refusedRows can show that it is refused for its
        // place and not for lack of metadata.
        asset("outside/AV0001_x.jpg", packet("Outside", "o", "o", {}));
    }
    QString path(const QString& rel) const { return m_dir.path() + "/" + rel; }
    // The rows of a table do not follow this order: the golden table has the row from ds2 before
    // those from ds1.
    QStringList dataPaths() const { return {path("ds1"), path("ds2")}; }
    void write(const QString& rel, const QByteArray& bytes) const
    {
        // Parent folders are made on demand, so a test can name a new folder in one step. An
        // existing file is replaced whole, which the tests use to put an edited table in place of
        // the exported one.
        QDir().mkpath(QFileInfo(path(rel)).absolutePath());
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The metadata lies in the sidecar alone, "AV0001_a.jpg" getting "AV0001_a.xmp". An import
    // therefore rewrites the sidecar and leaves the media file as it is; tests of embedded packets
    // use pictureWithPacket instead.
    void asset(const QString& rel, const QString& xmp) const
    {
        write(rel, "jpeg bytes of " + rel.toUtf8());
        write(rel.left(rel.lastIndexOf('.')) + ".xmp", xmp.toUtf8());
    }
    // Checksums of every file under the data sources.
    QMap<QString, QByteArray> sums() const
    {
        // Keyed by full path, so a file that appears or vanishes makes two maps differ just as
        // changed bytes do. The folder "outside" is included; tables, logs and backups directly
        // below the tree are not, so writing them does not disturb a comparison.
        QMap<QString, QByteArray> map;
        for (const QString& root : {path("ds1"), path("ds2"), path("outside")}) {
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString f = it.next();
                QFile file(f);
                file.open(QIODevice::ReadOnly);
                map.insert(f, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
            }
        }
        return map;
    }
    QString value(const QString& rel, const QString& prefix, const QString& name, const QString& lang = QString()) const
    {
        // A new object is loaded from disk at each call, so the result is what was written to the
        // file and not something an importer still holds.
        XMP_Metadata md;
        md.Load(path(rel));
        return md.getPropertyValue(prefix, name, lang, false);
    }

private:
    // The folder is deleted with the Tree, so the Tree has to outlive whatever still uses its
    // paths. The tests declare it before their exporters, importers and settings.
    QTemporaryDir m_dir;
};

// A small JPEG of one colour carrying its own packet, no sidecar.
bool pictureWithPacket(const QString& path, const QColor& colour, const QString& title)
{
    // The steps depend on each other: the picture must be on disk before its packet can be put in,
    // and the result of closing counts too. The chain stops at the first failure and returns
    // false.
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(colour);
    XmpFiles f;
    return QDir().mkpath(QFileInfo(path).path()) && img.save(path, "JPG")
        && f.OpenFile(path.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP)
        && f.PutXMP(packet(title, "", "", {}).toUtf8()) && f.CloseFile();
}

QByteArray readBytes(const QString& file)
{
    QFile f(file);
    // An unreadable file gives the same empty array as an empty one, so callers compare the result
    // with bytes they know.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString readText(const QString& file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Returns the table's text, or a null string when the export fails. Pass an exporter to ask it
// afterwards for its summary, errors and log file; otherwise a local one does the work and is gone
// on return.
QString exportTable(const Tree& tree, MetadataExporter* exporter = nullptr)
{
    MetadataExporter local(tree.dataPaths());
    MetadataExporter& e = exporter ? *exporter : local;
    const QString table = tree.path("table.txt");
    if (!e.Export({"Aves/AV0001"}, "*.jpg", MetadataTable::parseColumns(kColumns), table))
        return QString();
    return readText(table);
}

QStringList logsIn(const QString& folder, const QString& base)
{
    // Names without their folder, sorted by name. An empty list means that no log was written,
    // which answerNoTouchesNothing checks.
    return QDir(folder).entryList({base + "_*.log"}, QDir::Files, QDir::Name);
}

// Answers the import's dialogs.
class TransferPrompter : public RecordingPrompter
{
public:
    // Each override first records its dialog in boxes and then gives the prepared answer, so
    // boxes.last() is the latest dialog asked. A name left empty stands for a dialog that was
    // cancelled.
    QString getOpenFileName(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        boxes.append({"open", caption, QString()});
        return openName;
    }
    QString getText(QWidget*, const QString& caption, const QString&, const QString& text, bool* ok) override
    {
        // The third field keeps the text the command proposes, which is how a test sees the
        // default patterns "*.jpg;*.mov".
        boxes.append({"text", caption, text});
        *ok = !patterns.isNull();
        return patterns;
    }
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter) override
    {
        boxes.append({"save", caption, dir});
        // A box has fields for kind, caption and text only, and the text already holds the
        // proposed path, so the filter is kept beside it.
        saveFilter = filter;
        return saveName;
    }
    QString openName;
    // Null, its state at the start, means Cancel; any other string, even an empty one, means OK.
    QString patterns;
    QString saveFilter;
};

// The caller owns the returned manager; the tests put it into a unique_ptr at once. The file
// starts with an empty Production section, so a test begins with no stored file name or pattern.
CSettingsManager* makeSettings(const Tree& tree)
{
    tree.write("Vesk.ini", "[Production]\n");
    auto* ini = new CIniSettings();
    ini->Load(tree.path("Vesk.ini"), false);
    auto* settings = new CSettingsManager();
    settings->append("ApplicationSettings", ini);
    return settings;
}

// An export of a tree through the command: its settings, the dialogs' answers (patterns "*.jpg",
// the table "table.txt") and the status messages.
struct ExportCommand {
    // The context takes a raw pointer to the settings and a callback that captures this object, so
    // the object has to stay alive and in place while the command runs.
    explicit ExportCommand(const Tree& tree)
        : settings(makeSettings(tree))
    {
        prompter.patterns = "*.jpg";
        prompter.saveName = tree.path("table.txt");
        context.settings = settings.get();
        context.dataPaths = tree.dataPaths();
        context.message = [this](const QString& m) { messages << m; };
    }
    // A copy's message callback would still append to the first object's list. Deleting the copy
    // operations also keeps the compiler from supplying moves, which would have the same effect.
    ExportCommand(const ExportCommand&) = delete;
    ExportCommand& operator=(const ExportCommand&) = delete;
    std::unique_ptr<CSettingsManager> settings;
    TransferPrompter prompter;
    MetadataTransfer::Context context;
    QStringList messages;
};

// Taxa "Reptilia/RP0000"... each with one picture whose description has that many characters;
// the pictures are all "pic.jpg", or each named after its taxon.
QStringList addTaxa(const Tree& tree, int taxa, int descriptionSize, bool sameName = true)
{
    // Returns the taxon paths relative to a data source, in rising order, ready to be passed to an
    // export. For i = 7 the path is "Reptilia/RP0007" and the picture "pic.jpg" or "RP0007.jpg".
    // The files are made in ds1 only.
    QStringList paths;
    for (int i = 0; i < taxa; ++i) {
        const QString code = QStringLiteral("RP%1").arg(i, 4, 10, QLatin1Char('0'));
        const QString taxon = "Reptilia/" + code;
        const QString name = sameName ? QStringLiteral("pic.jpg") : code + ".jpg";
        tree.asset("ds1/" + taxon + "/" + name, packet("Taxon " + QString::number(i), QString(descriptionSize, 'd'), "x", {}));
        paths << taxon;
    }
    return paths;
}

// The process's peak resident memory in kB since the last reset.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:   12345 kB": dropping the first six characters, trimming and
    // taking the first field gives 12345. Without such a line, or without /proc, the result is -1.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak afresh from what is resident now; -1 where it cannot be reset.
[[maybe_unused]] qint64 resetPeakMemory()
{
    // Writing "5" to clear_refs makes Linux set the peak back to the current resident size. The
    // function may be unused because its one caller is compiled out under VESK_TEST_SANITIZED.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    // QFile buffers the byte, so it reaches the kernel at the latest here. Reading the peak before
    // closing could still show the old one.
    clear.close();
    return peakMemory();
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot of the same name
// ending in _data. Each test builds its own Tree, so tests share no files and can be run singly.
class TestMetadataTransfer : public QObject
{
    Q_OBJECT
private slots:
    void exportGolden();
    void roundTrip();
    void sidecarOfAnotherSource();
    void embeddedPacketIsCopiedFirst();
    void refusedRows();
    void invalidCharactersRemoved_data();
    void invalidCharactersRemoved();
    void answerNoTouchesNothing();
    void escStopsBetweenFiles();
    void failedWrites();
    void commandsThroughDialogs();
    void exportAsksForAFile_data();
    void exportAsksForAFile();
    void backupsUnderFolderSwapsHoldNothingOutside_data();
    void backupsUnderFolderSwapsHoldNothingOutside();
    void backupFolderSwappedForALink_data();
    void backupFolderSwappedForALink();
    void exportOfManyTaxaShowsProgressAndStops_data();
    void exportOfManyTaxaShowsProgressAndStops();
    void exportHoldsOneTaxonAtATime();
    void exportStopsAtAFullDisk();
};

void TestMetadataTransfer::exportGolden()
{
    Tree tree;
    MetadataExporter exporter(tree.dataPaths());
    const QString d1 = tree.path("ds1/Aves/AV0001");
    const QString d2 = tree.path("ds2/Aves/AV0001");
    // Cells end with a tab, the last one included. A cell holding quotes is enclosed in quotes
    // with its own doubled, so "Quoted" with its quotes becomes """Quoted""". Annotations are
    // joined by " | ". The row of the asset without metadata ends after its file name.
    const QString expected = "Path\tFileName\tdc:title\tdc:description:de\tasset:annotations\t\n"
        + d2 + "\tAV0001_c.jpg\t\"\"\"Quoted\"\"\"\t  blanks  \tOnly\t\n"
        + d1 + "\tAV0001_a.jpg\tBarn owl\tSchleiereule\tFace | Wing\t\n"
        + d1 + "\tAV0001_b.jpg\t\"Say \"\"hi\"\"\tnow\"\tZeile eins Zeile zwei\t\t\n"
        + d1 + "\tAV0001_n.jpg\t\n";
    QCOMPARE(exportTable(tree, &exporter), expected);
    // The taxon has a folder in both data sources but counts as one directory; the asset that
    // failed to load still counts among the four.
    QCOMPARE(exporter.summary(), QStringLiteral("Directories: 1  Assets: 4 Errors: 1"));
    QCOMPARE(exporter.errors(), QStringList({"[" + d1 + "/AV0001_n.jpg]\tLoadMetadata FAILED!"}));
    QVERIFY(QFileInfo(exporter.logFile()).fileName().startsWith("MetadataExport_"));
    QVERIFY(readText(exporter.logFile()).contains("ERRORS............................\n\n[" + d1));
}

void TestMetadataTransfer::roundTrip()
{
    Tree tree;
    const QString table = exportTable(tree);
    QVERIFY(!table.isEmpty());
    // Used twice: to show that the unedited table writes nothing, and later to count the files the
    // edited one changed.
    const auto before = tree.sums();

    MetadataImporter unchanged(tree.dataPaths());
    QVERIFY(unchanged.Read(tree.path("table.txt"), nullptr));
    // The stored description "Zeile eins\nZeile zwei" left as "Zeile eins Zeile zwei". It must
    // still count as equal, or importing an untouched table would flatten line breaks in the
    // sidecars.
    QCOMPARE(unchanged.assetsToChange(), 0);
    unchanged.Apply(tree.path("backup"));
    // The asset without metadata is reported, and nothing is written.
    QCOMPARE(unchanged.summary(), QStringLiteral("Assets: 4 Changes: 0 Errors: 1"));
    QCOMPARE(tree.sums(), before);

    // Three cells edited: a title, a German description holding a tab, one annotation.
    QStringList lines = table.split('\n');
    lines[2].replace("Barn owl", "Barn Owl");
    lines[1].replace("  blanks  ", "\"neu\tblank\"").replace("\tOnly\t", "\tAlone\t");
    const QString edited = "\xEF\xBB\xBF" + lines.join('\n'); // a byte-order mark is accepted
    tree.write("edited.txt", edited.toUtf8());
    MetadataImporter importer(tree.dataPaths());
    QVERIFY(importer.Read(tree.path("edited.txt"), nullptr));
    // Two assets but three properties, since the asset from ds2 has both its description and its
    // annotation changed.
    QCOMPARE(importer.assetsToChange(), 2);
    QCOMPARE(importer.propertiesToChange(), 3);
    importer.Apply(tree.path("backup"));
    const QString a = tree.path("ds1/Aves/AV0001/AV0001_a.jpg");
    const QString c = tree.path("ds2/Aves/AV0001/AV0001_c.jpg");
    // Changes are listed in row order, the asset from ds2 first. An annotation is named by its
    // index in the cell, counted from 0. The value is the unquoted one, with a real tab.
    QCOMPARE(importer.changes(), QStringList({c + " dc:description:de=neu\tblank", c + " asset:annotations:0=Alone",
                                              a + " dc:title=Barn Owl"}));
    QCOMPARE(importer.summary(), QStringLiteral("Assets: 4 Changes: 3 Errors: 1"));
    QCOMPARE(tree.value("ds1/Aves/AV0001/AV0001_a.xmp", "dc", "title"), QStringLiteral("Barn Owl"));
    // The neighbouring property of the asset whose title changed must keep its value.
    QCOMPARE(tree.value("ds1/Aves/AV0001/AV0001_a.xmp", "dc", "description", "de"), QStringLiteral("Schleiereule"));
    QCOMPARE(tree.value("ds2/Aves/AV0001/AV0001_c.xmp", "dc", "description", "de"), QStringLiteral("neu\tblank"));
    QVERIFY(tree.value("ds2/Aves/AV0001/AV0001_c.xmp", "asset", "annotations").contains("Alone"));
    const auto after = tree.sums();
    int changedFiles = 0;
    // A file missing from the first map yields an empty checksum there, so a newly made file would
    // count as changed too. The two expected here are the sidecars of the two edited assets.
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        changedFiles += before.value(it.key()) != it.value();
    QCOMPARE(changedFiles, 2);
    QVERIFY(!QFileInfo::exists(tree.path("backup"))); // sidecars only: no media file was copied

    // The same table again changes nothing more.
    MetadataImporter again(tree.dataPaths());
    QVERIFY(again.Read(tree.path("edited.txt"), nullptr));
    QCOMPARE(again.assetsToChange(), 0);
}

// A row names its file: a sidecar of the same name in another data source is not read for it
// by the export, nor written by the import.
void TestMetadataTransfer::sidecarOfAnotherSource()
{
    Tree tree;
    tree.asset("ds1/Aves/AV0001/AV0001_d.jpg", packet("first", "", "", {}));
    // A sidecar alone, without a media file beside it. The two titles differ, so the exported cell
    // shows which sidecar was read.
    tree.write("ds2/Aves/AV0001/AV0001_d.xmp", packet("second", "", "", {}).toUtf8());
    MetadataExporter exporter(tree.dataPaths());
    QVERIFY(exporter.Export({"Aves/AV0001"}, "*_d.jpg", MetadataTable::parseColumns("dc:title"), tree.path("d.txt")));
    QString table = readText(tree.path("d.txt"));
    QVERIFY(table.contains(tree.path("ds1/Aves/AV0001") + "\tAV0001_d.jpg\tfirst\t"));
    const auto before = tree.sums();
    MetadataImporter unchanged(tree.dataPaths());
    QVERIFY(unchanged.Read(tree.path("d.txt"), nullptr));
    QCOMPARE(unchanged.assetsToChange(), 0);
    QCOMPARE(tree.sums(), before);

    // replace() edits the string in place and returns it, which is why the table is not const.
    tree.write("d.txt", table.replace("first", "third").toUtf8());
    MetadataImporter importer(tree.dataPaths());
    QVERIFY(importer.Read(tree.path("d.txt"), nullptr));
    importer.Apply(tree.path("backup"));
    QCOMPARE(tree.value("ds1/Aves/AV0001/AV0001_d.xmp", "dc", "title"), QStringLiteral("third"));
    QCOMPARE(tree.value("ds2/Aves/AV0001/AV0001_d.xmp", "dc", "title"), QStringLiteral("second"));
}

// A media file whose own packet is rewritten is first copied as it was.
void TestMetadataTransfer::embeddedPacketIsCopiedFirst()
{
    Tree tree;
    const QString jpg = tree.path("ds1/Aves/AV0001/AV0001_e.jpg");
    // There is no sidecar, so the title can come only from the picture's own packet, and the
    // import has to rewrite the media file itself.
    QVERIFY(pictureWithPacket(jpg, Qt::green, "Embedded"));
    QFile media(jpg);
    QVERIFY(media.open(QIODevice::ReadOnly));
    // Read before the import, as the backup is later compared with these bytes one for one.
    const QByteArray original = media.readAll();
    media.close();

    MetadataExporter exporter(tree.dataPaths());
    QVERIFY(exporter.Export({"Aves/AV0001"}, "*_e.jpg", MetadataTable::parseColumns("dc:title"), tree.path("e.txt")));
    QString table = readText(tree.path("e.txt"));
    QVERIFY2(table.contains("\tEmbedded\t"), qPrintable(table));
    tree.write("e.txt", table.replace("Embedded", "Rewritten").toUtf8());
    MetadataImporter importer(tree.dataPaths());
    QVERIFY(importer.Read(tree.path("e.txt"), nullptr));
    importer.Apply(tree.path("backup"));
    QCOMPARE(importer.errors(), QStringList());
    QCOMPARE(tree.value("ds1/Aves/AV0001/AV0001_e.jpg", "dc", "title"), QStringLiteral("Rewritten"));
    const QStringList copies = QDir(tree.path("backup")).entryList(QDir::Files);
    QCOMPARE(copies.size(), 1);
    // The backup keeps the picture's base name and suffix. What stands between them is left open,
    // so the test does not depend on how names are made unique.
    QVERIFY2(copies.first().startsWith("AV0001_e_") && copies.first().endsWith(".jpg"), qPrintable(copies.first()));
    QFile copy(tree.path("backup/" + copies.first()));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original);
}

void TestMetadataTransfer::refusedRows()
{
    Tree tree;
    const QString x = tree.path("outside/AV0001_x.jpg");
    const QString a = tree.path("ds1/Aves/AV0001/AV0001_a.jpg");
    // Six rows: a file outside the data sources, the same file reached through "..", a missing
    // file, a row of one cell, a row without a path, and a row whose title is already the stored
    // one.
    const QString text = "Path\tFileName\tdc:title\t\n"
        + tree.path("outside") + "\tAV0001_x.jpg\tChanged\t\n"
        + tree.path("ds1/Aves/AV0001") + "\t../../../outside/AV0001_x.jpg\tChanged\t\n"
        + tree.path("ds1/Aves/AV0001") + "\tmissing.jpg\tChanged\t\n"
        + "x\n"
        + "\tAV0001_a.jpg\tChanged\t\n"
        + tree.path("ds1/Aves/AV0001") + "\tAV0001_a.jpg\tBarn owl\t\n";
    tree.write("t.txt", text.toUtf8());
    const auto before = tree.sums();
    MetadataImporter importer(tree.dataPaths());
    QVERIFY(importer.Read(tree.path("t.txt"), nullptr));
    importer.Apply(tree.path("backup"));
    // Only the first three rows are reported. The ".." path is shown as it was joined, yet judged
    // by where it leads: a plain comparison of the path's start with the data source would have
    // let it through.
    QCOMPARE(importer.errors(), QStringList({"[" + x + "]\tNot inside an enabled data source!",
                                             "[" + tree.path("ds1/Aves/AV0001/../../../outside/AV0001_x.jpg")
                                                 + "]\tNot inside an enabled data source!",
                                             "[" + tree.path("ds1/Aves/AV0001/missing.jpg") + "]\tAsset does not exist!"}));
    // The one-cell row and the row without a path count as assets read but give neither an error
    // nor a change.
    QCOMPARE(importer.summary(), QStringLiteral("Assets: 6 Changes: 0 Errors: 3"));
    QCOMPARE(tree.sums(), before);
    Q_UNUSED(a);

    // A property the asset lacks is an error, never a change.
    tree.write("p.txt", ("Path\tFileName\tdc:rights\t\n" + tree.path("ds1/Aves/AV0001") + "\tAV0001_a.jpg\tmine\t\n").toUtf8());
    MetadataImporter missing(tree.dataPaths());
    QVERIFY(missing.Read(tree.path("p.txt"), nullptr));
    missing.Apply(tree.path("backup"));
    QCOMPARE(missing.errors(), QStringList({"[" + a + "]\tsetPropertyValue FAILED!\tdc:rights"}));
    QVERIFY(missing.changes().isEmpty());
    QString reason;
    QVERIFY(!MetadataImporter(tree.dataPaths()).Read(tree.path("none.txt"), &reason));
    QVERIFY(!reason.isEmpty());
    // A pipe chosen as the table is refused, not waited on.
    QVERIFY(::mkfifo(QFile::encodeName(tree.path("pipe.txt")).constData(), 0600) == 0);
    // Has to come before the call. Qt Test also fails the test if the announced warning does not
    // arrive, so this checks the warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unable to open file : .*pipe.txt\\] not a regular file"));
    QVERIFY(!MetadataImporter(tree.dataPaths()).Read(tree.path("pipe.txt"), &reason));
    QCOMPARE(reason, QString("not a regular file"));
}

// A control character in a cell is taken out before the value is compared or written, and the
// log names the row; the sidecar still loads afterwards.
void TestMetadataTransfer::invalidCharactersRemoved_data()
{
    QTest::addColumn<QByteArray>("bad");
    // Built by count, because the text literal "\0" would give an empty array and the row would
    // test nothing.
    QTest::newRow("NUL") << QByteArray(1, '\0');
    QTest::newRow("U+0001") << QByteArray("\x01");
    QTest::newRow("U+000B, U+000C") << QByteArray("\x0b\x0c");
    QTest::newRow("U+001F") << QByteArray("\x1f");
    // Three bytes of valid UTF-8 for one character that XML does not allow, so checking for low
    // control codes alone would miss it.
    QTest::newRow("U+FFFE") << QByteArray("\xef\xbf\xbe");
}

void TestMetadataTransfer::invalidCharactersRemoved()
{
    QFETCH(QByteArray, bad);
    Tree tree;
    const QString a = tree.path("ds1/Aves/AV0001/AV0001_a.jpg");
    // Put together as bytes, so a NUL in the middle survives into the file. "Barn" and "Owl"
    // around the bad character have to become "BarnOwl", and "Wi" and "ngs" have to become
    // "Wings".
    const QByteArray text = "Path\tFileName\tdc:title\tasset:annotations\t\n" + tree.path("ds1/Aves/AV0001").toUtf8()
        + "\tAV0001_a.jpg\tBarn" + bad + "Owl\tFace | Wi" + bad + "ngs\t\n";
    tree.write("c.txt", text);
    MetadataImporter importer(tree.dataPaths());
    QVERIFY(importer.Read(tree.path("c.txt"), nullptr));
    importer.Apply(tree.path("backup"));
    QCOMPARE(importer.changes(), QStringList({a + " dc:title=BarnOwl", a + " asset:annotations:1=Wings"}));
    // Rows are counted from 1 with the header, so the first asset is row 2. The removal is listed
    // among the errors although the remaining value is written. "Face" had nothing to remove and
    // is unchanged, so it appears in neither list.
    QCOMPARE(importer.errors(), QStringList({"[" + a + "]\tRow 2: characters not allowed in XMP removed\tdc:title",
                                             "[" + a + "]\tRow 2: characters not allowed in XMP removed\tasset:annotations"}));
    XMP_Metadata md;
    QVERIFY(md.Load(tree.path("ds1/Aves/AV0001/AV0001_a.xmp")));
    QCOMPARE(md.getPropertyValue("dc", "title"), QStringLiteral("BarnOwl"));
    QVERIFY(md.getPropertyValue("asset", "annotations").contains("Wings"));
}

void TestMetadataTransfer::answerNoTouchesNothing()
{
    Tree tree;
    QString table = exportTable(tree);
    tree.write("table.txt", table.replace("Barn owl", "Eule").toUtf8());
    const auto before = tree.sums();
    std::unique_ptr<CSettingsManager> settings(makeSettings(tree));
    TransferPrompter prompter;
    prompter.openName = tree.path("table.txt");
    prompter.answer = QMessageBox::No;
    QStringList messages;
    MetadataTransfer::Context context;
    context.settings = settings.get();
    context.dataPaths = tree.dataPaths();
    context.message = [&](const QString& m) { messages << m; };
    MetadataTransfer::ImportMetadata(context);
    QCOMPARE(prompter.boxes.last().kind, QStringLiteral("question"));
    // The count comes from comparing the whole table with the stored values: four rows were read,
    // but one cell differs.
    QCOMPARE(prompter.boxes.last().text, QStringLiteral("The import will change 1 properties of 1 assets.<br><br>Change them?"));
    QCOMPARE(tree.sums(), before);
    // Answering No leaves no log either, so a log file means that the import went ahead.
    QVERIFY(logsIn(tree.path(""), "MetadataImport").isEmpty());
    QCOMPARE(messages.last(), QStringLiteral("Import Metadata cancelled: nothing was changed."));

    prompter.answer = QMessageBox::Yes;
    // The same context is used again, and the command reads the table anew. The one error is the
    // asset without metadata, which does not keep the others from being changed.
    MetadataTransfer::ImportMetadata(context);
    QCOMPARE(messages.last(), QStringLiteral("Imported Metadata: Assets: 4 Changes: 1 Errors: 1"));
    QCOMPARE(tree.value("ds1/Aves/AV0001/AV0001_a.xmp", "dc", "title"), QStringLiteral("Eule"));
    QCOMPARE(logsIn(tree.path(""), "MetadataImport").size(), 1);
}

void TestMetadataTransfer::escStopsBetweenFiles()
{
    Tree tree;
    QString table = exportTable(tree);
    // One changed cell in each of the three assets that have metadata. The letters name their
    // assets, and the row order is C, A, B.
    table.replace("Barn owl", "A").replace("\"\"\"Quoted\"\"\"", "C").replace("Zeile eins Zeile zwei", "B");
    tree.write("table.txt", table.toUtf8());
    MetadataImporter importer(tree.dataPaths());
    QVERIFY(importer.Read(tree.path("table.txt"), nullptr));
    QCOMPARE(importer.assetsToChange(), 3);
    // Cancelled (as Esc does) while the first file is written: it is the only one.
    ProgressPump pump;
    pump.setCancellable(true);
    // The callback cancels with its first message, when writing has begun. The file in hand is
    // finished and the pump is asked again before the next one, so an asset is never left half
    // changed.
    importer.Apply(tree.path("backup"), [&](const QString&) { pump.cancel(); }, &pump);
    QVERIFY(importer.wasInterrupted());
    QCOMPARE(importer.changes().size(), 1);
    QCOMPARE(tree.value("ds2/Aves/AV0001/AV0001_c.xmp", "dc", "title"), QStringLiteral("C"));
    QCOMPARE(tree.value("ds1/Aves/AV0001/AV0001_a.xmp", "dc", "title"), QStringLiteral("Barn owl"));
    QCOMPARE(tree.value("ds1/Aves/AV0001/AV0001_b.xmp", "dc", "description", "de"), QStringLiteral("Zeile eins\nZeile zwei"));
    // An interrupted import still has its log, which lists what was changed up to then and says
    // who stopped it. WriteLog returns the path of the file it wrote.
    const QString log = readText(importer.WriteLog(tree.path("table.txt")));
    QVERIFY(log.contains("CHANGES............................\n\n" + tree.path("ds2/Aves/AV0001/AV0001_c.jpg") + " dc:title=C"));
    QVERIFY(log.contains("Interrupted by the user"));
    // A second log of the same second gets its own name.
    QVERIFY(!importer.WriteLog(tree.path("table.txt")).isEmpty());
    QCOMPARE(logsIn(tree.path(""), "MetadataImport").size(), 2);
}

void TestMetadataTransfer::failedWrites()
{
    Tree tree;
    // The table's path is a folder: nothing is exported, and nothing says it was.
    QDir().mkpath(tree.path("folder.txt"));
    std::unique_ptr<CSettingsManager> settings(makeSettings(tree));
    TransferPrompter prompter;
    prompter.patterns = "*.jpg";
    // The save dialog answers with the existing folder, a path that cannot be opened for writing
    // as a file.
    prompter.saveName = tree.path("folder.txt");
    QStringList messages;
    MetadataTransfer::Context context;
    context.settings = settings.get();
    context.dataPaths = tree.dataPaths();
    context.message = [&](const QString& m) { messages << m; };
    MetadataTransfer::ExportMetadata(context, {"Aves/AV0001"});
    QVERIFY(messages.last().startsWith("Export Metadata FAILED: unable to write " + tree.path("folder.txt")));
    QVERIFY(std::none_of(messages.cbegin(), messages.cend(), [](const QString& m) { return m.startsWith("Exported"); }));
}

void TestMetadataTransfer::exportAsksForAFile_data()
{
    QTest::addColumn<QString>("stored");   // ExportFileName, relative to the tree; "-" for none
    QTest::addColumn<QString>("proposed"); // relative to the tree
    QTest::newRow("first export: a file in the current folder") << "-" << "MetadataExport.txt";
    // A stored folder gets the default file name appended. "ds1" exists because Tree makes it.
    QTest::newRow("a folder stored") << "ds1" << "ds1/MetadataExport.txt";
    // No "tables" folder exists in the tree: a stored file name is proposed as it stands, without
    // its folder being there.
    QTest::newRow("a file stored") << "tables/birds.txt" << "tables/birds.txt";
}

void TestMetadataTransfer::exportAsksForAFile()
{
    QFETCH(QString, stored);
    QFETCH(QString, proposed);
    Tree tree;
    std::unique_ptr<CSettingsManager> settings(makeSettings(tree));
    if (stored != "-")
        settings->SetSetting("Production", "ExportFileName", tree.path(stored));
    // The current folder belongs to the whole process. It is put back right after the command and
    // before the checks, because a failing check leaves the test at once.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(tree.path(""));
    TransferPrompter prompter;
    // The patterns must be answered, or the command would stop at its first dialog. saveName stays
    // empty, so the save dialog that follows counts as cancelled.
    prompter.patterns = "*.jpg";
    MetadataTransfer::Context context;
    context.settings = settings.get();
    context.dataPaths = tree.dataPaths();
    MetadataTransfer::ExportMetadata(context, {"Aves/AV0001"}); // the file dialog cancelled
    QDir::setCurrent(previous);

    const RecordingPrompter::Box& box = prompter.boxes.last();
    QCOMPARE(box.kind, QStringLiteral("save"));
    QCOMPARE(box.caption, QStringLiteral("Choose destination folder"));
    // The test's own current folder is back by now, so a proposal given as a relative path would
    // resolve against the wrong folder and fail here.
    QCOMPARE(QFileInfo(box.text).absoluteFilePath(), QFileInfo(tree.path(proposed)).absoluteFilePath());
    QCOMPARE(prompter.saveFilter, QStringLiteral("*.txt"));
    // Cancelled: nothing stored.
    QCOMPARE(settings->GetSetting("Production", "ExportNameFilter"), QString());
}

void TestMetadataTransfer::commandsThroughDialogs()
{
    Tree tree;
    std::unique_ptr<CSettingsManager> settings(makeSettings(tree));
    TransferPrompter prompter;
    MetadataTransfer::Context context;
    context.settings = settings.get();
    context.dataPaths = tree.dataPaths();
    QStringList messages;
    context.message = [&](const QString& m) { messages << m; };

    MetadataTransfer::ExportMetadata(context, {"Aves/AV0001"}); // patterns cancelled
    QCOMPARE(prompter.boxes.last().text, QStringLiteral("*.jpg;*.mov"));
    // Cancelling stores nothing; the filter and the file name appear in the settings only after
    // the export that ran to its end below.
    QVERIFY(settings->GetSetting("Production", "ExportNameFilter").isEmpty());

    prompter.patterns = "*_a.jpg";
    prompter.saveName = tree.path("out.txt");
    MetadataTransfer::ExportMetadata(context, {"Aves/AV0001"});
    QCOMPARE(messages.last(), QStringLiteral("Exported Metadata: Directories: 1  Assets: 1 Errors: 0"));
    QCOMPARE(settings->GetSetting("Production", "ExportNameFilter"), QStringLiteral("*_a.jpg"));
    QCOMPARE(settings->GetSetting("Production", "ExportFileName"), tree.path("out.txt"));
    // No columns are stored in the settings, so this header shows the default ones, title and
    // description. The description has no language part.
    QCOMPARE(readText(tree.path("out.txt")).section('\n', 0, 0), QStringLiteral("Path\tFileName\tdc:title\tdc:description\t"));
    QCOMPARE(logsIn(tree.path(""), "MetadataExport").size(), 1);

    // Nothing to change: no question, a log and the summary.
    prompter.openName = tree.path("out.txt");
    // Counted before the import, so the checks below see which dialogs were added: one for the
    // file to open, and none once the settings are gone.
    const int boxes = int(prompter.boxes.size());
    MetadataTransfer::ImportMetadata(context);
    QCOMPARE(prompter.boxes.size(), boxes + 1); // the open dialog only
    QCOMPARE(messages.last(), QStringLiteral("Imported Metadata: Assets: 1 Changes: 0 Errors: 0"));
    QCOMPARE(settings->GetSetting("Production", "ImportFileName"), tree.path("out.txt"));

    // Without settings neither command asks anything.
    context.settings = nullptr;
    MetadataTransfer::ImportMetadata(context);
    MetadataTransfer::ExportMetadata(context, {"Aves/AV0001"});
    QCOMPARE(prompter.boxes.size(), boxes + 1);
}

void TestMetadataTransfer::backupsUnderFolderSwapsHoldNothingOutside_data()
{
    // The folder that keeps trading places with a link to the user's private copy of it.
    QTest::addColumn<QString>("swapped");
    QTest::newRow("taxon folder") << "Aves/AV0001";
    QTest::newRow("family folder") << "Aves";
}

// The import rewrites pictures' own packets while the taxon or family folder keeps trading
// places with a link to the user's private copy, whose pictures bear the same names: every
// backup is a copy of the very picture checked inside, nothing outside is opened or changed,
// and no picture inside loses its packet.
void TestMetadataTransfer::backupsUnderFolderSwapsHoldNothingOutside()
{
    QFETCH(QString, swapped);
    Tree tree;
    TestRoots::only(tree.dataPaths());
    // Restores the roots at any exit, including a failing check, which returns from the test in
    // the middle.
    const auto noRoots = qScopeGuard([] { TestRoots::restore(); });
    const int pictures = 10;
    for (int i = 0; i < pictures; ++i) {
        const QString name = QString("Aves/AV0001/AV0001_s%1.jpg").arg(i);
        // Picture and packet both tell the two sets apart: green with "Start" inside, red with
        // "PRIVATE OUTSIDE" outside. A backup's bytes thus show where it was read from.
        QVERIFY(pictureWithPacket(tree.path("ds1/" + name), Qt::green, "Start"));
        QVERIFY(pictureWithPacket(tree.path("private/" + name), Qt::red, "PRIVATE OUTSIDE"));
    }
    MetadataExporter exporter(tree.dataPaths());
    QVERIFY(exporter.Export({"Aves/AV0001"}, "*_s*.jpg", MetadataTable::parseColumns("dc:title"), tree.path("s.txt")));
    const QString table = readText(tree.path("s.txt"));
    QCOMPARE(table.count("\tStart\t"), pictures);
    // The link lies in the same data source as the folder it trades places with, hence on the same
    // file system, which an atomic exchange of two names requires.
    const QString decoy = tree.path("ds1/decoy");
    QVERIFY(QFile::link(tree.path("private/" + swapped), decoy));
    // These files are read before the watch is set up, and again only after its events are
    // fetched; otherwise the test's own reading would be reported as the import's.
    QMap<QString, QByteArray> before;
    for (int i = 0; i < pictures; ++i) {
        const QString file = tree.path(QString("private/Aves/AV0001/AV0001_s%1.jpg").arg(i));
        before.insert(file, readBytes(file));
    }
    OutsideWatch watch(tree.path("private/Aves"));
    QVERIFY(watch.isValid());

    int rounds = 0;
    int swaps = 0;
    const auto importRound = [&] {
        ++rounds;
        // Works on a copy of the exported table, whose titles are all "Start". Each round writes a
        // new title, "Round 1", then "Round 2", so there is something to change in each picture
        // each time. The result is the number of titles changed.
        tree.write("s.txt", QString(table).replace("\tStart\t", QString("\tRound %1\t").arg(rounds)).toUtf8());
        MetadataImporter importer(tree.dataPaths());
        if (importer.Read(tree.path("s.txt"), nullptr))
            importer.Apply(tree.path("backup"));
        return int(importer.changes().size());
    };
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The import works where nothing moves, before the swaps and after them: what the swaps
    // let through in between is left to the scheduler and proves nothing.
    const int calmBefore = importRound();
    int changed = calmBefore;
    {
        NameSwapper swapper(tree.path("ds1/" + swapped), decoy);
        // Runs at least until the fifth round and 2000 swaps. The upper limit ends the loop if the
        // swapper stalls, and the check on swaps below then fails instead of the test hanging.
        while (rounds < 100000 && (rounds < 5 || swapper.swaps() < 2000))
            changed += importRound();
        // Read while the swapper still exists. The swapping ends with this block, so the last
        // round runs with nothing moving.
        swaps = swapper.swaps();
    }
    // After an odd number of swaps the link stands under the folder's name. One more exchange puts
    // the real folder back, which the calm round and the checks below need.
    if (QFileInfo(tree.path("ds1/" + swapped)).isSymLink())
        QVERIFY(::renameat2(AT_FDCWD, QFile::encodeName(tree.path("ds1/" + swapped)).constData(), AT_FDCWD,
                            QFile::encodeName(decoy).constData(), RENAME_EXCHANGE) == 0);
    const int calmAfter = importRound();
    changed += calmAfter;
    qInstallMessageHandler(previous);
    const QStringList backups = QDir(tree.path("backup")).entryList(QDir::Files);
    qInfo("%d swaps, %d rounds, %d titles changed, %d backups", swaps, rounds, changed, int(backups.size()));
    QVERIFY(swaps >= 2000);
    QCOMPARE(calmBefore, pictures);
    QCOMPARE(calmAfter, pictures);

    const QStringList events = watch.events();
    QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(readBytes(it.key()) == it.value(), qPrintable(it.key()));
    // Not equality: a backup is made before the write, so a picture whose write then failed leaves
    // a backup without a change.
    QVERIFY(backups.size() >= changed);
    for (const QString& name : backups) {
        const QByteArray bytes = readBytes(tree.path("backup/" + name));
        QVERIFY2(!bytes.contains("PRIVATE OUTSIDE"), qPrintable(name));
        // The middle of an 8 by 8 picture. Green has 255 in this channel and red 0, so 128
        // separates them with room for what JPEG loses.
        QVERIFY2(QColor(QImage::fromData(bytes).pixel(4, 4)).green() > 128, qPrintable(name));
    }
    // No temporary file or copy of a save is left beside the pictures.
    const QRegularExpression own("^(AV0001_[ab]\\.(jpg|xmp)|AV0001_n\\.jpg|notes\\.txt|AV0001_s\\d\\.jpg)$");
    const QDir taxon(tree.path("ds1/Aves/AV0001"));
    // Hidden and system entries are listed too, so that dot files and broken links left behind
    // would be seen.
    for (const QString& name : taxon.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QVERIFY2(own.match(name).hasMatch(), qPrintable(name));
    for (int i = 0; i < pictures; ++i) {
        const QString title = tree.value(QString("ds1/Aves/AV0001/AV0001_s%1.jpg").arg(i), "dc", "title");
        // During the swaps a write may fail, so a title may come from any round. What may not
        // happen is an empty title or the one from outside.
        QVERIFY2(title == "Start" || title.startsWith("Round "), qPrintable(title));
    }
}

void TestMetadataTransfer::backupFolderSwappedForALink_data()
{
    QTest::addColumn<QString>("backup"); // the backup folder, below the tree
    QTest::newRow("beside a table outside the sources") << "tables/backup";
    QTest::newRow("beside a table in a source") << "ds1/tables/backup";
}

// The import's backup folder keeps trading places with a link to the user's private folder:
// no backup is ever written there, nothing there is opened, no picture inside loses its packet;
// with the folder back in place, every picture rewritten has its backup.
void TestMetadataTransfer::backupFolderSwappedForALink()
{
    QFETCH(QString, backup);
    Tree tree;
    TestRoots::only(tree.dataPaths());
    const auto noRoots = qScopeGuard([] { TestRoots::restore(); });
    const int pictures = 6;
    for (int i = 0; i < pictures; ++i)
        QVERIFY(pictureWithPacket(tree.path(QString("ds1/Aves/AV0001/AV0001_s%1.jpg").arg(i)), Qt::green, "Start"));
    MetadataExporter exporter(tree.dataPaths());
    QVERIFY(exporter.Export({"Aves/AV0001"}, "*_s*.jpg", MetadataTable::parseColumns("dc:title"), tree.path("s.txt")));
    const QString table = readText(tree.path("s.txt"));
    const QString folder = tree.path(backup);
    const QString privateFolder = tree.path("private/backup");
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(privateFolder));
    // The one file in the private folder. The listing at the end must show it and nothing else, so
    // a backup or temporary file put there would be noticed.
    tree.write("private/backup/mine.jpg", "the user's own");
    const QString decoy = QFileInfo(folder).path() + "/decoy";
    QVERIFY(QFile::link(privateFolder, decoy));
    // Set up after the private file is written, so that the test's own writing is not among the
    // events.
    OutsideWatch watch(tree.path("private"));
    QVERIFY(watch.isValid());

    int rounds = 0;
    int changed = 0;
    auto importRound = [&] {
        ++rounds;
        tree.write("s.txt", QString(table).replace("\tStart\t", QString("\tRound %1\t").arg(rounds)).toUtf8());
        MetadataImporter importer(tree.dataPaths());
        if (importer.Read(tree.path("s.txt"), nullptr))
            importer.Apply(folder);
        changed += importer.changes().size();
        return int(importer.changes().size());
    };
    int swaps = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    {
        NameSwapper swapper(folder, decoy);
        // At least 20 rounds and 2000 swaps, but no more than 2000 rounds, so a stalled swapper
        // ends in a failed check and not in an endless loop.
        while (rounds < 2000 && (rounds < 20 || swapper.swaps() < 2000))
            importRound();
        swaps = swapper.swaps();
    }
    QVERIFY(putBack(folder, decoy));
    // How many backups the swapped rounds left depends on timing. Counting before and after the
    // calm round leaves exactly those of that round.
    const int backupsBefore = int(QDir(folder).entryList(QDir::Files).size());
    // Without swaps every picture is rewritten, each with its backup.
    const int controlChanged = importRound();
    const int backupsAfter = int(QDir(folder).entryList(QDir::Files).size());
    qInstallMessageHandler(previous);
    qInfo("%d swaps, %d rounds, %d titles changed, %d backups", swaps, rounds, changed, backupsAfter);
    QVERIFY(swaps >= 2000);
    QCOMPARE(controlChanged, pictures);
    QCOMPARE(backupsAfter - backupsBefore, pictures);

    const QStringList events = watch.events();
    QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
    QCOMPARE(QDir(privateFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"mine.jpg"});
    for (int i = 0; i < pictures; ++i) {
        const QString picture = QString("ds1/Aves/AV0001/AV0001_s%1.jpg").arg(i);
        QVERIFY2(QColor(QImage(tree.path(picture)).pixel(4, 4)).green() > 128, qPrintable(picture));
        // The calm round was the last and changed all six pictures, so each must bear that round's
        // number; an older one would mean that a write was lost.
        QCOMPARE(tree.value(picture, "dc", "title"), QString("Round %1").arg(rounds));
    }
}

void TestMetadataTransfer::exportOfManyTaxaShowsProgressAndStops_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("runs to its end") << false;
    QTest::newRow("cancelled") << true;
}

void TestMetadataTransfer::exportOfManyTaxaShowsProgressAndStops()
{
    QFETCH(bool, cancel);
    Tree tree;
    const QStringList taxa = addTaxa(tree, 300, 10);
    // An earlier table under the same name: the finished export has to replace it, the cancelled
    // one has to leave it.
    tree.write("table.txt", "an earlier table");
    ExportCommand command(tree);
    const QStringList& messages = command.messages;

    // At each turn of the events while the export runs: the bar's value, and Cancel once it moved.
    QList<int> shown;
    bool cancelled = false;
    QTimer watch;
    // An interval of 0 fires at each turn of the event loop. The command blocks this function, so
    // the timer runs only when the export itself lets events through, which is what is being
    // tested.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* w = qobject_cast<ProgressWindow*>(QApplication::activeModalWidget());
        if (!w)
            return;
        shown << w->bar()->value();
        // Waits until the bar stands at 10, so that some taxa are done and many are left. The flag
        // keeps it to one click.
        if (cancel && !cancelled && shown.last() >= 10) {
            cancelled = true;
            // The click goes to the window and not to the button, so the button's centre is mapped
            // to window coordinates first.
            QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                              w->cancelButton()->mapTo(w, w->cancelButton()->rect().center()));
        }
    });
    watch.start();
    // With an interval of 0 the pump does not wait between its turns, so even a fast export shows
    // many values. It is set back to 100 right after the command, since it is shared by the tests
    // that follow.
    ProgressPump::setDefaultInterval(0);
    MetadataTransfer::ExportMetadata(command.context, taxa);
    ProgressPump::setDefaultInterval(100);
    watch.stop();

    QVERIFY(shown.size() > 2);
    QVERIFY2(shown.first() < shown.last() && shown.last() > 0, qPrintable(QString::number(shown.last())));
    // The command sends one such message per asset exported, so the count tells how far it came.
    const qsizetype rows = std::count_if(messages.cbegin(), messages.cend(),
                                         [](const QString& m) { return m.startsWith("Exporting metadata "); });
    const QString log = readText(tree.path(logsIn(tree.path(""), "MetadataExport").value(0)));
    if (!cancel) {
        QCOMPARE(rows, 300);
        QCOMPARE(messages.last(), QStringLiteral("Exported Metadata: Directories: 300  Assets: 300 Errors: 0"));
        // The header and 300 rows, each ending in a line break.
        QCOMPARE(readText(tree.path("table.txt")).count('\n'), 301);
        QVERIFY(!log.contains("Interrupted"));
        return;
    }
    QVERIFY(cancelled);
    QVERIFY2(rows > 0 && rows < 300, qPrintable(QString::number(rows)));
    // The table is not written, the earlier one stays; the log and the summary say why.
    QCOMPARE(messages.last(), QStringLiteral("Export Metadata interrupted: Directories: 300  Assets: %1 Errors: 0").arg(rows));
    QCOMPARE(readText(tree.path("table.txt")), QStringLiteral("an earlier table"));
    QVERIFY(log.contains("Interrupted by the user: the table was not written."));
    // Matches hidden files and longer names too, so a partly written table left beside the old one
    // would be counted.
    QCOMPARE(QDir(tree.path("")).entryList({"table.txt*"}, QDir::Files | QDir::Hidden).size(), 1);
}

void TestMetadataTransfer::exportHoldsOneTaxonAtATime()
{
#ifdef VESK_TEST_SANITIZED
    QSKIP("Resident memory under the address sanitizer keeps what was freed");
#else
    Tree tree;
    // 300 taxa of 64 kB of metadata each: about 19 MB of sidecars, twice that as text.
    const int taxa = 300;
    const int description = 64 * 1024;
    const QStringList paths = addTaxa(tree, taxa, description, false);
    MetadataExporter exporter(tree.dataPaths());
    // Taken after the library is written and the exporter made, so that what building the test
    // data used does not count as the export's.
    const qint64 before = resetPeakMemory();
    if (before < 0)
        QSKIP("The peak resident memory cannot be reset here");
    QVERIFY(exporter.Export(paths, "*.jpg", MetadataTable::parseColumns("dc:title"), tree.path("table.txt")));
    const qint64 grown = peakMemory() - before;
    QCOMPARE(exporter.assetCount(), taxa);
    // What the library's metadata takes on disk, let alone held: the export holds a few taxa's.
    const qint64 library = qint64(taxa) * description / 1024;
    // 300 taxa of 64 kB are 19200 kB, so growth has to stay below 9600 kB. An export that gathered
    // the library's metadata before writing would pass that limit.
    QVERIFY2(grown < library / 2, qPrintable(QStringLiteral("peak grew by %1 kB, the metadata is %2 kB").arg(grown).arg(library)));
#endif
}

void TestMetadataTransfer::exportStopsAtAFullDisk()
{
    Tree tree;
    // 40 taxa whose rows each pass what the disk has left.
    const QStringList taxa = addTaxa(tree, 40, 32 * 1024, false);
    tree.write("table.txt", "an earlier table");
    ExportCommand command(tree);
    const QStringList& messages = command.messages;
    {
        // In force only within this block: the test files are written before it, and it is gone
        // when the results are checked.
        FileSizeLimit fullDisk(8 * 1024);
        QVERIFY(fullDisk.isActive());
        MetadataTransfer::ExportMetadata(command.context, taxa);
    }
    // The first taxon's rows failed to go out: the library was read no further.
    const qsizetype loaded = std::count_if(messages.cbegin(), messages.cend(),
                                           [](const QString& m) { return m.startsWith("Loading : "); });
    // One load message means that the failed write was noticed after the first taxon and not at
    // the end, when the other 39 would have been read for nothing.
    QCOMPARE(loaded, 1);
    QVERIFY2(messages.last().startsWith("Export Metadata FAILED: unable to write " + tree.path("table.txt")),
             qPrintable(messages.last()));
    QCOMPARE(readText(tree.path("table.txt")), QStringLiteral("an earlier table"));
    // The failed export has to remove what it began to write, leaving just the earlier table.
    QCOMPARE(QDir(tree.path("")).entryList({"table.txt*"}, QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace tst_MetadataTransfer_cpp

// Makes a main with an application object, which the progress window needs. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_MetadataTransfer_cpp::TestMetadataTransfer)
#include "tst_MetadataTransfer.moc"
