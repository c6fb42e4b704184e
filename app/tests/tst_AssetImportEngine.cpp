#include "AssetImportEngine.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <time.h>

namespace {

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
    Tree()
    {
        QDir(dir.path()).mkpath("user");
        QDir(dir.path()).mkpath("in");
        write("Templates/Asset.xmp", kTemplate);
    }
    QString path(const QString& rel) const { return dir.path() + "/" + rel; }
    void write(const QString& rel, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QStringList listing(const QString& rel = "user/Aves/ABCDEF") const
    {
        QStringList names = QDir(path(rel)).entryList(QDir::Files | QDir::System, QDir::Name);
        return names;
    }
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
    int run(const QList<AssetImportEngine::Item>& items, const QString& taxon = "Aves/ABCDEF", const QString& templ = QString())
    {
        AssetImportEngine importer(templ.isNull() ? path("Templates/Asset.xmp") : templ, path("user"), taxon);
        const int n = importer.run(items);
        report = importer.report();
        return n;
    }
    QTemporaryDir dir;
    QString report;
};

} // namespace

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
};

void TestAssetImportEngine::copiesWithSidecarAndStaysUnique()
{
    Tree t;
    t.write("in/Photo.jpg", "jpeg bytes");
    QCOMPARE(t.run({"Photo.jpg"}), 1);
    QCOMPARE(t.listing(), (QStringList{"ABCDEF_Photo.jpg", "ABCDEF_Photo.xmp"}));
    QVERIFY2(t.report.contains("Created destination folder:\n" + t.path("user/Aves/ABCDEF") + "\n"), qPrintable(t.report));
    QVERIFY(t.report.contains("OK: Photo.jpg\n"));
    QVERIFY(t.report.endsWith("\n\n1 files imported."));
    QCOMPARE(QFile(t.path("user/Aves/ABCDEF/ABCDEF_Photo.jpg")).size(), qint64(10));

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
    QTest::newRow("notes in any case") << "" << "NOTES.HTM" << "ABCDEF_Notes_1.htm";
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
    if (!existing.isEmpty())
        t.write("user/Aves/ABCDEF/" + existing, "old");
    QCOMPARE(t.run({source}), 1);
    QVERIFY2(t.listing().contains(copy), qPrintable(t.listing().join(",")));
}

void TestAssetImportEngine::refusedBeforeAnythingIsCopied_data()
{
    QTest::addColumn<QString>("taxon");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("message");
    QTest::newRow("template missing") << "Aves/ABCDEF" << "Templates/None.xmp" << "Metadata template not found:\n";
    QTest::newRow("template not metadata") << "Aves/ABCDEF" << "in/Photo.jpg" << "Unable to load metadata template:\n";
    QTest::newRow("template is a folder") << "Aves/ABCDEF" << "Templates" << "Metadata template not found:\n";
    QTest::newRow("taxon empty") << "" << "" << "Taxon path empty!\n";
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
    taxon.replace("@", t.dir.path());
    QCOMPARE(t.run({"Photo.jpg"}, taxon, templ.isEmpty() ? QString() : t.path(templ)), 0);
    QVERIFY2(t.report.contains(message), qPrintable(t.report));
    QVERIFY(t.report.endsWith("0 files imported."));
    QVERIFY(!QFileInfo::exists(t.path("outside")));
    QDirIterator it(t.path("user"), QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(!it.hasNext());
}

void TestAssetImportEngine::onlyRegularFilesAreImported()
{
    Tree t;
    QVERIFY(::mkfifo(QFile::encodeName(t.path("in/pipe.jpg")).constData(), 0600) == 0);
    QDir().mkpath(t.path("in/folder.jpg"));
    t.write("in/good.jpg", "ok");
    QList<AssetImportEngine::Item> items;
    for (const char* name : {"pipe.jpg", "folder.jpg", "/dev/null", "good.jpg", "unticked.jpg"}) {
        AssetImportEngine::Item it;
        it.source = QString(name).startsWith('/') ? QString(name) : t.path("in/") + name;
        it.ticked = QString(name) != "unticked.jpg";
        items << it;
    }
    QCOMPARE(t.run(items), 1);
    QCOMPARE(t.listing(), (QStringList{"ABCDEF_good.jpg", "ABCDEF_good.xmp"}));
    QVERIFY(t.report.contains("**FAILED**: pipe.jpg"));
    QVERIFY(t.report.contains("**FAILED**: folder.jpg"));
    QVERIFY(t.report.contains("**FAILED**: null"));
    QVERIFY(t.report.contains("SKIPPED: unticked.jpg\n"));
}

void TestAssetImportEngine::sidecarCarriesTypeFieldsAndUtcDates()
{
    // A zone far from UTC shows a local time written with a Z.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Kathmandu");
    tzset();
    Tree t;
    t.write("in/Shot.jpg", "jpeg");
    AssetImportEngine::Item it;
    it.source = t.path("in/Shot.jpg");
    it.type = "pict";
    it.fields = {{"dc:description:en", "A caption"}, {":nothing", "ignored"}, {"dc:rights", ""}};
    QCOMPARE(t.run({it}), 1);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    XMP_Metadata md;
    QVERIFY(md.Load(t.path("user/Aves/ABCDEF/ABCDEF_Shot.xmp")));
    QCOMPARE(md.getPropertyValue("asset", "type"), QString("pict"));
    QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("ABCDEF"));
    QCOMPARE(md.getPropertyValue("dc", "description", "en", false), QString("A caption"));
    QVERIFY(md.getPropertyElement("dc", "rights").isNull());
    const QString created = md.getPropertyValue("xap", "CreateDate");
    QVERIFY2(created.endsWith('Z'), qPrintable(created));
    QDateTime when = QDateTime::fromString(created, "yyyy-MM-dd'T'HH:mm:ss'Z'");
    when.setTimeSpec(Qt::UTC);
    const QFileInfo src(it.source);
    const QDateTime expected = (src.birthTime().isValid() ? src.birthTime() : src.lastModified()).toUTC();
    QVERIFY2(qAbs(when.secsTo(expected)) <= 1, qPrintable(created + " vs " + expected.toString(Qt::ISODate)));
    QVERIFY(qAbs(when.secsTo(before)) < 3600);
    qputenv("TZ", oldTz);
    tzset();
}

QTEST_MAIN(TestAssetImportEngine)
#include "tst_AssetImportEngine.moc"
