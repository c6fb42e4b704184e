/*
 * Creates navigators, links them to the panes they drive, and runs the window modes that show or
 * hide both. CreateNavigator builds a navigator in its own dock and enters it in m_navigators by
 * id; OnNavigatorActionLinked then wires it to the pane of its side. SelectPresenter makes one
 * pane active and moves the toolbar's connections to it, and the menu and key handlers act on that
 * pane. Compare mode, full screen and the navigator toggle share m_bNavigatorsVisible, so a change
 * made in one carries over to the others.
 */
#include "ApplicationWindow.h"

#include "CAssetList.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "NavDockWindow.h"
#include "Navigator.h"
#include "ThumbnailCache.h"
#include "VeskUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

// The dock is what gets shown or hidden, since hiding the navigator alone would leave an empty
// frame. A null navigator is accepted, so callers may pass one that has not been created yet.
void ApplicationWindow::setNavigatorVisible(Navigator* navigator, bool bVisible)
{
    if (!navigator)
        return;
    if (QWidget* dock = navigator->parentWidget())
        dock->setVisible(bVisible);
}

// Makes the dock first, hidden, then gives it a place, restores a saved one, and only then builds
// the navigator inside it. The result is not linked to a pane yet: callers do that with
// OnNavigatorActionLinked. Returns null without a settings manager.
Navigator* ApplicationWindow::CreateNavigator(Qt::DockWidgetArea area, OSType type)
{
    if (!m_settingsManager)
        return nullptr;
    // Counted up for each navigator, so the id of a closed one is not given out again.
    const int id = ++m_nLastNavigatorID;
    const QString typeText = CommonUtils::QStringFromOSType(type);
    // Built from the type and not from the id, so the layout and the list stored under this name
    // are found again in a later run.
    const QString name = QStringLiteral("Navigator.") + typeText;

    auto* dock = new NavDockWindow(this, name);
    dock->hide();
    dock->resize(220, 400);
    connect(dock, &NavDockWindow::NavigatorClosed, this, &ApplicationWindow::OnNavigatorClosed);
    if (type == 'user') {
        // Adding the dock to an area first gives it a place in the window's layout. Then it is
        // floated, sized and placed, in this order, because the placement works on a floating
        // window and reads its size.
        addDockWidget(Qt::LeftDockWidgetArea, dock);
        dock->hide();
        dock->setFloating(true);
        dock->resize(300, 400);
        placeNewFloatingDock(dock);
        // Set after the dock was added above. From here on the user cannot drag this navigator
        // into an edge of the window.
        dock->setAllowedAreas(Qt::NoDockWidgetArea);
        dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    } else {
        addDockWidget(area, dock);
        resizeDocks({dock}, {220}, Qt::Horizontal);
        dock->setAllowedAreas(area == Qt::RightDockWidgetArea ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea);
        // No close button here, unlike the user type: these navigators are hidden and shown by the
        // window's modes instead.
        dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    }
    if (m_bSaveAndRestoreSettings)
        RestoreDockWindowsLayout(name);
    dock->setWindowTitle(tr("Navigator"));
    // Set after the restore, so a new navigator follows the current state of the navigator toggle.
    dock->setVisible(m_bNavigatorsVisible);

    auto* nav = new Navigator(dock, name, type, area == Qt::RightDockWidgetArea ? 'rght' : 'left', id);
    // OnNavigatorActionLinked and OnNavigatorClosed find a navigator only through this map, so it
    // is entered before its signals are connected.
    m_navigators.insert(id, nav);
    nav->setSettingsManager(m_settingsManager);
    nav->setDataSourcesManager(m_dataSourcesManager);
    nav->LoadSettings();

    QString filter = m_settingsManager->GetSetting(QStringLiteral("Navigator"), QStringLiteral("NameFilter"), QStringLiteral("*.*"));
    // The upper-case copy is taken before the semicolon is added and then appended, so that both
    // spellings match where case counts: *.jpg becomes *.jpg;*.JPG.
    const QString upper = filter.toUpper();
    if (!filter.endsWith(QLatin1Char(';')))
        filter += QLatin1Char(';');
    nav->setNameFilter(filter + upper);
    nav->setAssetTypesList(m_settingsManager->GetSetting(QStringLiteral("Navigator"), QStringLiteral("AssetTypes"),
                                                         QStringLiteral("pict,foto,vide,maps,soun,html")));
    QString userLists = m_settingsManager->GetSetting(QStringLiteral("UserPaths"), QStringLiteral("Lists"),
                                                      QStringLiteral("UserData/Lists"));
    if (QDir::isRelativePath(userLists))
        userLists = VeskUtils::getAppDataPath() + QLatin1Char('/') + userLists;
    nav->setListsDirectories(VeskUtils::getAppDirPath() + QStringLiteral("/Lists"), userLists);

    nav->show();
    dock->setWidget(nav);
    connect(nav, &Navigator::ListLoaded, dock, &QWidget::setWindowTitle);
    connect(nav, &Navigator::ItemDragOver, this, &ApplicationWindow::DisplayBriefStatusBarMessage);
    connect(nav, &Navigator::StatusMessage, statusBar(), [this](const QString& text) { statusBar()->showMessage(text); });
    connect(nav, &Navigator::ActionLinked, this, &ApplicationWindow::OnNavigatorActionLinked);

    if (type == 'user') {
        nav->NewList();
        nav->setSortOrder(0);
        nav->setSortOrder(1);
    }
    // The list is chosen last, when the list folders are known and ListLoaded is already
    // connected, so loading it can set the dock's title.
    const QString list = m_settingsManager->GetSetting(name, QStringLiteral("NavList"));
    if (!list.isEmpty())
        nav->selectNavList(list);
    return nav;
}

// The same five signals are connected and disconnected here, so a new one must go into both
// branches. UniqueConnection lets a link be repeated without effect; otherwise one selected asset
// would reach the pane twice.
void ApplicationWindow::linkNavigator(Navigator* nav, CPresenter* pane, bool bLink)
{
    if (bLink) {
        // The taxon and its list are deleted right after the emission: only a direct call may see them.
        connect(nav, &Navigator::TaxonSelected, pane, &CPresenter::SetTaxon,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
        connect(nav, &Navigator::AssetSelected, pane, &CPresenter::OnAssetSelected, Qt::UniqueConnection);
        connect(nav, &Navigator::LanguageChanged, pane, &CPresenter::setNamingLanguage, Qt::UniqueConnection);
        connect(pane, &CPresenter::assetsChanged, nav, &Navigator::OnAssetsChanged, Qt::UniqueConnection);
        connect(pane, &CPresenter::action, nav, &Navigator::OnAction, Qt::UniqueConnection);
        // A linked navigator drives its pane with one selection at a time. Once unlinked, several
        // rows may be selected.
        nav->setSelectionMode(QAbstractItemView::SingleSelection);
    } else {
        disconnect(nav, &Navigator::TaxonSelected, pane, &CPresenter::SetTaxon);
        disconnect(nav, &Navigator::AssetSelected, pane, &CPresenter::OnAssetSelected);
        disconnect(nav, &Navigator::LanguageChanged, pane, &CPresenter::setNamingLanguage);
        disconnect(pane, &CPresenter::assetsChanged, nav, &Navigator::OnAssetsChanged);
        disconnect(pane, &CPresenter::action, nav, &Navigator::OnAction);
        nav->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    nav->showLinked(bLink);
}

// The side of the navigator decides the pane: left drives pane 0, right drives pane 1. User
// navigators are created for the left area and so drive pane 0. An unknown id or a missing pane
// changes no links.
void ApplicationWindow::OnNavigatorActionLinked(int navID, bool bLinked)
{
    Navigator* nav = m_navigators.value(navID);
    if (!nav) {
        qDebug("ApplicationWindow::OnNavigatorActionLinked ** Nav not found ** [ID: %d]", navID);
        return;
    }
    CPresenter* pane = nullptr;
    if (nav->getSide() == 'left')
        pane = getPresenter(0);
    else if (nav->getSide() == 'rght')
        pane = getPresenter(1);
    if (pane)
        linkNavigator(nav, pane, bLinked);
    qWarning("ApplicationWindow::OnNavigatorActionLinked [ID: %d] %d", navID, int(bLinked));
}

// Serves both as the request to close and as the notice that the dock has closed; isClosing tells
// the two apart. A further call after the removal finds no navigator and returns, so the dock is
// not deleted twice. Deletion is deferred because the dock may itself be emitting the signal
// handled here.
void ApplicationWindow::OnNavigatorClosed(int navID)
{
    Navigator* nav = m_navigators.value(navID);
    if (!nav)
        return;
    auto* dock = qobject_cast<NavDockWindow*>(nav->parentWidget());
    if (dock && !dock->isClosing()) {
        // The dock asks its navigator; an accepted close comes back here through NavigatorClosed,
        // a refused one leaves the navigator where it is.
        dock->close();
        return;
    }
    qDebug("ApplicationWindow::OnNavigatorClosed %d", navID);
    m_navigators.remove(navID);
    // The dock leaves the window's layout when it is deleted; until then the close can still
    // save where it was.
    if (dock)
        dock->deleteLater();
}

bool ApplicationWindow::CloseNavigators()
{
    // All navigators are asked before one is closed, so a busy one or a refusal leaves the whole
    // set open.
    for (Navigator* nav : std::as_const(m_navigators)) {
        if (nav->isBusy() || !nav->QuerySaveChanges())
            return false;
    }
    // The ids are copied because OnNavigatorClosed takes entries out of the map during the loop.
    const QList<int> ids = m_navigators.keys();
    for (int id : ids) {
        Navigator* nav = m_navigators.value(id);
        auto* dock = nav ? qobject_cast<NavDockWindow*>(nav->parentWidget()) : nullptr;
        // The question about unsaved changes was answered above, so the dock is not sent through
        // the asking close again.
        if (dock && !dock->isClosing())
            dock->closeAnswered();
        // If the closing dock has already brought this about through its signal, the id is gone
        // and the call returns at once.
        OnNavigatorClosed(id);
    }
    return true;
}

// An index out of range falls back to pane 0. The old pane is disconnected and made inactive
// before the new one is wired, so that Back or a layout button reaches one pane only. A pane that
// is already active keeps its connections.
void ApplicationWindow::SelectPresenter(int i)
{
    if (i < 0 || i >= m_presenters.size())
        i = 0;
    const int old = m_nActivePresenter;
    m_nActivePresenter = i;
    CPresenter* oldPane = getPresenter(old);
    if (i != old && oldPane && oldPane->m_bActive) {
        for (const QMetaObject::Connection& c : std::as_const(m_presenterConnections))
            disconnect(c);
        m_presenterConnections.clear();
        oldPane->setActive(false);
    }
    CPresenter* pane = getPresenter(i);
    if (!pane || pane->m_bActive)
        return;

    // Needed when the block above was skipped, for example when the same index is selected while
    // its pane is inactive. Leftover connections would make each click count twice.
    for (const QMetaObject::Connection& c : std::as_const(m_presenterConnections))
        disconnect(c);
    // The handles are kept so that exactly these connections can be cut later, without touching
    // others on the same actions.
    m_presenterConnections = {
        connect(m_actionBack, &QAction::triggered, pane, &CPresenter::GoBack),
        connect(m_actionForward, &QAction::triggered, pane, &CPresenter::GoForward),
        connect(m_actionClear, &QAction::triggered, pane, &CPresenter::Clear),
        connect(m_actionCaptions, &QAction::toggled, pane, &CPresenter::HideViewerCaptions),
        connect(m_actionGroupLayout, &QActionGroup::triggered, pane, &CPresenter::OnPresenterToolbarAction),
        connect(pane, &CPresenter::LayoutChanged, this, &ApplicationWindow::OnPresenterLayoutChanged),
        connect(pane, &CPresenter::message, statusBar(), &QStatusBar::showMessage),
        connect(m_thumbnailSizeSlider, &QSlider::valueChanged, pane, &CPresenter::setScaleIndex),
        connect(pane, &CPresenter::HistoryIndexChanged, this, &ApplicationWindow::OnPresenterHistoryIndexChanged),
    };

    // Checking an action from code does not emit the group's triggered signal, so the pane is not
    // told to apply its own layout again.
    if (QAction* layout = action(pane->m_layoutTemplate))
        layout->setChecked(true);
    {
        // The controls take over the state of the new pane. Their signals are blocked, or the
        // values would go straight back to the pane as commands. The captions action is checked
        // when captions are hidden, hence the negation.
        const QSignalBlocker blockSlider(m_thumbnailSizeSlider);
        m_thumbnailSizeSlider->setValue(pane->m_nScaleIndex);
        const QSignalBlocker blockCaptions(m_actionCaptions);
        m_actionCaptions->setChecked(!pane->m_bCaptionsVisible);
    }
    OnPresenterHistoryIndexChanged();
    pane->setActive(true);
    handInspectorToActivePane();
}

void ApplicationWindow::OnPresenterAction(OSType code, long a, long)
{
    if (code == 'info') {
        // This code only opens the inspector. Toggling one that is already visible would close it.
        if (!m_metadataInspectorDock || !m_metadataInspectorDock->isVisible())
            ToggleMetadataInspector();
    } else if (code == 'selt') {
        // A pane that is put away (the right one outside compare mode) never becomes active,
        // even when reloading it selects a tile.
        CPresenter* pane = getPresenter(int(a));
        // An index without a pane is let through, and SelectPresenter turns it into pane 0.
        if (!pane || !pane->isHidden())
            SelectPresenter(int(a));
    }
}

// Brings the toolbar in line after the pane itself has changed its layout. The blockers last until
// the end of their blocks, so setting the controls does not act on the pane again.
void ApplicationWindow::OnPresenterLayoutChanged()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!m_tbBrowser || !pane)
        return;
    const QByteArray code = CommonUtils::QStringFromOSType(pane->m_layoutTemplate).toLatin1();
    if (QToolButton* button = GetNamedToolBarButton(m_tbBrowser, code.constData()))
        button->setChecked(true);
    if (QAction* layout = action(pane->m_layoutTemplate))
        layout->setChecked(true);
    const QSignalBlocker blockCaptions(m_actionCaptions);
    m_actionCaptions->setChecked(!pane->m_bCaptionsVisible);
    if (auto* slider = m_tbBrowser->findChild<QSlider*>(QStringLiteral("m_thumbnailSizeSlider"))) {
        const QSignalBlocker blockSlider(slider);
        slider->setValue(pane->m_nScaleIndex);
    }
}

void ApplicationWindow::OnPresenterHistoryIndexChanged()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!m_tbBrowser || !pane)
        return;
    // With three entries, index 0 allows only Forward, as 0 < 2, and index 2 only Back, as 2 < 2
    // fails. With a single entry both are off.
    m_actionBack->setEnabled(pane->historyIndex() > 0);
    m_actionForward->setEnabled(pane->historyIndex() < pane->historyCount() - 1);
    qDebug("ApplicationWindow::OnPresenterHistoryIndexChanged [%d] %d,%d", m_nActivePresenter,
           int(m_actionBack->isEnabled()), int(m_actionForward->isEnabled()));
}

// The first press that finds no compare navigator creates it and restores the right pane. Later
// presses only show or hide the two, so their content stays.
void ApplicationWindow::OnActionCompare()
{
    if (refuseWhileCrawling()) {
        // The press has already flipped the action's check mark. It is set back to the real mode,
        // with signals blocked so that nothing reacts to the correction.
        const QSignalBlocker block(m_actionCompare);
        m_actionCompare->setChecked(m_bCompareMode);
        return;
    }
    // Taken before the navigator is created, because the restore at the end still has to know that
    // this was the first time.
    const bool bFirst = !m_compareNavigator;
    m_bCompareMode = !m_bCompareMode;
    CPresenter* right = getPresenter(1);
    if (m_presenters.size() < 2 || !right)
        return;
    if (!m_bCompareMode) {
        // The left pane becomes active before the right one is hidden, as a hidden pane must not
        // remain the active one.
        SelectPresenter(0);
        right->SuspendAllActivity();
        right->hide();
        setNavigatorVisible(m_compareNavigator, false);
        return;
    }
    right->show();
    // Laid out before the compare navigator comes; a close or a second press waits until the
    // pane is restored.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (bFirst) {
        m_compareNavigator = CreateNavigator(Qt::RightDockWidgetArea, 'comp');
        if (m_compareNavigator) {
            // Linked before the saved path is restored, so that the selection this causes reaches
            // the right pane.
            OnNavigatorActionLinked(m_compareNavigator->getID(), true);
            giveThumbnailCache(m_compareNavigator);
            if (m_bSaveAndRestoreSettings)
                m_compareNavigator->RestoreSavedPath();
        }
    }
    if (m_compareNavigator)
        setNavigatorVisible(m_compareNavigator, m_bNavigatorsVisible);
    if (bFirst) {
        // Several rounds give events that were caused by earlier ones, such as follow-up layout
        // work, a chance to run before the pane is restored.
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        restorePane(right, m_compareNavigator);
    }
}

// Toggles full screen. Both directions lock the panes and hide their viewers first, change the
// window, and arrange and show the viewers once at the end. The panes therefore need no new layout
// for each step in between.
void ApplicationWindow::OnActionFullScreen()
{
    CPresenter* left = getPresenter(0);
    CPresenter* right = getPresenter(1);
    if (!left || !right || !m_settingsManager)
        return;
    const QList<CPresenter*> panes{left, right};
    for (CPresenter* pane : panes) {
        pane->setLockUpdates(true);
        pane->HideAllViewers();
    }
    if (!m_bFullScreen) {
        if (m_mainNavigator) {
            // Stored before the navigator is hidden, since it would read as false afterwards.
            // Leaving full screen looks it up again.
            m_mapFullScreenState.SetSettingBool(QStringLiteral("FSNavLeftVisible"), m_mainNavigator->parentWidget()->isVisible());
            setNavigatorVisible(m_mainNavigator, false);
        }
        if (m_compareNavigator) {
            m_mapFullScreenState.SetSettingBool(QStringLiteral("FSNavCompVisible"), m_compareNavigator->parentWidget()->isVisible());
            setNavigatorVisible(m_compareNavigator, false);
        }
        for (Navigator* nav : std::as_const(m_navigators)) {
            if (nav->getType() == 'user')
                setNavigatorVisible(nav, false);
        }
        // OnActionCompare reads this flag, so a compare navigator that is opened during full
        // screen stays hidden.
        m_bNavigatorsVisible = false;
        for (QToolBar* tb : {m_tbFeatures, m_tbBrowser})
            tb->hide();
        menuBar()->hide();
        statusBar()->hide();
        for (CPresenter* pane : panes)
            pane->preSetFullScreen(true);
        // With the full-screen and minimized bits masked out, the maximized bit alone decides on
        // the way back between showMaximized and showNormal.
        m_windowStateBeforeFullScreen = windowState() & ~(Qt::WindowFullScreen | Qt::WindowMinimized);
        showFullScreen();
        for (CPresenter* pane : panes)
            pane->setFullScreen(true);
        m_actionFullScreen->setChecked(true);
        m_bFullScreen = true;
    } else {
        for (CPresenter* pane : panes)
            pane->preSetFullScreen(false);
        if (m_windowStateBeforeFullScreen & Qt::WindowMaximized)
            showMaximized();
        else
            showNormal();
        for (CPresenter* pane : panes)
            pane->setFullScreen(false);
        menuBar()->show();
        for (QToolBar* tb : {m_tbFeatures, m_tbBrowser})
            tb->show();
        statusBar()->show();
        // Must come before the loop over the user navigators, which follow m_bNavigatorsVisible.
        // If the main navigator was hidden before full screen, the flag stays false and they stay
        // hidden too.
        if (m_mainNavigator && m_mapFullScreenState.GetSettingBool(QStringLiteral("FSNavLeftVisible"), false)) {
            setNavigatorVisible(m_mainNavigator, true);
            m_bNavigatorsVisible = true;
        }
        // Compare mode may have been left during full screen, so the stored state alone is not
        // enough.
        if (m_compareNavigator && m_bCompareMode && m_mapFullScreenState.GetSettingBool(QStringLiteral("FSNavCompVisible"), false))
            setNavigatorVisible(m_compareNavigator, true);
        for (Navigator* nav : std::as_const(m_navigators)) {
            if (nav->getType() == 'user')
                setNavigatorVisible(nav, m_bNavigatorsVisible);
        }
        m_actionFullScreen->setChecked(false);
        m_bFullScreen = false;
    }
    for (CPresenter* pane : panes) {
        pane->setLockUpdates(false);
        pane->ArrangeViewerLayout();
        pane->ShowAllViewers();
        pane->update();
    }
}

void ApplicationWindow::OnActionToggleNavs()
{
    CPresenter* left = getPresenter(0);
    CPresenter* right = getPresenter(1);
    if (!left || !right)
        return;
    left->setLockUpdates(true);
    right->setLockUpdates(true);
    m_bNavigatorsVisible = !m_bNavigatorsVisible;
    if (m_settingsManager)
        m_settingsManager->SetSettingBool(QStringLiteral("Navigators"), QStringLiteral("Visible"), m_bNavigatorsVisible);
    setNavigatorVisible(m_mainNavigator, m_bNavigatorsVisible);
    // Outside compare mode the right pane is put away, and its navigator must not appear without
    // it.
    if (m_bCompareMode)
        setNavigatorVisible(m_compareNavigator, m_bNavigatorsVisible);
    for (Navigator* nav : std::as_const(m_navigators)) {
        if (nav->getType() == 'user')
            setNavigatorVisible(nav, m_bNavigatorsVisible);
    }
    left->setLockUpdates(false);
    right->setLockUpdates(false);
}

// The navigator is shown at the end even while navigators are switched off, because the user has
// just asked for it; CreateNavigator by itself would leave it hidden then.
void ApplicationWindow::OnActionNewNavigator()
{
    qDebug("ApplicationWindow::OnActionNewNavigator");
    if (refuseWhileCrawling())
        return;
    Navigator* nav = CreateNavigator(Qt::LeftDockWidgetArea, 'user');
    if (!nav)
        return;
    OnNavigatorActionLinked(nav->getID(), true);
    giveThumbnailCache(nav);
    setNavigatorVisible(nav, true);
}

void ApplicationWindow::OnActionNotes()
{
    if (!m_userDataManager)
        return;
    if (CPresenter* pane = getPresenter(m_nActivePresenter))
        pane->ShowNotesForTaxon();
}

void ApplicationWindow::OnAccelKey(int id)
{
    qDebug("ApplicationWindow::OnAccelKey : [%d]", id);
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (id == kAccelPrevious) {
        if (pane)
            pane->GoPreviousThumbnailAsset();
    } else if (id == kAccelNext) {
        if (pane)
            pane->GoNextThumbnailAsset();
    } else if (id == kAccelEscape) {
        // OnActionFullScreen toggles, so without this check Escape would also enter full screen.
        if (m_bFullScreen)
            OnActionFullScreen();
    }
}

// A code of 0 is ignored. The setting gets the code as text without padding blanks, while the
// active pane gets the number itself. Other panes keep their language.
void ApplicationWindow::OnNamingLanguageChanged(int code)
{
    if (!m_settingsManager || code == 0)
        return;
    m_namingLanguage = OSType(code);
    const QString text = CommonUtils::QStringFromOSType(m_namingLanguage).trimmed();
    m_settingsManager->SetSetting(QStringLiteral("Application"), QStringLiteral("NamingLanguage"), text);
    qDebug("ApplicationWindow::OnNamingLanguageChanged : [%s]", qPrintable(text));
    if (CPresenter* pane = getPresenter(m_nActivePresenter))
        pane->setNamingLanguage(code);
}

void ApplicationWindow::OnNamingLanguageMenuAboutToShow()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!pane)
        return;
    // The language belongs to the pane, so the check marks are worked out anew from the active one
    // each time the menu opens.
    for (QAction* item : m_popupLanguage->actions())
        item->setChecked(menuItemId(item) == int(pane->getNamingLanguage()));
}

void ApplicationWindow::DisplayBriefStatusBarMessage(const QString& text)
{
    // The message disappears after 2000 milliseconds. Without a time it would stay until another
    // one replaces it.
    statusBar()->showMessage(text, 2000);
}
