#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class ApplicationWindow;
class CSettingsManager;
class AppFolderLock;
class QSplashScreen;

// The program's start-up and shutdown around the event loop. Start runs every step from the
// start banner to PostConfigure; a fatal failure takes the one bail-out path (beep, the
// "Quitting" box, "main bail : ..." in the log) and Start answers false, for an exit code of -1.
class AppStartup : public QObject
{
    Q_OBJECT
public:
    AppStartup();
    ~AppStartup() override;

    bool Start();
    // Runs the event loop, unless the window was already closed during the start-up.
    int Exec();
    bool windowClosed() const;
    // The shutdown steps after the event loop; returns exitCode.
    int Shutdown(int exitCode);

    ApplicationWindow* window() const;
    CSettingsManager* settingsManager() const { return m_settingsManager; }
    const QString& bailMessage() const { return m_bailMessage; }
    bool mediaStarted() const { return m_bMediaStarted; }

    // The log form of a bail message: "<br>" as one blank, bold tags and HTML escapes undone.
    static QString BailLogText(const QString& message);
    // The start banner (without the empty line logged before it).
    static QString StartBanner();
    // The program's own folders: the application folder, the pictures beside the executable and,
    // with bAppData, the application-data folder.
    static QStringList ownRoots(bool bAppData = true);

private:
    bool bail(const QString& message);
    void showSplashMessage(const QString& text);
    void deleteSplash();

    // False after a bail-out: another copy holds the folder, or its lock file is no file.
    bool lockApplicationFolder(const QString& appDir);

    // Held while the program runs: one copy per application folder.
    std::unique_ptr<AppFolderLock> m_folderLock;
    QSplashScreen* m_splash = nullptr;
    CSettingsManager* m_settingsManager = nullptr;
    QPointer<ApplicationWindow> m_window;
    QString m_productName;
    bool m_bMediaStarted = false;
    bool m_bXmpStarted = false;
    QString m_bailMessage;
};
