#pragma once

class ApplicationWindow;
class CSettingsManager;
class QWidget;

// The main window as main makes it on settings: configured, shown at width by height, both
// panes with their settings loaded.
ApplicationWindow* makeMainWindow(CSettingsManager* settings, int width = 900, int height = 700);
// Closes window, if it is still there, letting go of every unsaved edit and list, and deletes it.
void closeLettingGo(ApplicationWindow* window);

// Queues a close of window as the window system sends the title bar's close: through the
// toolkit's queue, before its modality, delivered at the next turn of the event loop. False in
// a build without the toolkit's window-system interface.
bool queueWindowSystemClose(QWidget* window);
// Whether this build can queue events as the window system does (else the test skips).
bool haveWindowSystemEvents();
