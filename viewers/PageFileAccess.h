#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "RegularFile.h"

// Which local files a text page may read: the page itself, its pictures and style sheets,
// and the pages its links open. Pages come from content, so a name in one may point anywhere
// ("../" chains, absolute paths, "file:" URLs, symlinks, devices, FIFOs): only regular files
// lying, once links are resolved, below one of the readable folders (the enabled data sources
// and the application's own folders) are read, and none larger than its kind may be.
class PageFileAccess
{
public:
    // The application folder's own folders a page may read from: user data, Help, Images
    // and templates, and the user-data folder wherever the settings put it.
    static QStringList ownFolders(const QString& appDir, const QString& userDataRoot);

    // The folders are opened here, once for all the reads that follow.
    void setFolders(const QStringList& folders);
    QStringList folders() const { return m_folders; }

    // Empty when path may be shown as a page; else why not ("outside the data sources", "not a
    // regular file", "larger than N bytes", "missing", "unreadable").
    QString refusal(const QString& path) const;
    // Reads the file whole when the page may and it holds at most limit bytes (a page's text,
    // a picture); false with the reason otherwise.
    bool read(const QString& path, qint64 limit, QByteArray* data, QString* why = nullptr) const;
    // Opens path once and checks what was opened: a regular file of at most limit bytes inside
    // a readable folder. False with the reason otherwise.
    bool open(const QString& path, qint64 limit, RegularFile::Handle* file, QString* why) const;

private:
    QStringList m_folders;
    QStringList m_resolved;
    RegularFile::Roots m_roots;
};
