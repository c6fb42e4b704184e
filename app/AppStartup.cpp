/*
 * Brings the application up in a fixed order, runs the event loop and takes everything down again.
 * Start locks the application folder, prepares the data folders, loads the settings, starts the
 * media and XMP layers, then builds, shows and configures the window. A fatal problem goes through
 * bail and makes Start return false; a window closed midway makes it return true, and Exec then
 * returns 0 without a loop. Shutdown works from the members, where m_bMediaStarted and
 * m_bXmpStarted tell which libraries have to be ended.
 */
#include "AppStartup.h"

#include "AppDataFolders.h"
#include "AppFolderLock.h"
#include "AppMessageLogger.h"
#include "ApplicationWindow.h"
#include "CIniSettings.h"
#include "CommonUtils.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "MediaLayer.h"
#include "Prompter.h"
#include "LayoutBackstop.h"
#include "LeftoverRecord.h"
#include "RegularFile.h"
#include "SettingsMigration.h"
#include "VeskUtils.h"
#include "XmpFiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QPixmapCache>
#include <QSplashScreen>

AppStartup::AppStartup() = default;

// After Shutdown the window and settings pointers are null and these deletes do nothing. Otherwise
// the window goes first, because it holds a pointer to the settings manager.
AppStartup::~AppStartup()
{
    deleteSplash();
    delete m_window.data();
    delete m_settingsManager;
}

ApplicationWindow* AppStartup::window() const
{
    return m_window.data();
}

QString AppStartup::StartBanner()
{
    return QStringLiteral("**** Application started : %1   OS: %2 ****").arg(VeskUtils::AppFullVersion(), VeskUtils::OSVersion());
}

QString AppStartup::BailLogText(const QString& message)
{
    QString text = message;
    text.replace(QLatin1String("<br>"), QLatin1String(" "));
    text.remove(QLatin1String("<b>"));
    text.remove(QLatin1String("</b>"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    // Undone last so that text is decoded only once: "&amp;lt;" becomes "&lt;" and not "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

void AppStartup::showSplashMessage(const QString& text)
{
    if (m_splash)
        m_splash->showMessage(text, Qt::AlignBottom, Qt::black);
}

// May be called again once the splash is gone, as bail does after a failed user has already
// removed it.
void AppStartup::deleteSplash()
{
    if (!m_splash)
        return;
    m_splash->hide();
    delete m_splash;
    m_splash = nullptr;
}

// Ends a failed start and returns false, so that callers can write "return bail(...)". The message
// is shown as HTML, which is why paths are escaped before they go into it; the log gets the plain
// form. The splash is removed first so that it does not stand in front of the box.
bool AppStartup::bail(const QString& message)
{
    m_bailMessage = message;
    deleteSplash();
    Prompter::instance()->beep();
    Prompter::instance()->critical(nullptr, tr("Quitting"), tr("Sorry!<br><br>Unable to launch application.<br><br>") + message);
    qDebug("main bail : %s", qUtf8Printable(BailLogText(message)));
    QApplication::closeAllWindows();
    QApplication::quit();
    return false;
}

// Two copies on one folder would each write their own stale settings over the other's. The
// kernel holds the lock for the process, so a copy that ended, however it ended, holds nothing.
bool AppStartup::lockApplicationFolder(const QString& appDir)
{
    const QString lockPath = appDir + QStringLiteral("/Vesk.lock");
    // Kept in a member because destroying the object releases the lock, which has to last beyond
    // this call.
    m_folderLock = std::make_unique<AppFolderLock>(lockPath);
    switch (m_folderLock->lock()) {
    case AppFolderLock::Locked:
        if (!m_folderLock->reason().isEmpty())
            qWarning("main : Unable to write the lock file: [%s] %s", qUtf8Printable(lockPath),
                     qUtf8Printable(m_folderLock->reason()));
        return true;
    case AppFolderLock::InUse: {
        QString message = tr("The application folder <b>%1</b> is in use by another running Vesk").arg(appDir.toHtmlEscaped());
        // The pid is 0 when the lock file's text does not begin with a usable number; the message
        // then names no process.
        if (m_folderLock->holderPid() > 0)
            message += tr(" (process %1 on %2)")
                           .arg(m_folderLock->holderPid())
                           .arg(m_folderLock->holderHost().isEmpty() ? tr("an unnamed host") : m_folderLock->holderHost().toHtmlEscaped());
        m_folderLock.reset();
        return bail(message + QLatin1Char('.'));
    }
    case AppFolderLock::NotAFile: {
        // Copied before the reset, since reason() returns a reference into the lock object.
        const QString why = m_folderLock->reason();
        m_folderLock.reset();
        return bail(tr("The lock file <b>%1</b> is %2.<br><br>Remove it, then start Vesk again.")
                        .arg(lockPath.toHtmlEscaped(), why.toHtmlEscaped()));
    }
    case AppFolderLock::Unavailable:
        break;
    }
    // Reading needs no lock; the user hears that a second copy is not kept out.
    const QString why = m_folderLock->reason();
    m_folderLock.reset();
    qWarning("main : Unable to lock the application folder: [%s] %s", qUtf8Printable(lockPath), qUtf8Printable(why));
    Prompter::instance()->warning(nullptr, QStringLiteral("Vesk"),
                                  tr("Unable to create the lock file <b>%1</b>:<br><br>%2<br><br>Another Vesk started on this folder will not be refused.")
                                      .arg(lockPath.toHtmlEscaped(), why.toHtmlEscaped()));
    return true;
}

QStringList AppStartup::ownRoots(bool bAppData)
{
    QStringList roots{VeskUtils::getAppDirPath(), QCoreApplication::applicationDirPath() + QStringLiteral("/Images")};
    if (bAppData && !VeskUtils::getAppDataPath().isEmpty())
        roots << VeskUtils::getAppDataPath();
    return roots;
}

// Returns false only after a bail. A true result can also mean that the user closed the window
// midway, which windowClosed tells. What was started before a bail stays recorded in the members,
// where Shutdown can take it down.
bool AppStartup::Start()
{
    qDebug("%s", "");
    qDebug("%s", qUtf8Printable(StartBanner()));

    const QString appDir = VeskUtils::getAppDirPath();
    // Before anything is written: the folder setup, the migration and the log all write.
    if (!lockApplicationFolder(appDir))
        return false;
    // The application-data folder is known once its set-up has run.
    RegularFile::SetOwnRoots(ownRoots(false));

    qDebug("main : Loading Splash...");
    m_splash = new QSplashScreen(CommonUtils::pixmapFromFile(appDir + QStringLiteral("/Images/splash_500x400.png")));
    m_splash->show();
    showSplashMessage(tr("Loading..."));

    // Pictures of the user interface by name: beside the executable first, then the application folder.
    QDir::setSearchPaths(QStringLiteral("images"), {QCoreApplication::applicationDirPath() + QStringLiteral("/Images"),
                                                    QDir::currentPath() + QStringLiteral("/Images")});

    AppDataFolders::Setup(appDir, [this](const QString& text) { showSplashMessage(text); });
    RegularFile::SetOwnRoots(ownRoots(true));
    // What saves and imports leave beside content is recorded here, where only we write.
    LeftoverRecord::SetFolder(VeskUtils::getAppDataPath() + QStringLiteral("/Recovery"));

    qDebug("main : Loading Application Settings...");
    showSplashMessage(tr("Loading Settings..."));
    const QString iniPath = VeskUtils::GetAppDataFileOrFolder(QStringLiteral("Vesk.ini"), QString());
    if (iniPath.isEmpty())
        return bail(tr("Unable to locate Settings file: <br><br><b>%1</b>").arg(QStringLiteral("Vesk.ini")));

    // Stored in the member before the load, so that after a failed load Shutdown or the destructor
    // still deletes it.
    m_settingsManager = new CSettingsManager();
    auto* appFile = new CIniSettings();
    m_settingsManager->append(QStringLiteral("ApplicationSettings"), appFile);
    if (!appFile->Load(iniPath, false))
        return bail(tr("Unable to load Settings file: Vesk.ini"));

    // When logging is already on, the setting is not read and cannot turn it off. When the setting
    // turns it on, the banner is repeated, because the first one was logged before Debug.log was
    // being written.
    if (!g_bDebugLog) {
        g_bDebugLog = appFile->GetSettingBool(QStringLiteral("Settings"), QStringLiteral("DebugLog"), false);
        if (g_bDebugLog) {
            qDebug("%s", "");
            qDebug("%s", qUtf8Printable(StartBanner()));
        }
    }

    m_productName = m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdName"), QStringLiteral("Vesk"));

    // The settings read from here on are the migrated ones; DebugLog and ProdName were read
    // before.
    SettingsMigration::MigrateApplicationSettings(appFile);

    m_bMediaStarted = appFile->GetSettingBool(QStringLiteral("Settings"), QStringLiteral("UseQuickTime"), true);
    if (m_bMediaStarted) {
        showSplashMessage(tr("Loading QuickTime..."));
        if (MediaLayer::EnterMovies() != 0) {
            // Until here the flag held only the wish from the settings. It is cleared before the
            // bail so that Shutdown does not call ExitMovies for a layer that never started.
            m_bMediaStarted = false;
            return bail(tr("QuickTime could not be initialized!"));
        }
        qDebug("main : QuickTime loaded: %s", qUtf8Printable(VeskUtils::QuickTimeVersion()));
    }

    showSplashMessage(tr("Loading XMP Support..."));
    // One library start covers both the XMP core and the file library.
    m_bXmpStarted = XmpFiles::Initialize(m_bMediaStarted ? 0 : 1);
    // Unlike a QuickTime failure this does not end the start: the flag stays false and Shutdown
    // skips Terminate.
    if (!m_bXmpStarted) {
        qDebug("main : SXMPMeta::Initialize failed!\n");
        qDebug("main : SXMPFiles::Initialize failed!\n");
    }

    // The layout worker starts while the window is built, so that the first page finds it ready.
    LayoutBackstop::warmUp();
    qDebug("main : Creating ApplicationWindow...");
    showSplashMessage(tr("Loading Application..."));
    // The window deletes itself on close, which can happen while Start is still running. The
    // QPointer then turns null, and windowClosed reports it.
    m_window = new ApplicationWindow();
    if (!m_window)
        return bail(tr("Unable to create Application Window!"));
    // Lent, not handed over: Shutdown deletes the window first and the manager afterwards.
    m_window->m_settingsManager = m_settingsManager;
    m_window->setWindowTitle(g_bDebugLog ? m_productName + QStringLiteral(" [Debug Logging]") : m_productName);
    m_window->setWindowIcon(QIcon(CommonUtils::pixmapFromFile(appDir + QStringLiteral("/Images/vesk_logo.png"))));

    qDebug("main : Loading User Settings...");
    showSplashMessage(tr("Loading User Settings..."));
    const QString currentUserPath = VeskUtils::GetAppDataFileOrFolder(QStringLiteral("Users/current_user.dat"), QString());
    if (currentUserPath.isEmpty())
        return bail(tr("Unable to locate current_user.dat!"));

    QString user = CIniSettings::GetSettingDirect(currentUserPath, QStringLiteral("Users"), QStringLiteral("CurrentUser"), QString());
    if (user.isEmpty()) {
        deleteSplash();
        Prompter::instance()->warning(nullptr, m_productName,
                                      tr("Unable to determine current user from: <br><br><b>%1</b><br><br>Switching to <b>default</b> user.")
                                          .arg(currentUserPath.toHtmlEscaped()));
        user = QStringLiteral("default");
    }

    QString message;
    // A user that fails is replaced by "default" for one more try. If "default" itself was the one
    // that failed, there is nothing left to switch to and the start ends.
    if (!m_window->setUser(user, true, &message)) {
        deleteSplash();
        if (user == QLatin1String("default"))
            return bail(message);
        message += tr("<br><br>Switching to <b>default</b> user.");
        Prompter::instance()->warning(nullptr, m_productName, message);
        // Emptied so that a second failure shows its own text without the first one's.
        message.clear();
        if (!m_window->setUser(QStringLiteral("default"), true, &message))
            return bail(message);
    }

    qDebug("main : Show ApplicationWindow...");
    m_window->PreConfigure();
    m_window->show();
    // The splash is null here if a warning about the user removed it. Otherwise finish waits for
    // the window to appear and handles events meanwhile, so the window may be closed and deleted
    // when it returns.
    if (m_splash) {
        m_splash->finish(m_window);
        deleteSplash();
        if (windowClosed())
            return true;
        m_window->activateWindow();
    }

    qDebug("main : Configuring Application...");
    m_window->Configure();
    connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);

    for (int i = 0; i < 2; ++i) {
        if (CPresenter* pane = m_window->getPresenter(i)) {
            pane->m_settingsManager = m_settingsManager;
            pane->LoadSettings();
        }
    }
    // The panes' stored layouts reach the Browser toolbar before any tile does.
    QMetaObject::invokeMethod(m_window, "OnPresenterLayoutChanged");

    // The limit counts kilobytes, so this allows 4 MB.
    QPixmapCache::setCacheLimit(4096);
    // Lets pending paints and other events run while user input stays queued. Since these events
    // can do anything to the window, it is checked before its next use.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (windowClosed())
        return true;

    m_window->PostConfigure();
    if (windowClosed())
        return true;
    m_window->activateWindow();
    return true;
}

// A window that is hidden or not yet shown counts as closed too, so Start asks only after show().
// A minimized window is still visible in Qt's sense and counts as open.
bool AppStartup::windowClosed() const
{
    return !m_window || !m_window->isVisible();
}

int AppStartup::Exec()
{
    // A window closed while the start-up waited for it to appear has run its shutdown already,
    // and its quit came before there was a loop to end.
    if (windowClosed())
        return 0;
    return QApplication::exec();
}

// Each part is nulled or its flag cleared once it is down, so a second call finds nothing left to
// undo.
int AppStartup::Shutdown(int exitCode)
{
    qDebug("main : Cleanup...");
    // Whatever the window left undone goes before the settings it points at.
    delete m_window.data();
    if (m_settingsManager) {
        // Saving is opt-in: without the setting, the values changed in memory are dropped here.
        if (m_settingsManager->GetSettingBool(QStringLiteral("Application"), QStringLiteral("SaveAndRestoreSettings"), false))
            m_settingsManager->SaveAll();
        m_settingsManager->clear();
        delete m_settingsManager;
        m_settingsManager = nullptr;
    }

    qDebug("main : Unloading XMP support...");
    if (m_bXmpStarted) {
        XmpFiles::Terminate();
        m_bXmpStarted = false;
    }

    if (m_bMediaStarted) {
        qDebug("main : Unloading QuickTime...");
        MediaLayer::ExitMovies();
        m_bMediaStarted = false;
    }

    qDebug("main : Ciao!");
    // Let go after the settings are saved, so that another copy cannot start on the folder while
    // they are still being written.
    m_folderLock.reset();
    return exitCode;
}
