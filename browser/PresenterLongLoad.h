#pragma once
#include "CPresenter.h"
#include "ProgressPump.h"

// One long load of a pane at a time: a second one while the first runs is refused. The program
// keeps painting through it behind a progress window that takes the user's input: Cancel, Esc,
// Quit. A cancelled load stops at its next check.
class CPresenter::LongLoad
{
public:
    // text: the progress window's line, "%1" the percent.
    LongLoad(CPresenter* pane, const char* text);
    ~LongLoad();
    LongLoad(const LongLoad&) = delete;
    LongLoad& operator=(const LongLoad&) = delete;

    bool refused() const { return m_refused; }
    bool cancelled() const { return m_pump.cancelled(); }
    ProgressPump* pump() { return &m_pump; }
    // The share of the bar the next piece of work fills, in percent of the whole bar; a part
    // is a share of the stage. The bar never goes back.
    void stage(int from, int to);
    void part(int from, int to);
    // A load that goes on as a stage of a longer one: its whole bar is the share from..to of
    // the window's, and its line is text.
    void goOnAs(const char* text, int from, int to);

private:
    int report(int percent);

    CPresenter* m_pane;
    ProgressPump m_pump;
    bool m_refused;
    int m_stageFrom = 0, m_stageTo = 100;
    int m_partFrom = 0, m_partTo = 100;
    int m_outerFrom = 0, m_outerTo = 100;
    int m_shown = 0;
};
