#pragma once
// Files that content brings (pages, pictures, sidecars, caches, snapshots, tables) are read only
// when they are regular files once symlinks are resolved, and only up to a size that fits their
// kind: a link to /dev/zero or a FIFO must never freeze or exhaust the program.
// A file is opened once and checked by what was opened (its descriptor); later steps read that
// descriptor, or hand a library that wants a name its procPath(), never the name again.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <sys/stat.h>

class QFile;

namespace RegularFile {

class Folder;
class Roots;

// Size limits by kind of file, in bytes.
constexpr qint64 kSidecarMax = 16ll << 20;    // ".xmp" sidecars, page heads read as text
constexpr qint64 kPageMax = 64ll << 20;       // HTML page files read whole, the pictures pages show
constexpr qint64 kPageTextMax = 2ll << 20;    // HTML text shown: what the engine shows in about two seconds
constexpr qint64 kSmallFileMax = 64ll << 20;  // snapshot, list, settings and table files
constexpr qint64 kCacheMax = 512ll << 20;     // ".thm" caches, index files
constexpr qint64 kMediaMax = 8ll << 30;       // pictures and clips opened whole

// The reason given for a file that does not exist, which callers pass over without a log line.
QString MissingReason();
bool IsMissing(const QString& why);
// The reason given for a file that, links resolved, lies outside the folders it may come from.
QString OutsideReason();

// Three kinds of path, each reached by its own call and none by default:
// - content (the enabled data sources): reached only from the content roots' descriptors;
// - the program's own files (the application-data, user-data and cache folders): reached only
//   from the own roots' descriptors;
// - a path the user chose outside every root: opened by name, and named so at the call
//   (openChosen, ReadChosen).
// Each root is opened here, once, and held until the roots are set again: a file is reached
// from the descriptor of the root its path lies in as written (the longest), never through the
// root's name again. A link in a data source is followed only into a data source, never into
// the program's own folders; one in those, into them or a data source. A root missing when the roots are set is
// opened when it appears, only where its path led then (a link made there later is refused); a
// held root whose path no longer leads to the folder held (a remount, a folder put in its
// place) is opened again only where its path led, else refused as missing.
// No roots set means nothing of that kind is read.
void SetContentRoots(const QStringList& roots);
QStringList ContentRoots();
void SetOwnRoots(const QStringList& roots);
QStringList OwnRoots();

// The reason given for every file while the process's own descriptors cannot be looked at
// (/proc not mounted): what was opened cannot be checked, so nothing is read.
QString ProcMissingReason();
// Where the kernel's process folders are: "/proc", unless a test makes it another.
void SetProcRoot(const QByteArray& root);

// Off, a path below a root is walked one name at a time, every link on the way refused, as on a
// kernel without openat2 (there it is off whatever is set).
void UseOpenat2(bool use);
// Whether paths below roots are reached with openat2 here.
bool Openat2InUse();

// True when realPath (already resolved) is one of the roots or lies below one; a held root is
// taken as it was resolved when it was opened, any other is resolved here (by ResolvedPath).
// For decisions that open nothing: files are opened through the roots' descriptors.
bool IsInside(const QString& realPath, const QStringList& roots);
// The roots resolved, for checks against the same roots (held roots as resolved when they were
// opened); those that lead nowhere are left out. An empty result holds nothing.
QStringList ResolvedRoots(const QStringList& roots);
// The absolute, cleaned path with links resolved as far as it exists, the rest as written: a
// name that does not exist yet cannot lead anywhere else. Null when a link that leads nowhere
// stands on it (it would lead wherever its target is made).
QString ResolvedPath(const QString& path);
// The inside rule for a path as given, which need not exist: IsInside(ResolvedPath(path), roots).
// With RootsResolved the roots are ResolvedRoots() already: for many paths against the same roots.
bool PathIsInside(const QString& path, const QStringList& roots, int flags = 0);

// Logs a refusal as "<where> : refused [<path>] : <why>", except for a missing file.
void LogRefusal(const char* where, const QString& path, const QString& why);

enum OpenFlag {
    FollowLinks = 0,
    NoFollow = 1,       // the last name must not be a link
    RootsResolved = 2,  // the roots given are ResolvedRoots() already
    PathOnly = 4,       // a folder held only to make, rename and remove its files: it is never listed
};

// One checked, open regular file. Move-only; closes its descriptor when destroyed.
class Handle
{
public:
    Handle() = default;
    ~Handle();
    Handle(Handle&& other) noexcept;
    Handle& operator=(Handle&& other) noexcept;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // Opens path read-only without ever blocking on a FIFO or device, then checks the
    // descriptor: a regular file of at most maxBytes. path is reached from the descriptor of the
    // root it lies in as written, and a link that leaves the roots of its kind is refused
    // without being opened. No roots, or none path lies in: refused as outside. False with the
    // reason ("missing", "not a regular file", "larger than N bytes", "unreadable", "outside the
    // data sources") in *why.
    bool open(const QString& path, qint64 maxBytes, const QStringList& roots, QString* why = nullptr,
              int flags = FollowLinks);
    // The same below roots opened already.
    bool open(const QString& path, qint64 maxBytes, const Roots& roots, QString* why = nullptr,
              int flags = FollowLinks);
    // The same inside the content roots (ContentRoots()).
    bool openContent(const QString& path, qint64 maxBytes, QString* why = nullptr, int flags = FollowLinks);
    // The same inside the program's own folders (OwnRoots()).
    bool openOwn(const QString& path, qint64 maxBytes, QString* why = nullptr, int flags = FollowLinks);
    // A file the user chose, by its name: the same checks of what was opened, no roots.
    bool openChosen(const QString& path, qint64 maxBytes, QString* why = nullptr, int flags = FollowLinks);

    // The system's error number when the last open() failed to open the name (ELOOP for a
    // link refused by NoFollow); 0 when it opened, or was refused by a check of the descriptor.
    int openError() const { return m_openError; }

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }
    qint64 limit() const { return m_limit; }
    // What fstat gave for the descriptor when it was opened and checked.
    const struct stat& opened() const { return m_opened; }
    // "/proc/self/fd/N": the name under which a library that only takes a name opens exactly
    // this file again.
    QString procPath() const;
    // The file's real path, as the descriptor sees it.
    QString realPath() const { return m_realPath; }

    // The whole file from its start, in bounded steps; a file grown past the limit since the
    // check is refused.
    bool readAll(QByteArray* data, QString* why = nullptr) const;
    // A QFile reading a duplicate of the descriptor from its start.
    bool openFile(QFile& file) const;
    // Hands the descriptor over to the caller.
    int release();
    void close();

private:
    friend class Folder;
    // Below roots, or by name without them.
    bool openFrom(const QString& path, qint64 maxBytes, const Roots* roots, QString* why, int flags);
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_limit = 0;
    int m_openError = 0;
    QString m_realPath;
    struct stat m_opened {};
};

// Opens `file` (its fileName() is used) read-only after the same checks, without ever blocking
// on a FIFO or device. Returns false with the reason in *why.
bool Open(QFile& file, qint64 maxBytes, QString* why = nullptr);

// Reads the whole file after the same checks, only a file inside the roots given.
bool Read(const QString& path, qint64 maxBytes, QByteArray* data, QString* why, const QStringList& roots);
// The same inside the content roots, the program's own folders, or by the name the user chose.
bool ReadContent(const QString& path, qint64 maxBytes, QByteArray* data, QString* why = nullptr);
bool ReadOwn(const QString& path, qint64 maxBytes, QByteArray* data, QString* why = nullptr);
bool ReadChosen(const QString& path, qint64 maxBytes, QByteArray* data, QString* why = nullptr);

// One checked folder, opened once: the files in it are opened by their single name relative to
// its descriptor, never through a link, so a folder swapped for a link after the check reaches
// nothing outside it. Move-only; closes its descriptor when destroyed.
class Folder
{
public:
    struct Entry {
        enum Kind { File, Link, SubFolder, Other };
        QByteArray nativeName; // the name's bytes, which need not be UTF-8
        QString name;
        Kind kind = Other;     // a link is never followed, not even to say what it leads to
    };

    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens the folder at path and checks the descriptor: a folder. It is reached from the root
    // it lies in as Handle::open does (the last name followed only without NoFollow). False with
    // the reason ("missing", "not a folder", "unreadable", "outside the data sources") in *why.
    bool open(const QString& path, const QStringList& roots, QString* why = nullptr, int flags = FollowLinks);
    // The same below roots opened already.
    bool open(const QString& path, const Roots& roots, QString* why = nullptr, int flags = FollowLinks);
    // The same inside the content roots (ContentRoots()), the program's own folders (OwnRoots()).
    bool openContent(const QString& path, QString* why = nullptr, int flags = FollowLinks);
    bool openOwn(const QString& path, QString* why = nullptr, int flags = FollowLinks);
    // A folder the user chose, by its name (links followed): no roots.
    bool openChosen(const QString& path, QString* why = nullptr, int flags = FollowLinks);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    // The path the folder was opened by, and its real path as the descriptor saw it then.
    QString path() const { return m_path; }
    QString realPath() const { return m_realPath; }
    // The path of a file of this folder, for messages and records.
    QString filePath(const QString& name) const;
    int openError() const { return m_openError; }

    // The entries but "." and "..", in the order the system gives, read through the descriptor.
    bool list(QList<Entry>* entries, QString* why = nullptr) const;
    // The same, only the entries keep takes, given each name's bytes and kind before anything is
    // made of them: a walk that wants few of a folder's names makes none of the others.
    using Keep = std::function<bool(const char* name, size_t size, Entry::Kind kind)>;
    bool list(QList<Entry>* entries, const Keep& keep, QString* why = nullptr) const;

    // Opens the file `name` of this folder (one name: no "/", not "." or "..") with the checks
    // of Handle::open: the name is never followed when it is a link (refused, openError() of
    // the handle ELOOP), a FIFO or device is never opened for reading.
    bool openFile(Handle* file, const QString& name, qint64 maxBytes, QString* why = nullptr) const;
    // Reads the whole file `name` after the same checks.
    bool read(const QString& name, qint64 maxBytes, QByteArray* data, QString* why = nullptr) const;

    // What is done in the folder after its check goes through its descriptor: each of these
    // takes one name (as openFile), never follows a link at it, and sets errno when it fails.
    // The entry `name` as it is, a link not followed.
    bool stat(const QString& name, struct stat* st) const;
    bool rename(const QString& from, const QString& to) const;
    // Gives `from` the name `to` only while that name is free (EEXIST when taken): never
    // replaces what another writer put there meanwhile.
    bool renameNoReplace(const QString& from, const QString& to) const;
    // Removes the file `name`; with dev and ino, only when it is still that very file.
    bool remove(const QString& name) const;
    bool removeFile(const QString& name, quint64 dev, quint64 ino) const;
    bool makeFolder(const QString& name, unsigned mode = 0777) const;
    // Opens the subfolder `name` with the checks of open(): a link there is followed only within
    // the roots of the kind this folder was reached from; below a folder the user chose, within
    // this folder as its name leads.
    bool openFolder(Folder* sub, const QString& name, QString* why = nullptr, int flags = FollowLinks) const;
    // The same, a link followed only within `roots` (for a folder opened below them).
    bool openFolder(Folder* sub, const QString& name, const QStringList& roots, QString* why = nullptr,
                    int flags = FollowLinks) const;
    // What was made or renamed in the folder lasts once this returns.
    void sync() const;
    // A second descriptor of this very folder, for a holder of its own.
    Folder duplicate() const;
    // "/proc/self/fd/N/name": the name under which a library that only takes a name reaches
    // the file `name` of this very folder, whatever the folder's path leads to by then.
    QString anchoredPath(const QString& name) const;
    // The descriptor's /proc name, "/proc/<pid>/fd/N" for another process: valid while this
    // folder stays open.
    QString procPath(bool forOtherProcess = false) const;

    void close();

    // The root this folder was reached from, and its place below it ("." for the root itself);
    // none for a folder opened without roots.
    struct Root;

private:
    bool openAt(int at, const QByteArray& native, const QString& path, QString* why, int flags);
    bool adopt(int fd, const QString& path, QString* why);
    bool openBelow(const QString& path, const QList<std::shared_ptr<const Root>>& roots, QString* why, int flags);
    bool openFolderBelow(Folder* sub, const QString& name, const QByteArray& native,
                         const QList<std::shared_ptr<const Root>>& roots, QString* why, int flags) const;

    int m_fd = -1;
    // Opened below its parent and neither listed nor duplicated yet: its reading position is its own, at the start.
    mutable bool m_unread = false;
    int m_openError = 0;
    QString m_path;
    QString m_realPath;
    std::shared_ptr<const Root> m_root;
    QByteArray m_relative;
};

// Folders opened once, for a reader with folders of its own: a file below one is reached from
// its descriptor as below the content roots (a content or own root is the one held there when
// the file is opened). Empty, it holds nothing: every file is refused.
class Roots
{
public:
    Roots() = default;
    explicit Roots(const QStringList& paths);
    QStringList paths() const { return m_paths; }
    bool isEmpty() const { return m_held.isEmpty(); }

private:
    friend class Handle;
    friend class Folder;
    QStringList m_paths;
    QStringList m_clean;
    // Null where the root is a content or own root.
    QList<std::shared_ptr<const Folder::Root>> m_held;
};

}  // namespace RegularFile

namespace RegularFile {

// The real path of an open descriptor, as /proc/self/fd tells it; null when it cannot be told.
QString RealPathOf(int fd);

// The roots a file the program names itself is held to when it reads or writes it: the content
// roots when the path, as written, lies within one of them, the own roots and the content roots
// when it lies in one of the own (the longest root decides); none when the path names a place
// outside them all (one the user chose).
QStringList RootsOver(const QString& path);

// Appends bytes to a log file, created when missing, without ever waiting: a FIFO, a device, a
// folder or a link in its place is passed over. False when nothing was written. Writes no
// message of its own, so a message handler may use it.
bool Append(const QString& path, const QByteArray& bytes);

}  // namespace RegularFile
