/*
 * Tests how DataSourcesManager reads, validates, looks up and saves the numbered entries of the
 * [DataSources] section, and how DataSource keeps its values. Before each test, init creates a
 * temporary folder tree, makes it the working directory and installs a recorder in place of the
 * real message boxes; cleanup puts both back. settingsFrom turns a list of key lines into an ini
 * file on disk and loads it into the settings object the manager works on. Tests then compare the
 * manager's lists, message text, recorded boxes and log output with expected values, where "@"
 * stands for the temporary folder.
 */
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "Prompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Overrides warning so that a validation failure leaves a "caption|text" entry to compare instead
// of a dialog that would wait for a click.
class BoxRecorder : public Prompter
{
public:
    void warning(QWidget*, const QString& caption, const QString& text) override { boxes << caption + "|" + text; }
    QStringList boxes;
};

// Collects log messages for as long as the object lives and then puts the previous handler back.
// Constructing another one clears the lines collected so far, so use one at a time.
class LogCapture
{
public:
    LogCapture() { s_lines.clear(); m_prev = qInstallMessageHandler(handler); }
    ~LogCapture() { qInstallMessageHandler(m_prev); }
    // Static because Qt takes the message handler as a plain function pointer, which has no object
    // to write to.
    static QStringList s_lines;

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg) { s_lines << msg; }
    QtMessageHandler m_prev;
};
QStringList LogCapture::s_lines;

// Builds one map element as the text of an ini value. Nothing is escaped, so id and path must not
// contain quotes; extra is pasted in as further attributes, for example enabled="true".
QString src(const QString& id, const QString& path, const QString& extra = QString())
{
    return "<map id=\"" + id + "\" path=\"" + path + "\" " + extra + "/>";
}

} // namespace

class TestDataSources : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void validation_data();
    void validation();
    void messageWording();
    void listsAreParallel();
    void lookups();
    void save();
    void dataSourceValue();

private:
    // The returned pointer belongs to m_settings: it is valid until the next call or cleanup, and
    // callers must not delete it.
    CSettingsManager* settingsFrom(const QStringList& keys);

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<CSettingsManager> m_settings;
    BoxRecorder m_boxes;
    Prompter* m_prev = nullptr;
    QString m_oldCwd;
};

// The working directory has to be the temporary folder because the rows with relative paths, such
// as "Data", are expected to resolve against it.
void TestDataSources::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_tmp->path());
    // "Missing" and "none", which the failing rows use, are deliberately not in this list.
    for (const char* d : {"a", "b", "c", "Data"})
        QDir().mkpath(m_tmp->path() + "/" + d);
    m_boxes.boxes.clear();
    m_prev = Prompter::install(&m_boxes);
}

// The old working directory is restored here, so the temporary folder is no longer the current one
// when the next init replaces m_tmp and thereby deletes it.
void TestDataSources::cleanup()
{
    Prompter::install(m_prev);
    m_settings.reset();
    QDir::setCurrent(m_oldCwd);
}

// Writes the keys below a [DataSources] header and loads the result. Every "@" in a line becomes
// the temporary path, which is known only at run time: "1=...@/a..." ends up with the absolute
// path of folder a. Returns null if the file cannot be created.
CSettingsManager* TestDataSources::settingsFrom(const QStringList& keys)
{
    QByteArray ini = "[DataSources]\n";
    for (const QString& k : keys)
        ini += QString(k).replace("@", m_tmp->path()).toUtf8() + "\n";
    const QString path = m_tmp->path() + "/Vesk.ini";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    f.write(ini);
    // Closing flushes the buffered text; without it Load could read an incomplete file.
    f.close();
    auto* file = new CIniSettings;
    file->Load(path);
    m_settings = std::make_unique<CSettingsManager>();
    // save() fetches the file again under this same name, so the two must stay equal.
    m_settings->append("ApplicationSettings", file);
    return m_settings.get();
}

void TestDataSources::validation_data()
{
    // ids are the sources expected in the list, valid is the return value, and box tells whether a
    // warning appears. An empty report means that the log is not compared for that row.
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("box");

    QTest::newRow("all valid") << QStringList{"1=" + src("srcA", "@/a"), "2=" + src("srcB", "@/b")}
                               << QStringList{"srcA", "srcB"}
                               << QStringList{"  VALID         : @/a", "  VALID         : @/b"} << true << false;
    // Reading goes up from 1 and ends at the first number that is absent, so entry 4 is not
    // reached although its folder exists.
    QTest::newRow("stops at the missing 3") << QStringList{"1=" + src("srcA", "@/a"), "2=" + src("srcB", "@/b"),
                                                           "4=" + src("srcC", "@/c")}
                                            << QStringList{"srcA", "srcB"}
                                            << QStringList{"  VALID         : @/a", "  VALID         : @/b"} << true
                                            << false;
    // Unlike a missing number, an entry without an id is only passed over: entry 3 is still read.
    QTest::newRow("no id skipped") << QStringList{"1=" + src("srcA", "@/a"), "2=<map path=\"@/b\"/>",
                                                  "3=" + src("srcC", "@/c")}
                                   << QStringList{"srcA", "srcC"}
                                   << QStringList{"  VALID         : @/a", "  VALID         : @/c"} << true << false;
    // An empty path ends the reading just as a missing number does, so srcC is not listed and no
    // warning appears.
    QTest::newRow("empty path ends") << QStringList{"1=" + src("srcA", "@/a"), "2=" + src("srcB", ""),
                                                    "3=" + src("srcC", "@/c")}
                                     << QStringList{"srcA"} << QStringList{"  VALID         : @/a"} << true << false;
    QTest::newRow("relative resolved") << QStringList{"1=" + src("srcA", "Data")} << QStringList{"srcA"}
                                       << QStringList{"  VALID         : @/Data"} << true << false;
    // An inaccessible source stays in the list and causes a warning, but the result is still true
    // because srcB is valid.
    QTest::newRow("relative unresolved") << QStringList{"1=" + src("srcA", "Missing"), "2=" + src("srcB", "@/b")}
                                         << QStringList{"srcA", "srcB"}
                                         << QStringList{"  **UNRESOLVED**: Missing", "  VALID         : @/b"} << true
                                         << true;
    QTest::newRow("missing folder") << QStringList{"1=" + src("srcA", "@/none"), "2=" + src("srcB", "@/b")}
                                    << QStringList{"srcA", "srcB"}
                                    << QStringList{"  **INVALID**   : @/none", "  VALID         : @/b"} << true
                                    << true;
    // Folder a exists, yet the volume attribute alone makes the source unusable. As it is the only
    // one, the result is false.
    QTest::newRow("volume only") << QStringList{"1=" + src("srcA", "@/a", "volume=\"Vol\"")} << QStringList{"srcA"}
                                 << QStringList{"  **VOLUME NAMES NOT SUPPORTED ON OS X**: [Vol] @/a"} << false
                                 << true;
    QStringList ten;
    QStringList nine;
    for (int n = 1; n <= 10; ++n) {
        // Pads the number to three digits so that each id has four characters: 1 gives "s001" and
        // 10 gives "s010".
        const QString id = QString("s%1").arg(n, 3, 10, QChar('0'));
        ten << QString::number(n) + "=" + src(id, "@/a");
        if (n <= 9)
            nine << id;
    }
    // Ten entries go in and nine ids are expected back, so the tenth must be left out without a
    // warning.
    QTest::newRow("only nine read") << ten << nine << QStringList() << true << false;
    QTest::newRow("none at all") << QStringList() << QStringList() << QStringList() << false << true;
}

void TestDataSources::validation()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, report);
    QFETCH(bool, valid);
    QFETCH(bool, box);
    DataSourcesManager manager(settingsFrom(keys));
    // Created after the settings are loaded, so only messages from the validation onwards are
    // recorded.
    LogCapture log;
    QCOMPARE(manager.LoadAndValidateDataPaths(nullptr, "Caption"), valid);

    QStringList gotIds;
    // The ids are numbers in the manager; turning them back into text makes a failed comparison
    // readable.
    for (const DataSource& ds : manager.getDataSourceList(false))
        gotIds << CommonUtils::QStringFromOSType(OSType(ds.id()));
    QCOMPARE(gotIds, ids);
    if (!report.isEmpty()) {
        // The report has to arrive as a single log message: contains() compares whole entries, so
        // heading, lines and "\r\n" endings must all match exactly.
        QString expected = "DataSourcesManager::LoadAndValidateDataPaths \r\n";
        for (const QString& line : report)
            expected += QString(line).replace("@", m_tmp->path()) + "\r\n";
        QVERIFY2(log.s_lines.contains(expected), qPrintable(log.s_lines.join("\n")));
    }
    QCOMPARE(m_boxes.boxes.size(), box ? 1 : 0);
    // The message must be empty exactly when no box was shown, and otherwise be the very text of
    // the box.
    QCOMPARE(manager.message().isEmpty(), !box);
    if (box)
        QCOMPARE(m_boxes.boxes[0], "Caption|" + manager.message());
}

// Neither source is usable, so the text gets its closing sentence about no valid paths. The
// unresolved path is quoted as written, while the other one shows its volume in brackets before
// the absolute path.
void TestDataSources::messageWording()
{
    DataSourcesManager manager(settingsFrom({"1=" + src("srcA", "Missing"), "2=" + src("srcB", "@/a", "volume=\"V\"")}));
    QVERIFY(!manager.LoadAndValidateDataPaths(nullptr, "C"));
    QCOMPARE(manager.message(),
             "The following data paths are not accessible:<br><br><b>Missing<br>[V] " + m_tmp->path()
                 + "/a<br></b><br><br>Please check Paths in Preferences or the [DataSources] section in Vesk.ini!"
                   "<br><br>There are NO valid data paths!");
    // Inaccessible sources stay listed: the unresolved one with an empty folder.
    QCOMPARE(manager.getDataPathsList(false), (QStringList{"", m_tmp->path() + "/a"}));
    // QCOMPARE treats null and empty strings as equal; lookups() uses isNull() where an unknown id
    // is concerned.
    QCOMPARE(manager.getFullDataPath('srcA'), QString(""));
}

// Entry i of the path list and entry i of the id list must belong to the same source, with and
// without the enabled filter. "1" counts as enabled just like "true", so filtering leaves srcA and
// srcC.
void TestDataSources::listsAreParallel()
{
    DataSourcesManager manager(settingsFrom({"1=" + src("srcA", "@/a", "enabled=\"true\""),
                                             "2=" + src("srcB", "@/b", "enabled=\"false\""),
                                             "3=" + src("srcC", "@/c", "enabled=\"1\"")}));
    QVERIFY(manager.LoadAndValidateDataPaths(nullptr, "C"));
    const QString r = m_tmp->path();
    QCOMPARE(manager.getDataPathsList(true), (QStringList{r + "/a", r + "/c"}));
    // With GCC and Clang a four-character literal packs its characters from the highest byte down:
    // 'srcA' is 0x73726341.
    QCOMPARE(manager.getDataSourceIDsList(true), (QList<unsigned long>{'srcA', 'srcC'}));
    QCOMPARE(manager.getDataPathsList(false), (QStringList{r + "/a", r + "/b", r + "/c"}));
    QCOMPARE(manager.getDataSourceIDsList(false), (QList<unsigned long>{'srcA', 'srcB', 'srcC'}));
    QCOMPARE(manager.getDataSourceList(true).size(), 2);
}

// The id "user" occurs twice on purpose: both ways of looking it up must return the first entry,
// with folder a and the yellow caption.
void TestDataSources::lookups()
{
    DataSourcesManager manager(settingsFrom({"1=" + src("user", "@/a", "CaptionBkgndColor=\"yellow\""),
                                             "2=" + src("user", "@/b"), "3=" + src("srcC", "@/c")}));
    QVERIFY(manager.LoadAndValidateDataPaths(nullptr, "C"));
    DataSource ds;
    QVERIFY(manager.getDataSource('user', &ds));
    QCOMPARE(ds.fullPath(), m_tmp->path() + "/a");
    QCOMPARE(ds.captionBkgndColor(), QColor("yellow"));
    QVERIFY(manager.getDataSource('srcC', &ds));
    // ds still held the yellow source before this lookup, so the invalid colour also shows that
    // its old contents were replaced.
    QVERIFY(!ds.captionBkgndColor().isValid());
    QCOMPARE(manager.getFullDataPath('user'), m_tmp->path() + "/a");
    QVERIFY(!manager.getDataSource('none', &ds));
    // Null marks an unknown id.
    QVERIFY(manager.getFullDataPath('none').isNull());

    // A manager without settings must report failure from both calls.
    DataSourcesManager without(nullptr);
    QVERIFY(!without.LoadAndValidateDataPaths(nullptr, "C"));
    QVERIFY(!without.Save());
}

// Five sources are loaded and three are saved, so keys 4 and 5 have to disappear from the section.
// Key 12 must survive because it lies outside the numbers the manager reads. The names come back
// in text order, which puts "12" before "2".
void TestDataSources::save()
{
    QStringList keys;
    for (int n = 1; n <= 5; ++n)
        keys << QString::number(n) + "=" + src(QString("src%1").arg(n), "@/a");
    keys << "12=kept";
    CSettingsManager* settings = settingsFrom(keys);
    DataSourcesManager manager(settings);
    QVERIFY(manager.LoadAndValidateDataPaths(nullptr, "C"));
    QList<DataSource> three = manager.getDataSourceList(false).mid(0, 3);
    // Index 2 is the third source, which Save writes under key 3.
    three[2].SetSetting("name", "Changed");
    manager.setDataSourceList(three);
    QVERIFY(manager.Save());
    CIniSettings* app = settings->GetSettings("ApplicationSettings");
    QCOMPARE(app->GetSettingNames("DataSources"), (QStringList{"1", "12", "2", "3"}));
    SettingsMap third;
    QVERIFY(settings->GetSettingsMap("DataSources", "3", &third));
    QCOMPARE(third.GetSetting("name"), QString("Changed"));

    // Nothing to remove and no source: nothing performed, false.
    manager.setDataSourceList({});
    // Removing 1 to 3 by hand leaves only key 12, which does not count as something to remove.
    app->RemoveSetting("DataSources", "1");
    app->RemoveSetting("DataSources", "2");
    app->RemoveSetting("DataSources", "3");
    QVERIFY(!manager.Save());
}

void TestDataSources::dataSourceValue()
{
    DataSource fresh;
    QCOMPARE(fresh.id(), 0UL);
    // A default-constructed source is white, whereas one loaded without a colour has an invalid
    // colour, as lookups() shows.
    QCOMPARE(fresh.captionBkgndColor(), QColor(255, 255, 255));
    DataSource ds;
    ds.SetSetting("id", "abcd");
    ds.SetSetting("enabled", "true");
    ds.SetSetting("path", "/p");
    QCOMPARE(ds.id(), (unsigned long)'abcd');
    // Fixed once read.
    ds.SetSetting("id", "wxyz");
    // The id is worked out at the first read and then kept, so the later setting "wxyz" has no
    // effect on it.
    QCOMPARE(ds.id(), (unsigned long)'abcd');
    DataSource copy(ds);
    copy.setFullPath("/full");
    DataSource assigned;
    assigned = copy;
    // The source's setting already says "wxyz", so 'abcd' here proves that copying and assigning
    // carry over the id already read instead of working it out again.
    QCOMPARE(assigned.id(), (unsigned long)'abcd');
    QVERIFY(assigned.enabled());
    QCOMPARE(assigned.path(), QString("/p"));
    QCOMPARE(assigned.fullPath(), QString("/full"));
    // clear() has to drop the remembered id and full path as well as the settings.
    assigned.clear();
    QCOMPARE(assigned.id(), 0UL);
    QVERIFY(assigned.fullPath().isEmpty());
    QVERIFY(assigned.isEmpty());
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(TestDataSources)
#include "tst_datasources.moc"
