/*
 * Runs the production menu's jobs and holds the rest of the window steady while a crawl is under
 * way. OnProductionMenu does the short jobs at once; for a crawl it settles the pane's edits, sets
 * layout and link mode, disables some actions, connects the navigator, and undoes this when
 * CrawlNavigator returns. Events are processed during that call, so refuseWhileCrawling turns a
 * request away with a message, while deferWhileCrawling also tells the crawl to stop.
 */
#include "ApplicationWindow.h"

#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "KeyAccelerator.h"
#include "Navigator.h"
#include "ProductionUtils.h"
#include "ProgressPump.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

void ApplicationWindow::OnProductionMenu(int id)
{
    CPresenter* left = getPresenter(0);
    if (!m_mainNavigator || !m_settingsManager || !left)
        return;
    // Created on first use and kept, with the window as its parent, so the message connection is
    // made just once.
    if (!m_productionUtils) {
        m_productionUtils = new ProductionUtils(this);
        m_productionUtils->m_pSettings = m_settingsManager;
        connect(m_productionUtils, &ProductionUtils::message, this, [this](const QString& text) { statusBar()->showMessage(text); });
    }
    // One job at a time: none starts, and nothing is prepared for one (not even the data paths
    // the running one reads), while another runs.
    if (m_productionUtils->refuseWhileBusy("OnProductionMenu"))
        return;
    if (m_dataSourcesManager)
        m_productionUtils->m_dataPaths = m_dataSourcesManager->getDataPathsList(true);
    const OSType code = OSType(id);
    qDebug("ApplicationWindow::OnProductionMenu : [%s]", qPrintable(CommonUtils::QStringFromOSType(code)));

    switch (code) {
    case 'sall':
        m_mainNavigator->SelectAllTaxa(true);
        return;
    case 'impm':
        m_productionUtils->ImportMetadata();
        return;
    case 'expm':
        m_productionUtils->ExportMetadata(m_mainNavigator->getSelectedPathList());
        return;
    case 'delT':
        m_productionUtils->DeleteThumbnailCacheFiles(m_mainNavigator->getSelectedPathList());
        return;
    // The four crawl codes leave the switch and share the code below; every other code has
    // returned by then.
    case 'crwL':
    case 'crwT':
    case 'crwA':
    case 'crwN':
        break;
    default:
        return;
    }

    // A crawl changes what the pane shows, layout and taxon: the pane's unsaved edits are
    // settled once, before it starts, and the user's Cancel keeps the page with no crawl.
    if (!left->QueryLeaveViewers()) {
        qWarning("ApplicationWindow::OnProductionMenu : crawl not started: the pane stays");
        return;
    }
    const QStringList paths = m_mainNavigator->getSelectedPathList();
    qDebug("ApplicationWindow::OnProductionMenu : Crawl %d", int(paths.size()));
    // The crawl processes events: anything it holds may go away under it.
    QPointer<Navigator> nav = m_mainNavigator;
    QPointer<CPresenter> pane = left;
    QPointer<ProductionUtils> tools = m_productionUtils;
    // Should the pane refuse to leave a page after all, it is not asked again for every taxon.
    const CPresenter::HoldLeaveRefusal hold(pane);
    // Read now, because the navigator may be gone when the link mode is put back.
    const int navID = nav->getID();
    // Single selection is taken as the sign of a linked navigator, and this value is restored
    // after the crawl.
    const bool bWasLinked = nav->selectionMode() == QAbstractItemView::SingleSelection;
    if (code == 'crwT' || code == 'crwN') {
        pane->OnPresenterAction('thum');
        OnNavigatorActionLinked(navID, true);
    } else if (code == 'crwA') {
        pane->OnPresenterAction('sngl');
        OnNavigatorActionLinked(navID, true);
    }
    if (m_popupProduction)
        m_popupProduction->setEnabled(false);
    blockActionsWhileCrawling(true);
    // Stays empty without an accelerator; disconnecting an empty connection has no effect.
    QMetaObject::Connection accel;
    if (m_accel)
        accel = connect(m_accel, &KeyAccelerator::activated, tools.data(), &ProductionUtils::OnAccelKey);
    const QMetaObject::Connection crawl = connect(tools.data(), &ProductionUtils::CrawlPath, nav.data(), &Navigator::OnCrawlPath);
    // Without its navigator the crawl has nobody to act on CrawlPath, so the abort flag is raised.
    const QMetaObject::Connection gone = connect(nav.data(), &QObject::destroyed, tools.data(), [tools]() {
        if (tools)
            tools->m_bAbort = true;
    });
    // Set for each crawl: the null clears a cache that an earlier 'crwT' or 'crwN' left behind.
    tools->m_thumbnailCache = (code == 'crwT' || code == 'crwN') ? m_thumbnailCache : nullptr;
    tools->CrawlNavigator(paths, code == 'crwA', code == 'crwN');
    disconnect(accel);
    disconnect(crawl);
    disconnect(gone);
    // The link mode goes back only if the table still maps navID to this same navigator. 'crwL'
    // never changed it, so there is nothing to restore.
    if (nav && m_navigators.value(navID) == nav && code != 'crwL')
        OnNavigatorActionLinked(navID, bWasLinked);
    if (m_popupProduction)
        m_popupProduction->setEnabled(true);
    blockActionsWhileCrawling(false);
    // The close waits for the event loop, so this method has finished with the window's members
    // before it happens.
    if (m_bCloseAfterCrawl) {
        m_bCloseAfterCrawl = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

bool ApplicationWindow::crawlRunning() const
{
    return m_productionUtils && m_productionUtils->isCrawling();
}

bool ApplicationWindow::deferWhileCrawling()
{
    if (!crawlRunning())
        return false;
    // This only asks the crawl to stop; it is still on the stack when true is returned, so the
    // caller has to drop its own step for now.
    m_productionUtils->m_bAbort = true;
    // Loads the crawl started stop too.
    ProgressPump::cancelAll();
    statusBar()->showMessage(tr("Stopping the crawl first"));
    return true;
}


bool ApplicationWindow::refuseWhileCrawling()
{
    if (!crawlRunning())
        return false;
    statusBar()->showMessage(tr("A crawl is running: press Esc to stop it first"));
    return true;
}

void ApplicationWindow::blockActionsWhileCrawling(bool bBlock)
{
    if (!bBlock) {
        for (QAction* a : std::as_const(m_actionsBlockedByCrawl))
            if (a)
                a->setEnabled(true);
        m_actionsBlockedByCrawl.clear();
        return;
    }
    QList<QAction*> actions{m_actionNewNavigator, m_actionCompare, m_actionPrefs};
    if (m_actionGroupLayout)
        actions += m_actionGroupLayout->actions();
    for (QAction* a : std::as_const(actions)) {
        // Actions that were already disabled are not recorded, so unblocking cannot enable one
        // that was off for another reason.
        if (a && a->isEnabled()) {
            a->setEnabled(false);
            m_actionsBlockedByCrawl.append(a);
        }
    }
}
