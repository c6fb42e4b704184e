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
    // Starts the program on the file open as `fd`, which is taken over: it is named to the
    // program as "/proc/<pid>/fd/N", so the program opens the very file that was checked,
    // whatever its name leads to by then. It is held open until the program ends, so that name
    // never leads to another file.
    static bool openFile(int fd);
    // "/proc/<pid>/fd/N" for a descriptor of this process.
    static QString descriptorName(int fd);
    // Replaces the launcher (tests); null restores the default. Returns the previous one.
    static Launcher setLauncher(Launcher launcher);

private:
    static bool startDetached(const QString& program, const QStringList& arguments);
    static Launcher s_launcher;
};
