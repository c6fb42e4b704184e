/*
 * Drives a preferences dialog against real settings in a temporary folder and checks both its
 * widgets and the ini file it leaves behind. Each test builds a Fixture, which writes the ini,
 * loads it into a settings manager and a data sources manager, and hands both to the dialog. The
 * test then sets widgets or calls the dialog's slots, with a prompter standing in for choosers and
 * message boxes, and ends with accept or reject. Results are checked by loading Vesk.ini afresh,
 * so a value held in memory but never saved does not pass.
 */
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "PrefsDialog.h"
#include "SettingsMap.h"
#include "VeskUtils.h"
#include "testutil_AppFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_PrefsDialog_cpp {

namespace {

// Answers the folder and colour choosers as told and records the warnings.
class ChoosingPrompter : public RecordingPrompter
{
public:
    // Each call uses up one entry of folders, so a list of two serves two choosers. Once the list
    // is empty the null string comes back, which is what Qt's own folder dialog gives when it is
    // cancelled.
    QString getExistingDirectory(QWidget*, const QString& caption, const QString& dir) override
    {
        chooserCaptions << caption;
        chooserStarts << dir;
        return folders.isEmpty() ? QString() : folders.takeFirst();
    }
    // Until a test sets colour it is a default QColor, which is invalid, the same answer Qt's
    // colour dialog gives on cancel.
    QColor getColor(QWidget*, const QColor&) override { return colour; }
    QStringList folders;
    QStringList chooserCaptions;
    QStringList chooserStarts;
    QColor colour;
};

// The values differ from one another within a section, so that a mixed-up pair of check boxes
// shows. The doubled backslash is a C++ escape: the file holds UserData\Mine, with one backslash.
const QByteArray kIni = "[Application]\nSaveAndRestoreSettings=0\nSaveAndRestoreNavBrowserState=1\n\n"
                        "[MovieViewer]\nSettings=<map AutoPlay=\"0\" Looping=\"1\"/>\n\n"
                        "[HTMLViewer]\nSettings=<map AutoSave=\"1\" FontFace=\"No Such Family\"/>\n\n"
                        "[UserPaths]\nUserData=UserData\\Mine\nSnapshots=UserData/Snapshots\n";

// Construction order matters: the files must exist before the settings are loaded, the settings
// before the data sources are validated, and both managers before the dialog is initialised.
struct Fixture {
    explicit Fixture(const QByteArray& extra = kIni, const QByteArray& sources = QByteArray())
    {
        folder.makeStandard(extra);
        if (!sources.isEmpty()) {
            QByteArray ini = folder.read("Vesk.ini");
            // The extra lines go directly below the section header, above the entry numbered 1
            // that the standard ini brings. They should therefore use numbers from 2 on and end in
            // a newline, or they would run into the next entry. If the header line were missing,
            // replace would change nothing and the sources would be silently absent.
            ini.replace("[DataSources]\n", "[DataSources]\n" + sources);
            folder.write("Vesk.ini", ini);
        }
        // Several tests choose this folder or name it as a data path, so it has to exist before
        // the paths are validated.
        QDir().mkpath(folder.file("Other"));
        VeskUtils::setAppDataRoots(folder.path(), folder.path());
        auto* app = new CIniSettings();
        app->Load(folder.file("Vesk.ini"), false);
        settings.append("ApplicationSettings", app);
        manager = std::make_unique<DataSourcesManager>(&settings);
        manager->LoadAndValidateDataPaths(nullptr, QString());
        dialog.init(&settings, manager.get());
    }
    // This body runs before the members are destroyed, so the roots no longer name the folder by
    // the time the folder object goes.
    ~Fixture() { VeskUtils::setAppDataRoots(QString(), QString()); }
    // The settings as they are on disk now.
    CSettingsManager* reread()
    {
        // Replacing stored destroys the manager of the previous call. A pointer from reread is
        // valid only until the next reread or source call, so tests finish with it before they ask
        // for a source.
        stored = std::make_unique<CSettingsManager>();
        auto* app = new CIniSettings();
        app->Load(folder.file("Vesk.ini"), false);
        stored->append("ApplicationSettings", app);
        return stored.get();
    }
    // Takes the entry's number in the ini, counted from 1, not the row in the tree, which counts
    // from 0: row 2 is source(3). The map is returned by value and so survives later calls.
    SettingsMap source(int n)
    {
        SettingsMap map;
        reread()->GetSettingsMap("DataSources", QString::number(n), &map);
        return map;
    }

    // Members are destroyed in reverse order. The dialog goes before the manager and settings
    // whose addresses it was given, and the folder goes last.
    AppFolder folder;
    ChoosingPrompter prompter;
    CSettingsManager settings;
    std::unique_ptr<DataSourcesManager> manager;
    PrefsDialog dialog;
    std::unique_ptr<CSettingsManager> stored;
};

} // namespace

// The tests share no state: each makes its own Fixture, so they can run singly or in another
// order. A slot ending in _data supplies the rows for the slot of the same name without that
// ending.
class TestPrefsDialog : public QObject
{
    Q_OBJECT
private slots:
    void initShowsEveryTab();
    void roundTripOfEveryTab();
    void unchangedOkRewritesNothingItNeedNot();
    void viewerPageShowsWhatIsInForce_data();
    void viewerPageShowsWhatIsInForce();
    void addedRowsGetFreshIds();
    void refusedOk_data();
    void refusedOk();
    void offlineStoredSourceDoesNotBlockOk();
    void tenthDataSourceRefused();
    void deleteThenCancelKeepsEverything();
    void failedSaveIsReported();
    void chosenFolderIsShownRelativeInsideAppData();
};

void TestPrefsDialog::initShowsEveryTab()
{
    Fixture f;
    PrefsDialog& d = f.dialog;
    QCOMPARE(d.tabWidget->count(), 4);
    QVERIFY(!d.cbSaveState->isChecked());
    QVERIFY(d.cbSaveNavBrowserState->isChecked());
    QVERIFY(!d.cbMoviesAutoPlay->isChecked());
    QVERIFY(d.cbMoviesLoop->isChecked());
    QVERIFY(d.cbAutoSaveEditableDocs->isChecked());
    // The family in the ini is not an installed one, yet it is expected as the first entry and
    // selected.
    QCOMPARE(d.comboBoxHTMLFont->currentIndex(), 0);
    // The ini has a backslash here; the dialog is expected to show a forward slash.
    QCOMPARE(d.lineEditUserDataPath->text(), QString("UserData/Mine"));
    QCOMPARE(d.lineEditSnapshotsPath->text(), QString("UserData/Snapshots"));
    QCOMPARE(d.lineEditListsPath->text(), QString());
    QCOMPARE(d.lvDataSources->topLevelItemCount(), 1);
    QCOMPARE(d.lvDataSources->topLevelItem(0)->text(0), QString("Content"));
    QCOMPARE(d.lvDataSources->topLevelItem(0)->text(1), QString("src1"));
    QCOMPARE(d.lvDataSources->topLevelItem(0)->checkState(0), Qt::Checked);
    QVERIFY(d.lvDataSources->isColumnHidden(1));
    // The one stored source has the id src1, so the first generated id is still free.
    QCOMPARE(d.GetNextFreeDataSourceID(), OSType('x000'));
}

void TestPrefsDialog::roundTripOfEveryTab()
{
    Fixture f;
    PrefsDialog& d = f.dialog;
    const QStringList families = QFontDatabase::families();
    // The test picks the family at index 1, which a list of fewer than two does not have.
    if (families.size() < 2)
        QSKIP("needs two font families");
    d.cbSaveState->setChecked(true);
    d.cbSaveNavBrowserState->setChecked(false);
    d.cbMoviesAutoPlay->setChecked(true);
    d.cbMoviesLoop->setChecked(false);
    d.cbAutoSaveEditableDocs->setChecked(false);
    d.comboBoxHTMLFont->setCurrentIndex(d.comboBoxHTMLFont->findText(families.at(1)));
    // Hex 12, AB, EF is expected back as #12abef, in lower case, and this one choice is expected
    // under both the background and the frame key.
    f.prompter.colour = QColor(0x12, 0xAB, 0xEF);
    d.OnFullScreenBkgndColourSelected();
    // The chooser returns an absolute path, while the ini is expected to hold just Other, relative
    // to the app data root.
    f.prompter.folders = {f.folder.file("Other")};
    d.OnSelectListsPath();
    d.lvDataSources->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    d.accept();

    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.dataSourcesHaveChanged());
    CSettingsManager* s = f.reread();
    QVERIFY(s->GetSettingBool("Application", "SaveAndRestoreSettings"));
    // True is passed as the fallback for a missing key, so this holds only if false was really
    // written. The other negated checks below do the same.
    QVERIFY(!s->GetSettingBool("Application", "SaveAndRestoreNavBrowserState", true));
    SettingsMap movie, html;
    QVERIFY(s->GetSettingsMap("MovieViewer", "Settings", &movie));
    QVERIFY(movie.GetSettingBool("AutoPlay"));
    QVERIFY(!movie.GetSettingBool("Looping", true));
    QVERIFY(s->GetSettingsMap("HTMLViewer", "Settings", &html));
    QVERIFY(!html.GetSettingBool("AutoSave", true));
    QCOMPARE(html.GetSetting("FontFace"), families.at(1));
    QCOMPARE(s->GetSetting("Presenter", "FullScreenBackgroundColor"), QString("#12abef"));
    QCOMPARE(s->GetSetting("Presenter", "FullScreenFrameColor"), QString("#12abef"));
    QCOMPARE(s->GetSetting("UserPaths", "Lists"), QString("Other"));
    QCOMPARE(s->GetSetting("UserPaths", "UserData"), QString("UserData/Mine"));
    QCOMPARE(f.source(1).GetSetting("path"), QString("Content"));
    QVERIFY(!f.source(1).GetSettingBool("enabled", true));
    QVERIFY(f.prompter.boxes.isEmpty());
}

void TestPrefsDialog::unchangedOkRewritesNothingItNeedNot()
{
    Fixture f;
    f.dialog.accept();
    QCOMPARE(f.dialog.result(), int(QDialog::Accepted));
    // A relative data path compared with what is stored is unchanged.
    QVERIFY(!f.dialog.dataSourcesHaveChanged());
    CSettingsManager* s = f.reread();
    // No colour was set: neither key turns black.
    QVERIFY(!s->SettingExists("Presenter", "FullScreenBackgroundColor"));
    QVERIFY(!s->SettingExists("Presenter", "FullScreenFrameColor"));
    SettingsMap html;
    s->GetSettingsMap("HTMLViewer", "Settings", &html);
    // A family that is not installed is shown as it is and kept.
    QCOMPARE(f.dialog.comboBoxHTMLFont->currentText(), QString("No Such Family"));
    QCOMPARE(html.GetSetting("FontFace"), QString("No Such Family"));
    // AutoSave and FontFace, the two keys that were there before: OK adds none of its own.
    QCOMPARE(html.size(), 2);
    // The shown form has forward slashes, so it counts as a change.
    QCOMPARE(s->GetSetting("UserPaths", "UserData"), QString("UserData/Mine"));
    QCOMPARE(s->GetSetting("UserPaths", "Snapshots"), QString("UserData/Snapshots"));
    // The lists path was absent and its field empty, so OK must not create the key.
    QVERIFY(!s->SettingExists("UserPaths", "Lists"));
}

void TestPrefsDialog::viewerPageShowsWhatIsInForce_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("autoPlay");
    QTest::addColumn<bool>("looping");
    QTest::addColumn<bool>("autoSave");
    QTest::newRow("empty own maps: the defaults") << QByteArray("[MovieViewer]\nSettings=<map/>\n[HTMLViewer]\nSettings=<map/>\n")
                                                  << true << true << true;
    // The own maps lack the three keys, so the values come from the base settings of each kind.
    // FontSize is a key the page's check boxes do not cover, there to show that it survives OK.
    QTest::newRow("kind's base settings")
        << QByteArray("[MovieViewer]\nBaseSettings=<map AutoPlay=\"0\" Looping=\"0\"/>\nSettings=<map/>\n"
                      "[HTMLViewer]\nBaseSettings=<map AutoSave=\"0\"/>\nSettings=<map FontSize=\"11\"/>\n")
        << false << false << false;
    // The common base names AutoPlay and AutoSave but not Looping, so Looping stays at its default
    // of true while the other two turn false.
    QTest::newRow("common base settings")
        << QByteArray("[Viewer]\nBaseSettings=<map AutoPlay=\"0\" AutoSave=\"0\"/>\n[MovieViewer]\nSettings=<map/>\n"
                      "[HTMLViewer]\nSettings=<map/>\n")
        << false << true << false;
    // AutoPlay is 0 in the common base and Looping 0 in the movie base, but the own map sets both
    // to 1 and wins. AutoSave is 0 in the own map against a default of true.
    QTest::newRow("own settings win")
        << QByteArray("[Viewer]\nBaseSettings=<map AutoPlay=\"0\"/>\n[MovieViewer]\nBaseSettings=<map Looping=\"0\"/>\n"
                      "Settings=<map AutoPlay=\"1\" Looping=\"1\"/>\n[HTMLViewer]\nSettings=<map AutoSave=\"0\"/>\n")
        << true << true << false;
}

// The Viewers page shows the values the viewers run with, and OK changes only what was changed.
void TestPrefsDialog::viewerPageShowsWhatIsInForce()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, autoPlay);
    QFETCH(bool, looping);
    QFETCH(bool, autoSave);
    Fixture f(ini);
    PrefsDialog& d = f.dialog;
    QCOMPARE(d.cbMoviesAutoPlay->isChecked(), autoPlay);
    QCOMPARE(d.cbMoviesLoop->isChecked(), looping);
    QCOMPARE(d.cbAutoSaveEditableDocs->isChecked(), autoSave);
    const QString movieBefore = f.settings.GetSetting("MovieViewer", "Settings");
    const QString htmlBefore = f.settings.GetSetting("HTMLViewer", "Settings");
    // Only this box is flipped, so any other difference found on disk was introduced by OK itself.
    d.cbMoviesLoop->setChecked(!looping);
    d.accept();
    CSettingsManager* s = f.reread();
    QCOMPARE(s->GetSetting("HTMLViewer", "Settings"), htmlBefore);
    SettingsMap before, after;
    QVERIFY(before.fromXMLString(movieBefore));
    QVERIFY(s->GetSettingsMap("MovieViewer", "Settings", &after));
    // The expected map is the old own map plus the new Looping. With the kind's base settings, an
    // empty own map must gain Looping alone; inherited AutoPlay copied into it would fail the
    // comparison.
    before.SetSettingBool("Looping", !looping);
    QCOMPARE(after, before);
}

void TestPrefsDialog::addedRowsGetFreshIds()
{
    Fixture f(kIni, "2=<map enabled=\"1\" id=\"x000\" name=\"User x000\" path=\"Other\" type=\"locl\"/>\n");
    PrefsDialog& d = f.dialog;
    QCOMPARE(d.GetNextFreeDataSourceID(), OSType('x001'));
    // New rows are expected directly below the current one, so with row 0 current they land at
    // rows 1 and 2 and push the stored x000 from row 1 to row 3.
    d.lvDataSources->setCurrentItem(d.lvDataSources->topLevelItem(0));
    d.OnAddDataPath();
    d.OnAddDataPath();
    QCOMPARE(d.lvDataSources->topLevelItem(1)->text(0), QString("NewDataSource"));
    QCOMPARE(d.lvDataSources->topLevelItem(3)->text(1), QString("x000"));
    QVERIFY(!(d.lvDataSources->topLevelItem(1)->flags() & Qt::ItemIsEditable));
    for (int i : {1, 2}) {
        d.lvDataSources->setCurrentItem(d.lvDataSources->topLevelItem(i));
        // The trailing slash is deliberate: the stored path is expected as Other, without it.
        f.prompter.folders = {f.folder.file("Other/")};
        d.OnSelectDataPath();
    }
    d.lvDataSources->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    d.accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(d.dataSourcesHaveChanged());
    // Rows are saved under their position plus one. The new rows 1 and 2 become entries 2 and 3,
    // and x000 moves from entry 2 to entry 4 with its id unchanged, so ids follow the source and
    // not the number.
    const struct {
        int n;
        const char* id;
        bool enabled;
    } want[] = {{2, "x001", true}, {3, "x002", false}, {4, "x000", true}};
    for (const auto& w : want) {
        const SettingsMap s = f.source(w.n);
        QCOMPARE(s.GetSetting("id"), QString(w.id));
        QCOMPARE(s.GetSetting("name"), QString("User ") + w.id);
        QCOMPARE(s.GetSetting("type"), QString("locl"));
        QCOMPARE(s.GetSetting("path"), QString("Other"));
        QCOMPARE(s.GetSettingBool("enabled"), w.enabled);
    }
}

void TestPrefsDialog::refusedOk_data()
{
    QTest::addColumn<QString>("rowPath");
    QTest::addColumn<QString>("message");
    // NewDataSource is the text of a freshly added row. The test also uses it as the sign to add a
    // row instead of editing the existing one.
    QTest::newRow("new row left unchosen") << "NewDataSource" << "Please choose a folder";
    QTest::newRow("missing folder") << "NoSuchFolder" << "The data path does not exist:";
}

void TestPrefsDialog::refusedOk()
{
    QFETCH(QString, rowPath);
    QFETCH(QString, message);
    Fixture f;
    PrefsDialog& d = f.dialog;
    const QByteArray before = f.folder.read("Vesk.ini");
    // An unrelated valid edit: a refused OK must not save it either, which the byte comparison of
    // the ini below shows.
    d.cbSaveState->setChecked(true);
    if (rowPath == "NewDataSource")
        d.OnAddDataPath();
    else
        d.lvDataSources->topLevelItem(0)->setText(0, rowPath);
    d.accept();
    QVERIFY(d.result() != int(QDialog::Accepted));
    QCOMPARE(f.prompter.boxes.size(), 1);
    QVERIFY2(f.prompter.boxes.at(0).text.startsWith(message), qPrintable(f.prompter.boxes.at(0).text));
    QCOMPARE(f.folder.read("Vesk.ini"), before);
    QCOMPARE(f.manager->getDataSourceList(false).size(), 1);
}

void TestPrefsDialog::offlineStoredSourceDoesNotBlockOk()
{
    Fixture f(kIni, "2=<map enabled=\"1\" id=\"gone\" name=\"Gone\" path=\"Gone\" type=\"locl\"/>\n");
    // Building the fixture already validated the missing folder, so boxes from that step are
    // dropped and just those raised by OK are counted.
    f.prompter.boxes.clear();
    f.dialog.cbSaveState->setChecked(true);
    // Unlike the missing folder in refusedOk, this path was stored before and is untouched in the
    // dialog, so it must not hold up an unrelated change.
    f.dialog.accept();
    QCOMPARE(f.dialog.result(), int(QDialog::Accepted));
    QVERIFY(f.prompter.boxes.isEmpty());
    QVERIFY(f.reread()->GetSettingBool("Application", "SaveAndRestoreSettings"));
}

void TestPrefsDialog::tenthDataSourceRefused()
{
    Fixture f;
    PrefsDialog& d = f.dialog;
    // One stored source and eight new rows make nine, the most the dialog accepts. The next add
    // must leave the count at nine and warn once.
    for (int i = 0; i < 8; ++i)
        d.OnAddDataPath();
    QCOMPARE(d.lvDataSources->topLevelItemCount(), 9);
    QVERIFY(f.prompter.boxes.isEmpty());
    d.OnAddDataPath();
    QCOMPARE(d.lvDataSources->topLevelItemCount(), 9);
    QCOMPARE(f.prompter.boxes.size(), 1);
    QCOMPARE(f.prompter.boxes.at(0).kind, QString("warning"));
}

void TestPrefsDialog::deleteThenCancelKeepsEverything()
{
    Fixture f;
    const QByteArray before = f.folder.read("Vesk.ini");
    f.dialog.OnDeleteSelectedDataPath();
    QCOMPARE(f.dialog.lvDataSources->topLevelItemCount(), 0);
    // Asked before reject: the deletion counts as a change in the dialog, while the ini and the
    // manager's list must still hold the source afterwards.
    QVERIFY(f.dialog.dataSourcesHaveChanged());
    f.dialog.reject();
    QCOMPARE(f.dialog.result(), int(QDialog::Rejected));
    QCOMPARE(f.folder.read("Vesk.ini"), before);
    QCOMPARE(f.manager->getDataSourceList(false).size(), 1);
}

void TestPrefsDialog::failedSaveIsReported()
{
    Fixture f;
    f.dialog.cbSaveState->setChecked(true);
    // A folder where the file should be: the write cannot succeed.
    QVERIFY(QFile::remove(f.folder.file("Vesk.ini")));
    QVERIFY(QDir().mkpath(f.folder.file("Vesk.ini")));
    f.dialog.accept();
    QCOMPARE(f.prompter.boxes.size(), 1);
    QCOMPARE(f.prompter.boxes.at(0).caption, QString("Error: Save Settings"));
    // Only the start of the text is compared; whatever follows the path and the blank line is left
    // open.
    QVERIFY(f.prompter.boxes.at(0).text.startsWith("Unable to save settings:\n\n" + f.folder.file("Vesk.ini") + "\n\n"));
}

void TestPrefsDialog::chosenFolderIsShownRelativeInsideAppData()
{
    Fixture f;
    QDir().mkpath(f.folder.file("UserData/Lists"));
    const QString outside = QDir::tempPath();
    // Two entries for three chooser calls: the third finds the list empty and so acts as a cancel.
    f.prompter.folders = {f.folder.file("UserData/Lists/"), outside + "/"};
    f.dialog.OnSelectListsPath();
    QCOMPARE(f.dialog.lineEditListsPath->text(), QString("UserData/Lists"));
    QCOMPARE(f.prompter.chooserCaptions.at(0), QString("Choose folder"));
    // The lists field was empty, and the chooser is then expected to start in the current
    // directory.
    QCOMPARE(f.prompter.chooserStarts.at(0), QDir::currentPath());
    f.dialog.OnSelectUserDataPath();
    // The temporary directory does not lie below the app data folder, so its path stays absolute,
    // again without the trailing slash.
    QCOMPARE(f.dialog.lineEditUserDataPath->text(), outside);
    // Cancelling leaves the text alone.
    f.dialog.OnSelectUserDataPath();
    QCOMPARE(f.dialog.lineEditUserDataPath->text(), outside);
}

} // namespace tst_PrefsDialog_cpp

// The macro defines main, which has to be at global scope, so it stands outside the namespace and
// names the class in full.
QTEST_MAIN(tst_PrefsDialog_cpp::TestPrefsDialog)
#include "tst_PrefsDialog.moc"
