/*
 * Guards the closing of a dock window: unless m_bClosing is set, closeEvent() lets the navigator
 * veto it, and NavigatorClosed follows only an accepted close.
 */
#include "NavDockWindow.h"

#include "Navigator.h"

#include <QCloseEvent>

NavDockWindow::NavDockWindow(QWidget* parent, const QString& name)
    : QDockWidget(parent)
{
    setObjectName(name);
}

NavDockWindow::~NavDockWindow()
{
    qWarning("NavDockWindow::~NavDockWindow [%d]", m_nNavID);
}

Navigator* NavDockWindow::navigator() const
{
    if (auto* nav = qobject_cast<Navigator*>(widget()))
        return nav;
    return findChild<Navigator*>();
}

int NavDockWindow::getNavID()
{
    // Zero stands for not yet known, so the lookup is repeated until a navigator gives its id.
    if (m_nNavID == 0)
        if (Navigator* nav = navigator())
            m_nNavID = nav->getID();
    return m_nNavID;
}

void NavDockWindow::closeAnswered()
{
    // Must be set before close(), whose close event reads it to skip the question.
    m_bClosing = true;
    close();
}

void NavDockWindow::closeEvent(QCloseEvent* e)
{
    Navigator* nav = navigator();
    const int id = getNavID();
    qWarning("NavDockWindow::closeEvent [%d]", id);
    if (!m_bClosing && nav) {
        // A navigator in the middle of a load or a crawl step stays until it is over.
        if (nav->isBusy() || !nav->QuerySaveChanges()) {
            e->ignore();
            return;
        }
    }
    m_bClosing = true;
    QDockWidget::closeEvent(e);
    if (nav)
        emit NavigatorClosed(id);
}
