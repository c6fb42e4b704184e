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
    // Replaces the launcher (tests); null restores the default. Returns the previous one.
    static Launcher setLauncher(Launcher launcher);

private:
    static bool startDetached(const QString& program, const QStringList& arguments);
    static Launcher s_launcher;
};
