#pragma once

class QMessageBox;
class QWidget;

// Queues a close of window as the window system sends the title bar's close: through the
// toolkit's queue, before its modality, delivered at the next turn of the event loop. False in
// a build without the toolkit's window-system interface.
bool queueWindowSystemClose(QWidget* window);
// Whether this build can queue events as the window system does (else the test skips).
bool haveWindowSystemEvents();
// While box stands: closes window as the window system does, times over, and lets the toolkit
// handle the closes and what they asked for. True when the box has gone.
bool closeWhileBoxStands(QWidget* window, QMessageBox* box, int times = 1);
