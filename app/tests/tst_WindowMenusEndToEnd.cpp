// The File menu and the Preferences dialog in the program as it starts on a generated sample
// library: a snapshot saved and opened again, files imported through File > Import and
// through a drop from outside, and a data source added and removed in the Preferences.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "ImportWizard.h"
#include "NavIconView.h"
#include "NavIconViewItem.h"
#include "Navigator.h"
#include "PrefsDialog.h"
#include "SearchPalette.h"
#include "VeskViewer.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <functional>

namespace {

// Answers the file dialogs and records where each one opened.
class DialogPrompter : public RecordingPrompter
{
public:
    // Folder and filter are joined with "|" into one text, so a single comparison checks both.
    QString getOpenFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter) override
    {
        boxes.append({"open", caption, dir + '|' + filter});
        return openName;
    }
    // Only the folder is recorded here, so tests compare against the bare path.
    QStringList getOpenFileNames(QWidget*, const QString& caption, const QString& dir, const QString&) override
    {
        boxes.append({"open files", caption, dir});
        return openNames;
    }
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir, const QString& filter) override
    {
        boxes.append({"save", caption, dir + '|' + filter});
        return saveName;
    }
    // Leaves no record; it just hands back the folder set by the test.
    QString getExistingDirectory(QWidget*, const QString&, const QString&) override { return folder; }
    // An answer left empty acts as a cancelled dialog.
    QString openName;
    QStringList openNames;
    QString folder;
};

// Runs `act` once a modal T is up (the drop opens its wizard a moment later), and returns
// after the dialog's loop has ended.
template <class T>
void whenModal(const std::function<void(T*)>& act, const std::function<void()>& open)
{
    // open() may block in the dialog's own event loop, where code after the call cannot run. The
    // timer keeps ticking inside that loop and so can reach the dialog; it must be started before
    // open().
    auto* poll = new QTimer;
    poll->setInterval(20);
    bool done = false;
    QObject::connect(poll, &QTimer::timeout, [poll, act, &done] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before acting: if `act` runs an event loop of its own, another tick would
            // find the same dialog and act on it twice.
            poll->stop();
            act(dialog);
            done = true;
            if (dialog->isVisible())
                dialog->reject(); // refused: let the test report it
        }
    });
    poll->start();
    open();
    // After a menu action this already holds. After a drop, open() returns before the wizard
    // exists, and this wait runs the events that bring it up.
    QTRY_VERIFY_WITH_TIMEOUT(done, VESK_TEST_WAIT_MS);
    // The caller goes on to check the dialog's effects, so no modal dialog may be left.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    delete poll;
}

// Keeps the viewers' order, so comparing two results also compares the arrangement of the tiles.
QStringList shownUrls(const CPresenter* pane)
{
    QStringList urls;
    for (const VeskViewer* v : pane->viewers())
        urls << v->getUrl();
    return urls;
}

QStringList iconPaths(const Navigator* nav)
{
    QStringList paths;
    // The unchecked cast relies on the icon view holding nothing but NavIconViewItem objects.
    for (int i = 0; i < nav->iconView()->count(); ++i)
        paths << static_cast<NavIconViewItem*>(nav->iconView()->item(i))->getPath();
    return paths;
}

// Gives null when no box has exactly this text.
QCheckBox* sourceBox(const Navigator* nav, const QString& name)
{
    for (QCheckBox* box : nav->sourceCheckBoxes())
        if (box->text() == name)
            return box;
    return nullptr;
}

// A failed check here leaves only this helper; the calling test runs on, marked as failed.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The file format follows the suffix of the path. The path is returned so that calls can stand
// inside a list.
QString picture(const QString& path, QColor colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(160, 120, QImage::Format_RGB32);
    img.fill(colour);
    img.save(path);
    return path;
}

// The data-source row whose folder ends in name.
QTreeWidgetItem* rowNamed(PrefsDialog* d, const QString& name)
{
    for (int i = 0; i < d->lvDataSources->topLevelItemCount(); ++i)
        if (d->lvDataSources->topLevelItem(i)->text(0).endsWith(name))
            return d->lvDataSources->topLevelItem(i);
    return nullptr;
}

// The text must match in full, including the "&" of the shortcut and the trailing dots.
QAction* fileItem(ApplicationWindow* w, const QString& text)
{
    for (QAction* a : w->fileMenu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class TestWindowMenusEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void snapshotSavedAndOpenedThroughTheMenu();
    void importedFilesReachTheNavigator();
    void dataSourceAddedAndRemovedInPreferences();
    void toolbarFollowsTheActivePaneAfterPreferences();

private:
    // Starts the program and shows the first taxon in the left pane.
    bool start();

    // Members are destroyed in reverse order, so the program goes before the prompter and the
    // library, as in cleanup().
    std::unique_ptr<SampleLibrary> m_library;
    std::unique_ptr<DialogPrompter> m_prompter;
    std::unique_ptr<AppStartup> m_startup;
    QString m_taxon; // relative taxon folder
    // The window, pane and navigator belong to the running program. start() looks them up anew,
    // and they are good only until cleanup() shuts it down.
    ApplicationWindow* m_window = nullptr;
    CPresenter* m_left = nullptr;
    Navigator* m_nav = nullptr;
};

// Runs before each test, so every test gets a library of its own and cannot see another's imports
// or settings.
void TestWindowMenusEndToEnd::init()
{
    m_library = std::make_unique<SampleLibrary>();
    QString error;
    QVERIFY2(m_library->enter(6, 2, &error), qPrintable(error));
    QDirIterator it(m_library->path() + QStringLiteral("/Content/Source1/Taxa"), QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList taxa;
    while (it.hasNext()) {
        const QString rel = QDir(m_library->path() + QStringLiteral("/Content/Source1")).relativeFilePath(it.next());
        // The relative path begins with "Taxa", so three slashes, as in "Taxa/a/b/c", pick the
        // folders on the third level below it.
        if (rel.count('/') == 3)
            taxa << rel;
    }
    // The iterator promises no order; sorting makes the first taxon the same on every run.
    taxa.sort();
    QVERIFY(!taxa.isEmpty());
    m_taxon = taxa.first();
    // Exists before the program starts, so that no dialog can open without it.
    m_prompter = std::make_unique<DialogPrompter>();
}

void TestWindowMenusEndToEnd::cleanup()
{
    // A test that failed before start() has no program to shut down.
    if (m_startup)
        QCOMPARE(m_startup->Shutdown(0), 0);
    // The prompter outlasts the program, which may still ask something while closing, and the
    // library goes last because its files are in use until then.
    m_startup.reset();
    m_prompter.reset();
    m_library.reset();
}

bool TestWindowMenusEndToEnd::start()
{
    m_startup = std::make_unique<AppStartup>();
    if (!m_startup->Start())
        return false;
    m_window = m_startup->window();
    m_left = m_window->getPresenter(0);
    m_nav = m_window->mainNavigator();
    // The order matters: the pointers are checked before use, and selecting the taxon is what
    // fills the pane whose viewers are tested last.
    return m_left && m_nav && m_nav->FindNavTreeItemByPath(m_taxon, true) && !m_left->viewers().isEmpty();
}

void TestWindowMenusEndToEnd::snapshotSavedAndOpenedThroughTheMenu()
{
    QVERIFY(start());
    const QString folder = m_library->path() + QStringLiteral("/UserData/Snapshots");
    const QStringList before = shownUrls(m_left);
    const OSType layout = m_left->m_layoutTemplate;

    // The name already has a suffix. The dialog's ".lxt" must be added to it, giving
    // "trip.old.lxt", and not replace ".old".
    m_prompter->saveName = folder + QStringLiteral("/trip.old");
    fileItem(m_window, QStringLiteral("&Save Snapshot As..."))->trigger();
    QCOMPARE(m_prompter->boxes.last().text, folder + QStringLiteral("/untitled.lxt|Snapshots (*.lxt)"));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/trip.old.lxt")));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/trip.old")));

    // Cancelling the dialog writes nothing.
    m_prompter->saveName.clear();
    fileItem(m_window, QStringLiteral("&Save Snapshot As..."))->trigger();
    // Listing the whole folder also catches a file saved under the default name.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"trip.old.lxt"});

    // Empties the pane first, so that the tiles compared below can only come from the opened
    // snapshot.
    m_window->action('cler')->trigger();
    QVERIFY(m_left->viewers().isEmpty());
    m_prompter->openName = folder + QStringLiteral("/trip.old.lxt");
    fileItem(m_window, QStringLiteral("&Open Snapshot..."))->trigger();
    // Opening starts in the same folder but also offers *.xml, which saving does not.
    QCOMPARE(m_prompter->boxes.last().text, folder + QStringLiteral("|Snapshots (*.lxt *.xml)"));
    QCOMPARE(m_left->m_layoutTemplate, layout);
    QCOMPARE(shownUrls(m_left), before);
}

void TestWindowMenusEndToEnd::importedFilesReachTheNavigator()
{
    QVERIFY(start());
    const QString in = m_library->beside(QStringLiteral("in"));
    const QStringList files{picture(in + QStringLiteral("/Shot.png"), Qt::red), picture(in + QStringLiteral("/Two.jpg"), Qt::blue)};
    // Imported files are named after the last folder of the taxon, so "Shot.png" becomes that name
    // followed by "_Shot.png".
    const QString leaf = m_taxon.section('/', -1);
    const QString dest = m_library->path() + QStringLiteral("/Content/User/") + m_taxon + QLatin1Char('/');
    QString report;
    // Shared by both imports. The first next() leads to the table of files, where the second row
    // is unticked so that one file is imported and one skipped; the second next() does the import.
    // The report is read before accept() closes the wizard. If the row count is wrong the function
    // returns early, and whenModal rejects the wizard still open.
    auto finish = [&report](ImportWizard* w) {
        w->next();
        QCOMPARE(w->m_assetTable->rowCount(), 2);
        w->m_assetTable->item(1, 0)->setCheckState(Qt::Unchecked);
        w->next();
        report = w->m_textResults->toPlainText();
        w->accept();
    };

    // File > Import: the chooser opens where the last import was, then the wizard.
    QAction* import = fileItem(m_window, QStringLiteral("&Import..."));
    // trigger() does not open the menu, so the signal that lets the menu update its items is sent
    // by hand.
    emit m_window->fileMenu()->aboutToShow();
    QVERIFY(import->isEnabled());
    m_prompter->openNames = files;
    whenModal<ImportWizard>(finish, [import] { import->trigger(); });
    QVERIFY2(report.contains(QStringLiteral("OK: Shot.png")) && report.contains(QStringLiteral("SKIPPED: Two.jpg")),
             qPrintable(report));
    QVERIFY(QFileInfo::exists(dest + leaf + QStringLiteral("_Shot.png")));
    // Each imported picture gets an .xmp file of the same base name beside it.
    QVERIFY(QFileInfo::exists(dest + leaf + QStringLiteral("_Shot.xmp")));
    QVERIFY(!QFileInfo::exists(dest + leaf + QStringLiteral("_Two.jpg")));
    QVERIFY(iconPaths(m_nav).contains(dest + leaf + QStringLiteral("_Shot.png")));

    // With no files chosen no wizard follows; this call only shows that the chooser now opens in
    // the folder of the last import.
    m_prompter->openNames.clear();
    import->trigger();
    QCOMPARE(m_prompter->boxes.last().text, in);

    // The same files dropped from outside: a pair of its own for each, beside the first.
    QVERIFY(m_left->viewport()->acceptDrops());
    // An event built by hand does not take over the data, so it is deleted below, after the wizard
    // has finished with it.
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(files.at(0)), QUrl::fromLocalFile(files.at(1))});
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    // As in a real drag, the pane first has to accept the entering data before the drop is sent.
    QApplication::sendEvent(m_left->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    whenModal<ImportWizard>(finish, [this, &drop] { QApplication::sendEvent(m_left->viewport(), &drop); });
    delete mime;
    QVERIFY(drop.isAccepted());
    QVERIFY2(report.contains(QStringLiteral("OK: Shot.png")), qPrintable(report));
    // "_Shot.png" is taken by the first import, so the second must move on to "_Shot_1.png" with
    // "_Shot_1.xmp", leaving the first pair in place.
    for (const QString& name : {QStringLiteral("_Shot.png"), QStringLiteral("_Shot_1.png")}) {
        QVERIFY2(iconPaths(m_nav).contains(dest + leaf + name), qPrintable(iconPaths(m_nav).join('\n')));
        QVERIFY(QFileInfo::exists(dest + leaf + QString(name).replace(".png", ".xmp")));
    }
}

void TestWindowMenusEndToEnd::dataSourceAddedAndRemovedInPreferences()
{
    // A source the navigator knows by id before it exists, with a page and a picture for the taxon.
    const QString extra = m_library->path() + QStringLiteral("/Extra");
    write(extra + QLatin1Char('/') + m_taxon + QStringLiteral("/XX_page.htm"),
          "<html><head><title>Extra page</title></head><body><p>A quokkaword here.</p></body></html>");
    const QString extraPicture = picture(extra + QLatin1Char('/') + m_taxon + QStringLiteral("/XX_extra.png"), Qt::green);
    QFile ini(m_library->path() + QStringLiteral("/Vesk.ini"));
    QVERIFY(ini.open(QIODevice::ReadWrite));
    QByteArray text = ini.readAll();
    // The entry ties the name "Extra" to the id x000, which the new source must receive for the
    // box to come alive. It has to be in the file before the program reads it at start.
    text.replace("[NavigatorSourceFilters]\n", "[NavigatorSourceFilters]\n3=<map datasource=\"x000\" name=\"Extra\"/>\n");
    // Shrinking the file also brings the position left by readAll() back to 0, so the new text
    // starts at the beginning.
    ini.resize(0);
    ini.write(text);
    ini.close();

    QVERIFY(start());
    QCheckBox* box = sourceBox(m_nav, QStringLiteral("Extra"));
    QVERIFY(box);
    // The box is shown because the filter entry names it, but stays disabled while no source has
    // its id.
    QVERIFY(!box->isEnabled());
    QVERIFY(!iconPaths(m_nav).contains(extraPicture));

    m_window->action('srch')->trigger();
    SearchPalette* palette = m_window->searchPalettes().value(0);
    QVERIFY(palette);
    palette->searchField()->setText(QStringLiteral("quokkaword"));
    palette->GoSearch();
    // Indexes load in the background; results checked earlier would be empty whether or not the
    // word exists.
    QTRY_VERIFY_WITH_TIMEOUT(!palette->isLoadingIndexes(), 60000);
    QVERIFY(palette->results().isEmpty());

    // This is the answer OnSelectDataPath will get when it asks for a folder.
    m_prompter->folder = extra;
    whenModal<PrefsDialog>(
        [](PrefsDialog* d) {
            d->OnAddDataPath();
            // A new row first ends in "NewDataSource". It must be the current one, because
            // choosing a folder and deleting both act on the current row.
            d->lvDataSources->setCurrentItem(rowNamed(d, QStringLiteral("NewDataSource")));
            d->OnSelectDataPath();
            d->accept();
        },
        [this] { m_window->action('pref')->trigger(); });
    // The same box object is used as before the dialog, so the navigator has to update it in
    // place.
    QVERIFY(box->isEnabled());
    QVERIFY(iconPaths(m_nav).contains(extraPicture));
    QTRY_VERIFY_WITH_TIMEOUT(!palette->isLoadingIndexes(), 60000);
    // GoSearch is not called again: the open palette must repeat its search by itself once the new
    // index is loaded.
    QCOMPARE(palette->results().size(), 1);
    QVERIFY(palette->results().first().path.endsWith(QStringLiteral("XX_page.htm")));

    whenModal<PrefsDialog>(
        [](PrefsDialog* d) {
            d->lvDataSources->setCurrentItem(rowNamed(d, QStringLiteral("Extra")));
            d->OnDeleteSelectedDataPath();
            d->accept();
        },
        [this] { m_window->action('pref')->trigger(); });
    // Removing the source leads back to the starting state: the box remains, disabled, and its
    // picture and search hit are gone.
    QVERIFY(!box->isEnabled());
    QVERIFY(!iconPaths(m_nav).contains(extraPicture));
    QTRY_VERIFY_WITH_TIMEOUT(!palette->isLoadingIndexes(), 60000);
    QVERIFY(palette->results().isEmpty());
}

// The right pane, put away after compare mode, reloads its tiles with the Preferences' OK: the
// Browser toolbar still shows the left pane, which is the one it acts on.
void TestWindowMenusEndToEnd::toolbarFollowsTheActivePaneAfterPreferences()
{
    QVERIFY(start());
    CPresenter* right = m_window->getPresenter(1);
    // Compare mode is switched on to fill the right pane and off again to hide it; its viewers
    // stay, so it still has tiles to reload.
    m_window->action('comp')->trigger();
    Navigator* compare = m_window->compareNavigator();
    QVERIFY(compare && compare->FindNavTreeItemByPath(m_taxon, true));
    QTRY_VERIFY(!right->viewers().isEmpty());
    m_window->action('comp')->trigger();
    QVERIFY(right->isHidden());
    m_window->action('sngl')->trigger();
    QCOMPARE(m_left->m_layoutTemplate, OSType('sngl'));
    // A precondition: if both panes had the same thumbnail size, the slider check below could not
    // tell which one the toolbar shows.
    QVERIFY(m_left->m_nScaleIndex != right->m_nScaleIndex);

    // OK with nothing changed is enough to make the panes reload.
    whenModal<PrefsDialog>([](PrefsDialog* d) { d->accept(); }, [this] { m_window->action('pref')->trigger(); });
    QCOMPARE(m_window->activePresenter(), 0);
    QVERIFY(m_window->action('sngl')->isChecked());
    QCOMPARE(m_window->thumbnailSizeSlider()->value(), m_left->m_nScaleIndex);
    // Beyond showing the left pane's state, the toolbar must still act on it.
    m_window->action('quad')->trigger();
    QCOMPARE(m_left->m_layoutTemplate, OSType('quad'));
}

QTEST_MAIN(TestWindowMenusEndToEnd)
#include "tst_WindowMenusEndToEnd.moc"
