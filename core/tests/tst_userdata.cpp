/*
 * Tests how a user's notes page for a taxon is named, created and stamped, and how folders are
 * made below the user data root, using a throwaway folder tree. init() points the current
 * directory and the app data roots into a temporary folder. Most tests then call setUp(), which
 * writes a template and an ini file and builds settings, data sources and user data manager in
 * that order, each later object being given pointers to the earlier ones. Results are read back
 * from disk and, for failures, from the captured log. cleanup() undoes the process-wide changes.
 */
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DataSourcesManager.h"
#include "Prompter.h"
#include "UserDataManager.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"
#include "testutil_swap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_userdata_cpp {

namespace {

// Drops each warning silently. init() installs it for the length of one test and cleanup() puts
// the previous prompter back.
class QuietPrompter : public Prompter
{
public:
    void warning(QWidget*, const QString&, const QString&) override {}
};

// Makes the parent folders first, since opening a file does not create them. An existing file is
// truncated, which lets a test replace a taxon file halfway. Returns true only if all bytes were
// accepted.
bool putFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Declares only the x and rdf prefixes, so a body has to declare every other prefix it uses.
QByteArray packet(const QByteArray& body)
{
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           + body + "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// Both rdf:about attributes and asset:taxon are left empty, so a value found there later must come
// from the stamping. With withTitle false there is no dc:title to write the caption into, which is
// one of the cases where stamping fails.
QByteArray notesTemplate(bool withTitle)
{
    const QByteArray title = withTitle ? "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">My Notes</rdf:li>"
                                         "</rdf:Alt></dc:title>"
                                       : "";
    return "<html><head><title>Notes</title>\n"
           + packet("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" + title
                    + "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Notes</rdf:li></rdf:Alt>"
                      "</dc:description></rdf:Description>\n"
                      "<rdf:Description rdf:about=\"\" xmlns:asset=\"http://ns.example.org/asset/\">"
                      "<asset:type>html</asset:type><asset:taxon></asset:taxon></rdf:Description>\n")
           + "\n</head><body><p>Write here.</p></body></html>\n";
}

// The default name and the English one differ on purpose: "Crow" gives "Corvus Crow" for x-default
// and "Crow" for en, so a test can tell which entry was copied to the page.
QByteArray taxonFile(const QByteArray& en)
{
    return packet("<rdf:Description rdf:about=\"\" xmlns:taxon=\"http://ns.example.org/taxon/\">"
                  "<taxon:type>species</taxon:type><taxon:name><rdf:Alt>"
                  "<rdf:li xml:lang=\"x-default\">Corvus " + en + "</rdf:li><rdf:li xml:lang=\"en\">" + en
                  + "</rdf:li><rdf:li xml:lang=\"de\">Kraehe</rdf:li></rdf:Alt></taxon:name></rdf:Description>\n");
}

// Collects Qt's messages while an object of this type is in scope. The message handler is a plain
// function pointer for the whole process, so the lines have to be static, and the constructor
// clears them to keep out those of an earlier test. Captured messages are not printed, which is
// why failing checks print s_lines themselves.
struct Log
{
    Log() { s_lines.clear(); m_prev = qInstallMessageHandler(handler); }
    ~Log() { qInstallMessageHandler(m_prev); }
    // Searches for a part of a line, so a test need not spell out the whole message.
    static bool has(const QString& part)
    {
        for (const QString& l : std::as_const(s_lines))
            if (l.contains(part))
                return true;
        return false;
    }
    static QStringList s_lines;
    static void handler(QtMsgType, const QMessageLogContext&, const QString& m) { s_lines << m; }
    QtMessageHandler m_prev;
};
QStringList Log::s_lines;

} // namespace

// QtTest calls the private slots by name: init() and cleanup() run around every test function and
// every data row, and a _data slot supplies the rows for its namesake.
class TestUserData : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void notesFileName_data();
    void notesFileName();
    void createAndStamp();
    void captionSetting();
    void noTaxonMetadata();
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void unstampedPageStays_data();
    void unstampedPageStays();
    void absoluteTaxonDirectory();
    void userDataDirectories();
    void linkedFolders_data();
    void linkedFolders();
    void folderSwappedWhileMade();
    void relativeRootDefault();

private:
    // Kept out of the slots section, since QtTest would otherwise run it as a test of its own.
    void setUp(const QString& extraIni = QString(), bool withTitle = true);

    // Declared in the order of construction, so that destruction runs the other way round and an
    // object goes before those it was given pointers to.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<CSettingsManager> m_settings;
    std::unique_ptr<DataSourcesManager> m_sources;
    std::unique_ptr<UserDataManager> m_user;
    QuietPrompter m_prompter;
    Prompter* m_prev = nullptr;
    // m_root is the user data root written to the ini file; d1 and d2 are the first and second
    // data source, in search order.
    QString m_oldCwd, m_root, d1, d2;
};

void TestUserData::init()
{
    // The folder of the previous test is deleted by this assignment, not by cleanup(), which has
    // by then moved the current directory out of it.
    m_tmp = std::make_unique<QTemporaryDir>();
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_tmp->path());
    // Both roots lead into the temporary folder, so data installed on the machine cannot influence
    // a result.
    VeskUtils::setAppDataRoots(m_tmp->path() + "/roots", m_tmp->path() + "/roots");
    m_prev = Prompter::install(&m_prompter);
    m_root = m_tmp->path() + "/UserData/Data";
    d1 = m_tmp->path() + "/d1";
    d2 = m_tmp->path() + "/d2";
}

void TestUserData::cleanup()
{
    // Reverse order of setUp(): the user data manager was given pointers to the other two, and the
    // data sources one to the settings.
    m_user.reset();
    m_sources.reset();
    m_settings.reset();
    Prompter::install(m_prev);
    VeskUtils::setAppDataRoots(QString(), QString());
    QDir::setCurrent(m_oldCwd);
}

void TestUserData::setUp(const QString& extraIni, bool withTitle)
{
    QDir().mkpath(m_root);
    QDir().mkpath(d1);
    QDir().mkpath(d2);
    // The ini file does not name this template unless a test adds NotesTemplate, so the file name
    // has to match the manager's default.
    QVERIFY(putFile(m_tmp->path() + "/Templates/Notes_Template01.htm", notesTemplate(withTitle)));
    // extraIni lands after the data source entries and must therefore open with a section header
    // of its own, or its keys would count as part of [DataSources].
    const QString ini = "[UserPaths]\nUserData=" + m_root + "\n[DataSources]\n1=<map id=\"one \" enabled=\"1\" path=\""
                        + d1 + "\"/>\n2=<map id=\"two \" enabled=\"1\" path=\"" + d2 + "\"/>\n" + extraIni;
    QVERIFY(putFile(m_tmp->path() + "/Vesk.ini", ini.toUtf8()));
    auto* file = new CIniSettings;
    QVERIFY(file->Load(m_tmp->path() + "/Vesk.ini"));
    m_settings = std::make_unique<CSettingsManager>();
    m_settings->append("ApplicationSettings", file);
    m_sources = std::make_unique<DataSourcesManager>(m_settings.get());
    QVERIFY(m_sources->LoadAndValidateDataPaths(nullptr, "C"));
    m_user = std::make_unique<UserDataManager>(m_settings.get(), m_sources.get());
    m_user->Configure();
    QCOMPARE(m_user->userDataRoot(), m_root);
}

// In the page column "@" stands for the user data root, which is known only once the row runs. The
// page is named after the last folder, so "Taxa/Group/ABCDEF" gives "ABCDEF_Notes.htm".
void TestUserData::notesFileName_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("userTree");
    QTest::newRow("relative") << "Taxa/Group/ABCDEF" << "@/Taxa/Group/ABCDEF/ABCDEF_Notes.htm" << true;
    QTest::newRow("trailing slash") << "Taxa/Group/ABCDEF/" << "@/Taxa/Group/ABCDEF/ABCDEF_Notes.htm" << true;
    QTest::newRow("absolute") << "/Data/Taxa/X" << "/Data/Taxa/X/X_Notes.htm" << false;
    QTest::newRow("climbs out") << "../../etc" << "" << true;
    // Goes down into Taxa, back to the root and then one level above it, so looking only at the
    // start of the path would not reveal the escape.
    QTest::newRow("climbs out later") << "Taxa/../../X" << "" << true;
    QTest::newRow("empty") << "" << "" << false;
}

void TestUserData::notesFileName()
{
    QFETCH(QString, dir);
    QFETCH(QString, page);
    QFETCH(bool, userTree);
    setUp();
    // Starts with the opposite of the expected value, so the later check passes only if the call
    // really sets the flag.
    bool inTree = !userTree;
    QCOMPARE(m_user->getNotesFileName(dir, &inTree), page.replace("@", m_root));
    // For a refused directory the flag carries no meaning and is not compared.
    if (!page.isEmpty())
        QCOMPARE(inTree, userTree);
    // Without a place for the flag the method gives a null name, even for a directory that is
    // otherwise accepted.
    QVERIFY(m_user->getNotesFileName(dir, nullptr).isNull());
}

void TestUserData::createAndStamp()
{
    setUp();
    const QString rel = "Taxa/Group/ABCDEF";
    QVERIFY(putFile(d1 + "/" + rel + "/ABCDEF.xmp", taxonFile("Crow")));
    // The same taxon has a different name in each source, so the title of the page tells which
    // file was read.
    QVERIFY(putFile(d2 + "/" + rel + "/ABCDEF.xml", taxonFile("Raven")));

    bool created = false;
    const QString page = m_user->CheckForAndCreateNotesAsset(rel, &created);
    QCOMPARE(page, m_root + "/" + rel + "/ABCDEF_Notes.htm");
    QVERIFY(created);
    // Hidden files are listed too, so a temporary file left over from the stamping would show up
    // here.
    QCOMPARE(QDir(m_root + "/" + rel).entryList(QDir::Files | QDir::Hidden), QStringList{"ABCDEF_Notes.htm"});

    XMP_Metadata md;
    QVERIFY(md.LoadFromHTMLHeader(page));
    // The ".xmp" of the first source wins over the ".xml" of the later one.
    QCOMPARE(md.getPropertyValue("dc", "title", "en"), QString("Crow"));
    QCOMPARE(md.getPropertyValue("dc", "title", "de"), QString("Kraehe"));
    // The template leaves this property empty; stamping fills in the last folder name of the taxon
    // directory.
    QCOMPARE(md.getPropertyValue("asset", "taxon"), QString("ABCDEF"));
    const QDomNodeList descriptions = md.getDocument().elementsByTagName("rdf:Description");
    QCOMPARE(descriptions.size(), 2);
    for (int i = 0; i < descriptions.size(); ++i) {
        const QDomElement e = descriptions.item(i).toElement();
        // Both descriptions of the template must now name the page. The attribute is accepted with
        // or without its prefix.
        QVERIFY(e.attribute("about") == "ABCDEF_Notes.htm" || e.attribute("rdf:about") == "ABCDEF_Notes.htm");
    }

    // Found again, not created again.
    QVERIFY(putFile(d1 + "/" + rel + "/ABCDEF.xmp", taxonFile("Changed")));
    QCOMPARE(m_user->CheckForAndCreateNotesAsset(rel, &created), page);
    QVERIFY(!created);
    XMP_Metadata again;
    QVERIFY(again.LoadFromHTMLHeader(page));
    // The taxon file now says "Changed", yet the title stays "Crow": a page that already exists is
    // returned as it is and not stamped again.
    QCOMPARE(again.getPropertyValue("dc", "title", "en"), QString("Crow"));
}

void TestUserData::captionSetting()
{
    // A caption from the settings wins over the taxon's name: the title becomes "My crow notes"
    // although the taxon file offers "Crow".
    setUp("[HTMLViewer]\nNotesCaption=My crow notes\n");
    // Only the second source holds the taxon, and only as ".xml".
    QVERIFY(putFile(d2 + "/Taxa/ABCDEF/ABCDEF.xml", taxonFile("Crow")));
    bool created = false;
    const QString page = m_user->CheckForAndCreateNotesAsset("Taxa/ABCDEF", &created);
    QVERIFY(created);
    XMP_Metadata md;
    QVERIFY(md.LoadFromHTMLHeader(page));
    QCOMPARE(md.getPropertyValue("dc", "title"), QString("My crow notes"));
}

// A taxon without a metadata file in any source is no error: the page is created and keeps the
// template's title. Compare unstampedPageStays(), where a file exists but cannot be used.
void TestUserData::noTaxonMetadata()
{
    setUp();
    bool created = false;
    const QString page = m_user->CheckForAndCreateNotesAsset("Taxa/NOMETA", &created);
    QVERIFY(!page.isNull());
    QVERIFY(created);
    XMP_Metadata md;
    QVERIFY(md.LoadFromHTMLHeader(page));
    QCOMPARE(md.getPropertyValue("dc", "title"), QString("My Notes"));
}

// Here "@" stands for the temporary folder, not for the user data root as in notesFileName_data().
void TestUserData::failuresLeaveNothing_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("withTitle");
    QTest::addColumn<bool>("removeRoot");
    QTest::addColumn<QString>("logged");
    QTest::newRow("missing template") << "[HTMLViewer]\nNotesTemplate=Templates/none.htm\n" << true << false
                                      << "Notes template missing : @/Templates/none.htm";
    QTest::newRow("missing root") << QString() << true << true << "UserData path does not exist: ";
}

void TestUserData::failuresLeaveNothing()
{
    QFETCH(QString, ini);
    QFETCH(bool, withTitle);
    QFETCH(bool, removeRoot);
    QFETCH(QString, logged);
    setUp(ini, withTitle);
    QVERIFY(putFile(d1 + "/Taxa/ABCDEF/ABCDEF.xmp", taxonFile("Crow")));
    // Has to wait until setUp() is done, as that creates the root and the manager takes it from
    // the settings there.
    if (removeRoot)
        QVERIFY(QDir(m_root).removeRecursively());
    Log log;
    bool created = true;
    QVERIFY(m_user->CheckForAndCreateNotesAsset("Taxa/ABCDEF", &created).isNull());
    QVERIFY(!created);
    QVERIFY2(Log::has(logged.replace("@", m_tmp->path())), qPrintable(Log::s_lines.join("\n")));
    const QDir folder(m_root + "/Taxa/ABCDEF");
    // The taxon folder may have been made before the failure; what counts is that no file is left
    // in it.
    QVERIFY(!folder.exists() || folder.entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestUserData::unstampedPageStays_data()
{
    QTest::addColumn<bool>("withTitle");
    QTest::addColumn<QByteArray>("taxon");
    QTest::newRow("template without a title") << false << taxonFile("Crow");
    // The taxon file is found but has no taxon:name, so there is nothing to take a title from.
    QTest::newRow("taxon without a name")
        << true << packet("<rdf:Description rdf:about=\"\" xmlns:taxon=\"http://ns.example.org/taxon/\">"
                          "<taxon:type>species</taxon:type></rdf:Description>\n");
}

// A copied page that cannot be stamped stays as it was copied and is opened next time.
void TestUserData::unstampedPageStays()
{
    QFETCH(bool, withTitle);
    QFETCH(QByteArray, taxon);
    setUp(QString(), withTitle);
    QVERIFY(putFile(d1 + "/Taxa/ABCDEF/ABCDEF.xmp", taxon));
    const QString page = m_root + "/Taxa/ABCDEF/ABCDEF_Notes.htm";
    Log log;
    bool created = false;
    // A null result together with created set to true means that the page was copied but could not
    // be stamped.
    QVERIFY(m_user->CheckForAndCreateNotesAsset("Taxa/ABCDEF", &created).isNull());
    QVERIFY(created);
    QFile copied(page);
    QVERIFY(copied.open(QIODevice::ReadOnly));
    // Compares byte for byte, so a page that was partly rewritten before the stamping failed would
    // be noticed.
    QCOMPARE(copied.readAll(), notesTemplate(withTitle));
    QCOMPARE(QDir(m_root + "/Taxa/ABCDEF").entryList(QDir::Files | QDir::Hidden), QStringList{"ABCDEF_Notes.htm"});
    // Two messages are expected: one from the stamping step, which names the page, and one from
    // the method that called it.
    QVERIFY2(Log::has("UserDataManager::UpdateAssetMetadataToMatchTaxon: **ERROR**  : [Taxa/ABCDEF] [" + page + "]"),
             qPrintable(Log::s_lines.join("\n")));
    QVERIFY(Log::has("UserDataManager::CheckForAndCreateNotesAsset: **ERROR**  : [Taxa/ABCDEF]"));

    // The page now exists, and that is enough for it to be returned although it was never stamped.
    QCOMPARE(m_user->CheckForAndCreateNotesAsset("Taxa/ABCDEF", &created), page);
    QVERIFY(!created);
}

// For an absolute taxon directory the page goes beside the taxon and not into the user data. Such
// a directory must already exist: the first call is refused and leaves nothing behind, the second
// succeeds once the folder is there.
void TestUserData::absoluteTaxonDirectory()
{
    setUp();
    bool created = true;
    Log log;
    QVERIFY(m_user->CheckForAndCreateNotesAsset(m_tmp->path() + "/Data/Taxa/X", &created).isNull());
    QVERIFY(Log::has("Taxon directory does not exist!"));
    QVERIFY(!QFileInfo::exists(m_tmp->path() + "/Data"));

    QDir().mkpath(m_tmp->path() + "/Data/Taxa/X");
    const QString page = m_user->CheckForAndCreateNotesAsset(m_tmp->path() + "/Data/Taxa/X", &created);
    QCOMPARE(page, m_tmp->path() + "/Data/Taxa/X/X_Notes.htm");
    QVERIFY(created);
    QVERIFY(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestUserData::userDataDirectories()
{
    setUp();
    QVERIFY(!m_user->UserDataDirectoryExists("A/B/C"));
    // Backslashes and doubled separators are normalised, so "A\B//C" makes the folder A/B/C.
    QVERIFY(m_user->CreateUserDataDirectory("A\\B//C"));
    QVERIFY(m_user->UserDataDirectoryExists("A/B/C"));
    // Resolves to UserData/Outside, a sibling of the root Data, and is refused for that reason.
    QVERIFY(!m_user->CreateUserDataDirectory("A/../../Outside"));
    QVERIFY(!QFileInfo::exists(m_tmp->path() + "/UserData/Outside"));

    bool created = false;
    QVERIFY(m_user->CheckForAndCreateNotesAsset("../Escape", &created).isNull());
    QVERIFY(!QFileInfo::exists(m_tmp->path() + "/UserData/Escape"));
}

void TestUserData::linkedFolders_data()
{
    QTest::addColumn<QString>("target"); // of the link UserData/Data/Taxa/Aves
    QTest::addColumn<bool>("notes");     // My Notes, or only the folders
    QTest::addColumn<QString>("page");   // where the page lands; empty: refused
    QTest::newRow("notes, outside") << "outside" << true << "";
    // The taxon folder already exists behind this link, so the refusal cannot come from a folder
    // that failed to be created.
    QTest::newRow("notes, outside with the taxon there") << "outside/Taxa" << true << "";
    QTest::newRow("notes, dangling outside") << "outside/none" << true << "";
    QTest::newRow("folders, outside") << "outside" << false << "";
    // The returned path keeps the name of the link, while the file itself lands in Birds.
    QTest::newRow("notes, elsewhere inside") << "UserData/Data/Birds" << true << "UserData/Data/Birds/AV0001/AV0001_Notes.htm";
    // This one succeeds, although its page column is empty because no page is asked for.
    QTest::newRow("folders, elsewhere inside") << "UserData/Data/Birds" << false << "";
}

// A link in the user data is followed only where it stays within it: My Notes makes no
// folder and no page outside, and says why.
void TestUserData::linkedFolders()
{
    QFETCH(QString, target);
    QFETCH(bool, notes);
    QFETCH(QString, page);
    setUp();
    QVERIFY(QDir().mkpath(m_tmp->path() + "/outside/Taxa/AV0001"));
    QVERIFY(QDir().mkpath(m_root + "/Birds"));
    QVERIFY(QDir().mkpath(m_root + "/Taxa"));
    // The link takes the place of the folder Aves, so every path to Taxa/Aves/AV0001 passes
    // through it.
    QVERIFY(QFile::link(m_tmp->path() + "/" + target, m_root + "/Taxa/Aves"));
    const QStringList before = QDir(m_tmp->path() + "/outside").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    Log log;
    bool made = false;
    if (notes) {
        bool created = false;
        const QString result = m_user->CheckForAndCreateNotesAsset("Taxa/Aves/AV0001", &created);
        made = !result.isNull();
        QCOMPARE(created, made);
        if (made)
            QCOMPARE(result, m_root + "/Taxa/Aves/AV0001/AV0001_Notes.htm");
    } else {
        made = m_user->CreateUserDataDirectory("Taxa/Aves/AV0001");
        QCOMPARE(made, target.startsWith("UserData"));
    }
    // Success is expected for a row with a page and also for the folder row whose target starts
    // with "UserData", which has none.
    QCOMPARE(made, !page.isEmpty() || (!notes && target.startsWith("UserData")));
    if (!page.isEmpty())
        QVERIFY(QFileInfo(m_tmp->path() + "/" + page).isFile());
    if (!made)
        QVERIFY2(Log::has(notes ? "**REFUSED** outside the user data [Taxa/Aves/AV0001]"
                                : "**FAILED** Directory leaves the user data: " + m_root + "/Taxa/Aves"),
                 qPrintable(Log::s_lines.join("\n")));
    QCOMPARE(QDir(m_tmp->path() + "/outside").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    QCOMPARE(QDir(m_tmp->path() + "/outside/Taxa/AV0001").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // Creating something through the dangling link would have brought its target into being.
    QVERIFY(!QFileInfo::exists(m_tmp->path() + "/outside/none"));
}

// The taxa folder traded for a link to outside while folders are made in it: every level is
// made in the folder checked above it, so nothing appears outside.
void TestUserData::folderSwappedWhileMade()
{
    setUp();
    QVERIFY(QDir().mkpath(m_root + "/Taxa"));
    QVERIFY(QDir().mkpath(m_tmp->path() + "/outside"));
    QVERIFY(QFile::link(m_tmp->path() + "/outside", m_root + "/decoy"));
    // Messages are dropped rather than collected with Log, which would keep every line logged
    // during many thousands of attempts.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Folders are made where nothing moves, before the swaps and after them: what the swaps let
    // through in between is left to the scheduler and proves nothing.
    QVERIFY(m_user->CreateUserDataDirectory("Taxa/Aves/Before"));
    int i = 0;
    int swaps = 0;
    {
        NameSwapper swapper(m_root + "/Taxa", m_root + "/decoy");
        // Runs at least 2000 rounds and goes on until 2000 swaps have happened, but stops at
        // 200000 rounds. If the swaps are reached at round 500, the loop still continues to 2000;
        // if they are not reached by the cap, the check on swaps fails.
        for (; i < 200000 && (i < 2000 || swapper.swaps() < 2000); ++i)
            m_user->CreateUserDataDirectory(QString("Taxa/Aves/AV%1").arg(i));
        // Read while the swapper still exists. The end of this block destroys it, so the folder
        // "After" is made with nothing moving.
        swaps = swapper.swaps();
    }
    qInstallMessageHandler(previous);
    QVERIFY(swaps >= 2000);
    QVERIFY(m_user->CreateUserDataDirectory("Taxa/Aves/After"));
    // Both folders must be found under Taxa, which also requires the real folder to be back under
    // its own name.
    QVERIFY(QFileInfo(m_root + "/Taxa/Aves/Before").isDir() && QFileInfo(m_root + "/Taxa/Aves/After").isDir());
    QCOMPARE(QDir(m_tmp->path() + "/outside").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

void TestUserData::relativeRootDefault()
{
    // With neither settings nor data sources, Configure() falls back to UserData/Data below the
    // current directory and makes it absolute.
    UserDataManager user(nullptr, nullptr);
    user.Configure();
    QCOMPARE(user.userDataRoot(), m_tmp->path() + "/UserData/Data");
    // Stamping needs the data sources.
    QVERIFY(!user.UpdateAssetMetadataToMatchTaxon("Taxa/X", m_tmp->path() + "/x.htm", QString()));
}

} // namespace tst_userdata_cpp

QTEST_MAIN(tst_userdata_cpp::TestUserData)
#include "tst_userdata.moc"
