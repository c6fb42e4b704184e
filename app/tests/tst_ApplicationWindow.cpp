/*
 * Covers the main window from its bare construction to its work with settings and navigators. The
 * first tests look only at what the constructor builds: actions, toolbars, menus, accelerators and
 * the two panes. The others hand the window a settings manager and go through PreConfigure, which
 * reads position and visibility, and Configure, which creates the navigators, the thumbnail cache
 * and the optional menus; where the window is shown in between, it follows the order of the real
 * start. The manager is passed as a plain pointer and has to outlive the window. The
 * WindowGeometry tests are pure arithmetic and need no window.
 */
#include "ApplicationWindow.h"
#include "CIniSettings.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "KeyAccelerator.h"
#include "Navigator.h"
#include "WindowGeometry.h"
#include "testutil_AppFolder.h"

#include <QActionGroup>
#include <QMenuBar>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// Turns a menu into a flat list with "|" for each separator, so that one comparison checks
// entries, order and grouping. The & marks of the shortcuts stay in the text.
QStringList texts(const QMenu* menu)
{
    QStringList t;
    for (QAction* a : menu->actions())
        t << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return t;
}

// Like texts, but lists object names, because the toolbar codes are stored there. An entry that is
// no separator and has no name is listed as "widget", which is how the thumbnail slider appears at
// the end of the browser bar.
QStringList names(const QToolBar* tb)
{
    QStringList t;
    for (QAction* a : tb->actions())
        t << (a->isSeparator() ? QStringLiteral("|") : a->objectName().isEmpty() ? QStringLiteral("widget") : a->objectName());
    return t;
}

} // namespace

class TestApplicationWindow : public QObject
{
    Q_OBJECT
private slots:
    void navigatorsDriveTheirPane();
    void actions_data();
    void actions();
    void toolbarsAndMenus();
    void acceleratorsAndPanes();
    void setUserLoadsAndMigrates();
    void failedSwitchKeepsPreviousUser();
    void setUserQuietAndLoud();
    void windowRect_data();
    void windowRect();
    void firstFloatingRect_data();
    void firstFloatingRect();
    void newFloatingDocksOpenOverThePanes();
    void preConfigurePlacesWindow();
    void configureMenusAndCache_data();
    void configureMenusAndCache();
    void leavingFullScreenRestoresTheWindow_data();
    void leavingFullScreenRestoresTheWindow();
};

// One row for each toolbar action. The code is the four-character name used for the lookup and for
// the button, toggle says whether the action can be checked, and enabled gives its state straight
// after construction, when only Back and Forward are off.
void TestApplicationWindow::actions_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("toolbar");
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("srch") << "srch" << "&Search" << "Ctrl+F" << "TBFeatures" << false << true;
    QTest::newRow("info") << "info" << "&Information" << "Ctrl+I" << "TBFeatures" << false << true;
    QTest::newRow("note") << "note" << "My No&tes" << "Ctrl+T" << "TBFeatures" << false << true;
    QTest::newRow("comp") << "comp" << "&Compare" << "Ctrl+K" << "TBFeatures" << true << true;
    QTest::newRow("full") << "full" << "Toggle &FullScreen" << "Ctrl+O" << "TBFeatures" << true << true;
    QTest::newRow("navs") << "navs" << "Toggle &Navigators" << "Ctrl+N" << "TBFeatures" << true << true;
    QTest::newRow("nnav") << "nnav" << "New &Navigator" << "" << "TBFeatures" << false << true;
    QTest::newRow("pref") << "pref" << "&Preferences..." << "" << "TBFeatures" << false << true;
    QTest::newRow("prev") << "prev" << "Back" << "" << "TBBrowser" << false << false;
    QTest::newRow("next") << "next" << "Forward" << "" << "TBBrowser" << false << false;
    QTest::newRow("cler") << "cler" << "Clear" << "" << "TBBrowser" << false << true;
    QTest::newRow("caps") << "caps" << "Toggle Captions" << "" << "TBBrowser" << true << true;
    QTest::newRow("thum") << "thum" << "Thumbnail View" << "" << "TBBrowser" << true << true;
    QTest::newRow("sngl") << "sngl" << "Single View" << "" << "TBBrowser" << true << true;
    QTest::newRow("spec") << "spec" << "Species View" << "" << "TBBrowser" << true << true;
    QTest::newRow("quad") << "quad" << "Quad View" << "" << "TBBrowser" << true << true;
}

void TestApplicationWindow::actions()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(QString, toolbar);
    QFETCH(bool, toggle);
    QFETCH(bool, enabled);
    ApplicationWindow w;
    // The text is packed into the same number that other tests write as a literal such as 'caps'.
    QAction* a = w.action(CommonUtils::OSTypeFromQString(code));
    QVERIFY(a);
    QCOMPARE(a->text(), text);
    QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), shortcut);
    QCOMPARE(a->isCheckable(), toggle);
    QCOMPARE(a->isEnabled(), enabled);
    // Right after construction only the left pane's layout (Single View) is on.
    QCOMPARE(a->isChecked(), code == QLatin1String("sngl"));
    QToolBar* tb = w.findChild<QToolBar*>(toolbar);
    QVERIFY(tb && tb->actions().contains(a));
    // The button is looked up by the code as well and has to carry this same action. That way its
    // checked and enabled state follows the action without further work.
    QToolButton* button = ApplicationWindow::GetNamedToolBarButton(tb, code.toLatin1().constData());
    QVERIFY(button);
    QCOMPARE(button->defaultAction(), a);
    // Preferences has no icon to check. For the others the icon counts only if an Images folder
    // lies in the working directory; without one the check passes.
    if (code != QLatin1String("pref"))
        QVERIFY(!a->icon().isNull() || !QFile::exists("Images"));
}

void TestApplicationWindow::toolbarsAndMenus()
{
    ApplicationWindow w;
    QCOMPARE(w.objectName(), QStringLiteral("example application main window"));
    QVERIFY(w.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(names(w.featuresToolBar()), QStringList({"srch", "info", "note", "|", "comp", "full", "navs", "nnav", "|", "pref"}));
    QCOMPARE(names(w.browserToolBar()), QStringList({"prev", "next", "cler", "caps", "|", "thum", "sngl", "spec", "quad", "widget"}));
    QCOMPARE(w.featuresToolBar()->windowTitle(), QStringLiteral("Features"));
    QCOMPARE(w.browserToolBar()->windowTitle(), QStringLiteral("Browser"));
    QCOMPARE(w.toolBarArea(w.featuresToolBar()), Qt::TopToolBarArea);
    QCOMPARE(w.toolBarArea(w.browserToolBar()), Qt::TopToolBarArea);

    QSlider* slider = w.thumbnailSizeSlider();
    QCOMPARE(slider->objectName(), QStringLiteral("m_thumbnailSizeSlider"));
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 7);
    QCOMPARE(slider->value(), 4);
    QCOMPARE(slider->pageStep(), 1);
    QCOMPARE(slider->tickPosition(), QSlider::TicksAbove);
    // The slider must not take the keyboard focus, so a click on it leaves the focus where it was.
    QCOMPARE(slider->focusPolicy(), Qt::NoFocus);
    QCOMPARE(slider->toolTip(), QStringLiteral("Adjust Scale"));

    QCOMPARE(texts(w.featuresMenu()), QStringList({"&Search", "&Information", "My No&tes", "|", "&Compare", "Toggle &FullScreen",
                                                   "Toggle &Navigators", "New &Navigator", "|", "&Preferences..."}));
    QCOMPARE(texts(w.browserMenu()), QStringList({"Back", "Forward", "Clear", "Toggle Captions", "Exit FullScreen", "|",
                                                  "Thumbnail View", "Single View", "Species View", "Quad View", "|", "Language"}));
    // Positions count from 0 and include separators, so 4 is "Exit FullScreen". Outside full
    // screen the entry is in the menu but hidden and has no shortcut.
    QAction* exitFull = w.browserMenu()->actions().at(4);
    QCOMPARE(ApplicationWindow::menuItemId(exitFull), 800);
    QVERIFY(!exitFull->isVisible());
    QVERIFY(exitFull->shortcut().isEmpty());
    QCOMPARE(w.browserMenu()->actions().last()->menu(), w.languageMenu());
    QVERIFY(w.languageMenu()->actions().isEmpty());

    QCOMPARE(texts(w.fileMenu()), QStringList({"&Open Snapshot...", "&Save Snapshot As...", "|", "&Import...", "|", "&Quit"}));
    // A four-character literal is an int, and the menu keeps that number as the entry's id.
    // Position 3 is Import because the separator at 2 is counted.
    QCOMPARE(ApplicationWindow::menuItemId(w.fileMenu()->actions().at(3)), int('impt'));
    QCOMPARE(w.fileMenu()->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    for (int i = 0; i < 4; ++i)
        QVERIFY(w.fileMenu()->actions().at(i)->shortcut().isEmpty());

    QCOMPARE(texts(w.helpMenu()), QStringList({"&Local Help...", "&Online Help...", "|", "&Website...", "Check for &Updates...",
                                               "|", "&Credits...", "&About..."}));
    // The ids are collected in menu order without the separators. The list below therefore fixes
    // which id belongs to which entry.
    QList<int> helpIds;
    for (QAction* a : w.helpMenu()->actions()) {
        if (!a->isSeparator())
            helpIds << ApplicationWindow::menuItemId(a);
    }
    QCOMPARE(helpIds, QList<int>({'hlpL', 'hlpO', 'webs', 'updt', 'cdts', 'abot'}));

    QStringList bar;
    for (QAction* a : w.menuBar()->actions())
        bar << (a->isSeparator() ? QStringLiteral("|") : a->text());
    QCOMPARE(bar, QStringList({"&File", "|", "&Browser", "F&eatures", "&Help"}));
    // The production menu is missing until Configure finds the setting for it.
    QVERIFY(!w.productionMenu());
}

void TestApplicationWindow::acceleratorsAndPanes()
{
    ApplicationWindow w;
    // Each id is the key combination itself, the key joined with its modifier. The order in which
    // they are returned is not promised, so they are sorted on both sides; Escape has no modifier
    // bit and comes first or last by value alone.
    QList<int> ids = w.accelerator()->ids();
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, QList<int>({int(Qt::Key_Escape), int(Qt::CTRL | Qt::Key_Left), int(Qt::CTRL | Qt::Key_Right)}));

    CPresenter* left = w.getPresenter(0);
    CPresenter* right = w.getPresenter(1);
    QVERIFY(left && right);
    // There are exactly two panes, 0 and 1. A number outside that range gives null and no crash,
    // so callers can test the result.
    QVERIFY(!w.getPresenter(2));
    QVERIFY(!w.getPresenter(-1));
    QCOMPARE(left->objectName(), QStringLiteral("PresenterLeft"));
    QCOMPARE(right->objectName(), QStringLiteral("PresenterRight"));
    QCOMPARE(left->m_id, 0);
    QCOMPARE(right->m_id, 1);
    QCOMPARE(left->parentWidget(), right->parentWidget());
    QCOMPARE(w.centralWidget(), left->parentWidget());
    // The window is never shown in this test, so isVisible would be false for both panes. isHidden
    // tells whether a pane was hidden on purpose.
    QVERIFY(!left->isHidden());
    QVERIFY(right->isHidden());
    QVERIFY(left->m_bActive);
    QVERIFY(!right->m_bActive);
    // The panes share the window's popup menu, language menu and text reference manager, so a
    // change to one of these reaches both.
    for (CPresenter* pane : {left, right}) {
        QCOMPARE(pane->m_popupMenu, w.browserMenu());
        QCOMPARE(pane->m_popupHeading, w.languageMenu());
        QCOMPARE(pane->m_textReferenceManager, w.textReferenceManager());
    }
    QVERIFY(w.textReferenceManager());
    // Captions are shown, so their toggle is off; the slider follows the active pane.
    QVERIFY(!w.action('caps')->isChecked());
    // Only the active pane follows the slider. The left one goes to 6 while the right one keeps
    // the starting value 4.
    w.thumbnailSizeSlider()->setValue(6);
    QCOMPARE(left->m_nScaleIndex, 6);
    QCOMPARE(right->m_nScaleIndex, 4);
}

void TestApplicationWindow::setUserLoadsAndMigrates()
{
    AppFolder folder;
    folder.makeStandard("[NavigatorFilters]\n1=a\n2=b\n");
    // This file has no build number and uses the old form of FiltersEnabled. Loading it turns "7"
    // into "1,2", the numbers of the two filters defined in the application settings above, and
    // stores the new build number.
    folder.write("Users/ann.ini", "[Navigators]\nleft=<map FiltersEnabled=\"7\"/>\n");
    ApplicationWindow w;
    QVERIFY(!w.setUser("ann", true, nullptr)); // no settings manager yet
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    w.m_settingsManager = settings.get();
    // The spy is set up after the refused call. The single signal it counts belongs to the
    // successful switch.
    QSignalSpy changed(&w, &ApplicationWindow::UserChanged);
    QVERIFY(w.setUser("ann", true, nullptr));
    QCOMPARE(w.userName(), QStringLiteral("ann"));
    QCOMPARE(changed.size(), 1);
    QVERIFY(settings->GetSettings("user_ann"));
    // The migrated text is already on disk at this point, without a save by the caller.
    QVERIFY(folder.read("Users/ann.ini").contains("BuildNoForSettings=65"));
    QVERIFY(folder.read("Users/ann.ini").contains("FiltersEnabled=\"1,2\""));
    // Switching saves the previous user's file and drops it from the stack.
    settings->SetSetting("Application", "Mark", "ann was here");
    QVERIFY(w.setUser("default", true, nullptr));
    QVERIFY(!settings->GetSettings("user_ann"));
    QVERIFY(settings->GetSettings("user_default"));
    QVERIFY(folder.read("Users/ann.ini").contains("Mark=ann was here"));
}

void TestApplicationWindow::failedSwitchKeepsPreviousUser()
{
    AppFolder folder;
    folder.makeStandard();
    // An empty file is a valid user file. Only a missing one or one that cannot be read makes the
    // switch fail.
    folder.write("Users/bob.ini", "");
    QDir().mkdir(folder.file("Users/broken.ini")); // exists, does not load
    ApplicationWindow w;
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    w.m_settingsManager = settings.get();
    QVERIFY(w.setUser("bob", true, nullptr));
    QString message;
    // Two ways to fail are tried in a row: a file that exists but does not load, and a user with
    // no file at all. After both, bob has to be the current user with his settings still on the
    // stack.
    QVERIFY(!w.setUser("broken", true, &message));
    QVERIFY(!w.setUser("nobody", true, &message));
    QCOMPARE(w.userName(), QStringLiteral("bob"));
    QVERIFY(settings->GetSettings("user_bob"));
    // A write now still lands in bob's file, not in the shared application file.
    settings->SetSetting("Application", "Rect", "1,2,3,4");
    // New values go to the settings on top of the stack. Had the failed switch removed bob's, this
    // value would have ended up in the file that all users share.
    QCOMPARE(settings->GetSettings("user_bob")->GetSetting("Application", "Rect"), QStringLiteral("1,2,3,4"));
    QVERIFY(!settings->GetSettings("ApplicationSettings")->SettingExists("Application", "Rect"));
}

void TestApplicationWindow::setUserQuietAndLoud()
{
    AppFolder folder;
    folder.makeStandard();
    ApplicationWindow w;
    w.setWindowTitle("Caption");
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    w.m_settingsManager = settings.get();
    RecordingPrompter prompter;
    MessageCapture capture;
    QString message;
    // With the second argument true no box appears; the text is handed back through the pointer
    // and a line is logged. The message is rich text, so the name is escaped there, while the log
    // line keeps it as it was typed.
    QVERIFY(!w.setUser("a<b>&c", true, &message));
    QCOMPARE(message, QStringLiteral("Unable to load User Settings for <b>a&lt;b&gt;&amp;c</b><br><br>"));
    QVERIFY(prompter.boxes.isEmpty());
    QVERIFY(capture.contains("ApplicationWindow::setUser : Unable to load User Settings: [a<b>&c] "));

    QDir().mkdir(folder.file("Users/dir.ini"));
    // With false the same text is also shown as a warning under the window's title. The file
    // exists this time, so its path follows the two breaks; for a missing file the text ends
    // there.
    QVERIFY(!w.setUser("dir", false, &message));
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(prompter.boxes[0].kind, QStringLiteral("warning"));
    QCOMPARE(prompter.boxes[0].caption, QStringLiteral("Caption"));
    QCOMPARE(prompter.boxes[0].text, "Unable to load User Settings for <b>dir</b><br><br>" + folder.file("Users/dir.ini"));
}

void TestApplicationWindow::windowRect_data()
{
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");
    // Centred on a desktop of 1280 by 1024: (1280 - 1024) / 2 = 128 from the left and (1024 - 768)
    // / 2 = 128 from the top.
    const QRect centred(128, 128, 1024, 768);
    QTest::newRow("default centred") << false << QRect() << QSize(1024, 768) << centred;
    QTest::newRow("stored ignored without restore") << false << QRect(10, 10, 300, 200) << QSize(1024, 768) << centred;
    QTest::newRow("stored restored") << true << QRect(10, 20, 300, 200) << QSize(1024, 768) << QRect(10, 20, 300, 200);
    // A stored rectangle that does not touch the desktop would open a window nobody can reach, so
    // the centred default is used.
    QTest::newRow("entirely off desktop") << true << QRect(5000, 5000, 300, 200) << QSize(1024, 768) << centred;
    // Only the part on the desktop is kept: 1280 - 1180 = 100 wide and 1024 - 900 = 124 high. The
    // corner stays where it was stored.
    QTest::newRow("half off desktop is cut") << true << QRect(1180, 900, 200, 200) << QSize(1024, 768) << QRect(1180, 900, 100, 124);
    // A size larger than the desktop is cut to the desktop, which leaves nothing to centre, so the
    // corner is 0,0.
    QTest::newRow("desktop smaller than size") << false << QRect() << QSize(2000, 1500) << QRect(0, 0, 1280, 1024);
}

void TestApplicationWindow::windowRect()
{
    QFETCH(bool, restore);
    QFETCH(QRect, stored);
    QFETCH(QSize, size);
    QFETCH(QRect, expected);
    const QRect desktop = WindowGeometry::desktopRect(QRect(0, 0, 1280, 1024), QSize(0, 0));
    const QRect def = WindowGeometry::defaultRect(desktop, size);
    QCOMPARE(WindowGeometry::windowRect(restore, stored, desktop, def), expected);
}

void TestApplicationWindow::firstFloatingRect_data()
{
    QTest::addColumn<QRect>("free");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");
    // The inset is taken from the code under test, so the expected values follow if it changes.
    const int in = WindowGeometry::kFloatingInset;
    QTest::newRow("room enough") << QRect(100, 150, 1000, 800) << QSize(300, 400) << QRect(100 + in, 150 + in, 300, 400);
    // At 900 plus the inset, a width of 500 would run past the screen edge at 1280. The rectangle
    // moves left to 1280 - 500 = 780 and keeps its top.
    QTest::newRow("too wide: moved left") << QRect(900, 150, 300, 800) << QSize(500, 400) << QRect(780, 150 + in, 500, 400);
    // Going higher would cover the bars, so the top stays and the height shrinks to what is left
    // below it: 1024 - 100 - inset.
    QTest::newRow("too tall: shorter, not higher") << QRect(0, 100, 1280, 900) << QSize(500, 1000)
                                                   << QRect(in, 100 + in, 500, 1024 - 100 - in);
    // The free area begins at x = 1400, which is on the second screen. Measured against the first
    // screen, it would be pulled back to the left.
    QTest::newRow("on the second screen") << QRect(1400, 60, 800, 600) << QSize(300, 400) << QRect(1400 + in, 60 + in, 300, 400);
    // When even the whole screen is too narrow, the width is cut to 1280 and the left inset is
    // given up. The top keeps its inset.
    QTest::newRow("wider than the screen") << QRect(0, 0, 1280, 1024) << QSize(2000, 300) << QRect(0, in, 1280, 300);
}

void TestApplicationWindow::firstFloatingRect()
{
    QFETCH(QRect, free);
    QFETCH(QSize, size);
    QFETCH(QRect, expected);
    // Two screens of equal size side by side; the second one begins at x = 1280.
    const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 1024)};
    QCOMPARE(WindowGeometry::firstFloatingRect(free, size, screens), expected);
}

// Search, Info and a new navigator first float over the panes, clear of the menu bar and toolbars.
void TestApplicationWindow::newFloatingDocksOpenOverThePanes()
{
    AppFolder folder;
    folder.makeStandard();
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    RecordingPrompter prompter;
    // Created on the heap and deleted by hand at the end, so the window is gone before the
    // settings manager it points to.
    auto* w = new ApplicationWindow();
    w->m_settingsManager = settings.get();
    w->PreConfigure();
    w->setGeometry(200, 150, 1000, 700);
    w->show();
    w->Configure();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // A floating dock reports its geometry in screen coordinates, so the pane area is converted to
    // the same system before the two are compared.
    const QRect free(w->centralWidget()->mapToGlobal(QPoint(0, 0)), w->centralWidget()->size());
    QVERIFY(free.top() > w->geometry().top() + w->menuBar()->height());

    // Configure has already made docks of its own. Remembering them lets the test count just those
    // that the three actions open.
    const QList<QDockWidget*> before = w->findChildren<QDockWidget*>();
    for (OSType code : {OSType('info'), OSType('srch'), OSType('nnav')})
        w->action(code)->trigger();
    QList<QDockWidget*> made;
    for (QDockWidget* dock : w->findChildren<QDockWidget*>())
        if (!before.contains(dock) && dock->isFloating())
            made << dock;
    QCOMPARE(made.size(), 3);
    for (QDockWidget* dock : made) {
        // A dock may become visible only after some events have been processed, so this check is
        // repeated for a while before it fails.
        QTRY_VERIFY2(dock->isVisible(), qPrintable(dock->objectName()));
        // Moved left where the screen ends, never up over the bars.
        const QRect r = dock->geometry();
        QVERIFY2(r.top() >= free.top() && r.left() >= 0,
                 qPrintable(QStringLiteral("%1 at %2,%3").arg(dock->objectName()).arg(r.left()).arg(r.top())));
    }
    delete w;
}

void TestApplicationWindow::preConfigurePlacesWindow()
{
    AppFolder folder;
    // Rect is stored as left, top, width and height: 40,50 is the position and 600,400 the size
    // checked below.
    folder.makeStandard("[Application]\nSaveAndRestoreSettings=1\nRect=40,50,600,400\n[Navigators]\nVisible=0\n");
    ApplicationWindow w;
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    w.PreConfigure(); // nothing without settings
    QVERIFY(!w.saveAndRestoreSettings());
    w.m_settingsManager = settings.get();
    w.PreConfigure();
    QVERIFY(w.saveAndRestoreSettings());
    QCOMPARE(w.pos(), QPoint(40, 50));
    QCOMPARE(w.size(), QSize(600, 400));
    QVERIFY(!w.navigatorsVisible());
    // The button is checked while the navigators are hidden, so Visible=0 has to show up as a
    // pressed button.
    QVERIFY(ApplicationWindow::GetNamedToolBarButton(w.featuresToolBar(), "navs")->isChecked());
}

void TestApplicationWindow::configureMenusAndCache_data()
{
    // Settings are given as a flat list in groups of three. An empty list leaves the standard
    // folder as it is.
    QTest::addColumn<QStringList>("values"); // section, key, value, ...
    QTest::addColumn<bool>("cache");
    QTest::addColumn<bool>("production");
    QTest::addColumn<QStringList>("layouts");
    QTest::addColumn<QStringList>("languages");
    const QStringList all{"thum", "sngl", "spec", "quad"};
    QTest::newRow("defaults") << QStringList() << true << false << all << QStringList();
    // A maximum cost of 0 means that no cache object is created at all, not that an empty one is.
    QTest::newRow("no cache") << QStringList({"ThumbnailBufferCache", "MaxCost", "0"}) << false << false << all << QStringList();
    // Two layouts are allowed and two languages stored, Latin before English. The menu is expected
    // to list English first, so it does not simply follow the order of the calls.
    QTest::newRow("production, two layouts, languages")
        << QStringList({"Settings", "Production", "1", "Application", "PresenterTemplates", "sngl,quad", "NamingLanguages", "la",
                        "Latin", "NamingLanguages", "en", "English"})
        << true << true << QStringList({"sngl", "quad"}) << QStringList({"English", "Latin"});
}

void TestApplicationWindow::configureMenusAndCache()
{
    QFETCH(QStringList, values);
    QFETCH(bool, cache);
    QFETCH(bool, production);
    QFETCH(QStringList, layouts);
    QFETCH(QStringList, languages);
    AppFolder folder;
    folder.makeStandard();
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    // The condition looks two places ahead, so a group that is not complete would be skipped and
    // never read past the end.
    for (int i = 0; i + 2 < values.size(); i += 3)
        settings->SetSetting(values[i], values[i + 1], values[i + 2]);
    auto* w = new ApplicationWindow();
    w->m_settingsManager = settings.get();
    RecordingPrompter prompter;
    w->PreConfigure();
    w->Configure();
    QVERIFY(w->dataSourcesManager());
    QVERIFY(w->userDataManager());
    QVERIFY(w->mainNavigator());
    QCOMPARE(w->mainNavigator()->objectName(), QStringLiteral("Navigator.left"));
    QCOMPARE(w->mainNavigator()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(w->mainNavigator()->nameFilter(), QStringLiteral("*.*;*.*"));
    QCOMPARE(bool(w->thumbnailCache()), cache);
    // The navigator uses the window's cache and none of its own. In the row without a cache both
    // pointers are null.
    QCOMPARE(w->mainNavigator()->thumbnailCache(), w->thumbnailCache());
    QCOMPARE(bool(w->productionMenu()), production);
    if (production)
        QCOMPARE(texts(w->productionMenu()).size(), 11);
    QStringList visible;
    for (const char* code : {"thum", "sngl", "spec", "quad"}) {
        // A layout that is not allowed keeps its action, but the action is hidden, so looking up
        // the code still works.
        if (w->action(CommonUtils::OSTypeFromCString(code))->isVisible())
            visible << code;
    }
    QCOMPARE(visible, layouts);
    QCOMPARE(texts(w->languageMenu()), languages);
    // The code is filled up with two spaces to make four characters. It is the starting language
    // even when the language menu is empty.
    QCOMPARE(w->namingLanguage(), OSType('en  '));
    delete w;
}

void TestApplicationWindow::navigatorsDriveTheirPane()
{
    AppFolder folder;
    folder.makeStandard();
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    RecordingPrompter prompter;
    auto* w = new ApplicationWindow();
    w->m_settingsManager = settings.get();
    w->PreConfigure();
    w->show();
    w->Configure();
    // Compare brings the navigator for the right pane, and the next action adds one of type
    // 'user'. With the main navigator that makes the three kinds compared below.
    w->action('comp')->trigger();
    w->action('nnav')->trigger();

    Navigator* user = nullptr;
    for (Navigator* n : w->navigators())
        user = n->getType() == 'user' ? n : user;
    QVERIFY(w->mainNavigator() && w->compareNavigator() && user);
    struct Case {
        Navigator* nav;
        OSType type;
        OSType side;
        Qt::DockWidgetArea area;
        int pane;
    };
    // Type and side are separate things: the compare navigator has type 'comp' but sits on side
    // 'rght', and the user navigator sits on the left like the main one. The side decides the dock
    // area and the pane it drives.
    const Case cases[] = {{w->mainNavigator(), 'left', 'left', Qt::LeftDockWidgetArea, 0},
                          {w->compareNavigator(), 'comp', 'rght', Qt::RightDockWidgetArea, 1},
                          {user, 'user', 'left', Qt::LeftDockWidgetArea, 0}};
    // Each navigator must be linked to its own pane and not to the other, which is 1 - c.pane. The
    // check takes the TaxonSelected link away, so those links are gone after the loop; the
    // AssetSelected links used further down are untouched.
    for (const Case& c : cases) {
        QCOMPARE(c.nav->getType(), c.type);
        QCOMPARE(c.nav->getSide(), c.side);
        auto* dock = qobject_cast<QDockWidget*>(c.nav->parentWidget());
        QVERIFY(dock);
        QCOMPARE(w->dockWidgetArea(dock), c.area);
        QCOMPARE(c.nav->selectionMode(), QAbstractItemView::SingleSelection);
        // disconnect() answers whether the link was there.
        QVERIFY(!QObject::disconnect(c.nav, &Navigator::TaxonSelected, w->getPresenter(1 - c.pane), &CPresenter::SetTaxon));
        QVERIFY(QObject::disconnect(c.nav, &Navigator::TaxonSelected, w->getPresenter(c.pane), &CPresenter::SetTaxon));
    }

    // Unlinking the user navigator allows it to select several items and removes its AssetSelected
    // link to the left pane. The main navigator drives that same pane and must keep its link.
    w->OnNavigatorActionLinked(user->getID(), false);
    QCOMPARE(user->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(!QObject::disconnect(user, &Navigator::AssetSelected, w->getPresenter(0), &CPresenter::OnAssetSelected));
    QVERIFY(QObject::disconnect(w->mainNavigator(), &Navigator::AssetSelected, w->getPresenter(0), &CPresenter::OnAssetSelected));
    delete w;
}

void TestApplicationWindow::leavingFullScreenRestoresTheWindow_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("maximized") << true;
    QTest::newRow("normal") << false;
}

void TestApplicationWindow::leavingFullScreenRestoresTheWindow()
{
    QFETCH(bool, maximized);
    AppFolder folder;
    folder.makeStandard();
    std::unique_ptr<CSettingsManager> settings = folder.loadSettings();
    ApplicationWindow w;
    w.m_settingsManager = settings.get();
    w.PreConfigure();
    // Gives the window a known normal size, which is the one it has to return to in the row that
    // is not maximized.
    w.resize(700, 500);
    if (maximized)
        w.showMaximized();
    else
        w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The size is read only once the window is on screen, because the window system decides how
    // large a maximized window becomes.
    const QSize before = w.size();
    QCOMPARE(w.isMaximized(), maximized);
    // Its own shortcut both ways: in full screen the bars that carry the action are hidden.
    w.activateWindow();
    // Shortcuts reach only the active window, so the key press has to wait for activation.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(w.isFullScreen());
    QVERIFY(w.menuBar()->isHidden());
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(!w.isFullScreen());
    // The action's check mark has to follow the window's state; otherwise the next press would ask
    // for the state the window is already in.
    QVERIFY(!w.action('full')->isChecked());
    QCOMPARE(w.isMaximized(), maximized);
    // The window system may give the old size back a little later, so the comparison is repeated
    // until it matches or time runs out.
    QTRY_COMPARE(w.size(), before);
}

QTEST_MAIN(TestApplicationWindow)
#include "tst_ApplicationWindow.moc"
