// The pane's widget-free rules: heading and captions, the history bound, where a request goes,
// and moving an asset with its side files.
#include "AssetMove.h"
#include "CTaxon.h"
#include "HeadingRules.h"
#include "PaneHistory.h"
#include "RequestPlan.h"
#include "TestRoots.h"
#include "XMP_Metadata.h"
#include "testutil_swap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// Builds one language-alternative property as XML text. An empty map gives an empty string, so the
// property is absent from the packet rather than present with no entries. QMap walks its keys in
// order, so "en" comes before "sc". The values are escaped here, which lets tests pass raw text
// such as "Gull & Co"; the property name and the language keys go in as they are.
QString alt(const QString& prop, const QMap<QString, QString>& values)
{
    if (values.isEmpty())
        return QString();
    QString s = "<" + prop + "><rdf:Alt>";
    for (auto it = values.begin(); it != values.end(); ++it)
        s += "<rdf:li xml:lang=\"" + it.key() + "\">" + it.value().toHtmlEscaped() + "</rdf:li>";
    return s + "</rdf:Alt></" + prop + ">";
}

// The body is inserted without escaping, so it must already be well-formed XML. It may use only
// the prefixes declared here: rdf, dc, asset and taxon. A test that needs another prefix has to
// declare it in this string first.
QString packet(const QString& body)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:asset=\"http://ns.example.org/asset/\" xmlns:taxon=\"http://ns.example.org/taxon/\">"
           + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A tile's metadata: taxon code, English and scientific titles, English description.
std::shared_ptr<XMP_Metadata> tileMd(const QString& code, const QString& title, const QString& scTitle = QString(),
                                     const QString& description = QString())
{
    QMap<QString, QString> t;
    // Empty arguments add no map entry, and alt turns an empty map into nothing. A tile made with
    // only a code therefore has no dc:title and no dc:description at all.
    if (!title.isEmpty())
        t["en"] = title;
    if (!scTitle.isEmpty())
        t["sc"] = scTitle;
    QMap<QString, QString> d;
    if (!description.isEmpty())
        d["en"] = description;
    auto md = std::make_shared<XMP_Metadata>();
    // The code goes in unescaped, unlike the titles and the description, so it must hold no XML
    // special characters.
    md->LoadFromString(packet("<asset:taxon>" + code + "</asset:taxon>" + alt("dc:title", t) + alt("dc:description", d)));
    return md;
}

void touch(const QString& path)
{
    QFile f(path);
    // QVERIFY returns only from this helper when it fails. The calling test is marked as failed
    // but runs on without the file.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Names only, folders left out, sorted by name. Tests compare the result directly with a literal
// list, so those lists must be written in the same order.
QStringList listing(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}
} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class tst_PaneLogic : public QObject
{
    Q_OBJECT
private slots:
    void heading_data();
    void heading();
    void captionTrimsDanglingSeparator();
    void historyBound_data();
    void historyBound();
    void historyNewViewAfterBackDropsForwardPart();
    void requestPlan_data();
    void requestPlan();
    void sideFiles_data();
    void sideFiles();
    void moveRefusedWhenATargetExists();
    void moveUndoesOnFailure();
    void moveFromFolderSwappedOutside();
    void moveToFolderSwappedForALink_data();
    void moveToFolderSwappedForALink();
    void sideFilesUnderSwapsListNothingOutside();
    void baseNames_data();
    void baseNames();
};

// The pane taxon has the code GULL01 and its own names, while titled tiles are called "<Tern>" and
// "Sterna" whatever their code. The expected text thus shows the source of a heading: "Gull" can
// only come from the taxon and "Tern" only from a tile.
void tst_PaneLogic::heading_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("taxonType"); // empty: no pane taxon
    QTest::addColumn<QStringList>("codes");  // one tile per code
    QTest::addColumn<bool>("titled");        // the tiles carry titles
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("species");

    QTest::newRow("nothing") << "en" << 0 << "" << QStringList() << true << "<b></b>" << false;
    QTest::newRow("species en") << "en" << 0 << "species" << QStringList{"GULL01", "GULL01"} << true
                                << "<b>Gull &amp; Co <i>Larus</i></b>" << true;
    QTest::newRow("species sc") << "sc" << 0 << "species" << QStringList{"GULL01"} << true << "<b><i>Larus</i></b>" << true;
    QTest::newRow("genus keeps standard captions") << "en" << 0 << "genus" << QStringList{"GULL01"} << true
                                                   << "<b>Gull &amp; Co <i>Larus</i></b>" << false;
    // The two tiles disagree on their code, so neither the taxon's name nor a tile title may stand
    // for the whole view.
    QTest::newRow("mixed taxa") << "en" << 0 << "species" << QStringList{"GULL01", "TERN02"} << true << "<b></b>" << false;
    // The tiles agree with each other but not with the taxon's GULL01. The heading then comes from
    // the first tile's titles, and the page does not count as a species page although the taxon's
    // type is species.
    QTest::newRow("other taxon: first title") << "en" << 0 << "species" << QStringList{"TERN02", "TERN02"} << true
                                              << "<b>&lt;Tern&gt; <i>Sterna</i></b>" << false;
    QTest::newRow("no taxon: first title sc") << "sc" << 0 << "" << QStringList{"TERN02"} << true
                                              << "<b><i>Sterna</i></b>" << false;
    // Nothing to name: the bare bold pair, no empty italics inside it.
    QTest::newRow("no taxon, untitled tile sc") << "sc" << 0 << "" << QStringList{"TERN02"} << false << "<b></b>"
                                                << false;
    // With behaviour 1 the taxon names the heading even though the tile's code is TERN02, and the
    // scientific name is left off.
    QTest::newRow("alternative, layout view") << "en" << 1 << "species" << QStringList{"TERN02"} << true
                                             << "<b>Gull &amp; Co</b>" << false;
}

void tst_PaneLogic::heading()
{
    QFETCH(QString, language);
    QFETCH(int, behaviour);
    QFETCH(QString, taxonType);
    QFETCH(QStringList, codes);
    QFETCH(bool, titled);
    std::unique_ptr<CTaxon> taxon;
    if (!taxonType.isEmpty()) {
        taxon = std::make_unique<CTaxon>();
        taxon->m_id = "GULL01";
        taxon->m_type = taxonType;
        taxon->m_metadata = new XMP_Metadata;
        taxon->m_metadata->LoadFromString(packet(alt("taxon:name", {{"en", "Gull & Co"}, {"sc", "Larus"}})));
    }
    // The tiles hold raw pointers into this metadata, so the list has to keep the shared pointers
    // alive until compose has returned.
    QList<std::shared_ptr<XMP_Metadata>> keep;
    QList<HeadingRules::Tile> tiles;
    for (const QString& code : codes) {
        keep.append(titled ? tileMd(code, "<Tern>", "Sterna") : tileMd(code, QString()));
        tiles.append({code, keep.last().get()});
    }
    const auto h = HeadingRules::compose(tiles, taxon.get(), language, behaviour, 'quad');
    // QTEST compares with the column of that name in the current row, so these two columns need no
    // QFETCH.
    QTEST(h.text, "heading");
    QTEST(h.bSpeciesPage, "species");
}

void tst_PaneLogic::captionTrimsDanglingSeparator()
{
    const auto md = tileMd("GULL01", "Gull", QString(), QString());
    QCOMPARE(HeadingRules::caption(*md, "dc:title,dc:description", "%1 - %2", "en"), QString("Gull"));
    // The tile has no description, and a caption asking for that alone falls back to the title.
    // The two-field pattern above gives the title just once, so the fallback does not fill its
    // second place.
    QCOMPARE(HeadingRules::caption(*md, "dc:description", "%1", "en"), QString("Gull"));
    const auto full = tileMd("GULL01", "Gull", QString(), "On the shore");
    QCOMPARE(HeadingRules::caption(*full, "dc:title,dc:description", "%1 - %2", "en"), QString("Gull - On the shore"));
    // Without a title the description stands alone, not after the separator.
    const auto untitled = tileMd("GULL01", QString(), QString(), "On the shore");
    QCOMPARE(HeadingRules::caption(*untitled, "dc:title,dc:description", "%1 - %2", "en"), QString("On the shore"));
    QCOMPARE(HeadingRules::caption(*tileMd("GULL01", QString()), "dc:title,dc:description", "%1 - %2", "en"), QString());

    // The single view's alternative heading escapes what it reads, too.
    const auto single = tileMd("GULL01", "A<b>", QString(), "x&y");
    // No taxon is passed, so both lines come from the tile: the title in bold, then the
    // description in the smaller font.
    const auto h = HeadingRules::compose({{"GULL01", single.get()}}, nullptr, "en", 1, 'sngl');
    QCOMPARE(h.text, QString("<b>A&lt;b&gt;</b><br><font size=\"2\">x&amp;y</font>"));
}

// The views are titled v0, v1 and so on. With 26 views and a bound of 25, v0 is pushed out and v1
// becomes the oldest. A bound of 0 or below still keeps one entry, the newest: of v0 to v3 only v3
// is left.
void tst_PaneLogic::historyBound_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("views");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("oldest");
    QTest::newRow("25 of 26") << 25 << 26 << 25 << "v1";
    QTest::newRow("below bound") << 25 << 3 << 3 << "v0";
    QTest::newRow("zero counts as one") << 0 << 4 << 1 << "v3";
    QTest::newRow("negative counts as one") << -5 << 2 << 1 << "v1";
}

void tst_PaneLogic::historyBound()
{
    QFETCH(int, bound);
    QFETCH(int, views);
    PaneHistory h;
    for (int i = 0; i < views; ++i) {
        BrowserSnapshot s;
        s.m_title = QString("v%1").arg(i);
        h.add(s, bound);
    }
    QTEST(h.count(), "count");
    // Dropping the oldest entries shifts the rest down, so the current index has to move with them
    // and still point at the view added last.
    QCOMPARE(h.index(), h.count() - 1);
    QTEST(h.at(0).m_title, "oldest");
    QCOMPARE(h.at(h.index()).m_title, QString("v%1").arg(views - 1));
    QVERIFY(!h.canGoForward());
}

void tst_PaneLogic::historyNewViewAfterBackDropsForwardPart()
{
    PaneHistory h;
    QVERIFY(!h.canGoBack());
    for (int i = 0; i < 5; ++i) {
        BrowserSnapshot s;
        s.m_title = QString::number(i);
        h.add(s, 25);
    }
    // Five views stand at 0 to 4. Going back to 2 leaves entries on both sides. Index 5 is just
    // past the end, so that move must be refused without disturbing the current position.
    QVERIFY(h.moveTo(2));
    QVERIFY(h.canGoBack() && h.canGoForward());
    QVERIFY(!h.moveTo(5));
    QCOMPARE(h.index(), 2);
    // The new title must land on the current entry, 2, and survive the next add. That add drops
    // entries 3 and 4 and appends "new" at 3, which leaves four entries.
    h.setCurrentTitle("renamed");
    BrowserSnapshot s;
    s.m_title = "new";
    h.add(s, 25);
    QCOMPARE(h.count(), 4);
    QCOMPARE(h.index(), 3);
    QCOMPARE(h.at(2).m_title, QString("renamed"));
    QCOMPARE(h.at(3).m_title, QString("new"));
}

// An index of -1 means the request names no tile, and a selected value of -1 means none is
// selected. When nothing is replaced, the target equals the number of tiles, the place just after
// the last one.
void tst_PaneLogic::requestPlan_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("mode");
    // mode "" means the old tile's (0).
    QTest::newRow("sngl given") << "sngl" << 0 << 1 << 0 << true << 0 << "";
    QTest::newRow("sngl none") << "sngl" << -1 << 1 << -1 << true << 0 << "";
    QTest::newRow("sngl empty") << "sngl" << -1 << 0 << -1 << false << 0 << "std ";
    // There is still room, so the request goes to place 2 as a new tile although tile 1 is
    // selected. In the next row all four places are taken, and the selected tile is replaced
    // instead.
    QTest::newRow("quad two tiles") << "quad" << -1 << 2 << 1 << false << 2 << "std ";
    QTest::newRow("quad full selected") << "quad" << -1 << 4 << 2 << true << 2 << "";
    QTest::newRow("spec full none selected") << "spec" << -1 << 4 << -1 << false << 4 << "std ";
    QTest::newRow("quad given") << "quad" << 3 << 4 << 1 << true << 3 << "";
    // Here a selected tile is not replaced: without a given index the request is appended at 7.
    QTest::newRow("thum none") << "thum" << -1 << 7 << 2 << false << 7 << "thum";
    QTest::newRow("thum given") << "thum" << 1 << 7 << 2 << true << 1 << "";
    QTest::newRow("other") << "xxxx" << -1 << 3 << 0 << false << 3 << "";
}

// Packs four characters into one number, the first in the highest byte: "quad" gives 0x71756164.
// The text must be empty or have at least four characters, so the trailing blank in "std " counts.
// The uchar casts keep a character above 127 from being sign-extended into the other bytes.
static OSType code4(const QString& s)
{
    if (s.isEmpty())
        return 0;
    const QByteArray b = s.toLatin1();
    return OSType((uchar(b[0]) << 24) | (uchar(b[1]) << 16) | (uchar(b[2]) << 8) | uchar(b[3]));
}

void tst_PaneLogic::requestPlan()
{
    QFETCH(QString, layout);
    QFETCH(int, index);
    QFETCH(int, tiles);
    QFETCH(int, selected);
    const RequestPlan p = RequestPlan::choose(code4(layout), index, tiles, selected);
    QTEST(p.bReplace, "replace");
    QFETCH(int, target);
    // The cast gives both sides the same type, int, which QCOMPARE needs.
    QCOMPARE(int(p.index), target);
    QFETCH(QString, mode);
    QCOMPARE(p.mode, code4(mode));
}

void tst_PaneLogic::sideFiles_data()
{
    QTest::addColumn<QString>("asset");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("moved"); // names in the destination, new base "NEW"
    // ABC123_S_0020.jpg merely begins with the asset's base name, and ABC123_S_002 has no
    // extension. Both must stay behind. The backup keeps its double ending and becomes
    // NEW.jpg.bak.
    QTest::newRow("sidecars and backup")
        << "ABC123_S_002.jpg" << QStringList{"ABC123_S_002.xmp", "ABC123_S_002.jpg.bak", "ABC123_S_0020.jpg", "ABC123_S_002"}
        << QStringList{"NEW.jpg", "NEW.jpg.bak", "NEW.xmp"};
    // The base name runs up to the last dot, here ABC123.v2, so the files of plain ABC123 belong
    // to another asset.
    QTest::newRow("two dots: only its own")
        << "ABC123.v2.jpg" << QStringList{"ABC123.jpg", "ABC123.xmp", "ABC123.v2.xmp"} << QStringList{"NEW.jpg", "NEW.xmp"};
    // If * and ? stood for other characters, aX[b]Y.xml would be taken along too. These names need
    // a file system that allows such characters, which Windows does not.
    QTest::newRow("wildcard characters are literal")
        << "a*[b]?.jpg" << QStringList{"a*[b]?.xml", "aX[b]Y.xml", "ab.jpg", "a.xmp"} << QStringList{"NEW.jpg", "NEW.xml"};
    QTest::newRow("blanks") << "my photo.jpg" << QStringList{"my photo.xmp", "my_photo.xmp"} << QStringList{"NEW.jpg", "NEW.xmp"};
}

void tst_PaneLogic::sideFiles()
{
    QFETCH(QString, asset);
    QFETCH(QStringList, present);
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QDir().mkpath(src);
    QDir().mkpath(dst);
    touch(src + "/" + asset);
    for (const QString& name : present)
        touch(src + "/" + name);
    // The plan only lists the steps; files move in execute. Checking for existing targets comes
    // between the two, while nothing has changed yet.
    const auto steps = AssetMove::plan(src + "/" + asset, dst, "NEW", {tmp.path()});
    QVERIFY(AssetMove::firstExistingTarget(steps).isEmpty());
    QVERIFY(AssetMove::execute(steps, {tmp.path()}));
    // In the first row five files exist at the start, the asset and four others: three arrive and
    // two stay. The sum below would catch a file that was lost or copied instead of moved.
    QTEST(listing(dst), "moved");
    // What did not belong to the asset stayed.
    QCOMPARE(listing(src).size() + listing(dst).size(), present.size() + 1);
}

void tst_PaneLogic::moveRefusedWhenATargetExists()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QDir().mkpath(src);
    QDir().mkpath(dst);
    for (const char* n : {"/A_1.jpg", "/A_1.xmp", "/A_1.xml"})
        touch(src + n);
    touch(dst + "/A_1.xml");
    // The base name stays A_1, so the planned A_1.xml meets the file already in the destination,
    // while the targets for the picture and the .xmp are free.
    const auto steps = AssetMove::plan(src + "/A_1.jpg", dst, "A_1", {tmp.path()});
    QCOMPARE(AssetMove::firstExistingTarget(steps), dst + "/A_1.xml");
    // execute never replaces: the target that exists fails the move and the others go back.
    AssetMove::Step failed;
    QVERIFY(!AssetMove::execute(steps, {tmp.path()}, &failed));
    QCOMPARE(failed.to, dst + "/A_1.xml");
    QCOMPARE(listing(src), (QStringList{"A_1.jpg", "A_1.xml", "A_1.xmp"}));
    // The one file left is the one that was there before the move.
    QCOMPARE(listing(dst), QStringList{"A_1.xml"});
}

void tst_PaneLogic::moveUndoesOnFailure()
{
    QTemporaryDir tmp;
    const QString src = tmp.path() + "/src", dst = tmp.path() + "/dst";
    QDir().mkpath(src);
    QDir().mkpath(dst);
    for (const char* n : {"/B.jpg", "/B.xmp"})
        touch(src + n);
    auto steps = AssetMove::plan(src + "/B.jpg", dst, "B", {tmp.path()});
    // Guards the access to steps[1] below, and shows that the sidecar was planned along with the
    // picture.
    QCOMPARE(steps.size(), 2);
    // Only the second step is made impossible. The picture's own step could succeed, so finding it
    // back in the source folder shows that a partial move is undone.
    steps[1].to = dst + "/missing/B.xmp"; // a folder that is not there
    QVERIFY(!AssetMove::execute(steps, {tmp.path()}));
    QCOMPARE(listing(src), (QStringList{"B.jpg", "B.xmp"}));
    QVERIFY(listing(dst).isEmpty());
}

// The source folder's name leads outside by the time the files move: nothing outside moves,
// and the library's own files stay where they were.
void tst_PaneLogic::moveFromFolderSwappedOutside()
{
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/lib", src = lib + "/src", dst = tmp.path() + "/dst";
    const QString outside = tmp.path() + "/outside";
    for (const QString& d : {src, dst, outside})
        QDir().mkpath(d);
    // The outside folder gets files of the same names, so a move that simply followed the planned
    // paths through the link would find something to take.
    for (const char* n : {"/C.jpg", "/C.xmp"}) {
        touch(src + n);
        touch(outside + n);
    }
    const auto steps = AssetMove::plan(src + "/C.jpg", dst, "C", {lib});
    QCOMPARE(steps.size(), 2);
    // The swap has to come after the plan: the steps then hold paths that were right when listed
    // but now lead through a link.
    QVERIFY(QFile::rename(src, lib + "/kept"));
    QVERIFY(QFile::link(outside, src));
    AssetMove::Step failed;
    QVERIFY(!AssetMove::execute(steps, {lib}, &failed));
    QCOMPARE(listing(outside), (QStringList{"C.jpg", "C.xmp"}));
    QCOMPARE(listing(lib + "/kept"), (QStringList{"C.jpg", "C.xmp"}));
    QVERIFY(listing(dst).isEmpty());
}

// One row swaps the last folder of the destination path, the other a folder further up. Checking
// just the last part of the path would miss the second case.
void tst_PaneLogic::moveToFolderSwappedForALink_data()
{
    QTest::addColumn<QString>("swapped"); // below the library: the destination or the folder above it
    QTest::newRow("destination folder") << "Fam/Dest";
    QTest::newRow("family folder") << "Fam";
}

// Move To while the destination, or the folder above it, keeps trading places with a link to the
// user's private folder outside the library: every move reported done put the picture and its
// sidecar into the library's destination, nothing outside was touched, no file was lost; with
// the folder back in place every move is done.
void tst_PaneLogic::moveToFolderSwappedForALink()
{
    QFETCH(QString, swapped);
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/lib", src = lib + "/Src", dest = lib + "/Fam/Dest";
    const QString outside = tmp.path() + "/private";
    for (const QString& d : {src, dest, outside + "/Dest"})
        QVERIFY(QDir().mkpath(d));
    touch(outside + "/Dest/private.jpg");
    const QString decoy = lib + "/decoy";
    // Either way the destination path ends in private/Dest while the link is in place: through Fam
    // the link supplies the folder above, otherwise Dest itself.
    QVERIFY(QFile::link(swapped == "Fam" ? outside : outside + "/Dest", decoy));
    const TestRoots::Guard roots({lib});
    // The watch starts after the private folder has been filled, so the set-up cannot appear among
    // its events.
    OutsideWatch watch(outside);
    QVERIFY(watch.isValid());

    QStringList done, refused;
    // Every call uses a new number, so no move can fail because an earlier one left a file of the
    // same name. If the plan does not list both files, execute is not called and the move counts
    // as refused, its two files still expected in the source folder.
    auto moveOne = [&](int n) {
        const QString base = QString("P%1").arg(n);
        touch(src + "/" + base + ".jpg");
        touch(src + "/" + base + ".xmp");
        const auto steps = AssetMove::plan(src + "/" + base + ".jpg", dest, base, {lib});
        const bool ok = steps.size() == 2 && AssetMove::execute(steps, {lib});
        (ok ? done : refused) << base;
        return ok;
    };
    int n = 0;
    int swaps = 0;
    // Silences Qt's messages during the many moves that may be refused. The former handler must be
    // back before the qInfo summary, or that line would be swallowed as well.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    {
        NameSwapper swapper(lib + "/" + swapped, decoy);
        // Goes on until there have been at least 2000 swaps and 100 moves. The cap of 100000 moves
        // ends the loop even if the swaps hardly progress, and the check on the swap count then
        // fails the test.
        while (n < 100000 && (swapper.swaps() < 2000 || n < 100))
            moveOne(n++);
        // Read inside the block, because the swapper is destroyed at its end, before the folder is
        // put back.
        swaps = swapper.swaps();
    }
    // Taken now because the control moves below add to the same list.
    const int duringSwaps = int(done.size());
    QVERIFY(putBack(lib + "/" + swapped, decoy));
    // Without swaps, every move is done.
    bool controlDone = true;
    // moveOne stands before the &&, so all 20 control moves run even after one has failed.
    for (int i = 0; i < 20; ++i)
        controlDone = moveOne(n++) && controlDone;
    qInstallMessageHandler(previous);
    qInfo("%d swaps, %d moves, %d done while swapping", swaps, n, duringSwaps);
    QVERIFY(swaps >= 2000);
    QVERIFY(controlDone);

    const QStringList events = watch.events();
    QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
    QCOMPARE(listing(outside + "/Dest"), QStringList{"private.jpg"});
    const QStringList inDest = listing(dest), inSrc = listing(src);
    // Each move has two files and the destination began empty, so three done moves must give
    // exactly six names. The exact counts rule out leftovers of half-finished moves; the loops
    // below check that each pair is where its result says.
    QCOMPARE(inDest.size(), 2 * done.size());
    QCOMPARE(inSrc.size(), 2 * refused.size());
    for (const QString& base : std::as_const(done))
        QVERIFY2(inDest.contains(base + ".jpg") && inDest.contains(base + ".xmp"), qPrintable(base));
    for (const QString& base : std::as_const(refused))
        QVERIFY2(inSrc.contains(base + ".jpg") && inSrc.contains(base + ".xmp"), qPrintable(base));
}

// The side files of an asset whose folder keeps trading places with a link to a private folder
// are listed from the folder inside the library or not at all: no name of the private folder is
// ever listed; with the folder in place they are listed.
void tst_PaneLogic::sideFilesUnderSwapsListNothingOutside()
{
    QTemporaryDir tmp;
    const QString lib = tmp.path() + "/lib", src = lib + "/Src", outside = tmp.path() + "/private";
    QVERIFY(QDir().mkpath(src) && QDir().mkpath(outside));
    for (const char* name : {"/A.jpg", "/A.xmp"})
        touch(src + name);
    // Both folders have an A.jpg, but only the private one has A.secret and only the library's has
    // A.xmp. A listing taken through the link therefore cannot equal the expected one.
    for (const char* name : {"/A.jpg", "/A.secret"})
        touch(outside + name);
    const QString decoy = lib + "/decoy";
    QVERIFY(QFile::link(outside, decoy));
    const TestRoots::Guard roots({lib});
    OutsideWatch watch(outside);
    QVERIFY(watch.isValid());
    // The asset itself is part of the list, and the comparison depends on the order.
    const QStringList own{src + "/A.jpg", src + "/A.xmp"};
    int lists = 0;
    int swaps = 0;
    QStringList wrong;
    {
        NameSwapper swapper(src, decoy);
        while (lists < 100000 && (swapper.swaps() < 2000 || lists < 100)) {
            ++lists;
            const QStringList files = AssetMove::sideFiles(src + "/A.jpg", {lib});
            // An empty list is a valid answer while the link is in place. A wrong one is noted
            // rather than checked here, so the loop finishes and the folder is put back before the
            // test reports it.
            if (!files.isEmpty() && files != own)
                wrong = files;
        }
        swaps = swapper.swaps();
    }
    QVERIFY(putBack(src, decoy));
    qInfo("%d swaps, %d listings", swaps, lists);
    QVERIFY(swaps >= 2000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(", ")));
    // With the folder in place an empty list is no longer accepted. Without this check, a function
    // that never listed anything would pass.
    QCOMPARE(AssetMove::sideFiles(src + "/A.jpg", {lib}), own);
    const QStringList events = watch.events();
    QVERIFY2(events.isEmpty(), qPrintable(events.mid(0, 10).join(", ")));
}

// Two dots in a row are refused even without a separator, as in a..b, and a backslash is refused
// on every platform.
void tst_PaneLogic::baseNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "XYZ789_S_002" << true;
    QTest::newRow("parent") << "../x" << false;
    QTest::newRow("dots") << "a..b" << false;
    QTest::newRow("separator") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("leading dot") << ".hidden" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_PaneLogic::baseNames()
{
    QFETCH(QString, name);
    QTEST(AssetMove::isAcceptableBaseName(name), "ok");
    // The part before the first underscore, ABC123, gives way to the destination folder's name and
    // the extension is dropped, while _S_002 is kept. The check does not depend on the row and
    // repeats with each one.
    QCOMPARE(AssetMove::suggestedBaseName("/x/ABC123_S_002.jpg", "/y/XYZ789"), QString("XYZ789_S_002"));
}

// Runs with a QCoreApplication, so no display is needed; code under test that creates widgets
// would not work here. The moc file is included below because the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(tst_PaneLogic)
#include "tst_PaneLogic.moc"
