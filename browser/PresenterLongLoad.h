#pragma once
#include "CPresenter.h"
#include "ProgressPump.h"

// One long load of a pane at a time: a second one while the first runs is refused. The window
// keeps painting through it, user input held back, and the status line says how far it is;
// the line is cleared at the end if it was shown.
class CPresenter::LongLoad
{
public:
    // text: the status line, "%1" the percent.
    LongLoad(CPresenter* pane, const char* text);
    ~LongLoad();
    LongLoad(const LongLoad&) = delete;
    LongLoad& operator=(const LongLoad&) = delete;

    bool refused() const { return m_refused; }
    ProgressPump* pump() { return &m_pump; }
    // The share of the line the next piece of work fills, in percent of the whole line; a part
    // is a share of the stage. The line never goes back.
    void stage(int from, int to);
    void part(int from, int to);

private:
    void report(int percent);

    CPresenter* m_pane;
    const char* m_text;
    ProgressPump m_pump;
    bool m_refused;
    int m_stageFrom = 0, m_stageTo = 100;
    int m_partFrom = 0, m_partTo = 100;
    int m_shown = 0;
};
