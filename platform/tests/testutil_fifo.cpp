#include "testutil_fifo.h"

#include <QFile>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

WatchedFifo::WatchedFifo(const QString& path)
    : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    m_valid = ::mkfifo(name.constData(), 0600) == 0;
    if (!m_valid)
        return;
    m_thread = std::thread([this, name] {
        while (!m_stop.load()) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++m_readers;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

WatchedFifo::~WatchedFifo()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}
