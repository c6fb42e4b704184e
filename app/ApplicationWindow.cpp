/*
 * Builds the main window: the actions, two toolbars, the menu bar and two presenter panes side by
 * side. The constructor's order matters, because toolbars and menus are filled from the actions,
 * and the panes are then handed the Browser and Language menus. An action is known by its
 * four-character code, kept as its object name, whereas items made by addMenuItem carry a number
 * in their data. The later methods look up panes, buttons, actions and ids by these keys, or
 * adjust how the window treats events.
 */
#include "ApplicationWindow.h"

#include "CPresenter.h"
#include "CommonUtils.h"
#include "KeyAccelerator.h"
#include "QFlatToolButtonStyle.h"
#include "TextReferenceManager.h"
#include "VeskUtils.h"
#include "WindowClose.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace {

// Used both to name an action and to find it again, so the two spellings of a code cannot drift
// apart.
QString codeText(OSType code)
{
    return CommonUtils::QStringFromOSType(code);
}

// The id is read back by menuItemId, where 0 stands for no id; give items another number.
QAction* addMenuItem(QMenu* menu, const QString& text, int id)
{
    QAction* item = menu->addAction(text);
    item->setData(id);
    return item;
}

} // namespace

ApplicationWindow::ApplicationWindow()
    : QMainWindow(nullptr)
    , m_userName(QStringLiteral("default"))
{
    setObjectName(QStringLiteral("example application main window"));
    // Closing deletes the window, so it has to be created with new, and whoever keeps a pointer
    // across a close needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    // Made before createPresenters, which hands this one object to both panes.
    m_textReferenceManager = new TextReferenceManager();
    // The window filters its own events; eventFilter uses this to notice that it was minimized.
    installEventFilter(this);
    // Every close, the title bar's and Quit, takes one road: the work stops, then the close.
    WindowClose::adopt(this);

    createActions();
    createToolBarsAndMenus();

    m_accel = new KeyAccelerator(this);
    m_accel->insertItem(kAccelEscape);
    m_accel->insertItem(kAccelPrevious);
    m_accel->insertItem(kAccelNext);
    connect(m_accel, &KeyAccelerator::activated, this, &ApplicationWindow::OnAccelKey);

    createPresenters();
}

// The group becomes the action's parent, so it owns the action and takes it in as a member without
// a further call. The code becomes the object name, on which action() and nameToolBarButtons
// depend. A picture that cannot be loaded is skipped, and its icon state is left to Qt's fallback.
QAction* ApplicationWindow::createAction(QActionGroup* group, OSType code, const QString& text,
                                         const QKeySequence& shortcut, const QStringList& pictures, bool bToggle)
{
    auto* act = new QAction(text, group);
    act->setObjectName(codeText(code));
    act->setShortcut(shortcut);
    act->setCheckable(bToggle);
    if (!pictures.isEmpty()) {
        QIcon icon;
        for (const QString& name : pictures) {
            const QPixmap pix = CommonUtils::getPixmap(name);
            if (pix.isNull())
                continue;
            // "Search_18U.png" has 14 characters, so index 9 is the "U". This needs a three-letter
            // extension and a name of at least five characters.
            const QChar kind = name.at(name.size() - 5); // the letter before ".png"
            if (kind == QLatin1Char('U')) {
                icon.addPixmap(pix, QIcon::Normal, QIcon::Off);
            } else if (kind == QLatin1Char('R')) {
                icon.addPixmap(pix, QIcon::Active, QIcon::Off);
            } else if (kind == QLatin1Char('I')) {
                icon.addPixmap(pix, QIcon::Disabled, QIcon::Off);
            } else if (kind == QLatin1Char('D')) {
                icon.addPixmap(pix, QIcon::Normal, QIcon::On);
                icon.addPixmap(pix, QIcon::Active, QIcon::On);
            }
        }
        act->setIcon(icon);
    }
    return act;
}

void ApplicationWindow::createActions()
{
    auto* group1 = new QActionGroup(this);
    auto* group2 = new QActionGroup(this);
    auto* group3 = new QActionGroup(this);
    auto* group4 = new QActionGroup(this);
    // These groups only gather and own their actions. Without this policy, switching on Compare
    // would switch off FullScreen, which shares group2. The layout group below is exclusive
    // because its views replace one another.
    for (QActionGroup* g : {group1, group2, group3, group4})
        g->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    m_actionGroupLayout = new QActionGroup(this);
    m_actionGroupLayout->setExclusive(true);

    const QKeySequence none;
    // Makes one file name for each letter: "Prev_18" with "URI" gives Prev_18U.png, Prev_18R.png
    // and Prev_18I.png. The letters must be ones that createAction knows.
    auto pics = [](const char* stem, const char* kinds) {
        QStringList names;
        for (const char* k = kinds; *k; ++k)
            names << QString::fromLatin1(stem) + QLatin1Char(*k) + QStringLiteral(".png");
        return names;
    };

    m_actionSearch = createAction(group1, 'srch', tr("&Search"), QKeySequence(Qt::CTRL | Qt::Key_F), pics("Search_18", "UR"), false);
    m_actionInfo = createAction(group1, 'info', tr("&Information"), QKeySequence(Qt::CTRL | Qt::Key_I), pics("Info_18", "UR"), false);
    m_actionNotes = createAction(group1, 'note', tr("My No&tes"), QKeySequence(Qt::CTRL | Qt::Key_T), pics("Notes_18", "UR"), false);
    m_actionCompare = createAction(group2, 'comp', tr("&Compare"), QKeySequence(Qt::CTRL | Qt::Key_K), pics("Compare_18", "URD"), true);
    m_actionFullScreen = createAction(group2, 'full', tr("Toggle &FullScreen"), QKeySequence(Qt::CTRL | Qt::Key_O), pics("FullScreen_18", "URD"), true);
    m_actionToggleNavs = createAction(group2, 'navs', tr("Toggle &Navigators"), QKeySequence(Qt::CTRL | Qt::Key_N), pics("ToggleNavs_18", "URD"), true);
    m_actionNewNavigator = createAction(group2, 'nnav', tr("New &Navigator"), none, pics("NewNav_18", "UR"), false);
    m_actionPrefs = createAction(group3, 'pref', tr("&Preferences..."), none, QStringList(), false);
    m_actionBack = createAction(group4, 'prev', tr("Back"), none, pics("Prev_18", "URI"), false);
    m_actionForward = createAction(group4, 'next', tr("Forward"), none, pics("Next_18", "URI"), false);
    m_actionClear = createAction(group4, 'cler', tr("Clear"), none, pics("Clear_18", "UR"), false);
    m_actionCaptions = createAction(group4, 'caps', tr("Toggle Captions"), none, pics("Captions_18", "URD"), true);
    m_actionThumbs = createAction(m_actionGroupLayout, 'thum', tr("Thumbnail View"), none, pics("PTemplate_Thumbs", "URD"), true);
    m_actionSingle = createAction(m_actionGroupLayout, 'sngl', tr("Single View"), none, pics("PTemplate_Single", "URD"), true);
    m_actionSpecies = createAction(m_actionGroupLayout, 'spec', tr("Species View"), none, pics("PTemplate_Species", "URD"), true);
    m_actionQuad = createAction(m_actionGroupLayout, 'quad', tr("Quad View"), none, pics("PTemplate_Quad", "URD"), true);
    // Both start disabled and so show their "I" pictures.
    m_actionBack->setEnabled(false);
    m_actionForward->setEnabled(false);

    connect(m_actionSearch, &QAction::triggered, this, &ApplicationWindow::OnActionSearch);
    connect(m_actionInfo, &QAction::triggered, this, &ApplicationWindow::OnActionInfo);
    connect(m_actionNotes, &QAction::triggered, this, &ApplicationWindow::OnActionNotes);
    connect(m_actionCompare, &QAction::triggered, this, &ApplicationWindow::OnActionCompare);
    connect(m_actionFullScreen, &QAction::triggered, this, &ApplicationWindow::OnActionFullScreen);
    // Full screen hides the menu bar and the toolbars; the window itself keeps the shortcut live.
    addAction(m_actionFullScreen);
    connect(m_actionToggleNavs, &QAction::triggered, this, &ApplicationWindow::OnActionToggleNavs);
    connect(m_actionNewNavigator, &QAction::triggered, this, &ApplicationWindow::OnActionNewNavigator);
    connect(m_actionPrefs, &QAction::triggered, this, &ApplicationWindow::OnActionPrefs);
}

// Has to run after the actions are added, since the toolbar makes its buttons only then.
// Separators and the slider's action have no object name and are passed over.
// GetNamedToolBarButton can find a button by the start of the name given here.
void ApplicationWindow::nameToolBarButtons(QToolBar* toolbar)
{
    for (QAction* act : toolbar->actions()) {
        if (act->objectName().isEmpty())
            continue;
        if (QWidget* button = toolbar->widgetForAction(act))
            button->setObjectName(act->objectName() + QStringLiteral("_action_button"));
    }
}

void ApplicationWindow::createToolBarsAndMenus()
{
    // Features toolbar and menu: group 1 | group 2 | group 3.
    m_tbFeatures = new QToolBar(tr("Features"), this);
    // QMainWindow's saveState and restoreState recognise a toolbar by its object name, so changing
    // it would orphan a stored layout.
    m_tbFeatures->setObjectName(QStringLiteral("TBFeatures"));
    addToolBar(Qt::TopToolBarArea, m_tbFeatures);
    m_tbFeatures->addActions({m_actionSearch, m_actionInfo, m_actionNotes});
    m_tbFeatures->addSeparator();
    m_tbFeatures->addActions({m_actionCompare, m_actionFullScreen, m_actionToggleNavs, m_actionNewNavigator});
    m_tbFeatures->addSeparator();
    m_tbFeatures->addAction(m_actionPrefs);
    nameToolBarButtons(m_tbFeatures);

    // Made before the Browser menu, which takes it in as a submenu. Its items are told apart by
    // the number in their data; one without a number reaches the handler as 0.
    m_popupLanguage = new QMenu(tr("Language"), this);
    connect(m_popupLanguage, &QMenu::triggered, this, [this](QAction* item) { OnNamingLanguageChanged(menuItemId(item)); });
    connect(m_popupLanguage, &QMenu::aboutToShow, this, &ApplicationWindow::OnNamingLanguageMenuAboutToShow);

    // The menu holds the same action objects as the toolbar, so checked and enabled states agree
    // in both without extra code.
    m_popupFeatures = new QMenu(tr("F&eatures"), this);
    m_popupFeatures->addActions({m_actionSearch, m_actionInfo, m_actionNotes});
    m_popupFeatures->addSeparator();
    m_popupFeatures->addActions({m_actionCompare, m_actionFullScreen, m_actionToggleNavs, m_actionNewNavigator});
    m_popupFeatures->addSeparator();
    m_popupFeatures->addAction(m_actionPrefs);

    // Browser toolbar: group 4 | layouts, then the scale slider.
    m_tbBrowser = new QToolBar(tr("Browser"), this);
    m_tbBrowser->setObjectName(QStringLiteral("TBBrowser"));
    addToolBar(Qt::TopToolBarArea, m_tbBrowser);
    m_tbBrowser->addActions({m_actionBack, m_actionForward, m_actionClear, m_actionCaptions});
    m_tbBrowser->addSeparator();
    m_tbBrowser->addActions(m_actionGroupLayout->actions());
    m_thumbnailSizeSlider = new QSlider(Qt::Horizontal, m_tbBrowser);
    m_thumbnailSizeSlider->setObjectName(QStringLiteral("m_thumbnailSizeSlider"));
    // Seven steps with the start in the middle: 4 leaves three steps to either side.
    m_thumbnailSizeSlider->setRange(1, 7);
    m_thumbnailSizeSlider->setPageStep(1);
    m_thumbnailSizeSlider->setValue(4);
    m_thumbnailSizeSlider->setTickPosition(QSlider::TicksAbove);
    m_thumbnailSizeSlider->setTickInterval(1);
    // Dragging the slider leaves the keyboard focus where it was, so the slider does not take over
    // the arrow keys.
    m_thumbnailSizeSlider->setFocusPolicy(Qt::NoFocus);
    m_thumbnailSizeSlider->setToolTip(tr("Adjust Scale"));
    m_thumbnailSizeSlider->setFixedWidth(120);
    m_tbBrowser->addWidget(m_thumbnailSizeSlider);
    nameToolBarButtons(m_tbBrowser);

    m_popupBrowser = new QMenu(tr("&Browser"), this);
    m_popupBrowser->addActions({m_actionBack, m_actionForward, m_actionClear, m_actionCaptions});
    // Runs the same slot as the FullScreen toggle and stays hidden at first. The panes are handed
    // this menu as well, so the item does not depend on the menu bar being visible.
    m_itemExitFullScreen = addMenuItem(m_popupBrowser, tr("Exit FullScreen"), kExitFullScreenId);
    m_itemExitFullScreen->setVisible(false);
    connect(m_itemExitFullScreen, &QAction::triggered, this, &ApplicationWindow::OnActionFullScreen);
    m_popupBrowser->addSeparator();
    m_popupBrowser->addActions(m_actionGroupLayout->actions());
    m_popupBrowser->addSeparator();
    m_popupBrowser->addMenu(m_popupLanguage);

    // Both toolbars share this one style. Widgets do not take ownership of a style set on them, so
    // the window becomes its parent and deletes it.
    m_flatStyle = new QFlatToolButtonStyle();
    m_flatStyle->setParent(this);
    VeskUtils::ToolbarSetButtonsStyle(m_tbFeatures, m_flatStyle);
    VeskUtils::ToolbarSetButtonsStyle(m_tbBrowser, m_flatStyle);

    m_popupFile = new QMenu(tr("&File"), this);
    connect(m_popupFile, &QMenu::aboutToShow, this, &ApplicationWindow::OnFileMenuAboutToShow);
    connect(m_popupFile->addAction(tr("&Open Snapshot...")), &QAction::triggered, this, &ApplicationWindow::OnOpenSnapshot);
    connect(m_popupFile->addAction(tr("&Save Snapshot As...")), &QAction::triggered, this, &ApplicationWindow::OnSaveAsSnapshot);
    m_popupFile->addSeparator();
    connect(addMenuItem(m_popupFile, tr("&Import..."), int('impt')), &QAction::triggered, this, &ApplicationWindow::OnImport);
    m_popupFile->addSeparator();
    QAction* quit = m_popupFile->addAction(tr("&Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    WindowClose::adoptQuit(quit);
    menuBar()->addMenu(m_popupFile);

    menuBar()->addSeparator();
    menuBar()->addMenu(m_popupBrowser);
    menuBar()->addMenu(m_popupFeatures);
    m_popupHelp = new QMenu(tr("&Help"), this);
    addMenuItem(m_popupHelp, tr("&Local Help..."), 'hlpL');
    addMenuItem(m_popupHelp, tr("&Online Help..."), 'hlpO');
    m_popupHelp->addSeparator();
    addMenuItem(m_popupHelp, tr("&Website..."), 'webs');
    addMenuItem(m_popupHelp, tr("Check for &Updates..."), 'updt');
    m_popupHelp->addSeparator();
    addMenuItem(m_popupHelp, tr("&Credits..."), 'cdts');
    addMenuItem(m_popupHelp, tr("&About..."), 'abot');
    // One connection serves the whole menu, and the item's code tells OnHelpMenu what was chosen.
    // An item without an id is ignored.
    connect(m_popupHelp, &QMenu::triggered, this, [this](QAction* item) {
        if (const int id = menuItemId(item))
            OnHelpMenu(id);
    });
    menuBar()->addMenu(m_popupHelp);
}

// Makes both panes at once and shows only the left one, which also gets the focus. A pane's m_id
// equals its place in m_presenters, so getPresenter(1) is the right pane. The menus must exist by
// now, because their pointers are copied into the panes.
void ApplicationWindow::createPresenters()
{
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    box->show();

    const QString names[2] = {QStringLiteral("PresenterLeft"), QStringLiteral("PresenterRight")};
    for (int i = 0; i < 2; ++i) {
        auto* pane = new CPresenter(box, names[i]);
        layout->addWidget(pane);
        pane->m_id = i;
        if (i == 0) {
            pane->show();
            pane->setFocus();
        } else {
            pane->hide();
        }
        pane->m_popupMenu = m_popupBrowser;
        pane->m_popupHeading = m_popupLanguage;
        pane->m_textReferenceManager = m_textReferenceManager;
        pane->setAssetImporter(this);
        connect(pane, &CPresenter::PresenterAction, this, &ApplicationWindow::OnPresenterAction);
        // Both panes listen, so minimizing the window suspends the hidden one as well.
        connect(this, &ApplicationWindow::WindowMinimized, pane, &CPresenter::SuspendAllActivity);
        m_presenters.append(pane);
    }

    // Comes after the loop, when both panes are in the list.
    SelectPresenter(0);
    setCentralWidget(box);
    statusBar()->showMessage(tr("Ready"), 2000);
}

// Answers null for an index out of range, so callers test the result before using it.
CPresenter* ApplicationWindow::getPresenter(int i) const
{
    if (i < 0 || i >= m_presenters.size())
        return nullptr;
    return m_presenters.at(i);
}

// Returns the first button whose object name starts with the given text, so the code alone is
// enough. The class name is compared exactly because findChildren also returns subclasses, such as
// the toolbar's own extension button.
QToolButton* ApplicationWindow::GetNamedToolBarButton(QToolBar* toolbar, const char* name)
{
    if (!toolbar || !name)
        return nullptr;
    const QString prefix = QString::fromLatin1(name);
    const QList<QToolButton*> buttons = toolbar->findChildren<QToolButton*>();
    for (QToolButton* button : buttons) {
        if (qstrcmp(button->metaObject()->className(), "QToolButton") == 0 && button->objectName().startsWith(prefix))
            return button;
    }
    return nullptr;
}

// Searches the whole tree below the window, which reaches the actions because their groups are the
// window's children. Null when no action bears the code.
QAction* ApplicationWindow::action(OSType code) const
{
    return findChild<QAction*>(codeText(code));
}

// A null item and an item without a number in its data both give 0.
int ApplicationWindow::menuItemId(const QAction* item)
{
    return item ? item->data().toInt() : 0;
}

// The state change is also sent when the window is restored or maximized, hence the isMinimized
// test. False lets the event go on to its normal handling.
bool ApplicationWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == this && e->type() == QEvent::WindowStateChange && isMinimized())
        emit WindowMinimized();
    return false;
}

// A key that no child has used ends here: it is accepted and the base class does not see it.
void ApplicationWindow::keyPressEvent(QKeyEvent* e)
{
    e->accept();
}

// QMainWindow asks here for its context menu of toolbars and dock windows. Null means there is
// none, so toolbars cannot be switched off that way.
QMenu* ApplicationWindow::createPopupMenu()
{
    return nullptr;
}
