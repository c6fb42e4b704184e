#include "SystemInfo.h"

#include <QSysInfo>

QString SystemInfo::systemVersion()
{
    return QSysInfo::prettyProductName();
}
