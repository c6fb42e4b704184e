#pragma once
#include <QString>

// What the program asks of the operating system and of its media layer.
class SystemInfo
{
public:
    // A short description of the running system, e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0".
    static QString systemVersion();
    // A packed system version (0x1049 for 10.4.9) where the platform has one; false here.
    static bool packedSystemVersion(long* version);
    // The media layer's version packed as major in the top byte, minor in the high and patch
    // in the low nibble of the second byte; returns 0 or an error code.
    static int mediaFrameworkVersion(long* version);
    static long packVersion(int major, int minor, int patch);
};
