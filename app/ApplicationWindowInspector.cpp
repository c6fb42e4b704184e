/*
 * Creates, shows and removes the dock that holds the metadata inspector, and decides which pane
 * feeds it. Dock and inspector are made on the first toggle and afterwards only hidden and shown.
 * The inspector is handed over anew on a toggle and when another pane becomes active. Once it
 * reports applied changes, all panes are told the path.
 */
#include "ApplicationWindow.h"

#include "CPresenter.h"
#include "MetadataInspector.h"

#include <QDockWidget>

bool ApplicationWindow::LoadMetadataInspector()
{
    if (!m_settingsManager)
        return false;
    m_metadataInspectorDock = new QDockWidget(tr("Info"), this);
    // The saved layout is looked up by this object name, so it must equal the name passed to
    // RestoreDockWindowsLayout below.
    m_metadataInspectorDock->setObjectName(QStringLiteral("MetadataInspector"));
    m_metadataInspectorDock->hide();
    m_metadataInspectorDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, m_metadataInspectorDock);
    m_metadataInspectorDock->hide();
    m_metadataInspectorDock->setFloating(true);
    // The size is set before the placement, which reads it. A saved layout, restored further down,
    // overrides both.
    m_metadataInspectorDock->resize(300, 400);
    placeNewFloatingDock(m_metadataInspectorDock);

    m_metadataInspector = new MetadataInspector(m_metadataInspectorDock, QStringLiteral("MetadataInspector"));
    if (!m_metadataInspectorDock || !m_metadataInspector) {
        qWarning("ApplicationWindow::LoadMetadataInspector : Failed to load!");
        UnloadMetadataInspector();
        return false;
    }
    m_metadataInspector->m_pSettings = m_settingsManager;
    m_metadataInspectorDock->setWidget(m_metadataInspector);
    m_metadataInspector->show();
    if (m_bSaveAndRestoreSettings)
        RestoreDockWindowsLayout(QStringLiteral("MetadataInspector"));
    connect(m_metadataInspector, &MetadataInspector::ChangesApplied, this, &ApplicationWindow::OnMetadataChangesApplied);
    // Restoring may leave the dock on show. ToggleMetadataInspector would then take it for open
    // and hide it on the very first use.
    m_metadataInspectorDock->hide();
    return true;
}

void ApplicationWindow::UnloadMetadataInspector()
{
    delete m_metadataInspectorDock; // takes the inspector with it
    m_metadataInspectorDock = nullptr;
    m_metadataInspector = nullptr;
}

bool ApplicationWindow::isVisibleMetadataInspector() const
{
    return m_metadataInspectorDock && m_metadataInspectorDock->isVisible();
}

void ApplicationWindow::ToggleMetadataInspector()
{
    if (!m_metadataInspectorDock && (!LoadMetadataInspector() || !m_metadataInspector))
        return;
    handInspectorToActivePane();
    if (m_metadataInspectorDock->isVisible()) {
        m_metadataInspectorDock->hide();
        return;
    }
    const QSize size = m_metadataInspectorDock->size();
    // Resizing to the current size does nothing in Qt. Going from 300 by 400 to 295 by 395 and
    // back after show gives the visible dock a real size change.
    m_metadataInspectorDock->resize(size - QSize(5, 5));
    m_metadataInspectorDock->show();
    m_metadataInspectorDock->resize(size);
}

// Only the active pane, and only while it is on show, feeds the inspector: Apply writes to the
// asset the inspector names, which must be the one the user sees selected.
void ApplicationWindow::handInspectorToActivePane()
{
    if (!m_metadataInspector)
        return;
    CPresenter* active = getPresenter(m_nActivePresenter);
    if (active && active->isHidden())
        active = nullptr;
    for (CPresenter* pane : std::as_const(m_presenters))
        if (pane != active)
            pane->setMetadataInspector(nullptr);
    if (active)
        active->setMetadataInspector(m_metadataInspector);
    // Without a selected viewer the inspector is emptied, or it would go on naming an asset that
    // is no longer selected.
    if (!active || !active->selectedViewer())
        m_metadataInspector->Clear();
}

void ApplicationWindow::OnActionInfo()
{
    ToggleMetadataInspector();
}

void ApplicationWindow::OnMetadataChangesApplied(const QString& path)
{
    for (CPresenter* pane : std::as_const(m_presenters))
        pane->ApplyMetadataChanges(path);
}

