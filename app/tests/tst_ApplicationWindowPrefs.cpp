/*
 * Opens the preferences of a real ApplicationWindow twice, first to add a second data source and
 * then to remove it, and checks after each OK that the change took effect. The same two views are
 * compared each time: the path list of the data sources manager, and the content roots that
 * RegularFile reports through static calls. Edits run inside the open dialog from a timer queued
 * before the action is triggered.
 */
#include "ApplicationWindow.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DataSourcesManager.h"
#include "PrefsDialog.h"
#include "RegularFile.h"
#include "testutil_AppFolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

class FolderPrompter : public RecordingPrompter
{
public:
    QString getExistingDirectory(QWidget*, const QString&, const QString&) override { return folder; }
    QString folder;
};

// Runs the Preferences action, doing `edit` on the dialog while it is open, then OK.
void runPrefs(ApplicationWindow* w, const std::function<void(PrefsDialog*)>& edit)
{
    // Queued before the trigger below, because the timer has to fire while the dialog is open. If
    // accept() leaves the dialog visible, reject() ends it, so a refused OK cannot hang the test.
    QTimer::singleShot(0, [edit] {
        auto* dialog = qobject_cast<PrefsDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        edit(dialog);
        dialog->accept();
        if (dialog->isVisible())
            dialog->reject();
    });
    w->action('pref')->trigger();
}

} // namespace

class TestApplicationWindowPrefs : public QObject
{
    Q_OBJECT
private slots:
    void dataSourceAddedAndRemovedIsReloaded();
};

void TestApplicationWindowPrefs::dataSourceAddedAndRemovedIsReloaded()
{
    AppFolder folder;
    folder.makeStandard();
    QDir().mkpath(folder.file("Other"));
    QDir().mkpath(folder.file("UserData"));
    auto settings = std::make_unique<CSettingsManager>();
    auto* app = new CIniSettings();
    app->Load(folder.file("Vesk.ini"), false);
    settings->append("ApplicationSettings", app);
    auto* w = new ApplicationWindow();
    // The window only borrows the manager. The unique_ptr here keeps ownership and outlives the
    // window, which is deleted by hand at the end.
    w->m_settingsManager = settings.get();
    FolderPrompter prompter;
    w->PreConfigure();
    w->Configure();
    QCOMPARE(w->dataSourcesManager()->getDataPathsList(true).size(), 1);
    // Content is read from the enabled sources and the program's own folders only.
    const QString content = QDir(folder.file("Content")).absolutePath();
    const QString other = QDir(folder.file("Other")).absolutePath();
    // The roots are fetched again on each call, so the same lambda shows the state before and
    // after every change.
    auto inside = [](const QString& dir) { return RegularFile::IsInside(dir + "/x.jpg", RegularFile::ContentRoots()); };
    QVERIFY(inside(content));
    QVERIFY(!inside(other));
    // The program's own folders are not content: they are reached as its own.
    const QString userData = QDir(folder.file("UserData")).absolutePath();
    QVERIFY(!inside(userData));
    QVERIFY(RegularFile::IsInside(userData + "/x.jpg", RegularFile::OwnRoots()));

    prompter.folder = folder.file("Other");
    // Created after Configure, so the messages checked below come from the preferences run and not
    // from start-up.
    MessageCapture capture;
    runPrefs(w, [](PrefsDialog* d) {
        d->OnAddDataPath();
        // Row 0 is the Content source and row 1 the one just added, which must be current before a
        // folder is picked for it.
        d->lvDataSources->setCurrentItem(d->lvDataSources->topLevelItem(1));
        d->OnSelectDataPath();
    });
    // Reloaded and validated: the new source has its resolved folder.
    QCOMPARE(w->dataSourcesManager()->getDataPathsList(true),
             (QStringList{QDir(folder.file("Content")).absolutePath(), QDir(folder.file("Other")).absolutePath()}));
    QVERIFY(capture.containsStart("DataSourcesManager::LoadAndValidateDataPaths"));
    QVERIFY(!capture.contains("ApplicationWindow::OnActionPrefs : No valid DataPaths!"));
    QVERIFY(inside(other));

    runPrefs(w, [](PrefsDialog* d) {
        d->lvDataSources->setCurrentItem(d->lvDataSources->topLevelItem(1));
        d->OnDeleteSelectedDataPath();
    });
    QCOMPARE(w->dataSourcesManager()->getDataPathsList(false), (QStringList{QDir(folder.file("Content")).absolutePath()}));
    QVERIFY(!inside(other));
    w->close();
    // No event loop runs between close() and this line, so w is still valid even if closing posted
    // a deferred delete.
    delete w;
    QVERIFY(RegularFile::ContentRoots().isEmpty());
}

QTEST_MAIN(TestApplicationWindowPrefs)
#include "tst_ApplicationWindowPrefs.moc"
