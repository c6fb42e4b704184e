#pragma once
#include <QElapsedTimer>
#include <QString>

#include <functional>

// Keeps the window painting through long work on its thread. step() is cheap enough to call
// for every item; at most every interval it reports how far the work is and lets pending
// events run, user input excepted (a click must not start other work in the middle of this).
class ProgressPump
{
public:
    using Report = std::function<void(int percent)>;
    // intervalMs < 0: the default interval (100 ms unless set).
    explicit ProgressPump(Report report = Report(), int intervalMs = -1);
    // The default interval; tests set 0 to pump at every 64th step (at every stepEach).
    static void setDefaultInterval(int ms);

    void step(qint64 done, qint64 total)
    {
        if ((++m_calls & 63) == 0 && m_timer.elapsed() >= m_next)
            pump(done, total);
    }
    // For items that may each take milliseconds (a tile, a file): the clock is read every time.
    void stepEach(qint64 done, qint64 total)
    {
        if (m_timer.elapsed() >= m_next)
            pump(done, total);
    }
    // How often events were let through.
    int pumps() const { return m_pumps; }

private:
    void pump(qint64 done, qint64 total);

    Report m_report;
    QElapsedTimer m_timer;
    qint64 m_next = 0;
    int m_interval = 100;
    quint32 m_calls = 0;
    int m_pumps = 0;
};
