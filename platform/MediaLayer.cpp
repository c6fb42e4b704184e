/*
 * Decides whether sound and video are available by looking for a backend plugin on disk, without
 * loading it. EnterMovies() relies on findBackend(), which walks the folders from pluginFolders(),
 * and success is kept in a process-wide flag.
 */
#include "MediaLayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLibraryInfo>

bool MediaLayer::s_started = false;
QStringList MediaLayer::s_pluginFolders;

void MediaLayer::setPluginFolders(const QStringList& folders)
{
    s_pluginFolders = folders;
}

QStringList MediaLayer::pluginFolders()
{
    if (!s_pluginFolders.isEmpty())
        return s_pluginFolders;
    QStringList roots = QCoreApplication::libraryPaths();
    const QString builtIn = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    // Added only when absent, so the same folder is not searched twice.
    if (!roots.contains(builtIn))
        roots.append(builtIn);
    QStringList folders;
    for (const QString& root : roots)
        folders.append(root + QStringLiteral("/multimedia"));
    return folders;
}

QString MediaLayer::findBackend()
{
    for (const QString& folder : pluginFolders()) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        for (const QString& file : files) {
            // Judged by the file name alone; name order keeps the choice stable.
            if (QLibrary::isLibrary(file))
                return dir.filePath(file);
        }
    }
    return QString();
}

int MediaLayer::EnterMovies()
{
    if (findBackend().isEmpty()) {
        qWarning("MediaLayer::EnterMovies : no media backend found");
        // s_started keeps its value here, so an earlier successful start still counts.
        return -1;
    }
    s_started = true;
    return 0;
}

void MediaLayer::ExitMovies()
{
    s_started = false;
}

bool MediaLayer::isStarted()
{
    return s_started;
}
