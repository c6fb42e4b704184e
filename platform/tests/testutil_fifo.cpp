/*
 * Plants a picture and a FIFO that a test expects to stay unopened, and counts the opens of both.
 * The FIFO is probed by a thread of its own, while the picture's opens queue up in inotify until
 * the count is asked for. The combined fixture also moves the process's current folder and puts it
 * back at the end.
 */
#include "testutil_fifo.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <chrono>
#include <fcntl.h>
#include <sys/inotify.h>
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
            // With no reader this open fails at once with ENXIO. A reader that stays through two
            // rounds is counted twice.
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
    // The thread reads members of this object, so it must end before they do. None was started
    // when mkfifo failed.
    if (m_thread.joinable())
        m_thread.join();
}

WatchedFile::WatchedFile(const QString& path)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

WatchedFile::~WatchedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int WatchedFile::opens()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = m_fd >= 0 ? ::read(m_fd, buffer, sizeof buffer) : -1;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN)
                ++m_opens;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return m_opens;
}

namespace {
QString plantedPicture(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("x.jpg"));
    QImage(4, 4, QImage::Format_RGB32).save(path, "JPG");
    return path;
}
} // namespace

// Member order matters: the picture is written before its watch starts, so that write is not
// counted.
PlantedPictures::PlantedPictures(const QString& folder)
    : m_picture(plantedPicture(m_outside))
    , m_watched(m_picture)
    , m_fifo(folder + QStringLiteral("/fifo.png"))
    , m_oldCurrent(QDir::currentPath())
{
    m_bInFolder = QDir::setCurrent(folder);
}

PlantedPictures::~PlantedPictures()
{
    QDir::setCurrent(m_oldCurrent);
}
