#pragma once
#include <QString>
#include <QStringList>

// Start and stop of the media layer that plays sound and video (Qt Multimedia here).
// EnterMovies answers 0 when a media backend is available, a negative code otherwise.
class MediaLayer
{
public:
    static int EnterMovies();
    static void ExitMovies();
    static bool isStarted();

    // Folders searched for media backend plugins; empty means Qt's plugin paths.
    static void setPluginFolders(const QStringList& folders);
    static QStringList pluginFolders();
    // The first backend plugin found, or empty.
    static QString findBackend();

private:
    static bool s_started;
    static QStringList s_pluginFolders;
};
