/*
 * Switches the current user, brings the window up in three stages and takes it down again on
 * close. PreConfigure sets the geometry and the restore flag, Configure builds the shared managers
 * and the main navigator and hands them to the panes, and PostConfigure reloads saved views
 * through them, so the stages depend on that order. Settings come from m_settingsManager, and the
 * stages do nothing while it is null. closeEvent can still be refused until the navigators have
 * agreed to close; after that it saves state and destroys the palettes, panes and navigators. The
 * managers stay alive until the destructor.
 */
#include "ApplicationWindow.h"
#include "AppStartup.h"

#include "CAssetList.h"
#include "CIniSettings.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "Navigator.h"
#include "PageFileAccess.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "SearchPalette.h"
#include "SettingsMigration.h"
#include "TextReferenceManager.h"
#include "ThumbnailBuffer.h"
#include "ThumbnailCache.h"
#include "UserDataManager.h"
#include "VeskUtils.h"
#include "WindowGeometry.h"
#include "XMP_Metadata.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// Adding and removing a user's file must build the same key: "guest" is registered as
// "user_guest".
const char* const kUserPrefix = "user_";

// A user name becomes a file name under "Users/": one plain component only.
bool isValidUserName(const QString& name)
{
    // An empty name would give a file called just ".ini". The length counts UTF-16 units, so 200
    // passes and 201 does not.
    if (name.isEmpty() || name.size() > 200 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Both slashes are refused on every platform, so "a/b" cannot reach a subfolder of "Users/".
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

Navigator* ApplicationWindow::mainNavigator() const
{
    // The QPointer turns null by itself once the navigator is destroyed, so callers must test the
    // result.
    return m_mainNavigator.data();
}

Navigator* ApplicationWindow::compareNavigator() const
{
    return m_compareNavigator.data();
}

// On any failure the previous user stays registered and false is returned. The crawl refusal fills
// errorText whatever bQuiet says; a load failure fills it only when bQuiet is set, because
// otherwise a dialog shows the text. A missing settings manager fails without a text.
bool ApplicationWindow::setUser(const QString& name, bool bQuiet, QString* errorText)
{
    if (!m_settingsManager)
        return false;
    // The crawl is also asked to stop here, so the same request can succeed later.
    if (deferWhileCrawling()) {
        if (errorText)
            *errorText = tr("A crawl is running; the user can be changed when it has stopped.");
        return false;
    }

    QString path;
    std::unique_ptr<CIniSettings> file;
    // For a name that is refused, path stays empty and the message below shows the name alone.
    if (isValidUserName(name)) {
        path = VeskUtils::GetAppDataFileOrFolder(QStringLiteral("Users/") + name + QStringLiteral(".ini"), QString());
        if (!path.isEmpty()) {
            file = std::make_unique<CIniSettings>();
            if (!file->Load(path, false))
                file.reset();
        }
    }

    // A bad name, an empty path and a failed load all end here as a null file.
    if (!file) {
        // The text is HTML, so name and path are escaped to keep a "<" in them from being read as
        // markup. A caller that takes errorText gets this markup too.
        const QString text = tr("Unable to load User Settings for ") + QStringLiteral("<b>") + name.toHtmlEscaped()
            + QStringLiteral("</b><br><br>") + path.toHtmlEscaped();
        if (!bQuiet)
            Prompter::instance()->warning(this, windowTitle(), text);
        else if (errorText)
            *errorText = text;
        qDebug("ApplicationWindow::setUser : Unable to load User Settings: [%s] %s", qUtf8Printable(name),
               qUtf8Printable(path));
        return false;
    }

    // The new file is in hand: only now does the previous user's file leave the stack.
    if (m_bUserRegistered) {
        // This needs the old m_userName, so it has to run before the new name is stored below.
        m_settingsManager->remove(QLatin1String(kUserPrefix) + m_userName);
        m_bUserRegistered = false;
        if (m_userName == name)
            file->Load(path, false); // take what the removal just saved
    }
    // The unique_ptr lets go here; otherwise the file would be deleted on return while still
    // registered in the settings stack.
    CIniSettings* userFile = file.release();
    m_settingsManager->append(QLatin1String(kUserPrefix) + name, userFile);
    m_bUserRegistered = true;
    m_userName = name;

    // Migration comes after the file has joined the stack and before UserChanged, so receivers of
    // the signal read settings that are already migrated.
    SettingsMigration::MigrateUserSettings(userFile, m_settingsManager);

    emit UserChanged(name);
    return true;
}

void ApplicationWindow::PreConfigure()
{
    if (!m_settingsManager)
        return;
    // Read once and kept: PostConfigure and closeEvent rely on this flag too, so PreConfigure has
    // to run before them.
    m_bSaveAndRestoreSettings = m_settingsManager->GetSettingBool(QStringLiteral("Application"),
                                                                  QStringLiteral("SaveAndRestoreSettings"), false);

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // resize() takes the size without the frame, while the screen area has to hold the frame as
    // well. A frame 816 wide around a client area of 800 gives an extra width of 16.
    const QSize frameExtra(frameGeometry().width() - width(), frameGeometry().height() - height());
    const QRect rDesktop = WindowGeometry::desktopRect(available, frameExtra);
    const QSize size = m_settingsManager->GetSettingSize(QStringLiteral("Application"), QStringLiteral("Size"),
                                                         QSize(1024, 768));
    const QRect rDefault = WindowGeometry::defaultRect(rDesktop, size);
    QRect stored;
    // Without the restore flag, stored stays a null rectangle, and the flag passed to windowRect
    // tells it so. With the flag but nothing stored, rDefault comes back.
    if (m_bSaveAndRestoreSettings)
        stored = m_settingsManager->GetSettingRect(QStringLiteral("Application"), QStringLiteral("Rect"), rDefault);
    const QRect r = WindowGeometry::windowRect(m_bSaveAndRestoreSettings, stored, rDesktop, rDefault);
    move(r.topLeft());
    resize(r.size());
    qDebug("rDesktop=%d,%d,%d,%d  rDefault=%d,%d,%d,%d, rApp=%d,%d,%d,%d", rDesktop.x(), rDesktop.y(),
           rDesktop.width(), rDesktop.height(), rDefault.x(), rDefault.y(), rDefault.width(), rDefault.height(), x(),
           y(), width(), height());

    m_bNavigatorsVisible = m_settingsManager->GetSettingBool(QStringLiteral("Navigators"), QStringLiteral("Visible"), true);
    if (QToolButton* button = GetNamedToolBarButton(m_tbFeatures, "navs")) {
        // Checked means hidden, hence the negation: Visible = true leaves button and action
        // unchecked. The action's signals are blocked so that setting this first state does not
        // count as a toggle.
        const QSignalBlocker block(m_actionToggleNavs);
        button->setChecked(!m_bNavigatorsVisible);
        m_actionToggleNavs->setChecked(!m_bNavigatorsVisible);
    }
}

// The order follows the dependencies: the data sources manager goes into the user data manager's
// constructor, both must exist before the panes receive them, and the dock layout is restored only
// after the main navigator has been created.
void ApplicationWindow::Configure()
{
    if (!m_settingsManager)
        return;

    m_dataSourcesManager = new DataSourcesManager(m_settingsManager);
    // Having no valid data path is only logged; start-up goes on with the manager in place.
    if (!m_dataSourcesManager->LoadAndValidateDataPaths(this, QString()))
        qWarning("ApplicationWindow::Configure : No valid DataPaths!");

    m_namingLanguage = m_settingsManager->GetSettingOSType(QStringLiteral("Application"), QStringLiteral("NamingLanguage"),
                                                           'en  ');

    // A piece that cannot be made is logged and left out; the rest is still configured.
    m_mainNavigator = CreateNavigator(Qt::LeftDockWidgetArea, 'left');
    if (m_mainNavigator) {
        OnNavigatorActionLinked(m_mainNavigator->getID(), true);
        // The navigator names the taxon's folder first, then its title; the import takes the
        // name first.
        if (CPresenter* left = getPresenter(0))
            connect(m_mainNavigator.data(), &Navigator::urlListDropped, left,
                    [left](const QStringList& files, const QString& taxonPath, const QString& taxonTitle) {
                        // The pane is also the connection's context object, so Qt drops the
                        // connection when the pane is deleted and the captured pointer is not used
                        // afterwards.
                        left->ImportAssets(files, taxonTitle, taxonPath);
                    });
    } else {
        qWarning("ApplicationWindow::Configure : Failed to load navigator!");
    }

    // A MaxCost of 0 or less turns the cache off: m_thumbnailCache stays null, and that null is
    // what panes and navigators are given.
    const int maxCost = m_settingsManager->GetSettingInt(QStringLiteral("ThumbnailBufferCache"), QStringLiteral("MaxCost"), 25);
    if (maxCost > 0) {
        const int hashSize = m_settingsManager->GetSettingInt(QStringLiteral("ThumbnailBufferCache"),
                                                              QStringLiteral("HashSizePrime"), 499);
        m_thumbnailCache = new ThumbnailCache(this, maxCost, hashSize);
    }

    m_userDataManager = new UserDataManager(m_settingsManager, m_dataSourcesManager);
    m_userDataManager->Configure();
    // Waits for the user data manager's Configure because the roots include its user data folder.
    applyContentRoots();

    for (CPresenter* pane : std::as_const(m_presenters)) {
        pane->setThumbnailCache(m_thumbnailCache);
        pane->setUserDataManager(m_userDataManager);
        pane->setDataSourcesManager(m_dataSourcesManager);
    }

    // The navigator was created before the cache existed, so it gets the cache only now.
    giveThumbnailCache(m_mainNavigator);

    RestoreDockWindowsLayout(QString());

    if (m_settingsManager->GetSettingBool(QStringLiteral("Settings"), QStringLiteral("Production"), false))
        BuildProductionMenu();
    BuildNamingLanguageMenu();
    ApplyPresenterTemplates();

    // An empty setting leaves the current list alone. Empty parts are dropped but spaces are kept:
    // "a,,b" gives "a" and "b", while "a, b" gives "a" and " b".
    const QString scanTypes = m_settingsManager->GetSetting(QStringLiteral("Metadata"), QStringLiteral("PacketScanFileTypes"));
    if (!scanTypes.isEmpty())
        XMP_Metadata::m_packetScanFileTypes = scanTypes.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The lists are handed over as they stand at this moment, so a change of data sources takes effect
// only when this runs again. Before the managers exist, their parts are empty lists.
void ApplicationWindow::applyContentRoots()
{
    RegularFile::SetContentRoots(m_dataSourcesManager ? m_dataSourcesManager->getDataPathsList(true) : QStringList());
    // The program's own folders are reached only from their own roots: a link in a data source
    // never leads into them.
    QStringList own = AppStartup::ownRoots(true);
    own += PageFileAccess::ownFolders(VeskUtils::getAppDirPath(),
                                      m_userDataManager ? m_userDataManager->userDataRoot() : QString());
    own << ThumbnailBuffer::cacheFolder();
    RegularFile::SetOwnRoots(own);
}

// Call this once per navigator: each call makes another connection, and a second one would run the
// update slot twice for every signal.
void ApplicationWindow::giveThumbnailCache(Navigator* nav)
{
    if (!nav)
        return;
    nav->setThumbnailCache(m_thumbnailCache);
    if (m_thumbnailCache)
        connect(m_thumbnailCache, &ThumbnailCache::Updated, nav, &Navigator::OnThumbnailCacheUpdated);
}

void ApplicationWindow::BuildProductionMenu()
{
    // Keeps a repeated call from adding a second Production menu to the menu bar.
    if (m_popupProduction)
        return;
    m_popupProduction = new QMenu(tr("&Production"), this);
    // Each item carries its four-character code as an int, and the single handler below passes it
    // to OnProductionMenu. A new command needs an entry here and handling there; the codes differ
    // by case.
    auto add = [this](OSType id, const QString& text) {
        QAction* item = m_popupProduction->addAction(text);
        item->setData(int(id));
    };
    add('sall', tr("Select all Taxa in Navigator"));
    m_popupProduction->addSeparator();
    add('impm', tr("Import MetaData"));
    add('expm', tr("Export MetaData for Selected Taxa"));
    m_popupProduction->addSeparator();
    add('crwL', tr("Crawl Selected Taxa"));
    add('crwT', tr("Crawl Thumbnails for Selected Taxa"));
    add('crwA', tr("Crawl Assets for Selected Taxa"));
    add('crwN', tr("Crawl Thumbnails for Selected Taxa and Filter Navigator Items"));
    m_popupProduction->addSeparator();
    add('delT', tr("Delete Thumbnails for Selected Taxa"));
    connect(m_popupProduction, &QMenu::triggered, this, [this](QAction* item) {
        if (const int id = menuItemId(item))
            OnProductionMenu(id);
    });
    menuBar()->addMenu(m_popupProduction);
}

void ApplicationWindow::BuildNamingLanguageMenu()
{
    SettingsMap languages;
    if (!m_settingsManager->GetSettingsMap(QStringLiteral("NamingLanguages"), &languages))
        return;
    // The key is the language code and the value is the menu text. The menu is not cleared first,
    // so a second call would list the languages twice.
    for (auto it = languages.constBegin(); it != languages.constEnd(); ++it) {
        QAction* item = m_popupLanguage->addAction(it.value());
        item->setCheckable(true);
        item->setData(int(CommonUtils::OSTypeFromCString(it.key().toLatin1().constData())));
    }
}

// Without the setting, the layouts keep their visibility. The test is a case-sensitive substring
// search: an action named "ab" also counts as offered when the setting holds only "abc", and one
// without an object name always does.
void ApplicationWindow::ApplyPresenterTemplates()
{
    if (!m_settingsManager->SettingExists(QStringLiteral("Application"), QStringLiteral("PresenterTemplates")))
        return;
    const QString offered = m_settingsManager->GetSetting(QStringLiteral("Application"), QStringLiteral("PresenterTemplates"));
    for (QAction* layout : m_actionGroupLayout->actions())
        layout->setVisible(offered.contains(layout->objectName(), Qt::CaseSensitive));
}

void ApplicationWindow::PostConfigure()
{
    if (!m_settingsManager)
        return;
    if (!m_settingsManager->GetSettingBool(QStringLiteral("Application"), QStringLiteral("SaveAndRestoreNavBrowserState"), false))
        return;
    // The navigator's path needs both settings, while the panes below need only
    // SaveAndRestoreNavBrowserState.
    if (m_mainNavigator && m_bSaveAndRestoreSettings)
        m_mainNavigator->RestoreSavedPath();
    // User input waits for the event loop: a close now would pull the window out from under us.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Pane 0 pairs with the main navigator and any other with the compare navigator. Hidden panes
    // are left as they are.
    for (int i = 0; i < m_presenters.size(); ++i) {
        if (m_presenters.at(i)->isVisible())
            restorePane(m_presenters.at(i), i == 0 ? m_mainNavigator : m_compareNavigator);
    }
}

void ApplicationWindow::restorePane(CPresenter* pane, Navigator* nav)
{
    // The snapshot loads first in this condition, so a pane without a navigator still gets its
    // saved view and only misses the taxon's asset list.
    if (!pane->LoadFromSnapshot(QString()) || !nav || !pane->m_taxon || pane->m_taxon->m_dir.isEmpty())
        return;
    CTaxon taxon;
    CAssetList assets;
    // Both objects are scratch space for the call; only the assets are passed on, and the gathered
    // taxon is dropped.
    nav->GatherTaxon(pane->m_taxon->m_dir, &taxon, &assets);
    pane->AdoptTaxonAssets(assets);
}

void ApplicationWindow::closeEvent(QCloseEvent* e)
{
    // The close is remembered and ignored, since the panes and navigators must not be destroyed
    // while a crawl drives them.
    if (deferWhileCrawling()) {
        m_bCloseAfterCrawl = true;
        e->ignore();
        return;
    }
    qWarning("ApplicationWindow::closeEvent : Suspend playing");
    for (CPresenter* pane : std::as_const(m_presenters))
        pane->SuspendAllActivity();

    // Edited pages and Info are settled while everything still stands; Cancel or a failed save
    // keeps the window as it is.
    qWarning("ApplicationWindow::closeEvent : Settle edits");
    // A close that is refused leaves the window as it was, clips playing again.
    const auto refuse = [this, e]() {
        e->ignore();
        for (CPresenter* pane : std::as_const(m_presenters))
            pane->ResumeSuspendedActivity();
    };
    // The first pane that refuses ends the close; panes asked before it have already settled their
    // edits.
    for (CPresenter* pane : std::as_const(m_presenters)) {
        if (!pane->QueryLeaveViewers()) {
            refuse();
            return;
        }
    }

    qWarning("ApplicationWindow::closeEvent : Close Navigators");
    // This is the last step that can refuse. Everything below saves or destroys, so a new check
    // that may cancel belongs above it.
    if (!CloseNavigators()) {
        refuse();
        return;
    }

    qWarning("ApplicationWindow::closeEvent : Save Presenter state");
    if (m_settingsManager
        && m_settingsManager->GetSettingBool(QStringLiteral("Application"), QStringLiteral("SaveAndRestoreNavBrowserState"), false)) {
        for (CPresenter* pane : std::as_const(m_presenters))
            pane->SaveSettings();
    }

    qWarning("ApplicationWindow::closeEvent : Save Layout");
    // Must precede closing the docks, or the layout would record them as closed.
    if (m_bSaveAndRestoreSettings)
        SaveDockWindowsLayout();

    qWarning("ApplicationWindow::closeEvent : Save Changes");
    if (m_settingsManager) {
        // pos() includes the frame and size() does not, which matches the move() and resize() in
        // PreConfigure, so the window does not creep from one session to the next.
        m_settingsManager->SetSettingRect(QStringLiteral("Application"), QStringLiteral("Rect"),
                                          QRect(pos(), size()));
        if (m_mainNavigator)
            m_mainNavigator->SaveSettings();
        if (m_compareNavigator)
            m_compareNavigator->SaveSettings();
    }

    qWarning("ApplicationWindow::closeEvent : Close DockWindows");
    for (QWidget* dock : dockWindows())
        dock->close();

    qWarning("ApplicationWindow::closeEvent : Delete Search Palettes");
    // SaveState has to come before Clear, while the palette still has its content.
    for (SearchPalette* palette : std::as_const(m_searchPalettes)) {
        palette->SaveState();
        palette->Clear();
        delete palette;
    }
    m_searchPalettes.clear();

    qWarning("ApplicationWindow::closeEvent : Close and Delete Presenters");
    // The member list is emptied before the first pane is deleted, so code that runs during the
    // deletion finds no dangling pointers in it.
    const QList<CPresenter*> panes = m_presenters;
    m_presenters.clear();
    for (CPresenter* pane : panes) {
        pane->close();
        delete pane;
    }
    // Events still queued by the closing panes are handled while the navigators exist; user input
    // is held back.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    qWarning("ApplicationWindow::closeEvent : Delete Navigators");
    // Same pattern as for the panes: the map is emptied first, then the navigators are deleted
    // from the copy.
    const QList<Navigator*> remaining = m_navigators.values();
    m_navigators.clear();
    for (Navigator* nav : remaining)
        delete nav;

    qWarning("ApplicationWindow::closeEvent : Flush ThumbnailCache");
    // Written out once the panes and navigators that share the cache are gone; the object itself
    // is deleted in the destructor.
    if (m_thumbnailCache)
        m_thumbnailCache->FlushToDisk();

    qWarning("ApplicationWindow::closeEvent : Close me");
    e->accept();
    QMainWindow::closeEvent(e);
    qWarning("ApplicationWindow::closeEvent : Done");
}

// After an accepted close the palette and pane lists are already empty, and deleting them here
// does nothing; they matter when the window is destroyed without one.
ApplicationWindow::~ApplicationWindow()
{
    qWarning("ApplicationWindow::~ApplicationWindow 1");
    delete m_textReferenceManager;
    m_textReferenceManager = nullptr;
    delete m_thumbnailCache;
    m_thumbnailCache = nullptr;
    qWarning("ApplicationWindow::~ApplicationWindow 0");
    // The panes hold pointers to the managers: they go first.
    qDeleteAll(m_searchPalettes);
    m_searchPalettes.clear();
    qDeleteAll(m_presenters);
    m_presenters.clear();
    // Goes before the data sources manager, whose pointer it was given when it was built.
    delete m_userDataManager;
    m_userDataManager = nullptr;
    delete m_dataSourcesManager;
    m_dataSourcesManager = nullptr;
    // The roots are set through a static call and would outlive the window, so they are emptied
    // here.
    RegularFile::SetContentRoots(QStringList());
}
