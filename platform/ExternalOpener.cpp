#include "ExternalOpener.h"

#include <QProcess>

ExternalOpener::Launcher ExternalOpener::s_launcher = &ExternalOpener::startDetached;

QString ExternalOpener::program()
{
    return QStringLiteral("xdg-open");
}

bool ExternalOpener::startDetached(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}

bool ExternalOpener::open(const QString& target)
{
    if (target.isEmpty())
        return false;
    return s_launcher(program(), QStringList{target});
}

ExternalOpener::Launcher ExternalOpener::setLauncher(Launcher launcher)
{
    Launcher previous = s_launcher;
    s_launcher = launcher ? launcher : &ExternalOpener::startDetached;
    return previous;
}
