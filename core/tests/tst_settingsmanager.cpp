/*
 * Checks how a stack of ini files answers as one: which file a read comes from, which file a write
 * goes to, and which files get saved. Before each test, and each table row, Qt Test calls init for
 * a temporary folder and an empty manager. The test then has build write and stack the files,
 * works through the manager, and looks into m_app and m_user directly to see which file was
 * touched. cleanup takes the manager down before the folder its files were loaded from.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "testutil_files.h"

#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "Prompter.h"
#include "SettingsMap.h"

namespace {

// Passed to build in place of file text: no second file at all, or one that is on the stack but
// was never loaded. They are compared by value, so no row may use these texts as real contents.
const QByteArray kNoFile("<none>");
const QByteArray kUnloaded("<unloaded>");

// Records the warnings shown while it lives, as "caption|text".
class WarningRecorder : public Prompter
{
public:
    // The prompter that was installed before is kept and put back by the destructor, so nested
    // recorders must end in reverse order.
    WarningRecorder() { m_previous = Prompter::install(this); }
    ~WarningRecorder() override { Prompter::install(m_previous); }
    // Keeps the text and returns at once. The test runs without a GUI application, so no real
    // message box could be shown here.
    void warning(QWidget*, const QString& caption, const QString& text) override { warnings << caption + '|' + text; }
    QStringList warnings;

private:
    Prompter* m_previous = nullptr;
};

} // namespace

class TestSettingsManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readRule_data();
    void readRule();
    void writeRule_data();
    void writeRule();
    void stack();
    void removeSavesEvenUnchanged();
    void removeReportsFailedSave();
    void saveAllOnlyModified();
    void typedValues();
    void mapsAndCodes();

private:
    // Builds the usual stack: "ApplicationSettings" first, then "user_bob" unless user is kNoFile.
    void build(const QByteArray& app, const QByteArray& user);

    // The fixture owns these two: made in init, deleted in cleanup.
    QTemporaryDir* m_dir = nullptr;
    CSettingsManager* m_manager = nullptr;
    // Not deleted here: once appended they are left to the manager. The tests use neither pointer
    // after the manager has removed or cleared its entry, which is why file names are copied
    // beforehand.
    CIniSettings* m_app = nullptr;
    CIniSettings* m_user = nullptr;
};

void TestSettingsManager::init()
{
    m_dir = new QTemporaryDir;
    m_manager = new CSettingsManager;
    // The same test object serves all rows. Without this reset, the row with the application file
    // alone would see the previous row's m_user, and writeRule tests that pointer.
    m_app = m_user = nullptr;
}

void TestSettingsManager::cleanup()
{
    // The destructor prints this warning, so it has to be announced before the delete.
    QTest::ignoreMessage(QtWarningMsg, "CSettingsManager::~CSettingsManager");
    delete m_manager;
    m_manager = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

// The order of the appends matters: the file appended last is asked first when reading. A failed
// QVERIFY in here leaves build but not the test that called it.
void TestSettingsManager::build(const QByteArray& app, const QByteArray& user)
{
    const QString appPath = m_dir->filePath("Vesk.ini");
    writeFile(appPath, app);
    m_app = new CIniSettings;
    m_manager->append("ApplicationSettings", m_app);
    QVERIFY(m_app->Load(appPath, false));
    if (user == kNoFile)
        return;
    const QString userPath = m_dir->filePath("bob.ini");
    m_user = new CIniSettings;
    if (user != kUnloaded) {
        writeFile(userPath, user);
        QVERIFY(m_user->Load(userPath, false));
    }
    m_manager->append("user_bob", m_user);
}

// The two results follow different rules. A value is looked up key by key, from the last file back
// to the first; the list of names comes whole from the last loaded file that has the section.
void TestSettingsManager::readRule_data()
{
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("value");       // GetSetting("S", "k", "<def>")
    QTest::addColumn<QStringList>("names");   // GetSettingNames("S")

    QTest::newRow("user overrides") << QByteArray("[S]\nk=app\n") << QByteArray("[S]\nk=user\n") << "user" << QStringList{"k"};
    // The value falls through to the first file because the user's [S] lacks k, yet the names are
    // just b: the lists are not merged.
    QTest::newRow("user section without key does not hide") << QByteArray("[S]\na=1\nk=app\n") << QByteArray("[S]\nb=2\n")
                                                             << "app" << QStringList{"b"};
    // An empty section still counts as present, so the list is empty while k is still found in the
    // application file.
    QTest::newRow("empty user section hides the list only") << QByteArray("[S]\nk=app\n") << QByteArray("[S]\n")
                                                            << "app" << QStringList{};
    QTest::newRow("only the user has it") << QByteArray("[T]\n") << QByteArray("[S]\nk=user\n") << "user" << QStringList{"k"};
    QTest::newRow("nobody has it") << QByteArray("[T]\nk=1\n") << QByteArray("[U]\nk=2\n") << "<def>" << QStringList{};
    QTest::newRow("unloaded user file is skipped") << QByteArray("[S]\nk=app\n") << kUnloaded << "app" << QStringList{"k"};
    QTest::newRow("application file alone") << QByteArray("[S]\nk=app\n") << kNoFile << "app" << QStringList{"k"};
}

void TestSettingsManager::readRule()
{
    QFETCH(QByteArray, app);
    QFETCH(QByteArray, user);
    QFETCH(QString, value);
    QFETCH(QStringList, names);
    build(app, user);
    QCOMPARE(m_manager->GetSetting("S", "k", "<def>"), value);
    // "<def>" doubles as the mark for a missing key, so no row may store that text as a value.
    QCOMPARE(m_manager->SettingExists("S", "k"), value != "<def>");
    QCOMPARE(m_manager->GetSettingNames("S"), names);
    QCOMPARE(m_manager->GetSettingList("S").size(), names.size());
}

// The rule behind the rows: if the last file holds the key, it alone changes. If just the first
// holds it, that one changes, and the user file gets the key too when it has the section. If
// neither holds it, the last file with the section takes it, or else the last file of the stack.
void TestSettingsManager::writeRule_data()
{
    QTest::addColumn<QByteArray>("app");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("inApp");  // value of [S] k afterwards, "-" when absent
    QTest::addColumn<QString>("inUser");

    QTest::newRow("user holds key") << QByteArray("[S]\nk=app\n") << QByteArray("[S]\nk=user\n") << true << "app" << "new";
    // Both files end up with k=new: the application's old value is replaced, and the user's [S]
    // gains k beside x.
    QTest::newRow("app holds key, user has section") << QByteArray("[S]\nk=app\n") << QByteArray("[S]\nx=1\n") << true << "new" << "new";
    QTest::newRow("app holds key, only app has section") << QByteArray("[S]\nk=app\n") << QByteArray("[T]\nx=1\n") << true << "new" << "-";
    QTest::newRow("no key, user has section") << QByteArray("[S]\nx=1\n") << QByteArray("[S]\nx=1\n") << true << "-" << "new";
    QTest::newRow("no key, only app has section") << QByteArray("[S]\nx=1\n") << QByteArray("[T]\n") << true << "new" << "-";
    QTest::newRow("no key, no section") << QByteArray("[T]\n") << QByteArray("[T]\n") << true << "-" << "new";
    QTest::newRow("application file alone") << QByteArray("[T]\n") << kNoFile << true << "new" << "-";
    // No file has [S], so the write falls to the last file, which refuses because it was never
    // loaded. The application file is not used instead.
    QTest::newRow("unloaded last file refuses") << QByteArray("[T]\n") << kUnloaded << false << "-" << "-";
}

void TestSettingsManager::writeRule()
{
    QFETCH(QByteArray, app);
    QFETCH(QByteArray, user);
    QFETCH(bool, result);
    QFETCH(QString, inApp);
    QFETCH(QString, inUser);
    build(app, user);
    // Announced for this row alone, since an expected message that never comes fails the test.
    if (user == kUnloaded)
        QTest::ignoreMessage(QtWarningMsg, "CIniSettings::SetSetting: not loaded : []");

    QCOMPARE(m_manager->SetSetting("S", "k", "new"), result);
    // Asks the file itself: the manager's answer would not tell which file holds the value.
    QCOMPARE(m_app->SettingExists("S", "k") ? m_app->GetSetting("S", "k") : QString("-"), inApp);
    if (m_user)
        QCOMPARE(m_user->SettingExists("S", "k") ? m_user->GetSetting("S", "k") : QString("-"), inUser);
    // No row starts with k=new in the application file, so the flag must be set exactly where the
    // write reached it.
    QCOMPARE(m_app->isModified(), inApp == "new");
    // Would fail if the value went into the first file while an older one in the user file still
    // hid it.
    if (result)
        QCOMPARE(m_manager->GetSetting("S", "k"), QString("new"));
}

void TestSettingsManager::stack()
{
    build("[S]\nk=1\n", "[S]\nk=2\n");
    // Names are matched without regard to case. An unknown name gives null, and removing one
    // leaves the stack as it was, so k still reads 2.
    QCOMPARE(m_manager->GetSettings("applicationsettings"), m_app);
    QCOMPARE(m_manager->GetSettings("APPLICATIONSETTINGS"), m_app);
    QCOMPARE(m_manager->GetSettings("User_Bob"), m_user);
    QVERIFY(!m_manager->GetSettings("user_alice"));
    m_manager->remove("user_alice");
    QCOMPARE(m_manager->GetSetting("S", "k"), QString("2"));

    m_manager->clear();
    QVERIFY(!m_manager->GetSettings("ApplicationSettings"));
    QCOMPARE(m_manager->GetSetting("S", "k", "d"), QString("d"));
    // With no file on the stack there is nowhere to write, so the call fails; the read above gives
    // its default.
    QVERIFY(!m_manager->SetSetting("S", "k", "v"));
}

void TestSettingsManager::removeSavesEvenUnchanged()
{
    build("[S]\nk=1\n", "[S]\n  k = v  \n");
    const QString userPath = m_user->fileName();
    m_manager->remove("USER_bob");
    QVERIFY(!m_manager->GetSettings("user_bob"));
    // The changed spacing proves that the file was written though nothing was set: "  k = v  "
    // loses its leading blanks and those around the value, but keeps the one before the equals
    // sign.
    QCOMPARE(readFile(userPath), QByteArray("[S]\nk =v\n"));
    QCOMPARE(m_manager->GetSetting("S", "k"), QString("1"));
}

void TestSettingsManager::removeReportsFailedSave()
{
    build("[S]\nk=1\n", "[S]\nk=2\n");
    const QString userPath = m_user->fileName();
    // The user file holds k, so it takes the 3 and has a change to lose.
    QVERIFY(m_manager->SetSetting("S", "k", "3"));
    // The file's place is taken by a folder: the save cannot succeed.
    QVERIFY(QFile::remove(userPath));
    QVERIFY(QDir().mkdir(userPath));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CIniSettings::Save: Unable to write file : "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CSettingsManager::remove : save failed"));
    WarningRecorder boxes;
    m_manager->remove("user_bob");
    // The entry leaves the stack even though its save failed.
    QVERIFY(!m_manager->GetSettings("user_bob"));
    QVERIFY(QFileInfo(userPath).isDir());
    QCOMPARE(boxes.warnings.size(), 1);
    // Just the start is compared; the text after the path is left open.
    QVERIFY2(boxes.warnings.at(0).startsWith("Error: Save Settings|Unable to save settings:\n\n" + userPath + "\n\n"),
             qPrintable(boxes.warnings.at(0)));
}

void TestSettingsManager::saveAllOnlyModified()
{
    build("[S]\n  a = 1\n", "[T]\n  b = 2\n");
    // c is in neither file and only the application file has [S], so the change goes there and the
    // user file stays unmodified.
    QVERIFY(m_manager->SetSetting("S", "c", "3"));
    QVERIFY(m_app->isModified());
    QVERIFY(!m_user->isModified());
    m_manager->SaveAll();
    QCOMPARE(readFile(m_app->fileName()), QByteArray("[S]\na =1\nc=3\n"));
    // The original blanks are still there, so this file was not rewritten. A save would have given
    // "b =2".
    QCOMPARE(readFile(m_user->fileName()), QByteArray("[T]\n  b = 2\n"));
    QVERIFY(!m_app->isModified());
}

void TestSettingsManager::typedValues()
{
    build("[S]\nrect=10, 20,300,400\nrect3=1,2,3\nrectx=1,2,a,4\nsize=640, 480\nsize1=640\nsizex=a,b\n"
          "int=abc\nbool=on\n",
          "[U]\n");
    // The four numbers are x, y, width and height, and a blank after a comma is accepted. With a
    // number missing or unreadable, the whole default is returned, not a partly filled rectangle.
    QCOMPARE(m_manager->GetSettingRect("S", "rect", QRect(1, 1, 1, 1)), QRect(10, 20, 300, 400));
    QCOMPARE(m_manager->GetSettingRect("S", "rect3", QRect(1, 1, 1, 1)), QRect(1, 1, 1, 1));
    QCOMPARE(m_manager->GetSettingRect("S", "rectx", QRect(1, 1, 1, 1)), QRect(1, 1, 1, 1));
    QCOMPARE(m_manager->GetSettingRect("S", "absent", QRect(1, 1, 1, 1)), QRect(1, 1, 1, 1));
    QCOMPARE(m_manager->GetSettingSize("S", "size", QSize(1, 1)), QSize(640, 480));
    QCOMPARE(m_manager->GetSettingSize("S", "size1", QSize(1, 1)), QSize(1, 1));
    QCOMPARE(m_manager->GetSettingSize("S", "sizex", QSize(1, 1)), QSize(1, 1));
    QCOMPARE(m_manager->GetSettingSize("S", "absent", QSize(1, 1)), QSize(1, 1));
    // The default stands in for an absent key only: text that is no number gives 0.
    // SettingsMap::GetSettingInt differs and returns the default for such text.
    QCOMPARE(m_manager->GetSettingInt("S", "int", 5), 0);
    QCOMPARE(m_manager->GetSettingInt("S", "absent", 5), 5);
    QCOMPARE(m_manager->GetSettingBool("S", "bool", false), true);
    QCOMPARE(m_manager->GetSettingBool("S", "absent", true), true);

    // QRect counts both corner points as inside, so the width is 104 - 5 + 1 = 100 and the height
    // 205 - 6 + 1 = 200. The size is stored, not the second corner.
    QVERIFY(m_manager->SetSettingRect("U", "r", QRect(QPoint(5, 6), QPoint(104, 205))));
    QCOMPARE(m_user->GetSetting("U", "r"), QString("5,6,100,200"));
    QCOMPARE(m_manager->GetSettingRect("U", "r", QRect()), QRect(5, 6, 100, 200));
    QVERIFY(m_manager->SetSettingInt("U", "i", -7));
    QCOMPARE(m_manager->GetSettingInt("U", "i", 0), -7);
    QVERIFY(m_manager->SetSettingBool("U", "b", false));
    QCOMPARE(m_user->GetSetting("U", "b"), QString("0"));
}

void TestSettingsManager::mapsAndCodes()
{
    build("[Layout]\nsngl=<map a=\"1\"/>\n[Dock]\nx=1\ny=2\n[Code]\nt=thumbnail\n", "[Dock]\nz=3\n");
    SettingsMap map;
    QVERIFY(m_manager->GetSettingsMap("Layout", "sngl", &map));
    QCOMPARE(map.GetSetting("a"), QString("1"));
    QVERIFY(!m_manager->GetSettingsMap("Layout", "absent", &map));
    QVERIFY(!m_manager->GetSettingsMap("Layout", "sngl", nullptr));

    SettingsMap dock;
    QVERIFY(m_manager->GetSettingsMap("Dock", &dock));
    // Taken from the user's [Dock] alone; x and y of the application file are not mixed in.
    QCOMPARE(dock.keys(), QStringList{"z"});
    QVERIFY(!m_manager->GetSettingsMap("Missing", &dock));

    map.SetSetting("b", "x\ty");
    // The application file holds sngl and the user file has no [Layout], so by the write rule only
    // the application file changes.
    QVERIFY(m_manager->SetSettingsMap("Layout", "sngl", &map));
    QCOMPARE(m_app->GetSetting("Layout", "sngl"), QString("<map a=\"1\" b=\"x&#9;y\"/>"));
    QVERIFY(!m_manager->SetSettingsMap("Layout", "sngl", nullptr));

    // A code is four characters, so "thumbnail" is cut to its first four, "thum".
    QCOMPARE(m_manager->GetSettingOSType("Code", "t", 'xxxx'), OSType('thum'));
    QCOMPARE(m_manager->GetSettingOSType("Code", "absent", 'sngl'), OSType('sngl'));
    QVERIFY(m_manager->SetSettingOSType("Code", "t", 'quad'));
    QCOMPARE(m_manager->GetSetting("Code", "t"), QString("quad"));
}

QTEST_GUILESS_MAIN(TestSettingsManager)
#include "tst_settingsmanager.moc"
