#pragma once
// What a test program has read, as the kernel counts it.
#include <QByteArray>
#include <QFile>

namespace TestIo {
// Bytes this process has read through read(), pread() and the like so far; -1 when not told.
inline qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}
} // namespace TestIo
