#pragma once
#include "testutil_windowsystem.h"

class ApplicationWindow;
class CSettingsManager;

// The main window as main makes it on settings: configured, shown at width by height, both
// panes with their settings loaded.
ApplicationWindow* makeMainWindow(CSettingsManager* settings, int width = 900, int height = 700);
// Closes window, if it is still there, letting go of every unsaved edit and list, and deletes it.
void closeLettingGo(ApplicationWindow* window);
