/*
 * Runs the settings migration on small INI files and checks what ends up on disk. Each data row
 * gives a file's text, whether the migration should report a save, and the values expected
 * afterwards. The test writes that text into a scratch folder, loads it, migrates it, then loads
 * the file again through a fresh object, so a change made only in memory would fail. The rows
 * differ mainly in the BuildNoForSettings stamp, which decides between a full migration, a new
 * stamp alone and no change.
 */
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "SettingsMap.h"
#include "SettingsMigration.h"
#include "testutil_AppFolder.h"

#include <QtTest>

class TestSettingsMigration : public QObject
{
    Q_OBJECT
private slots:
    void applicationFile_data();
    void applicationFile();
    void userFile_data();
    void userFile();
};

void TestSettingsMigration::applicationFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("volume");
    const QByteArray source = "[DataSources]\n1=<map id=\"src1\" path=\"old\" volume=\"Old\"/>\n";
    // The key ends at the first equals sign, so the value is "Disk=/Volumes/Data/Content", which
    // must split again into volume "Disk" and path "/Volumes/Data/Content".
    QTest::newRow("0, volume and path") << "[Settings]\nBuildNoForSettings=0\n[DataPaths]\n1=Disk=/Volumes/Data/Content\n" + source
                                        << true << "/Volumes/Data/Content" << "Disk";
    // With no volume in front, the old "Old" attribute has to disappear; the empty column stands
    // for "absent".
    QTest::newRow("no stamp, path only") << "[DataPaths]\n1=/Data/Content\n" + source << true << "/Data/Content" << "";
    QTest::newRow("32 still migrates") << "[Settings]\nBuildNoForSettings=32\n[DataPaths]\n1=V=/p\n" + source << true << "/p" << "V";
    // Between the two limits the [DataPaths] entry is ignored although it is present: the map
    // keeps "old", yet the file is saved for its stamp.
    QTest::newRow("40 only stamps") << "[Settings]\nBuildNoForSettings=40\n[DataPaths]\n1=V=/p\n" + source << true << "old" << "Old";
    QTest::newRow("65 untouched") << "[Settings]\nBuildNoForSettings=65\n[DataPaths]\n1=V=/p\n" + source << false << "old" << "Old";
    // An empty path column means no map may exist afterwards: the migration must not invent one,
    // but still stamps the file.
    QTest::newRow("no data source map") << QByteArray("[DataPaths]\n1=V=/p\n") << true << "" << "";
}

void TestSettingsMigration::applicationFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, saved);
    QFETCH(QString, path);
    QFETCH(QString, volume);
    AppFolder folder;
    folder.write("Vesk.ini", ini);
    CIniSettings file;
    QVERIFY(file.Load(folder.file("Vesk.ini"), false));
    QCOMPARE(SettingsMigration::MigrateApplicationSettings(&file), saved);

    if (!saved) {
        // Comparing raw bytes also catches a rewrite that merely reorders or reformats the file.
        QCOMPARE(folder.read("Vesk.ini"), ini);
    } else {
        CIniSettings reread;
        QVERIFY(reread.Load(folder.file("Vesk.ini"), true));
        QCOMPARE(reread.GetSettingInt("Settings", "BuildNoForSettings", 0), 65);
    }
    CIniSettings reread;
    QVERIFY(reread.Load(folder.file("Vesk.ini"), true));
    SettingsMap map;
    const bool hasMap = reread.GetSettingsMap("DataSources", "1", &map);
    QCOMPARE(hasMap, !path.isEmpty());
    if (hasMap) {
        QCOMPARE(map.GetSetting("path"), path);
        // GetSetting gives an empty string for a missing attribute too, so presence is checked
        // separately.
        QCOMPARE(map.contains("volume"), !volume.isEmpty());
        QCOMPARE(map.GetSetting("volume"), volume);
        // The id is not part of the migration; its survival shows the map is edited rather than
        // replaced.
        QCOMPARE(map.GetSetting("id"), QStringLiteral("src1"));
    }
}

void TestSettingsMigration::userFile_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("filters");
    QTest::newRow("no stamp") << QByteArray("[Navigators]\nVisible=1\nleft=<map FiltersEnabled=\"9\" Language=\"de\"/>\n")
                              << true << "1,2,3";
    QTest::newRow("34") << QByteArray("[Application]\nBuildNoForSettings=34\n[Navigators]\nleft=<map FiltersEnabled=\"9\"/>\n")
                        << true << "1,2,3";
    QTest::newRow("40 only stamps") << QByteArray("[Application]\nBuildNoForSettings=40\n[Navigators]\nleft=<map FiltersEnabled=\"9\"/>\n")
                                    << true << "9";
    QTest::newRow("65 untouched") << QByteArray("[Application]\nBuildNoForSettings=65\n[Navigators]\nleft=<map FiltersEnabled=\"9\"/>\n")
                                  << false << "9";
}

void TestSettingsMigration::userFile()
{
    QFETCH(QByteArray, user);
    QFETCH(bool, saved);
    QFETCH(QString, filters);
    AppFolder folder;
    // The expected "1,2,3" is built from these values, which exist only in the application file;
    // that is why the migration also needs the settings stack.
    folder.write("Vesk.ini", "[NavigatorFilters]\na=1\nb=2\nc=3\n");
    folder.write("Users/u.ini", user);
    CSettingsManager settings;
    auto* app = new CIniSettings();
    QVERIFY(app->Load(folder.file("Vesk.ini"), false));
    settings.append("ApplicationSettings", app);
    auto* file = new CIniSettings();
    QVERIFY(file->Load(folder.file("Users/u.ini"), false));
    settings.append("user_u", file);

    QCOMPARE(SettingsMigration::MigrateUserSettings(file, &settings), saved);
    if (!saved) {
        QCOMPARE(folder.read("Users/u.ini"), user);
        return;
    }
    CIniSettings reread;
    QVERIFY(reread.Load(folder.file("Users/u.ini"), true));
    QCOMPARE(reread.GetSettingInt("Application", "BuildNoForSettings", 0), 65);
    SettingsMap left;
    QVERIFY(reread.GetSettingsMap("Navigators", "left", &left));
    QCOMPARE(left.GetSetting("FiltersEnabled"), filters);
    // Only fully migrated rows reach this value; the row stamped 40 keeps "9" and gets none of the
    // additions below.
    if (filters == "1,2,3") {
        QVERIFY(left.contains("SourcesEnabled"));
        QCOMPARE(left.GetSetting("SourcesEnabled"), QString());
        SettingsMap userNav;
        // No input row has a "user" map, so the migration creates it; its Language is "en" even
        // where the left map says "de".
        QVERIFY(reread.GetSettingsMap("Navigators", "user", &userNav));
        QCOMPARE(userNav.GetSetting("Language"), QStringLiteral("en"));
        QCOMPARE(userNav.GetSetting("Editable"), QStringLiteral("1"));
        QCOMPARE(userNav.GetSetting("FiltersEnabled"), QStringLiteral("1,2,3"));
        if (user.contains("Visible=1"))
            QCOMPARE(reread.GetSetting("Navigators", "Visible"), QStringLiteral("1"));
    }
}

QTEST_MAIN(TestSettingsMigration)
#include "tst_SettingsMigration.moc"
