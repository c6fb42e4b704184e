/*
 * Checks how assets get their type, caption, metadata, data source and path. The tests build small
 * folder trees of assets and sidecar packets in a QTemporaryDir, run an item or a list over them
 * and compare the results; the picture files hold filler text, since names and packets are what
 * count. Functions ending in _data supply rows, and the function of the same name without that
 * ending runs once per row. Later tests compare metadata pointers to tell sharing from copying.
 */
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CommonUtils.h"
#include "XMP_Metadata.h"
#include "testutil_content.h"

#include <QTemporaryDir>
#include <QtTest>

using testutil::assetPacket;
using testutil::writeFile;

class TestAssetItems : public QObject
{
    Q_OBJECT
private slots:
    void guessType_data();
    void guessType();
    void sidecarChoiceAndCaption_data();
    void sidecarChoiceAndCaption();
    void laterDataSourceSidecarWins();
    void ownPacketOnlyInOwnFolder();
    void toAbsolutePath();
    void toAbsolutePathRefusesEscape_data();
    void toAbsolutePathRefusesEscape();
    void lookupDataSource_data();
    void lookupDataSource();
    void templateFailureKeepsMetadata();
    void templateStampsNewMetadata();
    void copiesShareMetadataUntilEdited();
    void repeatedAssetsShareOneParse();
};

// Pins down a suffix match by substring: "m" and "tm" count because they occur inside a listed
// suffix, "v,a" because it spans the comma between two, while "jpeg" occurs in no list and gives
// xxxx. A missing or empty suffix is expected as vide. For .mov the name decides: an S or C after
// a code such as ABCDEF_ gives soun or cmnt, while the shorter ABC_S stays vide.
void TestAssetItems::guessType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("sound clip") << "ABCDEF_S01.mov" << "soun";
    QTest::newRow("commentary any case") << "ABCDEF_c01.MOV" << "cmnt";
    QTest::newRow("short mov") << "ABC_S.mov" << "vide";
    QTest::newRow("plain MOV") << "x.MOV" << "vide";
    QTest::newRow("mov in folder") << "/d/Taxa/ABCDEF_S01.mov" << "soun";
    QTest::newRow("mp4") << "clip.mp4" << "vide";
    QTest::newRow("map") << "map.swf" << "maps";
    QTest::newRow("pdf") << "doc.PDF" << "apdf";
    QTest::newRow("jpeg in no list") << "photo.JPEG" << "xxxx";
    QTest::newRow("jpg") << "photo.jpg" << "foto";
    QTest::newRow("tif") << "a.TIF" << "foto";
    QTest::newRow("m inside video list") << "clip.m" << "vide";
    QTest::newRow("tm inside html list") << "page.tm" << "html";
    QTest::newRow("spans a comma") << "a.v,a" << "vide";
    QTest::newRow("html") << "page.html" << "html";
    QTest::newRow("no dot") << "README" << "vide";
    QTest::newRow("ends in dot") << "name." << "vide";
    QTest::newRow("wav") << "call.wav" << "soun";
    QTest::newRow("other") << "data.txt" << "xxxx";
    QTest::newRow("dot in folder only") << "/d/x.jpg/file" << "vide";
}

void TestAssetItems::guessType()
{
    QFETCH(QString, name);
    QFETCH(QString, type);
    QCOMPARE(CommonUtils::QStringFromOSType(OSType(CAssetList::GuessAssetTypeFromFilename(name))), type);
}

void TestAssetItems::sidecarChoiceAndCaption_data()
{
    QTest::addColumn<QByteArray>("xmp");
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("caption");
    // Not empty, so the file is written, but it cannot be parsed; an empty array in a row means
    // that no file is made.
    const QByteArray broken = "<not xml";
    QTest::newRow("xmp before xml") << assetPacket("", "from xmp", "") << assetPacket("", "from xml", "") << true
                                    << "foto" << "from xmp";
    QTest::newRow("xmp broken, xml tried") << broken << assetPacket("", "from xml", "") << true << "foto"
                                           << "from xml";
    QTest::newRow("type pict") << assetPacket("pict", "d", "") << QByteArray() << true << "pict" << "d";
    QTest::newRow("title when no description") << assetPacket("", "", "the title") << QByteArray() << true << "foto"
                                               << "the title";
    QTest::newRow("neither gives empty") << assetPacket("", "", "") << QByteArray() << true << "foto" << "";
    // The type expected here comes from the .jpg name, as no packet gives one; rows with an empty
    // asset:type expect the same.
    QTest::newRow("none loads") << broken << broken << false << "foto" << "old";
}

void TestAssetItems::sidecarChoiceAndCaption()
{
    QFETCH(QByteArray, xmp);
    QFETCH(QByteArray, xml);
    QFETCH(bool, loaded);
    QFETCH(QString, type);
    QFETCH(QString, caption);
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/d1/Taxa/X";
    QVERIFY(writeFile(dir + "/pic.jpg", "not really a jpeg"));
    if (!xmp.isEmpty())
        QVERIFY(writeFile(dir + "/pic.xmp", xmp));
    if (!xml.isEmpty())
        QVERIFY(writeFile(dir + "/pic.xml", xml));
    CAssetListItem item;
    item.setFilename(dir + "/pic.jpg");
    // Tells a caption emptied by a packet without text from one left alone because nothing loaded.
    item.m_caption = "old";
    // A separate directory given: the file's own packet is not read.
    QCOMPARE(item.LoadMetadata(dir), loaded);
    QCOMPARE(item.isMetadataLoaded(), loaded);
    QCOMPARE(item.metadata() != nullptr, loaded);
    QCOMPARE(CommonUtils::QStringFromOSType(item.m_type), type);
    QCOMPARE(item.m_caption, caption);
}

// The picture lies only below d1, yet the sidecar at the same relative path below d2, later in the
// list, must win.
void TestAssetItems::laterDataSourceSidecarWins()
{
    QTemporaryDir tmp;
    const QString d1 = tmp.path() + "/d1", d2 = tmp.path() + "/d2";
    QVERIFY(writeFile(d1 + "/Taxa/x.jpg", "x"));
    QVERIFY(writeFile(d1 + "/Taxa/x.xmp", assetPacket("", "first", "")));
    QVERIFY(writeFile(d2 + "/Taxa/x.xmp", assetPacket("", "second", "")));
    CAssetListItem item;
    item.setFilename(d1 + "/Taxa/x.jpg");
    QVERIFY(item.LoadMetadata(QStringList{d1, d2}));
    QCOMPARE(item.m_caption, QString("second"));

    // An empty (unresolved) data path in the list does not disturb the search.
    CAssetListItem other;
    other.setFilename(d1 + "/Taxa/x.jpg");
    QVERIFY(other.LoadMetadata(QStringList{d1, QString(""), d2}));
    QCOMPARE(other.m_caption, QString("second"));
}

// The packets sit inside the pages, with no sidecar beside them, so only reading the page itself
// can fill the caption. The refused call must leave the item able to load in the next one.
void TestAssetItems::ownPacketOnlyInOwnFolder()
{
    // "/d/a" must not count as the folder of an asset below "/d/ab".
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/ab/page.htm",
                      "<html><head>" + assetPacket("html", "page caption", "") + "</head><body></body></html>"));
    CAssetListItem item;
    item.setFilename(tmp.path() + "/ab/page.htm");
    QVERIFY(!item.LoadMetadata(tmp.path() + "/a"));
    QVERIFY(item.LoadMetadata(tmp.path() + "/ab"));
    QCOMPARE(item.m_caption, QString("page caption"));

    // A page outside every data path (the user's notes) carries its own packet.
    QVERIFY(writeFile(tmp.path() + "/user/AB01/AB01_Notes.htm",
                      "<html><head>" + assetPacket("note", "my notes", "") + "</head><body></body></html>"));
    CAssetListItem notes;
    notes.setFilename(tmp.path() + "/user/AB01/AB01_Notes.htm");
    QVERIFY(notes.LoadMetadata(QStringList{tmp.path() + "/a", tmp.path() + "/ab"}));
    QCOMPARE(notes.m_type, OSType('note'));
    QCOMPARE(notes.m_caption, QString("my notes"));
}

// Both folders hold the file and the later one wins, as with sidecars. d2 ends in a slash here and
// has none in the ToRelativePath() call below; either form must do, with no doubled slash in the
// result.
void TestAssetItems::toAbsolutePath()
{
    QTemporaryDir tmp;
    const QString d1 = tmp.path() + "/d1", d2 = tmp.path() + "/d2/";
    QVERIFY(writeFile(d1 + "/Taxa/X/a.jpg", "1"));
    QVERIFY(writeFile(d2 + "Taxa/X/a.jpg", "2"));
    CAssetListItem item;
    item.setFilename("Taxa/X/a.jpg");
    QVERIFY(item.ToAbsolutePath(QStringList{d1, d2}));
    QCOMPARE(item.m_path, tmp.path() + "/d2/Taxa/X/a.jpg");
    QCOMPARE(item.m_type, OSType('foto'));
    // The path is absolute by now, so a second call has nothing to resolve and reports false.
    QVERIFY(!item.ToAbsolutePath(QStringList{d1, d2}));

    CAssetListItem missing;
    missing.setFilename("Taxa/X/none.jpg");
    QVERIFY(!missing.ToAbsolutePath(QStringList{d1, d2}));
    QCOMPARE(missing.m_path, QString("Taxa/X/none.jpg"));

    QVERIFY(item.ToRelativePath(QStringList{d1, tmp.path() + "/d2"}));
    QCOMPARE(item.m_path, QString("Taxa/X/a.jpg"));
}

// Seen from tmp/data, the second row goes into Taxa, then up two levels, and ends at
// tmp/secret.jpg just as the first does; the third names tmp itself.
void TestAssetItems::toAbsolutePathRefusesEscape_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent") << "../secret.jpg";
    QTest::newRow("deep parent") << "Taxa/../../secret.jpg";
    QTest::newRow("dot dot only") << "..";
}

void TestAssetItems::toAbsolutePathRefusesEscape()
{
    QFETCH(QString, path);
    QTemporaryDir tmp;
    const QString dp = tmp.path() + "/data";
    QVERIFY(writeFile(dp + "/Taxa/ok.jpg", "ok"));
    // The target exists, so a refusal can only come from the path leaving the data folder, not
    // from a missing file.
    QVERIFY(writeFile(tmp.path() + "/secret.jpg", "secret"));
    CAssetListItem item;
    item.setFilename(path);
    QVERIFY(!item.ToAbsolutePath(QStringList{dp}));
    QCOMPARE(item.m_path, path);
    QVERIFY(CAssetListItem::ResolveRelativePath(path, QStringList{dp}).isNull());

    // In a list the refused entry is dropped, while the good one beside it is still resolved.
    CAssetList list;
    list.LoadFromUrlList(QStringList{path, "Taxa/ok.jpg"});
    list.ToAbsolutePaths(QStringList{dp});
    QCOMPARE(list.getUrlList(), QStringList{dp + "/Taxa/ok.jpg"});
}

// Expected is the id at the same position as the matching path, or xxxx when none matches. In
// "later nested wins" both /d/a/b and /d/a contain the file; the last match counts, not the
// longest, hence src2. A file in /d/ab must not match /d/a, and an empty path must not match
// everything.
void TestAssetItems::lookupDataSource_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("expected");
    const QStringList two{"/d/a", "/d/b"};
    QTest::newRow("in first") << "/d/a/Taxa/x.jpg" << two << "src1";
    QTest::newRow("in second") << "/d/b/x.jpg" << two << "src2";
    QTest::newRow("case ignored") << "/D/B/x.jpg" << two << "src2";
    QTest::newRow("prefix of another folder") << "/d/ab/x.jpg" << two << "xxxx";
    QTest::newRow("outside") << "/e/x.jpg" << two << "xxxx";
    QTest::newRow("later nested wins") << "/d/a/b/x.jpg" << QStringList{"/d/a/b", "/d/a"} << "src2";
    QTest::newRow("empty path skipped") << "/x.jpg" << QStringList{"", "/d/b"} << "xxxx";
}

void TestAssetItems::lookupDataSource()
{
    QFETCH(QString, path);
    QFETCH(QStringList, paths);
    QFETCH(QString, expected);
    CAssetListItem item;
    item.setFilename(path);
    // Starting from a value that no row expects shows that a failed lookup really writes xxxx.
    item.m_dataSource = 'none';
    item.LookupDataSource(paths, QList<unsigned long>{'src1', 'src2'});
    QCOMPARE(CommonUtils::QStringFromOSType(item.m_dataSource), expected);

    // Lists of different lengths leave the data source as it was.
    item.m_dataSource = 'none';
    // Every row has two paths, so a single id makes the lengths differ.
    item.LookupDataSource(paths, QList<unsigned long>{'src1'});
    QCOMPARE(item.m_dataSource, OSType('none'));
}

// A template that cannot be read must not cost an item the metadata it already has.
void TestAssetItems::templateFailureKeepsMetadata()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/a.xmp", assetPacket("foto", "kept", "")));
    CAssetListItem item;
    item.setFilename(tmp.path() + "/a.jpg");
    QVERIFY(item.LoadMetadata(tmp.path()));
    const XMP_Metadata* before = item.metadata();
    QVERIFY(!item.CreateNewMetadataFromTemplate(tmp.path() + "/missing_template.xmp"));
    // The same pointer means that the old document was kept, not replaced by an equal one.
    QCOMPARE(item.metadata(), before);
    QCOMPARE(item.metadata()->getPropertyValue("dc", "description"), QString("kept"));

    // Without metadata before, a failure must not leave an empty document behind.
    CAssetListItem bare;
    bare.setFilename(tmp.path() + "/b.jpg");
    QVERIFY(!bare.CreateNewMetadataFromTemplate(tmp.path() + "/missing_template.xmp"));
    QVERIFY(!bare.metadata());
}

// Only the template is on disk; the .wav is just a name. From ABCDEF_01.wav come the taxon, which
// is the part before the underscore, the type soun in place of the template's xxxx, and the path
// ABCDEF_01.xmp beside the asset.
void TestAssetItems::templateStampsNewMetadata()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/template.xmp", assetPacket("xxxx", "", "")));
    CAssetListItem item;
    item.setFilename(tmp.path() + "/ABCDEF_01.wav");
    QVERIFY(item.CreateNewMetadataFromTemplate(tmp.path() + "/template.xmp"));
    QVERIFY(item.metadata());
    QCOMPARE(item.metadata()->m_filePath, tmp.path() + "/ABCDEF_01.xmp");
    QCOMPARE(item.metadata()->getPropertyValue("asset", "taxon"), QString("ABCDEF"));
    QCOMPARE(item.metadata()->getPropertyValue("asset", "type"), QString("soun"));
}

// Copies share the parsed metadata; whichever copy edits it gets its own, the others keep theirs.
void TestAssetItems::copiesShareMetadataUntilEdited()
{
    QTemporaryDir tmp;
    QVERIFY(writeFile(tmp.path() + "/a.xmp", assetPacket("pict", "caption", "")));
    CAssetListItem item;
    item.setFilename(tmp.path() + "/a.jpg");
    QVERIFY(item.LoadMetadata(tmp.path()));
    item.m_dataSource = 'user';
    CAssetListItem copy(&item);
    // A copy of a copy: three holders of one document, which the steps below separate one at a
    // time.
    CAssetListItem third(&copy);
    QCOMPARE(copy.m_path, item.m_path);
    QCOMPARE(copy.m_type, OSType('pict'));
    QCOMPARE(copy.m_dataSource, OSType('user'));
    QCOMPARE(copy.metadata(), item.metadata());
    QCOMPARE(third.metadata(), item.metadata());

    // Reads through metadata(), not editableMetadata(), so that looking at a value does not itself
    // separate a copy.
    auto description = [](const CAssetListItem& i) { return i.metadata()->getPropertyValue("dc", "description"); };
    XMP_Metadata* edited = copy.editableMetadata();
    QVERIFY(edited && edited != item.metadata());
    QVERIFY(edited->setPropertyValue("dc", "description", "edited copy"));
    edited->m_modified = true;
    QCOMPARE(description(copy), QString("edited copy"));
    QCOMPARE(description(item), QString("caption"));
    QCOMPARE(description(third), QString("caption"));
    QVERIFY(!item.metadata()->m_modified);
    QCOMPARE(copy.metadata()->m_filePath, item.metadata()->m_filePath);
    // Edited again, the copy's own document is changed in place.
    QCOMPARE(copy.editableMetadata(), edited);

    // The original edited after: the copy that still shared keeps the value read.
    QVERIFY(item.editableMetadata()->setPropertyValue("dc", "description", "edited original"));
    QCOMPARE(description(item), QString("edited original"));
    QCOMPARE(description(third), QString("caption"));
    QCOMPARE(description(copy), QString("edited copy"));
    // The last holder edits in place: nothing is left to share with.
    const XMP_Metadata* last = third.metadata();
    // copy and item each have a document of their own by now, so the pointer must not change.
    QCOMPARE(third.editableMetadata(), last);

    // A list copy shares too, and its edits stay in the copy.
    CAssetList list;
    list.AppendCopy(&third);
    CAssetList listCopy;
    listCopy.CopyFrom(&list);
    QCOMPARE(listCopy.at(0)->metadata(), list.at(0)->metadata());
    // list, listCopy and third share one document here, so this edit must separate only the entry
    // in listCopy.
    listCopy.at(0)->editableMetadata()->setPropertyValue("dc", "description", "in the list copy");
    QCOMPARE(description(*list.at(0)), QString("caption"));
    QCOMPARE(description(*listCopy.at(0)), QString("in the list copy"));
}

// An asset named twice in one pass is parsed once.
void TestAssetItems::repeatedAssetsShareOneParse()
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + "/d1/Taxa/X";
    QVERIFY(writeFile(dir + "/a.jpg", "jpg"));
    QVERIFY(writeFile(dir + "/a.xmp", assetPacket("pict", "a", "")));
    QVERIFY(writeFile(dir + "/b.jpg", "jpg"));
    QVERIFY(writeFile(dir + "/b.xmp", assetPacket("pict", "b", "")));
    CAssetList list;
    // a.jpg comes first and third, with b.jpg between, so a repeat must be found even when it does
    // not follow directly.
    list.LoadFromUrlList(QStringList{dir + "/a.jpg", dir + "/b.jpg", dir + "/a.jpg"});
    list.LoadMetadata(QStringList{tmp.path() + "/d1"});
    QVERIFY(list.at(0)->isMetadataLoaded() && list.at(1)->isMetadataLoaded());
    // Equal pointers prove one shared document; equal captions alone could come from two.
    QCOMPARE(list.at(2)->metadata(), list.at(0)->metadata());
    QVERIFY(list.at(1)->metadata() != list.at(0)->metadata());
    QCOMPARE(list.at(2)->m_caption, QString("a"));
    QCOMPARE(list.at(2)->m_type, OSType('pict'));
    // Editing one of them leaves the other as read.
    list.at(2)->editableMetadata()->setPropertyValue("dc", "description", "changed");
    QCOMPARE(list.at(0)->metadata()->getPropertyValue("dc", "description"), QString("a"));

    // Typed only: each asset gets the type and caption its metadata gives, the one named again
    // too, and no parsed metadata stays behind.
    CAssetList typed;
    typed.LoadFromUrlList(QStringList{dir + "/a.jpg", dir + "/b.jpg", dir + "/a.jpg"});
    // This copy arrives with parsed metadata, unlike the three named by path, so the null check
    // below also covers dropping what was loaded before.
    typed.AppendCopy(list.at(1));
    typed.LoadTypesFromMetadata(QStringList{tmp.path() + "/d1"});
    QStringList got;
    for (const CAssetListItem* item : typed) {
        QVERIFY(!item->metadata());
        got << CommonUtils::QStringFromOSType(item->m_type) + ":" + item->m_caption;
    }
    // The inner parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(got, (QStringList{"pict:a", "pict:b", "pict:a", "pict:b"}));
}

// QTEST_MAIN supplies main() and the application object; since the Q_OBJECT class stands in a
// .cpp, its moc output is included after it.
QTEST_MAIN(TestAssetItems)
#include "tst_assetitems.moc"
