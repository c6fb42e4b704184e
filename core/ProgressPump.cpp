#include "ProgressPump.h"

#include "ProgressWindow.h"
#include "WindowClose.h"

#include <QApplication>
#include <QList>
#include <QThread>
#include <QTimer>
#include <QWidget>

#ifdef VESK_HAVE_QPA_EVENTS
#include <qpa/qwindowsysteminterface.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace {
int g_defaultInterval = 100;
// The pumps of the program's thread, outermost first.
QList<ProgressPump*> g_running;
QList<std::pair<QPointer<QObject>, std::function<void()>>> g_whenIdle;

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

bool onProgramThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

ProgressPump::ProgressPump(Report report, int intervalMs)
    : m_report(std::move(report))
    , m_interval(intervalMs < 0 ? g_defaultInterval : intervalMs)
{
    m_next = qint64(m_interval) * 5;
    m_timer.start();
    if (onProgramThread()) {
        g_running.append(this);
        m_bRegistered = true;
    }
}

ProgressPump::~ProgressPump()
{
    if (!m_bRegistered)
        return;
    if (m_window && m_window->isVisible()) {
        // What the user did since the last pump meets the window that still stands, not the
        // state the work leaves behind. Once cancelled, only that input: no timer or queued
        // call runs while the work winds down.
        if (!m_bCancelled)
            QCoreApplication::processEvents();
#ifdef VESK_HAVE_QPA_EVENTS
        else
            QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
#endif
    }
    if (m_window) {
        m_window->hide();
        m_window->deleteLater();
    }
    g_running.removeOne(this);
    if (!g_running.isEmpty())
        return;
    const auto waiting = std::exchange(g_whenIdle, {});
    for (const auto& [context, fn] : waiting)
        if (context)
            QTimer::singleShot(0, context, fn);
}

void ProgressPump::setDefaultInterval(int ms)
{
    g_defaultInterval = qMax(0, ms);
}

void ProgressPump::setText(const QString& text)
{
    m_text = text;
}

void ProgressPump::setOwner(QWidget* owner)
{
    m_owner = owner;
}

void ProgressPump::setCancellable(bool bCancellable)
{
    m_bCancellable = bCancellable;
    if (m_window)
        m_window->setCancellable(bCancellable);
}

void ProgressPump::cancel()
{
    if (!m_bCancellable || m_bCancelled)
        return;
    m_bCancelled = true;
    if (m_window)
        m_window->showStopping();
}

ProgressWindow* ProgressPump::window() const
{
    return m_window;
}

bool ProgressPump::anyRunning()
{
    return onProgramThread() && !g_running.isEmpty();
}

void ProgressPump::cancelAll()
{
    for (ProgressPump* pump : std::as_const(g_running))
        pump->cancel();
}

void ProgressPump::whenIdle(QObject* context, std::function<void()> fn)
{
    if (!context || !fn)
        return;
    if (g_running.isEmpty())
        QTimer::singleShot(0, context, std::move(fn));
    else
        g_whenIdle.append({QPointer<QObject>(context), std::move(fn)});
}

bool ProgressPump::runOffThread(const OffThreadWork& work, qint64 total)
{
    std::atomic<bool> stop{false};
    std::atomic<qint64> done{0};
    std::mutex lock;
    std::condition_variable endedOrTick;
    bool ended = false;
    std::thread worker([&] {
        work(stop, done);
        std::lock_guard<std::mutex> guard(lock);
        ended = true;
        endedOrTick.notify_all();
    });
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock);
            if (endedOrTick.wait_for(guard, std::chrono::milliseconds(10), [&] { return ended; }))
                break;
        }
        stepEach(done.load(), total);
        if (m_bCancelled)
            stop = true;
    }
    worker.join();
    return !m_bCancelled;
}

void ProgressPump::showWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QWidget* parent = m_owner ? m_owner->window() : QApplication::activeWindow();
    m_window = new ProgressWindow(parent);
    m_window->setCancellable(m_bCancellable);
    QObject::connect(m_window, &ProgressWindow::cancelRequested, m_window, [this] { cancel(); });
    QObject::connect(m_window, &ProgressWindow::quitRequested, qApp, &WindowClose::quit);
    m_window->show();
    // The keyboard comes to it at once, whatever the window manager does with new windows.
    m_window->raise();
    m_window->activateWindow();
}

void ProgressPump::pump(qint64 done, qint64 total)
{
    if (!m_bRegistered)
        return;
    ++m_pumps;
    gatherFreedBlocks();
    int percent = total > 0 ? int(qBound(qint64(0), done * 100 / total, qint64(100))) : 0;
    if (m_report)
        percent = m_report(percent);
    if (!m_window)
        showWindow();
    if (m_window) {
        if (!m_bCancelled)
            m_window->setText(m_text.contains(QLatin1String("%1")) ? m_text.arg(percent) : m_text);
        m_window->setPercent(percent);
        QCoreApplication::processEvents();
    } else {
        // Without widgets there is no input to turn away: only the rest runs.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    m_next = m_timer.elapsed() + m_interval;
}
