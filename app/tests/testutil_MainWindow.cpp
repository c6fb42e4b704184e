/*
 * Builds a main window for tests in a fixed order of steps, and takes it down without a question
 * box waiting for an answer.
 */
#include "testutil_MainWindow.h"

#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "testutil_AppFolder.h"

#include <QCoreApplication>
#include <QPointer>

ApplicationWindow* makeMainWindow(CSettingsManager* settings, int width, int height)
{
    auto* window = new ApplicationWindow();
    window->m_settingsManager = settings;
    window->setUser("default", true, nullptr);
    window->PreConfigure();
    window->resize(width, height);
    window->show();
    window->Configure();
    // An index without a pane gives null and is skipped.
    for (int i = 0; i < 2; ++i) {
        if (CPresenter* p = window->getPresenter(i)) {
            p->m_settingsManager = settings;
            p->LoadSettings();
        }
    }
    return window;
}

void closeLettingGo(ApplicationWindow* window)
{
    if (!window)
        return;
    QPointer<ApplicationWindow> guard = window;
    // Installed for this scope only: its No answers whatever question close() asks through
    // Prompter.
    RecordingPrompter letGo;
    letGo.answer = QMessageBox::No;
    window->close();
    // Runs a deletion that close() may have posted; guard is then null and the delete below does
    // nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete guard.data();
}
