#include "OpenedFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool OpenedFile::adopt(int fd)
{
    m_fd.reset();
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return false;
    // Opened without blocking; reads of a regular file then behave the same, but say so.
    const int flags = ::fcntl(dup, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK))
        ::fcntl(dup, F_SETFL, flags & ~O_NONBLOCK);
    m_fd.reset(new int(dup), [](const int* p) {
        ::close(*p);
        delete p;
    });
    return true;
}

bool OpenedFile::openFile(QFile& file) const
{
    return m_fd && file.open(*m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && file.seek(0);
}
