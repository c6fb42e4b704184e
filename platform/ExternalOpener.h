#pragma once
#include <QString>
#include <QStringList>

// Hands a URL or a file to the desktop's default application.
class ExternalOpener
{
public:
    using Launcher = bool (*)(const QString& program, const QStringList& arguments);

    // "xdg-open"
    static QString program();
    // Starts the program with the target as its one argument, without waiting and without a shell.
    static bool open(const QString& target);
    // Starts the program on a private copy of the file open as `fd`, which is taken over and
    // closed at once: the program reads the very file that was checked, for as long as it likes,
    // whatever its name leads to by then, and no descriptor is held for it. The copies lie in a
    // folder of this run's own (mode 0700) below the user's runtime folder; the same file handed
    // again, unchanged, is named by the copy made already. False, with the reason in *why, when
    // no copy could be made or the program did not start.
    static bool openFile(int fd, QString* why = nullptr);
    // The folder of this run's copies; empty until the first one is made.
    static QString copiesFolder();
    // Replaces the launcher (tests); null restores the default. Returns the previous one.
    static Launcher setLauncher(Launcher launcher);

private:
    static bool startDetached(const QString& program, const QStringList& arguments);
    static Launcher s_launcher;
};
