/*
 * Checks CAssetList and CTaxon against small folder trees built on disk: which files are listed,
 * in what order, and which source wins when two hold the same name. Before each test function and
 * data row, init() makes a new temporary folder and derives two data-source paths from it, d1 and
 * d2, which the tests fill, load from and compare. A full gathering has a set order: append every
 * source, make the paths absolute, load the metadata, then apply the skip markers, since a marker
 * may come from a later source than the file it hides. Some tests change process-wide state, such
 * as the descriptor limit or the pump interval, and put it back before they end.
 */
#include "CAssetList.h"
#include "TestRoots.h"
#include "CTaxon.h"
#include "ProgressPump.h"
#include "RegularFile.h"
#include "XMP_Metadata.h"
#include "testutil_content.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::assetPacket;
using testutil::taxonPacket;
using testutil::writeFile;

namespace {

// Reduces a list to bare file names, in list order, so that expected values need not contain the
// random temporary path.
QStringList names(const CAssetList& list)
{
    QStringList out;
    for (const CAssetListItem* item : list)
        out << item->m_fileInfo.fileName();
    return out;
}

} // namespace

class TestAssetList : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void duplicates_data();
    void duplicates();
    void duplicatesCompareFileNamesOnly();
    void skipMarkers_data();
    void skipMarkers();
    void nameFilterCaseAndSort();
    void missingDirectory();
    void undecodableNamesAreLogged();
    void gatherTaxonAcrossSources();
    void listOperations();
    void taxonLoad_data();
    void taxonLoad();
    void taxonFromDataPaths();
    void taxonFolderLinkedOutside();
    void userDataReadAsOwnOnly();
    void manyFoldersUnderDescriptorLimit();

private:
    // Owns the folder of the current row; assigning a new one in init() deletes the previous tree
    // from disk.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString d1, d2;
};

// Only names d1 and d2 without creating them, so a test that needs an empty but existing source
// has to make it itself.
void TestAssetList::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    d1 = m_tmp->path() + "/d1";
    d2 = m_tmp->path() + "/d2";
}

// Both sources hold a.jpg. Keeping yields four entries, skipping drops the one from d2, and
// replacing puts the d2 file at index 0, where the d1 file stood, instead of at the end.
void TestAssetList::duplicates_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("keep") << int(CAssetList::KeepDuplicates)
                          << QStringList{"d1/Taxa/X/a.jpg", "d1/Taxa/X/b.jpg", "d2/Taxa/X/a.jpg", "d2/Taxa/X/c.jpg"};
    QTest::newRow("skip") << int(CAssetList::SkipDuplicates)
                          << QStringList{"d1/Taxa/X/a.jpg", "d1/Taxa/X/b.jpg", "d2/Taxa/X/c.jpg"};
    QTest::newRow("replace in place") << int(CAssetList::ReplaceDuplicates)
                                      << QStringList{"d2/Taxa/X/a.jpg", "d1/Taxa/X/b.jpg", "d2/Taxa/X/c.jpg"};
}

void TestAssetList::duplicates()
{
    QFETCH(int, option);
    QFETCH(QStringList, paths);
    for (const char* f : {"d1/Taxa/X/a.jpg", "d1/Taxa/X/b.jpg", "d2/Taxa/X/a.jpg", "d2/Taxa/X/c.jpg"})
        QVERIFY(writeFile(m_tmp->path() + "/" + f, "x"));
    CAssetList list;
    const auto opt = CAssetList::DuplicateAssetOptions(option);
    // The first call meets no duplicates whatever the option; the second one, on the same list, is
    // where the option decides.
    QVERIFY(list.AppendFromDirectory(d1 + "/Taxa/X", QString(), opt));
    QVERIFY(list.AppendFromDirectory(d2 + "/Taxa/X", QString(), opt));
    QStringList expected;
    for (const QString& p : paths)
        expected << m_tmp->path() + "/" + p;
    QCOMPARE(list.getUrlList(), expected);
}

// The folder plays no part in the comparison but the case does: /d2/sub/x.jpg is dropped because
// x.jpg is already listed, while A.jpg and a.jpg count as two names.
void TestAssetList::duplicatesCompareFileNamesOnly()
{
    CAssetList list;
    list.AppendFromUrlList(QStringList{"/d1/x.jpg", "/d1/A.jpg", "/d2/sub/x.jpg", "/d2/a.jpg"}, QString(),
                           CAssetList::SkipDuplicates);
    QCOMPARE(list.getUrlList(), (QStringList{"/d1/x.jpg", "/d1/A.jpg", "/d2/a.jpg"}));
    // Replacing after the first item of a name was removed appends.
    list.remove(0);
    // With /d1/x.jpg gone there is no position left to take over, so the new x.jpg must land at
    // the end and must not overwrite whatever moved up to index 0.
    list.AppendFromUrlList(QStringList{"/d3/x.jpg"}, QString(), CAssetList::ReplaceDuplicates);
    QCOMPARE(list.getUrlList(), (QStringList{"/d1/A.jpg", "/d2/a.jpg", "/d3/x.jpg"}));
}

// Each row gives the files on disk, the name filter for both directories, extra URLs and the names
// that must remain. A marker is the full file name plus ".skip", so a.jpg.skip hides a.jpg in
// whatever source it lies.
void TestAssetList::skipMarkers_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("same folder") << QStringList{"d1/a.jpg", "d1/a.jpg.skip", "d1/b.jpg"} << QString() << QStringList()
                                 << QStringList{"b.jpg"};
    QTest::newRow("marker in capitals") << QStringList{"d1/a.jpg", "d1/a.jpg.SKIP"} << QString() << QStringList()
                                        << QStringList();
    QTest::newRow("marker in the other source") << QStringList{"d1/a.jpg", "d2/a.jpg.skip", "d2/b.jpg"} << QString()
                                                << QStringList() << QStringList{"b.jpg"};
    QTest::newRow("hides a url-list entry") << QStringList{"d1/c.jpg.skip"} << QString()
                                            << QStringList{"/elsewhere/c.jpg", "/elsewhere/d.jpg"}
                                            << QStringList{"d.jpg"};
    // Markers pass through the same filter as pictures. With "*.jpg" alone the marker is never
    // seen and a.jpg stays, so a caller that wants skipping must include "*.skip".
    QTest::newRow("filter hides the marker") << QStringList{"d1/a.jpg", "d1/a.jpg.skip"} << "*.jpg" << QStringList()
                                             << QStringList{"a.jpg"};
    QTest::newRow("filter lets the marker through") << QStringList{"d1/a.jpg", "d1/a.jpg.skip"} << "*.jpg;*.skip"
                                                    << QStringList() << QStringList();
}

void TestAssetList::skipMarkers()
{
    QFETCH(QStringList, files);
    QFETCH(QString, filter);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, expected);
    for (const QString& f : files)
        QVERIFY(writeFile(m_tmp->path() + "/" + f, "x"));
    // Several rows put nothing into d2; the folder is made so that the second append reads an
    // empty directory and not a missing one.
    QDir().mkpath(d2);
    CAssetList list;
    list.AppendFromDirectory(d1, filter, CAssetList::ReplaceDuplicates);
    list.AppendFromDirectory(d2, filter, CAssetList::ReplaceDuplicates);
    list.AppendFromUrlList(urls, QString(), CAssetList::ReplaceDuplicates);
    // Has to follow the last append: in the row "marker in the other source" the picture comes
    // from d1 and its marker only arrives with d2.
    list.RemoveAssetsInSkipList();
    QCOMPARE(names(list), expected);
    // Applying the markers also uses them up, so they would not hide files appended afterwards.
    QVERIFY(list.skipList().isEmpty());
}

// Patterns may be separated by a space as well as by a semicolon, and they match case exactly,
// which leaves out c.JPG. The order is by character code: "B" (0x42) comes before "a" (0x61).
void TestAssetList::nameFilterCaseAndSort()
{
    for (const char* f : {"a.jpg", "B.jpg", "c.JPG", "d.png", "e.htm"})
        QVERIFY(writeFile(d1 + "/" + f, "x"));
    CAssetList list;
    QVERIFY(list.AppendFromDirectory(d1, "*.jpg *.htm", CAssetList::KeepDuplicates));
    QCOMPARE(names(list), (QStringList{"B.jpg", "a.jpg", "e.htm"}));
    // Index 2 is e.htm; its type comes from the file name alone, as no metadata has been loaded.
    QCOMPARE(list.at(2)->m_type, OSType('html'));
}

void TestAssetList::missingDirectory()
{
    CAssetList list;
    QVERIFY(!list.AppendFromDirectory(m_tmp->path() + "/nothing", QString(), CAssetList::KeepDuplicates));
    QVERIFY(list.isEmpty());
}

// A name that is no UTF-8 cannot be listed; each such file is named in the log instead.
void TestAssetList::undecodableNamesAreLogged()
{
    QVERIFY(writeFile(d1 + "/good.jpg", "x"));
    QVERIFY(writeFile(d1 + "/\u00e9t\u00e9.jpg", "x"));
    QVERIFY(QDir().mkpath(d1));
    // From here on the paths are raw bytes, because a QString cannot carry the names made below
    // unchanged.
    const QByteArray dir = QFile::encodeName(d1);
    // In the first name, 0xE9 starts a three-byte UTF-8 sequence, but a full stop follows. The
    // second begins with a valid two-byte "é", then has 0xFF, which UTF-8 never uses, and 0xC3
    // without its second byte.
    for (const char* name : {"/bad\xE9.jpg", "/\xC3\xA9\xFF\xC3.jpg"}) {
        const int fd = ::open((dir + name).constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        QVERIFY2(fd >= 0, name);
        ::close(fd);
    }
    // An undecodable folder is no file of the taxon.
    QCOMPARE(::mkdir((dir + "/sub\xE9").constData(), 0755), 0);

    // The expected text shows a byte that cannot be decoded as a backslash, "x" and two hex
    // digits, while the valid part of the name stays readable: the second file appears as
    // é\xFF\xC3.jpg. An expected message that does not arrive fails the test, so both files must
    // be named.
    const QString prefix = QRegularExpression::escape("CAssetList::AppendFromDirectory : name is not valid UTF-8, file left out [" + d1 + "/");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + prefix + QRegularExpression::escape("bad\\xE9.jpg]") + "$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^" + prefix + QRegularExpression::escape("\u00e9\\xFF\\xC3.jpg]") + "$"));
    // Turns a warning that mentions the folder into a failure; only files are to be reported.
    QTest::failOnWarning(QRegularExpression("sub"));
    CAssetList list;
    QVERIFY(list.AppendFromDirectory(d1, "*.jpg", CAssetList::KeepDuplicates));
    QCOMPARE(names(list), (QStringList{"good.jpg", "\u00e9t\u00e9.jpg"}));
}

// Walks one taxon through the whole sequence. After both appends the list holds ABCDEF_01.jpg from
// d2, ABCDEF_02.jpg from d1 and ABCDEF_S01.mov; the marker in d2 then removes the second, leaving
// two.
void TestAssetList::gatherTaxonAcrossSources()
{
    // The navigator's order for one taxon: directories, then the metadata, captions and skips.
    const QString rel = "Taxa/Group/ABCDEF";
    QVERIFY(writeFile(d1 + "/" + rel + "/ABCDEF_01.jpg", "x"));
    QVERIFY(writeFile(d1 + "/" + rel + "/ABCDEF_01.xmp", assetPacket("foto", "old caption", "")));
    QVERIFY(writeFile(d1 + "/" + rel + "/ABCDEF_02.jpg", "x"));
    QVERIFY(writeFile(d1 + "/" + rel + "/ABCDEF_02.xmp", assetPacket("foto", "second", "")));
    QVERIFY(writeFile(d2 + "/" + rel + "/ABCDEF_01.jpg", "xx"));
    QVERIFY(writeFile(d2 + "/" + rel + "/ABCDEF_01.xmp", assetPacket("pict", "new caption", "")));
    QVERIFY(writeFile(d2 + "/" + rel + "/ABCDEF_02.jpg.skip", ""));
    QVERIFY(writeFile(d2 + "/" + rel + "/ABCDEF_S01.mov", "x"));
    const QStringList paths{d1, d2};
    CAssetList list;
    // The filter names *.skip on purpose, as otherwise the marker in d2 would not be collected.
    for (const QString& dp : paths)
        QVERIFY(list.AppendFromDirectory(dp + "/" + rel, "*.jpg;*.mov;*.skip", CAssetList::ReplaceDuplicates));
    list.ToAbsolutePaths(paths);
    list.LoadMetadata(paths);
    list.RemoveAssetsInSkipList();
    // The two lists run in parallel: d1 goes with 'one ' and d2 with 'two '. The trailing space
    // fills the code up to four characters.
    list.LookupDataSourceForEachAsset(paths, QList<unsigned long>{'one ', 'two '});

    QCOMPARE(list.count(), 2);
    // The later source's file takes the earlier one's place.
    QCOMPARE(list.at(0)->m_path, d2 + "/" + rel + "/ABCDEF_01.jpg");
    // The .xmp beside the d2 picture says 'pict', which overrides the type a .jpg gets by its
    // name. It also shows that the metadata was read from the folder of the winning file, not from
    // d1.
    QCOMPARE(list.at(0)->m_type, OSType('pict'));
    QCOMPARE(list.at(0)->m_caption, QString("new caption"));
    QCOMPARE(list.at(0)->m_dataSource, OSType('two '));
    QCOMPARE(list.at(1)->m_type, OSType('soun'));
    // No .xmp was written for the .mov, so it has a type but no loaded metadata.
    QVERIFY(!list.at(1)->isMetadataLoaded());

    // The placeholder %1 receives the text of the named property, so the pattern wraps the caption
    // in brackets.
    list.SetCaptions("dc:description", "[%1]");
    QCOMPARE(list.at(0)->m_caption, QString("[new caption]"));
}

void TestAssetList::listOperations()
{
    CAssetList list;
    list.AppendFromUrlList(QStringList{"/a/1.jpg", "/a/2.htm", "/a/3.jpg", "/a/4.jpg.skip"}, QString(),
                           CAssetList::SkipDuplicates);
    // The index counts from 0 within one type: the 'foto' items are 1.jpg (0) and 3.jpg (1), so 2
    // is out of range and gives null. The only 'html' item has index 0.
    QCOMPARE(list.getItemByType('foto', 1)->m_path, QString("/a/3.jpg"));
    QVERIFY(!list.getItemByType('foto', 2));
    QVERIFY(!list.getItemByType('html', 1));
    QCOMPARE(list.findItemByFileName("2.htm"), 1);
    // The name has to match in case too; -1 stands for not found.
    QCOMPARE(list.findItemByFileName("2.HTM"), -1);

    CAssetListItem replacement;
    replacement.setFilename("/b/9.png");
    // The .skip entry was taken as a marker and not as an item, so three items remain, 3 is one
    // past the last index, and the call must fail without changing the list.
    QVERIFY(!list.ReplaceWithCopy(3, &replacement));
    QCOMPARE(list.count(), 3);
    QVERIFY(list.ReplaceWithCopy(1, &replacement));
    QCOMPARE(list.getUrlList(), (QStringList{"/a/1.jpg", "/b/9.png", "/a/3.jpg"}));

    CAssetList copy;
    copy.CopyFrom(&list);
    QCOMPARE(copy.getUrlList(), list.getUrlList());
    // The copy holds item objects of its own, so changing or destroying one list leaves the
    // other's items alone.
    QVERIFY(copy.at(0) != list.at(0));
    // The source list met a marker, for 4.jpg; markers are not carried over to the copy.
    QVERIFY(copy.skipList().isEmpty());
    // The copy's duplicate record is empty: the same name is appended again.
    copy.AppendFromUrlList(QStringList{"/c/1.jpg"}, QString(), CAssetList::SkipDuplicates);
    QCOMPARE(copy.count(), 4);

    CAssetList fromUrls;
    // Percent escapes are decoded (%20 becomes a space), the empty entry is dropped, and a
    // relative path stays relative.
    fromUrls.LoadFromUrlList(QStringList{"/x/a%20b.jpg", "", "rel/c.jpg"});
    QCOMPARE(fromUrls.getUrlList(), (QStringList{"/x/a b.jpg", "rel/c.jpg"}));
}

// The type text differs between the two files, so it tells which one was read: the .xmp wins when
// both exist, and the .xml serves when it is alone.
void TestAssetList::taxonLoad_data()
{
    QTest::addColumn<bool>("withXmp");
    QTest::addColumn<bool>("withXml");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("type");
    QTest::newRow("both: xmp") << true << true << true << "from-xmp";
    QTest::newRow("xml only") << false << true << true << "from-xml";
    QTest::newRow("neither") << false << false << false << "";
}

void TestAssetList::taxonLoad()
{
    QFETCH(bool, withXmp);
    QFETCH(bool, withXml);
    QFETCH(bool, loaded);
    QFETCH(QString, type);
    const QString dir = d1 + "/Taxa/ABCDEF";
    QDir().mkpath(dir);
    if (withXmp)
        QVERIFY(writeFile(dir + "/ABCDEF.xmp", taxonPacket("from-xmp", "Crow", "Kraehe")));
    if (withXml)
        QVERIFY(writeFile(dir + "/ABCDEF.xml", taxonPacket("from-xml", "Crow", "Kraehe")));
    CTaxon taxon;
    // The id and the folder are set even when neither file exists and Load returns false, which
    // the row "neither" checks through the same comparisons below.
    QCOMPARE(taxon.Load(dir, "ABCDEF"), loaded);
    QCOMPARE(taxon.m_type, type);
    QCOMPARE(taxon.m_id, QString("ABCDEF"));
    QCOMPARE(taxon.m_dir, dir);

    CTaxon copy;
    copy.CopyFrom(&taxon);
    QCOMPARE(copy.m_type, type);
    // The copy has metadata exactly when the original does, so copying a taxon that failed to load
    // must also work.
    QCOMPARE(copy.m_metadata != nullptr, taxon.m_metadata != nullptr);
}

// The order of the sources outranks the file format: d2 wins with its .xml although d1 has an
// .xmp.
void TestAssetList::taxonFromDataPaths()
{
    const QString rel = "Taxa/Group/ABCDEF";
    QVERIFY(writeFile(d1 + "/" + rel + "/ABCDEF.xmp", taxonPacket("early", "Crow", "Kraehe")));
    QVERIFY(writeFile(d2 + "/" + rel + "/ABCDEF.xml", taxonPacket("late", "Crow", "Kraehe")));
    const QStringList paths{d1, d2};

    CTaxon byRel;
    QVERIFY(byRel.LoadFromDataPathList(paths, rel));
    QCOMPARE(byRel.m_type, QString("late"));
    QCOMPARE(byRel.m_dir, d2 + "/" + rel);

    CTaxon byAbs;
    // An absolute path below a data path is searched in all sources as if it were relative, so a
    // folder named in d1 still yields the taxon from d2.
    QVERIFY(byAbs.LoadFromDataPathList(paths, d1 + "/" + rel));
    QCOMPARE(byAbs.m_type, QString("late"));

    const QString outside = m_tmp->path() + "/other/ZZZZZZ";
    QVERIFY(writeFile(outside + "/ZZZZZZ.xmp", taxonPacket("outside", "a", "b")));
    CTaxon byOutside;
    // A path below none of the sources is loaded straight from where it points.
    QVERIFY(byOutside.LoadFromDataPathList(paths, outside));
    QCOMPARE(byOutside.m_type, QString("outside"));

    // This file is readable and well formed and lies exactly where "../ABCDEF" leads from d1. The
    // false result can therefore only come from refusing a relative path that climbs out of its
    // source.
    QVERIFY(writeFile(m_tmp->path() + "/ABCDEF/ABCDEF.xmp", taxonPacket("escaped", "a", "b")));
    CTaxon escaping;
    QVERIFY(!escaping.LoadFromDataPathList(paths, "../ABCDEF"));
    QVERIFY(escaping.m_type.isEmpty());
}

void TestAssetList::taxonFolderLinkedOutside()
{
    // A taxon folder that is a link lists its files only when they lie in the library.
    const QString out = m_tmp->path() + "/elsewhere/ABCDEF";
    QVERIFY(writeFile(out + "/ABCDEF_01.jpg", "x"));
    QVERIFY(writeFile(d2 + "/Taxa/ABCDEF/ABCDEF_02.jpg", "x"));
    QVERIFY(QDir().mkpath(d1 + "/Taxa/Group"));
    QVERIFY(QFile::link(out, d1 + "/Taxa/Group/ABCDEF"));
    // The counterpart to the link above: its target lies in d2, so it must be listed once d2 is
    // among the roots.
    QVERIFY(QFile::link(d2 + "/Taxa/ABCDEF", d1 + "/Taxa/Group/INSIDE"));

    CAssetList byPath;
    byPath.LoadFromAssetPath("Taxa/Group/ABCDEF", {d1}, QString(), CAssetList::KeepDuplicates);
    QVERIFY(byPath.isEmpty());

    TestRoots::only({d1, d2});
    CAssetList outside, inside;
    // Results are only collected here and checked after restore(). A failing QVERIFY returns from
    // the function at once and would leave the narrowed roots in force for the tests that follow.
    const bool listed = outside.AppendFromDirectory(d1 + "/Taxa/Group/ABCDEF", QString(), CAssetList::KeepDuplicates);
    inside.AppendFromDirectory(d1 + "/Taxa/Group/INSIDE", QString(), CAssetList::KeepDuplicates);
    TestRoots::restore();
    QVERIFY(!listed);
    QVERIFY(outside.isEmpty());
    QCOMPARE(names(inside), QStringList{"ABCDEF_02.jpg"});
}

// The user's own pictures in the user-data folder are listed with their captions as the
// program's own; a taxon folder of a data source that is a link there is not listed.
void TestAssetList::userDataReadAsOwnOnly()
{
    // The same picture is reached in two ways: by its real path in the user folder, and through a
    // link in the library that leads there.
    const QString lib = m_tmp->path() + "/lib", user = m_tmp->path() + "/app/UserData";
    const QString mine = user + "/Taxa/ABCDEF";
    QVERIFY(writeFile(mine + "/ABCDEF_01.jpg", "x"));
    QVERIFY(writeFile(mine + "/ABCDEF_01.xmp", assetPacket("foto", "mine", "")));
    QVERIFY(QDir().mkpath(lib + "/Taxa"));
    QVERIFY(QFile::link(mine, lib + "/Taxa/ABCDEF"));
    // The library goes in the first list, and the folder that holds UserData in the second. What
    // separates the two cases below is the path asked for, as the file behind it is the same.
    const TestRoots::Guard roots({lib}, {m_tmp->path() + "/app"});

    CAssetList own;
    QVERIFY(own.AppendFromDirectory(mine, "*.jpg", CAssetList::KeepDuplicates));
    own.ToAbsolutePaths({user});
    own.LoadMetadata(QStringList{user});
    QCOMPARE(own.count(), 1);
    QCOMPARE(own.at(0)->m_caption, QString("mine"));

    CAssetList linked;
    // The refusal has to be logged as well, since the test fails if this message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
    QVERIFY(!linked.AppendFromDirectory(lib + "/Taxa/ABCDEF", QString(), CAssetList::KeepDuplicates));
    QVERIFY(linked.isEmpty());
}

// A view over more folders than the process may hold open at once (the usual soft limit of
// 1,024): every asset's metadata loads, and other opens keep working meanwhile.
void TestAssetList::manyFoldersUnderDescriptorLimit()
{
    // More folders than the 1,024 descriptors allowed below, so keeping one open per folder would
    // run out before the end.
    constexpr int kFolders = 1500;
    QStringList urls;
    for (int i = 0; i < kFolders; ++i) {
        // Pads the number to four digits, so 7 gives T0007 and the last folder is T1499.
        const QString folder = d1 + QString("/Taxa/T%1").arg(i, 4, 10, QChar('0'));
        QVERIFY(writeFile(folder + "/a.jpg", "x"));
        QVERIFY(writeFile(folder + "/a.xmp", assetPacket("foto", QString("asset %1").arg(i), "")));
        urls << folder + "/a.jpg";
    }
    struct rlimit saved;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    struct rlimit low = saved;
    // A soft limit may not exceed the hard one, so on a system whose hard limit is below 1,024
    // that lower value is used.
    low.rlim_cur = qMin<rlim_t>(1024, saved.rlim_max);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    // Runs on every way out, including the early return of a failing check, so later tests do not
    // inherit the lowered limit.
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    ProgressPump::setDefaultInterval(0);
    const auto reset = qScopeGuard([] { ProgressPump::setDefaultInterval(100); });

    int failedOpens = 0;
    int pumps = 0;
    // Called from within LoadMetadata. Opening one more descriptor here shows whether the loader
    // leaves room for the rest of the process while it works; it is closed at once so that the
    // probe uses none up itself.
    ProgressPump pump([&](int percent) {
        ++pumps;
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            ++failedOpens;
        else
            ::close(fd);
        return percent;
    });
    CAssetList list;
    list.LoadFromUrlList(urls);
    list.LoadMetadata(QStringList{d1}, nullptr, &pump);
    int loaded = 0;
    for (int i = 0; i < list.count(); ++i)
        loaded += list.at(i)->m_caption == QString("asset %1").arg(i) ? 1 : 0;
    QCOMPARE(loaded, kFolders);
    // Without this, zero failed opens could simply mean that the callback hardly ran.
    QVERIFY(pumps > 10);
    QCOMPARE(failedOpens, 0);
}

// Q_OBJECT stands in a .cpp file here, so the generated .moc has to be included after the class or
// the slots would not link.
QTEST_MAIN(TestAssetList)
#include "tst_assetlist.moc"
