#pragma once

#include <Qt>

class QMessageBox;
class QWidget;

// Queues a close of window as the window system sends the title bar's close: through the
// toolkit's queue, before its modality, delivered at the next turn of the event loop. False in
// a build without the toolkit's window-system interface.
bool queueWindowSystemClose(QWidget* window);
// Queues what the window system sends when a key is typed at window while it has the keyboard:
// the window made active (as it still is when another window has only just come up), then the
// key's press and release, delivered at the next turn of the event loop that takes user input.
// False as above.
bool queueWindowSystemKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers);
// Whether this build can queue events as the window system does (else the test skips).
bool haveWindowSystemEvents();
// While box stands: closes window as the window system does, times over, and lets the toolkit
// handle the closes and what they asked for. True when the box has gone.
bool closeWhileBoxStands(QWidget* window, QMessageBox* box, int times = 1);
