#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class ProgressWindow;
class QObject;
class QWidget;

// Keeps the program painting through long work on its thread. step() is cheap enough to call
// for every item; at most every interval it shows how far the work is and lets pending events
// run. From its first pump on, a progress window modal to the whole program stands over it:
// the user's input goes to that window alone (Cancel, Esc, Quit) and the toolkit turns away
// what is meant for the others, so nothing the user does is held and played after the work.
// Once cancelled a pump lets no more events run; the work stops at its next check. Input that
// came meanwhile still meets the window, which turns it away. A close of the main window
// cancels it too and waits for it to end (WindowClose).
class ProgressPump
{
public:
    // Given the work's own percent, returns the percent the window shows (a stage's share).
    using Report = std::function<int(int percent)>;
    // intervalMs < 0: the default interval (100 ms unless set). The first pump, which shows the
    // window, waits five intervals, so that short work shows none.
    explicit ProgressPump(Report report = Report(), int intervalMs = -1);
    ~ProgressPump();
    ProgressPump(const ProgressPump&) = delete;
    ProgressPump& operator=(const ProgressPump&) = delete;
    // The default interval; tests set 0 to pump at every 64th step (at every stepEach).
    static void setDefaultInterval(int ms);

    // The window's line, "%1" standing for the percent; the window centres on owner's window.
    void setText(const QString& text);
    void setOwner(QWidget* owner);
    // Work that can stop part way: its window offers Cancel, and Esc or closing it cancels.
    void setCancellable(bool bCancellable);
    bool isCancellable() const { return m_bCancellable; }
    void cancel();
    bool cancelled() const { return m_bCancelled; }

    void step(qint64 done, qint64 total)
    {
        if ((++m_calls & 63) == 0 && !m_bCancelled && m_timer.elapsed() >= m_next)
            pump(done, total);
    }
    // For items that may each take milliseconds (a tile, a file): the clock is read every time.
    void stepEach(qint64 done, qint64 total)
    {
        if (!m_bCancelled && m_timer.elapsed() >= m_next)
            pump(done, total);
    }
    // Runs work on a thread of its own while this thread pumps, and returns once it has ended:
    // false when the pump was cancelled. The work reads stop, set at a cancel, and counts what
    // it has done of total in done for the bar.
    using OffThreadWork = std::function<void(const std::atomic<bool>& stop, std::atomic<qint64>& done)>;
    bool runOffThread(const OffThreadWork& work, qint64 total);

    // How often events were let through.
    int pumps() const { return m_pumps; }
    // The window once shown, for the moment of the work.
    ProgressWindow* window() const;

    // Whether work with a pump runs on the program's thread now.
    static bool anyRunning();
    // Cancels every pump that runs (those that cannot stop finish their work).
    static void cancelAll();
    // Runs fn on context's thread once no pump runs: from the event loop after the last one
    // ended, or from the event loop at once when none runs.
    static void whenIdle(QObject* context, std::function<void()> fn);

private:
    void pump(qint64 done, qint64 total);
    void showWindow();

    Report m_report;
    QElapsedTimer m_timer;
    qint64 m_next = 0;
    int m_interval = 100;
    quint32 m_calls = 0;
    int m_pumps = 0;
    bool m_bRegistered = false;
    bool m_bCancellable = false;
    bool m_bCancelled = false;
    QString m_text;
    QPointer<QWidget> m_owner;
    QPointer<ProgressWindow> m_window;
};
