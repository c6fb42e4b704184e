#pragma once
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// Hands a URL or a file to the desktop's default application.
class ExternalOpener
{
public:
    using Launcher = bool (*)(const QString& program, const QStringList& arguments);

    // "xdg-open"
    static QString program();
    // Starts the program with the target as its one argument, without waiting and without a shell.
    static bool open(const QString& target);
    // Runs the copy off the caller's thread and returns once it has ended: false when the user
    // cancelled it. The work reads stop and counts its bytes in done.
    using CopyWork = std::function<void(const std::atomic<bool>& stop, std::atomic<qint64>& done)>;
    using CopyRunner = std::function<bool(const CopyWork& work, qint64 total)>;
    enum Result { Started, Refused, Cancelled, NotStarted };
    // The largest document copied for a viewer.
    static constexpr qint64 kCopyMax = qint64(2) << 30;

    // Starts the program on a private copy of the file open as `fd`, which is taken over and
    // closed: the program reads the very file that was checked, for as long as it likes,
    // whatever its name leads to by then, and no descriptor is held for it. The copy is made by
    // `runner` (a caller without one copies on its own thread); holes stay holes. The copies lie
    // in a folder of this run's own (mode 0700, a fresh name) below the user's runtime folder,
    // removed when the program ends; the same file handed again, unchanged, is named by the copy
    // made already, and a newer version of it replaces the older copy. Refused, with the reason
    // in *why, past kCopyMax, past the room left below the runtime folder, or when no copy could
    // be made.
    static Result openFile(int fd, QString* why = nullptr, const CopyRunner& runner = CopyRunner());
    // The folder of this run's copies; empty until the first one is made.
    static QString copiesFolder();
    // Removes this run's copies and their folder (at the program's end).
    static void removeCopies();
    // Called from the copying thread before each piece (tests); null for none.
    using CopyHook = void (*)(qint64 done, qint64 total);
    static void setCopyHook(CopyHook hook);
    // Replaces the launcher (tests); null restores the default. Returns the previous one.
    static Launcher setLauncher(Launcher launcher);

private:
    static bool startDetached(const QString& program, const QStringList& arguments);
    static Launcher s_launcher;
};
