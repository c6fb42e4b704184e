#pragma once
#include "RegularFile.h"

#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;
class QIODevice;

// Replaces a file's content whole or not at all. The new content goes to a temporary file
// beside the target, written straight through and synced before it is renamed over the target.
// Every write is checked, and any failure cancels the save: the old file stays as it was and
// errorString() says why. Where no temporary file can be made (a read-only folder) the save
// is refused: writing over the old file in place could leave it cut off.
// The folder is opened once and checked by what was opened; the temporary file is made and
// renamed relative to that descriptor, so a folder swapped for a link meanwhile leads nowhere.
class SafeSave
{
public:
    explicit SafeSave(const QString& path);
    // A save of the file `name` of a folder already checked: made, renamed and removed through
    // that folder's descriptor, never by a path; a link at the name is refused.
    SafeSave(const RegularFile::Folder& folder, const QString& name);
    ~SafeSave();
    SafeSave(const SafeSave&) = delete;
    SafeSave& operator=(const SafeSave&) = delete;

    // Starts a replacing save. A device (/dev/null, a terminal) is written in place, as it
    // cannot be replaced by a rename; a pipe or socket is refused.
    bool open();
    // Makes the file itself, which must not exist yet; a failed save removes it again.
    bool openNew();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Everything left to read in the source.
    bool copyFrom(QIODevice* source);
    // The permissions of the file being written, set on it before it is put in place.
    bool setMode(unsigned mode);
    // Puts what was written so far on the disk now, so that a later commit has little left to
    // wait for.
    bool sync();
    // Puts the new content in place once it is on the disk.
    bool commit();
    void cancel();

    QString fileName() const { return m_path; }
    QString errorString() const { return m_error; }
    QFileDevice::FileError error() const { return m_status; }
    // The save failed because the disk (or the user's quota) is full.
    bool isDiskFull() const { return m_diskFull; }

    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);

    // Where a save at `path` lands: the path itself, or, when a link stands on the way, the
    // file it resolves to. A link at the last name (dangling or not) is followed only into the
    // content or writable roots (RegularFile); a path that lies within those roots as written
    // must stay within them once its folders are resolved. Empty, with the reason in *why and a
    // log line, for anything else: content must not make the program write outside the library.
    static QString writeTarget(const QString& path, QString* why = nullptr);

    // Makes the folders of `parts` below `root`, level by level, each made and opened relative
    // to the one above. A link on the way is followed only to a folder inside `roots`, as the
    // opened folder tells. False with the folder that failed in *failed and the reason in *why
    // (RegularFile::OutsideReason() for one leading outside).
    static bool makeFolders(const QString& root, const QStringList& parts, const QStringList& roots,
                            QString* failed = nullptr, QString* why = nullptr);
    // The folder made as QDir::mkpath would, below the root it lies in as written
    // (RegularFile::RootsOver) by makeFolders; a folder outside every root as QDir::mkpath does.
    static bool makePath(const QString& folder, QString* why = nullptr);

private:
    enum class Mode { Closed, Replace, InPlace, New };

    bool start(Mode mode);
    bool openFolder(const QStringList& roots);
    bool openTarget(Mode mode);
    void removeOwn(const QByteArray& name);
    void closeFolder();
    bool notOpen();
    bool failWith(QFileDevice::FileError status, const QString& text);
    bool failFrom(const QFileDevice& device, int err);

    QString m_path;
    // m_path with a permitted link resolved: the name that is actually replaced.
    QString m_target;
    // The folder given, when the save is in one already checked.
    RegularFile::Folder m_given;
    bool m_inGiven = false;
    // The checked folder of m_target, its last name there, and the temporary file.
    RegularFile::Folder m_folder;
    QByteArray m_name;
    QByteArray m_temp;
    // The file this save made, so that only it is ever removed.
    quint64 m_madeDev = 0;
    quint64 m_madeIno = 0;
    std::unique_ptr<QFile> m_file;
    QFileDevice* m_out = nullptr;
    Mode m_mode = Mode::Closed;
    QString m_error;
    QFileDevice::FileError m_status = QFileDevice::NoError;
    bool m_diskFull = false;
};
