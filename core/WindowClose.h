#pragma once

class QAction;
class QWidget;

// The one road of a close of the program's main window, whoever asks for it: the title bar's
// close as the window system sends it, Quit (the menu's or the progress window's) and the
// program's own close(). Work running on a ProgressPump is asked to stop first, and the window's
// close runs once it has stopped. A close that comes while a message box stands is that box's
// Cancel (its escape button), nothing more. A close that comes while the window's own close runs
// (its questions, then its shutdown), or once the window has closed, is turned away.
class WindowClose
{
public:
    // Every close of window takes the road from now on; in a build with the toolkit's private
    // headers also one that a modal window would have the toolkit drop.
    static void adopt(QWidget* window);
    // Quit: a close of every adopted window, sent as the window system sends one.
    static void quit();
    // The program's Quit action: triggered, it quits. In a build with the toolkit's private
    // headers a press of its keys during long work quits too, whichever window it was meant for:
    // the toolkit would drop it at a window the work's progress window blocks.
    static void adoptQuit(QAction* quit);
    // Whether a close waits for work to stop. Work that stops for it asks the user nothing more.
    static bool pending();
};
