/*
 * Tests the parts of the navigator that need no widget: filter and source selection, type
 * ordering, the loading of a taxon across data sources, and the scanning and naming of list files.
 * Most cases build a fresh Content tree, load filters from its settings and compare the resulting
 * file names. Table-driven cases pair a _data function with the test that fetches its columns, so
 * the column names must agree in both.
 */
#include "CAssetList.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "NavigatorFilters.h"
#include "NavigatorLists.h"
#include "NavigatorTaxonLoader.h"
#include "SettingsMap.h"
#include "navtest_fixture.h"

#include <QtTest>

#include <sys/stat.h>

using namespace NavFixture;

namespace {

CAssetListItem* makeItem(const QString& path, const QString& caption = QString())
{
    auto* item = new CAssetListItem;
    item->setFilename(path);
    item->m_caption = caption;
    return item;
}

// Gives bare file names in list order. Equal names from different sources look the same here, so
// tests that care which one won compare m_path as well.
QStringList names(const CAssetList& list)
{
    QStringList out;
    for (const CAssetListItem* item : list)
        out << item->m_fileInfo.fileName();
    return out;
}

// The true and false arguments choose between the enabled data sources and the complete set, so
// src4 appears in the all lists alone. Paths and ids must come from the same choice, because the
// loader pairs them by index.
NavigatorTaxonLoader::Sources sourcesOf(const Content& c)
{
    NavigatorTaxonLoader::Sources s;
    s.enabledPaths = c.sources->getDataPathsList(true);
    s.enabledIds = c.sources->getDataSourceIDsList(true);
    s.allPaths = c.sources->getDataPathsList(false);
    s.allIds = c.sources->getDataSourceIDsList(false);
    return s;
}

} // namespace

class TestNavigatorLogic : public QObject
{
    Q_OBJECT
private slots:
    void numberLists_data();
    void numberLists();
    void filterAdmits_data();
    void filterAdmits();
    void noFiltersAdmitNothing();
    void sortByAssetTypes();
    void sourceFilters();
    void directoriesForPath();
    void gatherAcrossSources();
    void snapshotReadOnce();
    void listScan();
    void listTitles_data();
    void listTitles();
    void languageVersion();
    void xmlExtension_data();
    void xmlExtension();
};

void TestNavigatorLogic::numberLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("listed");
    QTest::newRow("1 in 1,12") << "1,12" << 1 << true;
    QTest::newRow("12 in 1,12") << "1,12" << 12 << true;
    // Numbers are compared whole: 2 must not be found inside 12.
    QTest::newRow("2 not in 1,12") << "1,12" << 2 << false;
    QTest::newRow("empty") << "" << 1 << false;
    // Blanks around the commas don't count, so " 3 , 4" lists 4.
    QTest::newRow("blanks") << " 3 , 4" << 4 << true;
}

void TestNavigatorLogic::numberLists()
{
    QFETCH(QString, list);
    QFETCH(int, n);
    QFETCH(bool, listed);
    QCOMPARE(NavigatorFilters::isNumberListed(list, n), listed);
}

void TestNavigatorLogic::filterAdmits_data()
{
    QTest::addColumn<QString>("types");
    QTest::addColumn<QString>("wildcard");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("captionFilter");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("foto by type") << "foto,pict" << "" << true << "/a/GULL01_01.jpg" << "" << true;
    QTest::newRow("html not listed") << "foto,pict" << "" << true << "/a/page.htm" << "" << false;
    // The wildcard has no star of its own, yet _S matches in the middle of gull01_s.jpg: it is
    // looked for anywhere in the name and in either case.
    QTest::newRow("wildcard anywhere, any case") << "" << "_S" << true << "/a/gull01_s.jpg" << "" << true;
    QTest::newRow("wildcard misses") << "" << "_S" << true << "/a/GULL01_01.jpg" << "" << false;
    QTest::newRow("disabled filter") << "foto" << "" << false << "/a/GULL01_01.jpg" << "" << false;
    // The caption is Herring gull in each row, set by the test itself, so GULL matches despite the
    // case and tern in the next row does not.
    QTest::newRow("caption contains, any case") << "foto" << "" << true << "/a/G.jpg" << "GULL" << true;
    QTest::newRow("caption lacks text") << "foto" << "" << true << "/a/G.jpg" << "tern" << false;
}

void TestNavigatorLogic::filterAdmits()
{
    QFETCH(QString, types);
    QFETCH(QString, wildcard);
    QFETCH(bool, enabled);
    QFETCH(QString, file);
    QFETCH(QString, captionFilter);
    QFETCH(bool, admitted);

    QTemporaryDir dir;
    const QString ini = dir.path() + "/t.ini";
    SettingsMap map;
    map.SetSetting("name", "F");
    map.SetSetting("types", types);
    if (!wildcard.isEmpty())
        map.SetSetting("FileNameWildcard", wildcard);
    // The filter goes through a real ini line, so the text that SettingsMap writes is also checked
    // for being readable again.
    writeBytes(ini, ("[NavigatorFilters]\n1=" + map.toXMLString() + "\n").toUtf8());
    CSettingsManager settings;
    auto* file1 = new CIniSettings;
    QVERIFY(file1->Load(ini));
    settings.append("ApplicationSettings", file1);
    NavigatorFilters filters;
    filters.Load(&settings, enabled ? "1" : "", "");
    // Enabling decides what a filter admits, not whether it is loaded, so the count is 1 even in
    // the disabled row.
    QCOMPARE(filters.filters().size(), 1);

    CAssetList src;
    src.append(makeItem(file, "Herring gull"));
    CAssetList dest;
    filters.FilterAssetList(&dest, &src, captionFilter);
    QCOMPARE(dest.count(), admitted ? 1 : 0);
}

void TestNavigatorLogic::noFiltersAdmitNothing()
{
    NavigatorFilters filters;
    CAssetList src;
    src.append(makeItem("/a/x.jpg"));
    CAssetList dest;
    dest.append(makeItem("/a/keep.jpg"));
    // With no filters loaded nothing is taken from src, and what dest already held stays in place.
    filters.FilterAssetList(&dest, &src, QString());
    QCOMPARE(names(dest), QStringList{"keep.jpg"});
}

void TestNavigatorLogic::sortByAssetTypes()
{
    CAssetList src;
    for (const char* n : {"/a/p.htm", "/a/b.jpg", "/a/c.swf", "/a/a.jpg", "/a/d.pdf", "/a/XXXXXX_S.mov"})
        src.append(makeItem(n));
    CAssetList dest;
    NavigatorFilters::sortAssetList(&dest, &src, NavigatorFilters::parseTypesList("pict,foto,vide,maps,soun,html"));
    // Groups follow the type order, while inside a group the source order stays: b.jpg remains
    // ahead of a.jpg. d.pdf is missing because its type is not in the list.
    QCOMPARE(names(dest), (QStringList{"b.jpg", "a.jpg", "c.swf", "XXXXXX_S.mov", "p.htm"}));
    // A type listed twice shows its assets twice; an empty order leaves dest alone.
    NavigatorFilters::sortAssetList(&dest, &src, NavigatorFilters::parseTypesList("html,,html"));
    // dest went from five items to two, so a non-empty order replaces its content instead of
    // adding to it. The blank entry between the commas contributes nothing.
    QCOMPARE(names(dest), (QStringList{"p.htm", "p.htm"}));
    NavigatorFilters::sortAssetList(&dest, &src, {});
    QCOMPARE(dest.count(), 2);
}

void TestNavigatorLogic::sourceFilters()
{
    Content c;
    NavigatorFilters filters;
    filters.Load(&c.settings, "1,2,3,4", "1,2");
    QCOMPARE(filters.filters().size(), 4);
    QCOMPARE(filters.sourceFilters().size(), 4);
    QVERIFY(!filters.isSourceSkipped('src1'));
    // Skipping takes a filter that names the source and is not enabled. Filter 3 names src3 and is
    // absent from "1,2".
    QVERIFY(filters.isSourceSkipped('src3'));
    QVERIFY(!filters.isSourceSkipped('none')); // no filter names it
    QCOMPARE(filters.sourcesEnabledText(), QString("1,2"));
    // The argument is an index from zero, so 2 switches on the third filter, and the text gains a
    // 3.
    filters.setSourceFilterEnabled(2, true);
    QCOMPARE(filters.sourcesEnabledText(), QString("1,2,3"));
}

void TestNavigatorLogic::directoriesForPath()
{
    Content c;
    NavigatorFilters filters;
    filters.Load(&c.settings, "1,2,3,4", "1,2");
    const auto s = sourcesOf(c);
    QString rel;
    // Must be registered before the call that logs it, and QtTest fails the test if the message
    // never arrives. Each registration covers one message, which is why it is repeated below. src4
    // logs nothing, being absent from the enabled paths.
    QTest::ignoreMessage(QtDebugMsg, "Navigator::setPath : SKIPPING data source : src3");
    QCOMPARE(NavigatorTaxonLoader::directoriesForPath("Birds/Gull", s, filters, &rel),
             (QStringList{c.ds1 + "/Birds/Gull", c.ds2 + "/Birds/Gull"}));
    QCOMPARE(rel, QString("Birds/Gull"));

    // An absolute path below a data source is the same taxon.
    QTest::ignoreMessage(QtDebugMsg, "Navigator::setPath : SKIPPING data source : src3");
    QCOMPARE(NavigatorTaxonLoader::directoriesForPath(c.ds2 + "/Birds/Gull", s, filters, &rel).size(), 2);
    QCOMPARE(rel, QString("Birds/Gull"));

    const QString outside = c.dir.path() + "/elsewhere";
    // No skip message is expected here: a path outside the sources is returned before the loop
    // over them begins.
    QCOMPARE(NavigatorTaxonLoader::directoriesForPath(outside, s, filters, &rel), QStringList{outside});
    QCOMPARE(rel, outside);
    QVERIFY(NavigatorTaxonLoader::directoriesForPath(QString(), s, filters, &rel).isEmpty());
}

void TestNavigatorLogic::gatherAcrossSources()
{
    Content c;
    NavigatorFilters filters;
    filters.Load(&c.settings, "1,2,3,4", "1,2");
    const auto s = sourcesOf(c);
    NavigatorTaxonLoader::Options options;
    options.nameFilter = "*.*;*.*;*.skip";
    options.captionFields = "dc:title";
    options.assetTypes = NavigatorFilters::parseTypesList("pict,foto,vide,maps,soun,html");
    // No relPath is wanted here, and directoriesForPath accepts null for it.
    const QStringList dirs = NavigatorTaxonLoader::directoriesForPath("Birds/Gull", s, filters, nullptr);

    CTaxon taxon;
    CAssetList display;
    NavigatorTaxonLoader::Load(dirs, s, filters, options, &taxon, &display);
    // The later source's file takes the earlier one's place; the skipped picture, the
    // disabled source's picture, the PDF and the snapshot's entry outside the sources are gone.
    QCOMPARE(names(display), (QStringList{"GULL01_01.jpg", "GULL01_03.png", "EXTRA1_01.jpg", "GULL01_S.mov",
                                          "GULL01_txt.htm"}));
    QCOMPARE(display.at(0)->m_path, c.ds2 + "/Birds/Gull/GULL01_01.jpg");
    // The data source is looked up from the final path, so the replaced picture belongs to src2
    // though ds1 was read first.
    QCOMPARE(display.at(0)->m_dataSource, OSType('src2'));
    QCOMPARE(display.at(2)->m_path, c.ds1 + "/Birds/Extra/EXTRA1_01.jpg");
    // Comes from dc:title in GULL01_03.xmp, the field named in captionFields.
    QCOMPARE(display.at(1)->m_caption, QString("Gull in flight"));

    // The caption filter hides assets whose caption lacks the text.
    options.captionFilter = "FLIGHT";
    // A fresh taxon is needed: Load doesn't read into one whose type is already set.
    CTaxon taxon2;
    CAssetList display2;
    NavigatorTaxonLoader::Load(dirs, s, filters, options, &taxon2, &display2);
    QCOMPARE(names(display2), QStringList{"GULL01_03.png"});

    // Nothing readable: an empty list and an empty taxon.
    CTaxon taxon3;
    CAssetList display3;
    // The folder can't be listed, so both gathering loops yield nothing and the remaining steps
    // run on an empty list.
    NavigatorTaxonLoader::Load({c.dir.path() + "/missing"}, s, filters, options, &taxon3, &display3);
    QVERIFY(display3.isEmpty());
    QVERIFY(taxon3.m_type.isEmpty());
}

void TestNavigatorLogic::snapshotReadOnce()
{
    Content c;
    const QString other = c.ds2 + "/Birds/Gull/extras.lxt";
    BrowserSnapshot snap;
    snap.appendItem(0, "Birds/Gull/GULL01_03.png");
    QVERIFY(snap.SaveAs(other));
    writeBytes(c.ds2 + "/Birds/Gull/broken.lxt", "<not a snapshot");
    QMap<QString, int> seen;
    const QStringList paths = {c.ds1};
    // Resolved against ds1 alone, the relative entry becomes an absolute path there, and
    // /etc/hostname is dropped.
    QCOMPARE(NavigatorTaxonLoader::GetUrlListFromSnapshotsInDirectory(c.ds1 + "/Birds/Gull", seen, paths),
             QStringList{c.ds1 + "/Birds/Extra/EXTRA1_01.jpg"});
    QVERIFY(seen.contains("extras.lxt"));
    // The same name in a later folder is not read again; a broken one is not entered.
    QVERIFY(NavigatorTaxonLoader::GetUrlListFromSnapshotsInDirectory(c.ds2 + "/Birds/Gull", seen, paths).isEmpty());
    // Names are entered after a successful load, so the broken file would be tried again in
    // another folder.
    QVERIFY(!seen.contains("broken.lxt"));
}

void TestNavigatorLogic::listScan()
{
    Content c;
    QStringList dirs, titles, files;
    NavigatorLists::scan({c.lists, c.userLists}, "en", dirs, titles, files);
    // For "en" the German list is left out, as is the one without a title. plain.xml carries no
    // language code and is offered for both languages tried here.
    QCOMPARE(titles, (QStringList{"Birds", "Plain"}));
    QCOMPARE(files, (QStringList{c.lists + "/birds_en.xml", c.lists + "/plain.xml"}));
    // The code matches in either case. The output lists are refilled, not extended: two titles
    // again, not four.
    NavigatorLists::scan({c.lists}, "DE", dirs, titles, files);
    QCOMPARE(titles, (QStringList{QString::fromUtf8("Vögel"), "Plain"}));

    // A missing folder is passed over and the next one still scanned.
    writeBytes(c.userLists + "/mine.xml", listFile("Mine", "<taxon title=\"M\" path=\"m\"/>"));
    // Here the whole base name is the language code, with no underscore before it. The list must
    // be hidden for en and offered for de.
    writeBytes(c.userLists + "/de.xml", listFile("Only German", "<taxon title=\"M\" path=\"m\"/>"));
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Navigator::setListsDirectory : Directory not found [" + c.dir.path() + "/nowhere]"));
    NavigatorLists::scan({c.dir.path() + "/nowhere", c.userLists}, "en", dirs, titles, files);
    QCOMPARE(titles, QStringList{"Mine"});
    // dirs reports the folder that was scanned and leaves out the missing one.
    QCOMPARE(dirs, QStringList{c.userLists});
    NavigatorLists::scan({c.userLists}, "de", dirs, titles, files);
    QCOMPARE(titles, (QStringList{"Only German", "Mine"}));
}

void TestNavigatorLogic::listTitles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << QByteArray("<vesknav>\n<head>\n<title>Birds</title>\n") << "Birds";
    QTest::newRow("any case") << QByteArray("<HEAD><TITLE>Up</Title></head>") << "Up";
    // The closing tag stands on the next line, so the title ends with its own line.
    QTest::newRow("no closing tag") << QByteArray("<title>Rest of line\n</title>") << "Rest of line";
    QTest::newRow("none") << QByteArray("<vesknav/>") << "";
}

void TestNavigatorLogic::listTitles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, title);
    QTemporaryDir dir;
    writeBytes(dir.path() + "/l.xml", bytes);
    QCOMPARE(NavigatorLists::getNavListTitle(dir.path() + "/l.xml"), title);
    QCOMPARE(NavigatorLists::getNavListTitle(dir.path() + "/missing.xml"), QString());
    // A pipe among the lists is passed over, not waited on.
    QVERIFY(::mkfifo(QFile::encodeName(dir.path() + "/pipe.xml").constData(), 0600) == 0);
    // A pattern instead of a fixed string, because the message contains the temporary directory's
    // path. Opening a pipe without a writer for reading would normally block, so a regression here
    // would hang the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("getNavListTitle : refused .*pipe.xml\\] : not a regular file"));
    QCOMPARE(NavigatorLists::getNavListTitle(dir.path() + "/pipe.xml"), QString());
}

void TestNavigatorLogic::languageVersion()
{
    Content c;
    // birds_de.xml is deliberately not offered, and plain.xml comes first. That separates a
    // version found beside the current list from the fallback to the first one offered.
    const QStringList offered = {c.lists + "/plain.xml", c.lists + "/birds_en.xml"};
    QCOMPARE(NavigatorLists::languageVersion(c.lists + "/birds_en.xml", "de", offered), c.lists + "/birds_de.xml");
    // No version for the language, or a list without a code: the first list offered.
    QCOMPARE(NavigatorLists::languageVersion(c.lists + "/birds_en.xml", "fr", offered), c.lists + "/plain.xml");
    QCOMPARE(NavigatorLists::languageVersion(c.lists + "/plain.xml", "de", offered), c.lists + "/plain.xml");
    // With nothing offered there is no fallback, and the result is empty even though the current
    // list exists.
    QCOMPARE(NavigatorLists::languageVersion(c.lists + "/plain.xml", "de", {}), QString());
}

void TestNavigatorLogic::xmlExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("none") << "/l/mine" << "/l/mine.xml";
    // An extension in capitals counts as present and is neither doubled nor rewritten in lower
    // case.
    QTest::newRow("capitals kept") << "/l/mine.XML" << "/l/mine.XML";
    // A different extension is kept as part of the name, and .xml is added after it.
    QTest::newRow("other ext") << "/l/mine.txt" << "/l/mine.txt.xml";
}

void TestNavigatorLogic::xmlExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, result);
    QCOMPARE(NavigatorLists::withXmlExtension(name), result);
}

QTEST_MAIN(TestNavigatorLogic)
#include "tst_navigator_logic.moc"
