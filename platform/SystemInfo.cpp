#include "SystemInfo.h"

#include <QLibraryInfo>
#include <QSysInfo>
#include <QVersionNumber>

#include <algorithm>

QString SystemInfo::systemVersion()
{
    QString name = QSysInfo::prettyProductName().simplified();
    const QString kernel = QSysInfo::kernelVersion().simplified();
    if (name.isEmpty() || name == QLatin1String("Unknown"))
        name = QSysInfo::productType();
    if (!kernel.isEmpty())
        name += QStringLiteral(", ") + QSysInfo::kernelType() + QLatin1Char(' ') + kernel.section(QLatin1Char('-'), 0, 0);
    // Keep it short: it goes into log lines and help URLs.
    return name.left(80);
}

bool SystemInfo::packedSystemVersion(long* version)
{
    if (version)
        *version = 0;
    return false;
}

long SystemInfo::packVersion(int major, int minor, int patch)
{
    const long ma = std::clamp(major, 0, 0x7F);
    const long mi = std::clamp(minor, 0, 0xF);
    const long pa = std::clamp(patch, 0, 0xF);
    return (ma << 24) | (mi << 20) | (pa << 16);
}

int SystemInfo::mediaFrameworkVersion(long* version)
{
    // The media layer is Qt Multimedia, which ships with the Qt it was built for.
    const QVersionNumber v = QLibraryInfo::version();
    if (v.isNull() || !version)
        return -1;
    *version = packVersion(v.majorVersion(), v.minorVersion(), v.microVersion());
    return 0;
}
