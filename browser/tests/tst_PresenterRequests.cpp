// The pane's history and saved state, requests and drops, and moving and deleting assets,
// against scripted tiles on a temporary tree.
#include "testutil_pane.h"
#include "TestRoots.h"

#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "RegularFile.h"
#include "VeskUtils.h"
#include "AssetImporter.h"
#include "UserDataManager.h"
#include "XMP_Metadata.h"

#include <QDir>
#include <QDomDocument>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QUrl>
#include <memory>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_PresenterRequests_cpp {

using namespace PaneTest;

namespace {
using Assets = QList<QPair<QString, OSType>>;

// Stands in for the message boxes: questions get scripted answers, and what was said is kept for
// the test to compare. The constructor installs the object and remembers the one before it, and
// the destructor puts that one back, so nested instances must go in reverse order of creation. The
// tests declare it ahead of the pane, so it is still installed while the pane is destroyed.
class AnsweringPrompter : public Prompter
{
public:
    AnsweringPrompter() { m_previous = Prompter::install(this); }
    ~AnsweringPrompter() override { Prompter::install(m_previous); }
    // Caption and text are joined by a '|' so that one comparison covers both, as in "Holding
    // Folder|Path to Holding folder missing from INI file!".
    void warning(QWidget*, const QString& caption, const QString& text) override { warnings.append(caption + '|' + text); }
    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString& text, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        questions.append(caption + '|' + text);
        return yes ? QMessageBox::Yes : QMessageBox::No;
    }
    // Hands out the scripted answers from the front. With none left it reports ok = false, as a
    // cancelled dialog does, which ends a caller that asks again after a bad answer. The flag is
    // set before an answer is taken, so the last one still counts as given.
    QString getText(QWidget*, const QString&, const QString& label, const QString&, bool* ok) override
    {
        labels.append(label);
        *ok = !answers.isEmpty();
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    // An empty folder, the default, reads as a cancelled choice, just as with QFileDialog.
    QString getExistingDirectory(QWidget*, const QString&, const QString&) override { return folder; }
    void beep() override { ++beeps; }
    bool yes = true;
    QStringList warnings, questions, labels, answers;
    QString folder;
    int beeps = 0;

private:
    Prompter* m_previous = nullptr;
};

// Puts assets on the pane as a taxon's list. List and taxon are both freed on return, so nothing
// the pane uses later may point at these two objects.
void show(Content& c, CPresenter* pane, const Assets& assets, OSType layout = 0)
{
    std::unique_ptr<CAssetList> list(c.makeList(assets));
    std::unique_ptr<CTaxon> taxon(c.makeTaxon());
    pane->SetTaxon(taxon.get(), list.get(), layout);
}

// File names in tile order. A tile whose load failed gives an empty string and so keeps its place
// in the list, which lets a test check positions as well as names.
QStringList urls(CPresenter* pane)
{
    QStringList out;
    for (VeskViewer* v : pane->viewers())
        out.append(QFileInfo(v->getUrl()).fileName());
    return out;
}

// Plain files only, sorted by name, so that a whole folder can be compared at once. A folder that
// does not exist gives an empty list too.
QStringList listing(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Writes a small file, replacing the contents of one already there; the folder must exist. A
// failed QVERIFY in here leaves only this helper: the failure is recorded, but the calling test
// goes on.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Wraps properties into a complete XMP packet with a single description. The body goes in
// unescaped, so it must be well-formed XML, and it may use just the prefixes declared here: asset,
// taxon, rdf and x.
QByteArray packet(const QString& body)
{
    return ("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:asset=\"http://ns.example.org/asset/\" "
            "xmlns:taxon=\"http://ns.example.org/taxon/\">"
            + body + "</rdf:Description></rdf:RDF></x:xmpmeta>")
        .toUtf8();
}
} // namespace

// Each test builds its own scripted tiles, prompter and temporary content, so no test relies on
// files or settings left by another. Slots ending in _data supply the rows for the test of the
// same name.
class tst_PresenterRequests : public QObject
{
    Q_OBJECT
private slots:
    void backAndForwardBeepAtTheEnds();
    void backAndForwardBringBackTheView();
    void savedStateAcrossRestart();
    void largeSnapshotHoldsMetadataOfItsTilesOnly_data();
    void largeSnapshotHoldsMetadataOfItsTilesOnly();
    void savedStateInLinkedFolder_data();
    void savedStateInLinkedFolder();
    void idlePaneKeepsSavedState();
    void requestsPerTemplate();
    void searchResultOnEmptyPane();
    void removedTileIsDeletedLater();
    void replacedTileIsDeletedLater();
    void dropsFromEachSource();
    void droppedDataOfEachSource();
    void tileAppendedPastTheThumbnailLimit();
    void holdingFolderMovesSideFiles();
    void moveRefusedWhenTargetExists();
    void deleteTakesSidecarsOfUserAssetsOnly();
    void renameAnswerLeavingFolderIsRefused();
    void infoAndGoToTaxonActions();
    void notesPageOfTheTaxon_data();
    void notesPageOfTheTaxon();
    void metadataTemplateForAssetWithout();
};

// Showing the taxon makes history entry 0 and the change to the single view entry 1. Stepping
// moves the index between them, and a step past either end only beeps.
void tst_PresenterRequests::backAndForwardBeepAtTheEnds()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'quad');
    pane->OnPresenterAction('sngl');
    QCOMPARE(pane->historyCount(), 2);
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_000.jpg"});
    pane->OnPresenterAction('sngl'); // the current layout adds nothing
    QCOMPARE(pane->historyCount(), 2);

    // Connected after the two entries exist, so it counts the steps alone.
    QSignalSpy changed(pane.get(), &CPresenter::HistoryIndexChanged);
    // The index is already 1, the last of two entries, so there is nowhere to go.
    pane->GoForward();
    QCOMPARE(prompter.beeps, 1);
    pane->GoBack();
    QCOMPARE(pane->historyIndex(), 0);
    QCOMPARE(pane->m_layoutTemplate, OSType('quad'));
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01_001.jpg"}));
    pane->GoBack();
    QCOMPARE(prompter.beeps, 2);
    pane->GoForward();
    QCOMPARE(pane->historyIndex(), 1);
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_000.jpg"});
    // One change for 1 to 0 and one for 0 to 1; the two refused steps emit nothing.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(pane->historyCount(), 2);
}

// Back and Forward show the view as it was: a tile that failed to load keeps its place (so a
// species page's text stays in the band below), the taxon on show stays, and assets come back
// typed by their metadata.
void tst_PresenterRequests::backAndForwardBringBackTheView()
{
    // The scripted tiles take the place of real viewers, so the empty files made here never need
    // to hold a picture or a video.
    ScriptedViewers viewers;
    viewers.failSuffix = ".swf"; // a map this platform cannot show
    AnsweringPrompter prompter;
    Content c;
    const QString gull = c.src1 + "/Birds/Gull";
    const QString tern = c.src1 + "/Birds/Tern";
    QDir().mkpath(tern);
    // A metadata file named like its folder, of type species, marks the folder as a taxon. The
    // checks at the end rely on it to get the taxon back from nothing but file paths.
    touch(gull + "/Gull.xmp", packet("<taxon:type>species</taxon:type><taxon:name><rdf:Alt><rdf:li xml:lang=\"en\">Gull"
                                     "</rdf:li></rdf:Alt></taxon:name>"));
    // Another taxon's picture, a 'pict' by its metadata only: its name says 'foto'.
    touch(tern + "/TERN01_P01.jpg");
    touch(tern + "/TERN01_P01.xmp", packet("<asset:type>pict</asset:type>"));
    std::unique_ptr<CAssetList> list(c.makeList(
        {{"GULL01_V01.mp4", 'vide'}, {"GULL01_M01.swf", 'maps'}, {"GULL01_T01.htm", 'html'}, {"GULL01_T02.htm", 'html'}}));
    auto* foreign = new CAssetListItem;
    foreign->setFilename(tern + "/TERN01_P01.jpg");
    foreign->m_type = 'pict';
    // In front of the taxon's own assets, so that the first tile shows a picture from a foreign
    // folder. A taxon taken from the first tile would then be the wrong one.
    list->insert(0, foreign);
    std::unique_ptr<CTaxon> taxon(c.makeTaxon());
    std::unique_ptr<CPresenter> pane(c.makePane());
    // The size gives the layout real geometry to compare, and the pane must be on screen because
    // isVisible() is false for every child of a hidden window.
    pane->resize(1000, 800);
    pane->show();
    pane->SetTaxon(taxon.get(), list.get(), 'spec');

    // Five assets, four tiles: the map that failed keeps the third place with an empty name, and
    // the second page, GULL01_T02.htm, has to wait.
    const QStringList shown{"TERN01_P01.jpg", "GULL01_V01.mp4", "", "GULL01_T01.htm"};
    QCOMPARE(urls(pane.get()), shown);
    QVERIFY(!pane->viewers().at(2)->isVisible());
    const QRect large = pane->viewers().at(0)->geometry();
    // The page's tile starts at the left edge of the first tile, lies below it and is wider. Had
    // the failed map given up its place, the page would have moved up into it.
    const QRect page = pane->viewers().at(3)->geometry();
    QCOMPARE(page.left(), large.left());
    QVERIFY(page.top() > large.bottom() && page.width() > large.width());

    // Sent through the tile's own signal, as a real drop would be. It replaces the page at place 3
    // and adds the history entry that the next step goes back from.
    emit pane->viewers().at(3)->urlDropped(gull + "/GULL01_T02.htm", 3, 'link');
    QCOMPARE(urls(pane.get()).last(), QString("GULL01_T02.htm"));
    pane->GoBack();
    QCOMPARE(urls(pane.get()), shown);
    QVERIFY(!pane->viewers().at(2)->isVisible());
    QCOMPARE(pane->viewers().at(3)->geometry(), page);
    // The taxon is restored with the view although the first tile belongs to another folder.
    QVERIFY(pane->m_taxon);
    QCOMPARE(pane->m_taxon->m_dir, gull);

    pane->GoForward();
    QCOMPARE(urls(pane.get()).last(), QString("GULL01_T02.htm"));
    QVERIFY(pane->m_taxon);
    pane->OnPresenterAction('quad');
    // This layout takes the picture and the video; the pages and the failed map get no tile.
    QCOMPARE(urls(pane.get()), (QStringList{"TERN01_P01.jpg", "GULL01_V01.mp4"}));

    // A snapshot file mostly of one taxon shows that taxon; one split between two shows none.
    BrowserSnapshot tour;
    tour.m_template = 'quad';
    // Two of the three paths lie in the gull folder, so it has the majority although the tern
    // picture comes first.
    for (const QString& path : {tern + "/TERN01_P01.jpg", gull + "/GULL01_V01.mp4", gull + "/GULL01_T01.htm"})
        tour.appendItem(0, path);
    QVERIFY(tour.SaveAs(c.dir.path() + "/Tour.lxt"));
    // Emptied first, so that the view checked below has to come from the file.
    pane->Clear();
    QVERIFY(pane->LoadFromSnapshot(c.dir.path() + "/Tour.lxt"));
    QVERIFY(pane->m_taxon);
    QCOMPARE(pane->m_taxon->m_dir, gull);
    BrowserSnapshot split;
    split.appendItem(0, tern + "/TERN01_P01.jpg");
    split.appendItem(1, gull + "/GULL01_V01.mp4");
    // One path from each folder gives no majority. The pane still has the gull taxon from the tour
    // at this point, so the old taxon has to be dropped, not just left unset.
    pane->OnSetSnapshot(&split);
    QVERIFY(!pane->m_taxon);
}

// Two panes one after the other play the two runs of the program: the first is destroyed at the
// end of its block, so its view can reach the second only through the saved file.
void tst_PresenterRequests::savedStateAcrossRestart()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    const QString folder = c.dir.path() + "/Snaps";
    c.ini->SetSetting("UserPaths", "Snapshots", folder);
    {
        std::unique_ptr<CPresenter> pane(c.makePane());
        QCOMPARE(pane->getSnapshotDefaultFilename(), folder + "/_PresenterLeft.xml");
        show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}, {"GULL01_002.jpg", 'pict'}}, 'quad');
        // Markup and an entity together: the heading must come back letter for letter, neither
        // decoded nor escaped twice on its way through the XML.
        pane->setHeading("<b>My &amp; view</b>");
        pane->hide(); // a pane not on screen still saves its loaded tiles
        pane->SaveSettings();
    }
    QFile f(folder + "/_PresenterLeft.xml");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    // The path below the source's root is what gets stored, so the saved view does not depend on
    // where the root lies.
    QVERIFY(xml.contains("Birds/Gull/GULL01_001.jpg"));
    QVERIFY(!xml.contains(c.src1.toUtf8())); // stored relative

    // Makes the folder a recognisable taxon before the second pane loads; the check of m_taxon
    // further down needs it.
    touch(c.src1 + "/Birds/Gull/Gull.xmp", packet("<taxon:type>species</taxon:type>"));
    std::unique_ptr<CPresenter> pane(c.makePane());
    // An empty name stands for the pane's default file, the one read back above.
    QVERIFY(pane->LoadFromSnapshot(QString()));
    QCOMPARE(pane->m_layoutTemplate, OSType('quad'));
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01_001.jpg", "GULL01_002.jpg"}));
    QCOMPARE(pane->getHeading(), QString("<b>My &amp; view</b>"));
    // The restored view is the first entry, so there is nothing before it to go back to.
    QCOMPARE(pane->historyCount(), 1);

    // The taxon's whole list comes to the restored view for the other layouts; the tiles stay.
    // A list that lacks one of the tiles is of another view and is refused.
    QVERIFY(pane->m_taxon);
    const QList<QPair<QString, OSType>> taxon{{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}, {"GULL01_002.jpg", 'pict'},
                                              {"GULL01_003.jpg", 'pict'}, {"GULL01_V01.mp4", 'vide'}};
    // mid(1) leaves out GULL01_000.jpg, which is on a tile, so this list cannot be the one the
    // view came from.
    std::unique_ptr<CAssetList> other(c.makeList(taxon.mid(1)));
    QVERIFY(!pane->AdoptTaxonAssets(*other));
    std::unique_ptr<CAssetList> whole(c.makeList(taxon));
    QVERIFY(pane->AdoptTaxonAssets(*whole));
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01_001.jpg", "GULL01_002.jpg"}));
    pane->OnPresenterAction('thum');
    // Five tiles, not three: the thumbnails are built from the adopted list, including the picture
    // and the video that had no tile before.
    QCOMPARE(urls(pane.get()).size(), 5);
}

// Both rows exceed the 300 tiles of the thumbnail view, by a little and by a lot. The expected
// count of parsed metadata is the same for both, which shows that it does not grow with the
// snapshot.
void tst_PresenterRequests::largeSnapshotHoldsMetadataOfItsTilesOnly_data()
{
    QTest::addColumn<int>("pictures");
    QTest::newRow("350") << 350;
    QTest::newRow("900") << 900;
}

// A snapshot of more pictures than the thumbnail view shows: the view holds the parsed
// metadata of its tiles alone, however long the snapshot, while every asset keeps the type its
// metadata gave it for the other layouts to choose by.
void tst_PresenterRequests::largeSnapshotHoldsMetadataOfItsTilesOnly()
{
    QFETCH(int, pictures);
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    const QString folder = c.src1 + "/Birds/Many";
    QDir().mkpath(folder);
    BrowserSnapshot many;
    many.m_template = 'thum';
    for (int i = 0; i < pictures; ++i) {
        // Padded to four digits, so that sorting by name gives the same order as the numbers: for
        // 350 pictures they run from MANY01_0000 to MANY01_0349.
        const QString name = QString("MANY01_%1").arg(i, 4, 10, QChar('0'));
        touch(folder + "/" + name + ".jpg");
        // The last one is a plate by its metadata only.
        touch(folder + "/" + name + ".xmp", packet(i == pictures - 1 ? "<asset:type>pict</asset:type>" : "<asset:type>foto</asset:type>"));
        many.appendItem(i, folder + "/" + name + ".jpg");
    }
    QVERIFY(many.SaveAs(c.dir.path() + "/Many.lxt"));
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(1000, 800);
    pane->show();
    QVERIFY(pane->LoadFromSnapshot(c.dir.path() + "/Many.lxt"));

    // The limit applies to tiles only; the full list keeps every asset so that another layout can
    // choose from all of them.
    QCOMPARE(pane->viewers().size(), 300);
    QCOMPARE(pane->m_allAssets->count(), pictures);
    // Counts the items that hold a parsed packet at the moment; those without one return null.
    auto parsed = [](const CAssetList* list) {
        int n = 0;
        for (const CAssetListItem* item : *list)
            n += item->metadata() ? 1 : 0;
        return n;
    };
    // None in the full list but 300 in the shown one: the items on show must be objects of their
    // own, for shared items would be counted in both lists.
    QCOMPARE(parsed(pane->m_allAssets), 0);
    QCOMPARE(parsed(pane->m_shownAssets), 300);
    for (VeskViewer* tile : pane->viewers())
        QVERIFY(tile->getMetadata()->isLoaded());
    // The type outlives the packet it was read from. Without that the plate, beyond the last tile,
    // would look like all the others.
    QCOMPARE(OSType(pane->m_allAssets->at(pictures - 1)->m_type), OSType('pict'));

    // The species view finds the plate past the thumbnails, and its tile reads its metadata.
    pane->OnPresenterAction('spec');
    // The single 'pict' is the last asset, MANY01_0349.jpg for 350 pictures. value(0) gives an
    // empty string if there is no tile, so a failure shows as a mismatch and not as a crash.
    QCOMPARE(urls(pane.get()).value(0), QString("MANY01_%1.jpg").arg(pictures - 1, 4, 10, QChar('0')));
    QCOMPARE(pane->viewers().at(0)->getMetadata()->getPropertyValue("asset", "type"), QString("pict"));
    // Choosing from the whole list must not leave packets behind in it.
    QCOMPARE(parsed(pane->m_allAssets), 0);
}

// The second column says whether the link's target lies within the application folder; the
// expectations of the test all hang on it.
void tst_PresenterRequests::savedStateInLinkedFolder_data()
{
    QTest::addColumn<QString>("target"); // of the link UserData/Snapshots in the application folder
    QTest::addColumn<bool>("inside");
    QTest::newRow("outside") << "outside" << false;
    QTest::newRow("elsewhere in the user data") << "app/UserData/Other" << true;
}

// The saved state in a Snapshots folder that is a link: one leading out of the application
// folder is neither read at start nor written at quit; one within it is used as before.
void tst_PresenterRequests::savedStateInLinkedFolder()
{
    QFETCH(QString, target);
    QFETCH(bool, inside);
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    const QString app = c.dir.path() + "/app";
    QVERIFY(QDir().mkpath(app + "/UserData/Other"));
    QVERIFY(QDir().mkpath(c.dir.path() + "/outside"));
    QVERIFY(QFile::link(c.dir.path() + "/" + target, app + "/UserData/Snapshots"));
    // Narrows the permitted roots to the two data folders and the application folder, so that
    // "outside" in the same temporary tree really counts as outside.
    TestRoots::only({c.src1, c.user}, {app});
    // A failed check returns from the function at once. The guard puts the roots back on that way
    // out too, so the tests that follow are not affected.
    const auto restoreRoots = qScopeGuard([] { TestRoots::restore(); });
    c.ini->SetSetting("UserPaths", "Snapshots", app + "/UserData/Snapshots");
    // Addressed by the link's target and not through the link, so the test sees the real file
    // whatever the pane makes of the link.
    const QString planted = c.dir.path() + "/" + target + "/_PresenterLeft.xml";
    BrowserSnapshot before;
    before.m_title = "Planted";
    before.m_template = 'sngl';
    before.appendItem(0, c.src1 + "/Birds/Gull/GULL01_001.jpg");
    // A valid snapshot, so that nothing but its place can be the reason for refusing it.
    QVERIFY(before.SaveAs(planted));
    // Called for the files it creates; the list itself is not needed. The picture named in the
    // planted snapshot has to exist, or the load could fail for that reason instead.
    delete c.makeList({{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}});

    std::unique_ptr<CPresenter> pane(c.makePane());
    QCOMPARE(pane->LoadFromSnapshot(QString()), inside);
    // A refused load leaves no trace in the history.
    QCOMPARE(pane->historyCount(), inside ? 1 : 0);
    // The pane needs a tile on show, because one that has shown nothing does not save at all, and
    // the write would then be missing for the wrong reason.
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'sngl');
    pane->setHeading("Quit");
    pane->SaveSettings();
    QFile f(planted);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The new heading reaches the planted file only if the pane wrote through the link.
    QCOMPARE(f.readAll().contains("Quit"), inside);
    // Looks at hidden entries as well: in the refused case the folder holds the planted file and
    // nothing beside it, such as a temporary or backup file; in the other it stays empty.
    QCOMPARE(QDir(c.dir.path() + "/outside").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList(inside ? QStringList() : QStringList{"_PresenterLeft.xml"}));
    // A single warning covers both the refused read and the refused write.
    QCOMPARE(prompter.warnings.size(), inside ? 0 : 1);
}

// A pane that never showed anything has no view worth saving. If it saved all the same, quitting
// early would replace the view of the last session with an empty one.
void tst_PresenterRequests::idlePaneKeepsSavedState()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    const QString folder = c.dir.path() + "/Snaps";
    QDir().mkpath(folder);
    c.ini->SetSetting("UserPaths", "Snapshots", folder);
    // Not a snapshot at all; only the bytes matter, as the save has to leave them alone.
    touch(folder + "/_PresenterLeft.xml", "previous");
    std::unique_ptr<CPresenter> pane(c.makePane());
    QVERIFY(!pane->SaveAsSnapshot(QString()));
    QFile f(folder + "/_PresenterLeft.xml");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("previous"));

    // A snapshot outside the sources opens nothing; one without a template keeps the pane's.
    BrowserSnapshot s;
    // The refused path comes first, so the test also shows that it neither stops the rest nor
    // leaves an empty tile ahead of the good one.
    s.appendItem(0, "/etc/passwd.jpg");
    s.appendItem(1, c.src1 + "/Birds/Gull/GULL01_000.jpg");
    delete c.makeList({{"GULL01_000.jpg", 'pict'}});
    // Set directly, without building a view, so that there is a value to recognise when the
    // snapshot brings no template of its own.
    pane->m_layoutTemplate = 'thum';
    pane->OnSetSnapshot(&s);
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_000.jpg"});
    QCOMPARE(pane->m_layoutTemplate, OSType('thum'));
}

void tst_PresenterRequests::requestsPerTemplate()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}, {"GULL01_002.jpg", 'pict'},
                         {"GULL01_003.jpg", 'pict'}}, 'quad');
    // Puts the file on disk without adding it to the pane's list, so the pane meets an asset it
    // does not know yet.
    delete c.makeList({{"GULL01_009.jpg", 'pict'}});
    const QString extra = c.src1 + "/Birds/Gull/GULL01_009.jpg";
    const int entries = pane->historyCount();
    // In this layout a click in a navigator goes to the selected tile, so the selection decides
    // that place 2 is replaced.
    pane->SelectViewer(2);
    pane->OnAssetSelected(extra, 'nico', 'clik');
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01_001.jpg", "GULL01_009.jpg", "GULL01_003.jpg"}));
    // The asset list changes along with the tile: the new asset takes the old one's position and
    // is not added at the end.
    QCOMPARE(pane->m_allAssets->at(2)->m_path, extra);
    QCOMPARE(pane->historyCount(), entries + 1);

    // The same asset again on its tile: nothing changes.
    pane->OnUrlDropped(extra, 2, 'view');
    QCOMPARE(pane->historyCount(), entries + 1);

    // Thumbnails: a shown asset is selected, another appended.
    pane->OnPresenterAction('thum');
    const int thumbs = int(pane->viewers().size());
    // Read after the change of layout, which may add an entry of its own.
    const int before = pane->historyCount();
    pane->OnAssetSelected(pane->viewers().at(1)->getUrl(), 'nlst', 'clik');
    QCOMPARE(pane->selectedViewerIndex(), 1L);
    QCOMPARE(pane->historyCount(), before);

    // A double click from a search result: single view (one entry), then the result (another).
    pane->OnAssetSelected(extra, 'srch', 'dclk');
    QCOMPARE(pane->m_layoutTemplate, OSType('sngl'));
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_009.jpg"});
    QVERIFY(thumbs >= 4);

    // Stepping wraps at both ends.
    pane->GoThumbnailAsset(0);
    // From position 0 the step back lands on the last asset, count - 1, and the step forward from
    // there returns to 0.
    pane->GoPreviousThumbnailAsset();
    QCOMPARE(pane->m_nThumbnailPosition, pane->m_allAssets->count() - 1);
    pane->GoNextThumbnailAsset();
    QCOMPARE(pane->m_nThumbnailPosition, 0);
    QCOMPARE(urls(pane.get()), QStringList{QFileInfo(pane->m_allAssets->at(0)->m_path).fileName()});

    // A path from content outside the sources opens nothing.
    const QString outside = c.dir.path() + "/outside.jpg";
    // The file exists, so it can only be refused for where it lies; the next link is the opposite
    // case.
    touch(outside);
    const int n = pane->historyCount();
    QSignalSpy messages(pane.get(), &CPresenter::message);
    pane->OnUrlDropped(outside, 0, 'link');
    QCOMPARE(pane->historyCount(), n);
    // A link to a file no source holds is refused as missing, and the user is told either way.
    pane->OnUrlDropped("Birds/Gull/GULL01_404.jpg", 0, 'link');
    QCOMPARE(pane->historyCount(), n);
    QCOMPARE(messages.size(), 2);
    // The message names the path as it was given together with the reason, so the two refusals can
    // be told apart.
    QCOMPARE(messages.at(0).at(0).toString(), "Link refused: " + outside + " (outside the data sources)");
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("Link refused: Birds/Gull/GULL01_404.jpg (missing)"));
    // Nor does a picture in a taxon folder that is a link out of the sources, by either name.
    QVERIFY(QDir().mkpath(c.dir.path() + "/away") && QDir().mkpath(c.src1 + "/Birds"));
    touch(c.dir.path() + "/away/AWAY01_001.jpg");
    // By its text the path lies inside a source, but the folder is a link to "away". The decision
    // has to follow the link to the real place; comparing the start of the path would let it
    // through.
    QVERIFY(QFile::link(c.dir.path() + "/away", c.src1 + "/Birds/Away"));
    pane->OnUrlDropped("Birds/Away/AWAY01_001.jpg", 0, 'link');
    pane->OnUrlDropped(c.src1 + "/Birds/Away/AWAY01_001.jpg", 0, 'link');
    QCOMPARE(pane->historyCount(), n);
    // Two more messages, one for the relative and one for the absolute form of the same file.
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.at(3).at(0).toString(), "Link refused: " + c.src1 + "/Birds/Away/AWAY01_001.jpg (outside the data sources)");
}

// A search result double-clicked before the pane showed anything still gets its tile.
void tst_PresenterRequests::searchResultOnEmptyPane()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    delete c.makeList({{"GULL01_009.jpg", 'pict'}});
    // Sets a layout without assets, so there is no tile that could be selected or replaced.
    pane->setLayoutTemplate('quad');
    QVERIFY(pane->viewers().isEmpty());
    pane->OnAssetSelected("Birds/Gull/GULL01_009.jpg", 'srch', 'dclk');
    QCOMPARE(pane->m_layoutTemplate, OSType('sngl'));
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_009.jpg"});
    // The request came with a path relative to the source; the tile gets the full one.
    QCOMPARE(pane->viewers().first()->getUrl(), c.src1 + "/Birds/Gull/GULL01_009.jpg");
}

// A tile can ask for its own removal, so deleting it at once would destroy an object whose code is
// still running. The pane lets go of it immediately, and the deletion waits for the event loop.
void tst_PresenterRequests::removedTileIsDeletedLater()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    RecordingInspector inspector;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->setMetadataInspector(&inspector);
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'quad');
    // QPointer turns null when the tile is deleted, which lets the test tell "taken out of the
    // pane" from "gone".
    QPointer<VeskViewer> first = pane->viewers().at(0);
    const int timers = int(pane->findChildren<QTimer*>().size());
    // Has to be announced before the call that logs it. The text must match exactly, and the test
    // also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("CPresenter::RemoveViewer: 0 [" + c.src1 + "/Birds/Gull/GULL01_000.jpg]"));
    pane->OnViewerAction(0, 'rmve', QString());
    QVERIFY(first);
    QCOMPARE(pane->findChildren<QTimer*>().size(), timers); // no timer left behind on the pane
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_001.jpg"});
    // The remaining tile moves from index 1 to 0. Requests name tiles by index, so a stale number
    // would hit the wrong tile or none.
    QCOMPARE(pane->viewers().at(0)->getIndex(), 0L);
    // Runs the event loop until the deferred deletion has taken place.
    QTRY_VERIFY(!first);
    // Emptied so that the "Clear" looked for below can only come from removing the last tile.
    inspector.calls.clear();
    pane->RemoveViewer(0);
    QVERIFY(pane->viewers().isEmpty());
    QVERIFY(inspector.calls.contains("Clear"));
    // The current history entry follows the removal, so it now lists no assets.
    QCOMPARE(pane->history().at(pane->historyIndex()).m_urls.size(), 0);
    pane->RemoveViewer(3); // logged only
    QVERIFY(QFileInfo::exists(c.src1 + "/Birds/Gull/GULL01_000.jpg")); // the files stay
}

// Replacing a tile defers the deletion as removing one does, but there is also a new tile to load,
// and the old one is needed again if that load fails.
void tst_PresenterRequests::replacedTileIsDeletedLater()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'quad');
    delete c.makeList({{"GULL01_009.jpg", 'pict'}});
    QPointer<VeskViewer> old = pane->viewers().at(1);
    pane->OnUrlDropped(c.src1 + "/Birds/Gull/GULL01_009.jpg", 1, 'nlst');
    QVERIFY(old);
    // Until it is deleted the old tile is still a child of the pane, so it has to be hidden or it
    // could cover the new one.
    QVERIFY(old->isHidden());
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01_009.jpg"}));
    QTRY_VERIFY(!old);

    // A video lets the old tile go at once: unloaded, not only hidden, before the new one loads.
    delete c.makeList({{"GULL01_V01.mp4", 'vide'}});
    // The plain pointer gives access to the recorded calls. It may be used only until the event
    // loop runs again, which is why QPointer is checked before the calls are read.
    auto* before = tiles(pane.get()).at(0);
    QPointer<VeskViewer> replaced = before;
    pane->OnUrlDropped(c.src1 + "/Birds/Gull/GULL01_V01.mp4", 0, 'nlst');
    QVERIFY(replaced);
    QVERIFY(before->m_calls.contains("Unload"));
    QVERIFY(!before->isLoaded() && before->isHidden());
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_V01.mp4", "GULL01_009.jpg"}));

    // A video that fails to load brings the tile it was to replace back as it was.
    viewers.failSuffix = "bad.mp4";
    delete c.makeList({{"bad.mp4", 'vide'}});
    const int entries = pane->historyCount();
    pane->OnUrlDropped(c.src1 + "/Birds/Gull/bad.mp4", 1, 'nlst');
    // The old tile is back at its place, loaded, with index 1, and the failed attempt leaves no
    // history entry.
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_V01.mp4", "GULL01_009.jpg"}));
    QVERIFY(pane->viewers().at(1)->isLoaded());
    QCOMPARE(pane->viewers().at(1)->getIndex(), 1L);
    QCOMPARE(pane->historyCount(), entries);
}

// Where a drop comes from decides what happens: files from outside go to the importer and never
// straight into a tile, while assets from a tile or a navigator are shown.
void tst_PresenterRequests::dropsFromEachSource()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'quad');
    delete c.makeList({{"GULL01_001.jpg", 'pict'}});
    const QString file = c.src1 + "/Birds/Gull/GULL01_001.jpg";

    // From outside: the import seam, for the pane's taxon named in the naming language.
    struct Importer : AssetImporter {
        void importAssets(CPresenter*, const QStringList& files, const QString& name, const QString& folder) override
        {
            // Files, name and folder in one string, so that one comparison covers the whole call.
            calls.append(files.join(',') + '|' + name + '|' + folder);
        }
        QStringList calls;
    } importer;
    pane->OnUrlListDropped({file}, 'extn'); // no importer yet: logged only
    pane->setAssetImporter(&importer);
    pane->OnUrlListDropped({file}, 'extn');
    // The importer is set by now, but a drop without a taxon name goes no further.
    QVERIFY(importer.calls.isEmpty()); // the taxon has no name to import into
    nameTaxon(pane.get(), QStringLiteral("Gull"));
    pane->OnUrlListDropped({file}, 'extn');
    QCOMPARE(importer.calls, QStringList{file + "|Gull|" + c.src1 + "/Birds/Gull"});
    c.ini->SetSetting("ImportWizard", "Enabled", "0");
    pane->OnUrlListDropped({file}, 'extn');
    // Still the one call from before: the setting switches the import off without the importer
    // being taken away.
    QCOMPARE(importer.calls.size(), 1);
    // None of the drops from outside has added a tile.
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_000.jpg"});

    // From a tile or a navigator (through the tile's own signal): the asset is appended.
    emit pane->viewers().at(0)->urlDropped(file, -1, 'view');
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01_001.jpg"}));
    pane->OnUrlDropped(c.src1 + "/Birds/Gull/GULL01_000.jpg", -1, 'nico');
    // GULL01_000.jpg is on show already and is appended again all the same: here a repeated asset
    // gets a second tile, whereas the thumbnail view merely selected the tile it had.
    QCOMPARE(pane->viewers().size(), 3);
}

// The thumbnail view makes at most 300 tiles; a tile appended after them and then removed
// takes its own asset with it, not the first of the assets that had no tile.
void tst_PresenterRequests::tileAppendedPastTheThumbnailLimit()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    Assets assets;
    // Names run from GULL01_000 to GULL01_301; with 300 tiles the last two, 300 and 301, have
    // none.
    for (int i = 0; i < 302; ++i)
        assets.append({QString("GULL01_%1.jpg").arg(i, 3, 10, QChar('0')), OSType('pict')});
    show(c, pane.get(), assets, 'thum');
    QCOMPARE(pane->viewers().size(), 300);
    delete c.makeList({{"GULL01_X.jpg", 'pict'}});
    pane->OnUrlDropped(c.src1 + "/Birds/Gull/GULL01_X.jpg", -1, 'nico');
    // The new tile has index 300, but in the list of 302 assets that number belonged to
    // GULL01_300.jpg. From here on a tile's number no longer tells which asset is its own.
    QCOMPARE(urls(pane.get()).value(300), QString("GULL01_X.jpg"));
    pane->RemoveViewer(300);
    QStringList all;
    for (int i = 0; i < pane->m_allAssets->count(); ++i)
        all.append(QFileInfo(pane->m_allAssets->at(i)->m_path).fileName());
    // 302 assets, one added and one removed. The three last names show that GULL01_300.jpg
    // survived and that the appended one went.
    QCOMPARE(all.size(), 302);
    QCOMPARE(all.mid(299), (QStringList{"GULL01_299.jpg", "GULL01_300.jpg", "GULL01_301.jpg"}));
}

// Dropped data as the drop event hands it on, for each source the drag came from.
void tst_PresenterRequests::droppedDataOfEachSource()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'quad');
    delete c.makeList({{"GULL01_001.jpg", 'pict'}, {"GULL01 002.jpg", 'pict'}});
    const QString gull = c.src1 + "/Birds/Gull";
    struct Importer : AssetImporter {
        void importAssets(CPresenter*, const QStringList& files, const QString&, const QString&) override { calls.append(files); }
        QList<QStringList> calls;
    } importer;
    pane->setAssetImporter(&importer);
    nameTaxon(pane.get(), QStringLiteral("Gull"));

    // Folders, missing files and remote URLs are no drop.
    QMimeData nothing;
    // One of each kind that has to be filtered out. With nothing left, DropData returns false and
    // adds no tile.
    nothing.setUrls({QUrl::fromLocalFile(gull), QUrl::fromLocalFile(gull + "/gone.jpg"), QUrl("http://example.org/a.jpg")});
    QVERIFY(!pane->DropData(&nothing, 'nico'));
    QCOMPARE(pane->viewers().size(), 1);

    // A navigator's icon view: appended; a name with a blank is decoded once.
    QMimeData fromNavigator;
    // The blank travels as %20 in the URL. Left undecoded, the name would match no file on disk.
    fromNavigator.setUrls({QUrl::fromLocalFile(gull + "/GULL01 002.jpg")});
    QVERIFY(pane->DropData(&fromNavigator, 'nico'));
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01 002.jpg"}));

    // The other pane's tile, as text: appended too.
    QMimeData fromPane;
    // A tile's drag carries its URL as plain text and not as a URL list, so both forms have to be
    // read.
    fromPane.setText(QUrl::fromLocalFile(gull + "/GULL01_001.jpg").toString());
    QVERIFY(pane->DropData(&fromPane, 'view'));
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01 002.jpg", "GULL01_001.jpg"}));
    QVERIFY(importer.calls.isEmpty());

    // From outside: the import seam gets the files once the drop is over.
    QMimeData fromOutside;
    fromOutside.setUrls({QUrl::fromLocalFile(gull + "/GULL01_001.jpg")});
    QVERIFY(pane->DropData(&fromOutside, 'extn'));
    // Nothing has been imported when DropData returns; the call comes through the event loop. An
    // import that opened a dialog inside the drop would hold up the program the files were dragged
    // from.
    QVERIFY(importer.calls.isEmpty());
    QTRY_COMPARE(importer.calls, QList<QStringList>{QStringList{gull + "/GULL01_001.jpg"}});
    QCOMPARE(pane->viewers().size(), 3);

    // From outside onto a tile: the same import, every file of it, and the tile stays.
    importer.calls.clear();
    VeskViewer* tile = pane->viewers().at(1);
    QMimeData onTile;
    onTile.setUrls({QUrl::fromLocalFile(gull + "/GULL01_001.jpg"), QUrl::fromLocalFile(gull + "/GULL01 002.jpg")});
    // Real events are sent to the tile itself, entering first and then dropping as Qt does it, to
    // cover the way from the tile to the pane that calling DropData skips.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &onTile, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tile, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &onTile, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tile, &drop);
    QVERIFY(drop.isAccepted());
    // Both files arrive in a single call and in their order, not one call per file.
    QTRY_COMPARE(importer.calls, (QList<QStringList>{{gull + "/GULL01_001.jpg", gull + "/GULL01 002.jpg"}}));
    QCOMPARE(urls(pane.get()), (QStringList{"GULL01_000.jpg", "GULL01 002.jpg", "GULL01_001.jpg"}));
    // A folder from outside is no file: refused, nothing imported.
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(gull)});
    QDragEnterEvent enterFolder(QPoint(5, 5), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tile, &enterFolder);
    QDropEvent dropFolder(QPointF(5, 5), Qt::CopyAction, &folder, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tile, &dropFolder);
    QVERIFY(!dropFolder.isAccepted());
}

// Files that belong to an asset travel with it. They come in two forms: the same base name with
// another suffix (.xmp), and a suffix added to the full name (.jpg.bak).
void tst_PresenterRequests::holdingFolderMovesSideFiles()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    const QString holding = c.dir.path() + "/Holding";
    QDir().mkpath(holding);
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"ABC123_S_002.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'quad');
    const QString gull = c.src1 + "/Birds/Gull";
    touch(gull + "/ABC123_S_002.xmp");
    touch(gull + "/ABC123_S_002.jpg.bak");

    // Without a configured folder the user is warned and nothing moves, so the same request can be
    // repeated below once the setting is there.
    pane->OnViewerAction(0, 'mthf', QString());
    QCOMPARE(prompter.warnings, QStringList{"Holding Folder|Path to Holding folder missing from INI file!"});
    QCOMPARE(pane->viewers().size(), 2);

    c.ini->SetSetting("Paths", "HoldingFolder", holding);
    QSignalSpy changed(pane.get(), &CPresenter::assetsChanged);
    pane->OnViewerAction(0, 'mthf', QString());
    QCOMPARE(listing(holding), (QStringList{"ABC123_S_002.jpg", "ABC123_S_002.jpg.bak", "ABC123_S_002.xmp"}));
    // The neighbouring picture and its tile stay; its name has nothing in common with the moved
    // one.
    QCOMPARE(listing(gull), QStringList{"GULL01_001.jpg"});
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_001.jpg"});
    QCOMPARE(changed.count(), 1); // the holding folder is no taxon folder
    QCOMPARE(changed.at(0).at(0).toString(), gull);
}

// A move is all or nothing: an asset and its side files must not end up in different folders.
void tst_PresenterRequests::moveRefusedWhenTargetExists()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    const QString dest = c.src1 + "/Birds/Tern";
    QDir().mkpath(dest);
    // Only the sidecar's name is taken at the destination; the picture itself would fit. Checking
    // the picture alone would move it and then fail on its metadata.
    touch(dest + "/GULL01_000.xmp");
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'quad');
    touch(c.src1 + "/Birds/Gull/GULL01_000.xmp");
    // The answer to the folder question that this action asks.
    prompter.folder = dest;
    pane->OnViewerAction(0, 'mtsf', QString());
    QCOMPARE(listing(c.src1 + "/Birds/Gull"), (QStringList{"GULL01_000.jpg", "GULL01_000.xmp"}));
    QCOMPARE(listing(dest), QStringList{"GULL01_000.xmp"});
    QCOMPARE(urls(pane.get()), QStringList{"GULL01_000.jpg"}); // the tile stays
    QCOMPARE(prompter.warnings.size(), 1);
    // Only the start is compared, since more text may follow.
    QVERIFY2(prompter.warnings.first().startsWith("Holding Folder|Unable to move file!"), qPrintable(prompter.warnings.first()));
}

void tst_PresenterRequests::deleteTakesSidecarsOfUserAssetsOnly()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    // Creates the picture under the user's own data. The list is kept because the pane is given it
    // twice.
    std::unique_ptr<CAssetList> list(c.makeList({{"MINE01_1.jpg", 'pict'}}, "user"));
    std::unique_ptr<CTaxon> taxon(c.makeTaxon());
    taxon->m_dir = c.user + "/Birds/Gull";
    pane->SetTaxon(taxon.get(), list.get(), 'quad');
    // Switches to an asset from the data source. Having shown a user's taxon just before must not
    // make this one deletable.
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'quad');
    pane->OnViewerAction(0, 'mttr', QString());
    QVERIFY(prompter.questions.isEmpty()); // not the user's: refused before asking
    QVERIFY(QFileInfo::exists(c.src1 + "/Birds/Gull/GULL01_000.jpg"));

    pane->SetTaxon(taxon.get(), list.get(), 'quad');
    const QString user = c.user + "/Birds/Gull";
    touch(user + "/MINE01_1.xmp");
    touch(user + "/MINE01_1.xml");
    // Begins with the same letters as MINE01_1 but belongs to another asset; matching by the start
    // of the name would delete it as well.
    touch(user + "/MINE01_10.xmp");
    QSignalSpy changed(pane.get(), &CPresenter::assetsChanged);
    pane->OnViewerAction(0, 'mttr', QString());
    QCOMPARE(prompter.questions.size(), 1);
    // The question lists the side files too, so the user sees all that will go before agreeing.
    QVERIFY(prompter.questions.at(0).contains(user + "/MINE01_1.xml"));
    QCOMPARE(listing(user), QStringList{"MINE01_10.xmp"});
    QVERIFY(pane->viewers().isEmpty());
    // One notice for the whole deletion, although three files went.
    QCOMPARE(changed.count(), 1);
}

void tst_PresenterRequests::renameAnswerLeavingFolderIsRefused()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    const QString dest = c.src1 + "/Birds/TERN02";
    QDir().mkpath(dest);
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"ABC123_S_002.jpg", 'pict'}}, 'quad');
    const QString file = c.src1 + "/Birds/Gull/ABC123_S_002.jpg";
    // This name would put the file in the folder above the destination. It is refused and the
    // question asked again; the list of answers is then empty, which counts as cancelling, hence
    // two labels and an untouched file.
    prompter.answers = QStringList{"../x"};
    pane->MoveAsset(file, dest);
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(listing(dest), QStringList());
    QCOMPARE(prompter.labels.size(), 2); // asked again, then cancelled
    QCOMPARE(pane->viewers().size(), 1);

    // A good answer moves and retags: the sidecar's about and taxon follow the new folder.
    touch(c.src1 + "/Birds/Gull/ABC123_S_002.xmp",
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"ABC123_S_002.jpg\" xmlns:asset=\"http://ns.example.org/asset/\">"
          "<asset:taxon>ABC123</asset:taxon></rdf:Description></rdf:RDF></x:xmpmeta>");
    // Named like its folder, which makes the destination a taxon. That is why a second folder is
    // reported as changed below.
    touch(dest + "/TERN02.xmp",
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"\" xmlns:taxon=\"http://ns.example.org/taxon/\"><taxon:type>species</taxon:type>"
          "</rdf:Description></rdf:RDF></x:xmpmeta>");
    prompter.labels.clear();
    // Given without a suffix: the picture keeps .jpg, and the sidecar gets the same new base name.
    prompter.answers = QStringList{"TERN02_S_002"};
    QSignalSpy changed(pane.get(), &CPresenter::assetsChanged);
    pane->MoveAsset(file, dest);
    QCOMPARE(listing(dest), (QStringList{"TERN02.xmp", "TERN02_S_002.jpg", "TERN02_S_002.xmp"}));
    QFile f(dest + "/TERN02_S_002.xmp");
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray xmp = f.readAll();
    // Checks the new file name and the new taxon, which is the name of the destination folder.
    QVERIFY2(xmp.contains("TERN02_S_002.jpg") && xmp.contains(">TERN02<"), xmp.constData());
    QCOMPARE(changed.count(), 2); // source and the destination taxon
    QVERIFY(pane->viewers().isEmpty());
}

void tst_PresenterRequests::infoAndGoToTaxonActions()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'quad');
    // Two signals with similar names: PresenterAction carries the request and the pane's id,
    // action the request and a text.
    QSignalSpy presenter(pane.get(), &CPresenter::PresenterAction);
    QSignalSpy action(pane.get(), &CPresenter::action);
    pane->OnViewerAction(1, 'info', QString());
    QCOMPARE(presenter.first().at(0).value<OSType>(), OSType('info'));
    QCOMPARE(presenter.first().at(1).value<long>(), pane->m_id);
    // Asking for information on a tile selects it as well.
    QCOMPARE(pane->selectedViewerIndex(), 1L);
    pane->OnViewerAction(0, 'gotx', QString()); // an empty taxon is passed on unchanged
    // An unknown action is dropped without a signal, so the count below stays at one.
    pane->OnViewerAction(0, 'zzzz', "x");
    QCOMPARE(action.size(), 1);
    QCOMPARE(action.first().at(0).value<OSType>(), OSType('gotx'));
    QCOMPARE(action.first().at(1).toString(), QString());
    QCOMPARE(pane->viewers().size(), 2);
}

void tst_PresenterRequests::notesPageOfTheTaxon_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("shownAs");
    // The first column is the text of the INI file that Content starts from; the second is the
    // type the page is expected to be loaded as.
    QTest::newRow("text viewer shows notes") << "[HTMLViewer]\nAssetTypes=html,note\n" << "note";
    // Typed 'note', the page would go to the movie viewer, which takes types no viewer lists.
    QTest::newRow("text viewer without notes") << "" << "html";
}

void tst_PresenterRequests::notesPageOfTheTaxon()
{
    QFETCH(QString, ini);
    QFETCH(QString, shownAs);
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c(ini);
    const QString root = c.dir.path() + "/UserData/Data";
    // Left empty, so that the listings below show exactly what the pane creates.
    QDir().mkpath(root);
    // A template whose packet calls the page a plain text page.
    touch(c.dir.path() + "/Notes.htm",
          "<html><head><title>Notes</title>\n<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:asset=\"http://ns.vesk.app/asset/1.0/\">"
          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">My Notes</rdf:li></rdf:Alt></dc:title>"
          "<asset:type>html</asset:type></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>\n"
          "</head><body>mine</body></html>");
    c.ini->SetSetting("UserPaths", "UserData", root);
    c.ini->SetSetting("HTMLViewer", "NotesTemplate", c.dir.path() + "/Notes.htm");
    // Works on the settings and sources of the Content above, and is declared before the pane so
    // that it outlives it.
    UserDataManager users(&c.settings, c.sources);
    users.Configure();
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->ShowNotesForTaxon(); // no user data yet: nothing
    pane->setUserDataManager(&users);
    pane->ShowNotesForTaxon(); // no taxon: nothing
    QVERIFY(listing(root).isEmpty());

    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'quad');
    const int entries = pane->historyCount();
    QSignalSpy changed(pane.get(), &CPresenter::assetsChanged);
    pane->ShowNotesForTaxon();
    // The page's folder repeats the taxon's path below the source, Birds/Gull, under the user's
    // root, and its name is built from the folder's name.
    const QString page = root + "/Birds/Gull/Gull_Notes.htm";
    QCOMPARE(listing(root + "/Birds/Gull"), QStringList{"Gull_Notes.htm"});
    QCOMPARE(changed.size(), 1);
    // The folder is reported relative to the root, unlike in the moves, where the full path is
    // given.
    QCOMPARE(changed.first().at(0).toString(), QString("Birds/Gull"));
    QCOMPARE(pane->m_layoutTemplate, OSType('sngl'));
    QCOMPARE(pane->viewers().size(), 1);
    QCOMPARE(pane->viewers().first()->getUrl(), page);
    QCOMPARE(pane->historyCount(), entries + 1);
    // The tile is a notes page with the page's own packet, so it can be edited and its Info saved.
    auto* tile = static_cast<PaneScriptedViewer*>(pane->viewers().first());
    // The type handed to the tile follows the viewer settings and not the packet: in the first row
    // the page loads as a note although its packet says html.
    QVERIFY2(tile->m_calls.contains("Load " + page + " " + shownAs + " 0"), qPrintable(tile->m_calls.join(" / ")));
    QCOMPARE(tile->m_viewerType, OSType(CPresenter::kViewerHTML));
    QCOMPARE(tile->getMetadata()->m_sourceType, OSType(XMP_Metadata::kSourceHTML));
    // The metadata comes from the page itself and not from a sidecar, so saving goes back into the
    // same file.
    QCOMPARE(tile->getMetadata()->m_filePath, page);
    QCOMPARE(tile->getMetadata()->getPropertyValue("dc", "title"), QString("My Notes"));

    // A second time: the page is there, shown already; nothing new.
    pane->ShowNotesForTaxon();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(pane->historyCount(), entries + 1);
}

void tst_PresenterRequests::metadataTemplateForAssetWithout()
{
    ScriptedViewers viewers;
    AnsweringPrompter prompter;
    Content c;
    const QString previous = QDir::currentPath();
    // The template's path is relative and so depends on the current directory, which belongs to
    // the whole process; it is set back at the end.
    QDir::setCurrent(c.dir.path());
    QDir().mkpath("Templates");
    // The about, taxon and type entries are placeholders to be filled in for the asset, while the
    // title is a default to be kept as it is.
    touch("Templates/Asset.xmp",
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"template\" xmlns:asset=\"http://ns.example.org/asset/\" "
          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><asset:taxon>XXXXXX</asset:taxon><asset:type>none</asset:type>"
          "<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">Untitled</rdf:li></rdf:Alt></dc:title>"
          "</rdf:Description></rdf:RDF></x:xmpmeta>");
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'quad');
    QCOMPARE(pane->viewers().first()->getMetadata()->getPropertyValue("dc", "title"), QString()); // no template set

    c.ini->SetSetting("Metadata", "AssetTemplate", "Templates/Asset.xmp");
    // Shown once more, so that a new tile is built with the setting in force.
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'quad');
    const XMP_Metadata* md = pane->viewers().first()->getMetadata();
    const QString asset = c.src1 + "/Birds/Gull/GULL01_000.jpg";
    // Points to the sidecar the asset would have, although that file does not exist yet.
    QCOMPARE(md->m_filePath, VeskUtils::GetExternalMetadataFileName(asset));
    // The part of the file name before the underscore: GULL01_000.jpg gives GULL01 in place of
    // XXXXXX.
    QCOMPARE(md->getPropertyValue("asset", "taxon"), QString("GULL01"));
    // Filled in for the asset, and not taken from the list, where it was 'pict'.
    QCOMPARE(md->getPropertyValue("asset", "type"), QString("foto"));
    QCOMPARE(md->getPropertyValue("dc", "title", "en"), QString("Untitled"));
    // The description is now about the asset's own file and no longer about "template".
    QCOMPARE(md->m_document->elementsByTagName("rdf:Description").item(0).toElement().attribute("about"),
             QString("GULL01_000.jpg"));
    QCOMPARE(listing(c.src1 + "/Birds/Gull"), QStringList{"GULL01_000.jpg"}); // nothing written
    QDir::setCurrent(previous);
}

} // namespace tst_PresenterRequests_cpp

// Creates the application object and runs the slots. As the class with Q_OBJECT is declared in a
// .cpp, its moc output has to be included here as well, or the meta-object code would be missing
// at link time.
QTEST_MAIN(tst_PresenterRequests_cpp::tst_PresenterRequests)
#include "tst_PresenterRequests.moc"
