#include "ProgressPump.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>

namespace {
int g_defaultInterval = 100;

// glibc sets small freed blocks aside and gathers them all at the next large request: after a
// long list was let go in steps, that one request took half a second. A large request at each
// pump gathers them a step at a time.
void gatherFreedBlocks()
{
#if defined(__GLIBC__)
    void* volatile block = std::malloc(4096);
    std::free(block);
#endif
}
} // namespace

ProgressPump::ProgressPump(Report report, int intervalMs)
    : m_report(std::move(report))
    , m_interval(intervalMs < 0 ? g_defaultInterval : intervalMs)
{
    m_next = m_interval;
    m_timer.start();
}

void ProgressPump::setDefaultInterval(int ms)
{
    g_defaultInterval = qMax(0, ms);
}

void ProgressPump::pump(qint64 done, qint64 total)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    ++m_pumps;
    gatherFreedBlocks();
    if (m_report)
        m_report(total > 0 ? int(qBound(qint64(0), done * 100 / total, qint64(100))) : 0);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m_next = m_timer.elapsed() + m_interval;
}
