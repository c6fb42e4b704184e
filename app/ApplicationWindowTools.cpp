#include "ApplicationWindow.h"

#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "MetadataInspector.h"
#include "Navigator.h"
#include "ProductionUtils.h"
#include "KeyAccelerator.h"
#include "Prompter.h"
#include "SearchPalette.h"
#include "VeskUtils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStatusBar>
#include <QUrl>

void ApplicationWindow::OnActionSearch()
{
    if (!m_settingsManager || !m_dataSourcesManager)
        return;
    if (m_searchPalettes.size() >= 2) {
        if (QWidget* dock = m_searchPalettes.first()->parentWidget()) {
            dock->show();
            dock->activateWindow();
        }
        return;
    }
    const QString name = QStringLiteral("Search.") + QString::number(m_searchPalettes.size());
    auto* dock = new QDockWidget(this);
    dock->setObjectName(name);
    dock->hide();
    dock->setAllowedAreas(Qt::NoDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->hide();
    dock->setFloating(true);
    dock->resize(500, 800);
    if (m_bSaveAndRestoreSettings)
        RestoreDockWindowsLayout(name);

    auto* palette = new SearchPalette(dock);
    m_searchPalettes.append(palette);
    palette->setThumbnailCache(m_thumbnailCache);
    dock->setWidget(palette);
    dock->setWindowTitle(tr("Search"));

    CPresenter* left = getPresenter(0);
    connect(palette, qOverload<const QString&>(&SearchPalette::message), this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(palette, qOverload<const QString&, int>(&SearchPalette::message), statusBar(), &QStatusBar::showMessage);
    if (left) {
        connect(palette, &SearchPalette::AssetSelected, left, &CPresenter::OnAssetSelected);
        connect(palette, &SearchPalette::searchCompleted, left, &CPresenter::setSearchTerms);
        connect(palette, SIGNAL(SearchResultsToSnapshot(BrowserSnapshot*)), left, SLOT(OnSetSnapshot(BrowserSnapshot*)));
    }
    palette->setSettingsManager(m_settingsManager);
    palette->setDataSourcesManager(m_dataSourcesManager);
    palette->Initialise();
    palette->show();
    dock->show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    palette->InitIndexes(m_dataSourcesManager->getDataPathsList(true));
}

bool ApplicationWindow::LoadMetadataInspector()
{
    if (!m_settingsManager)
        return false;
    m_metadataInspectorDock = new QDockWidget(tr("Info"), this);
    m_metadataInspectorDock->setObjectName(QStringLiteral("MetadataInspector"));
    m_metadataInspectorDock->hide();
    m_metadataInspectorDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, m_metadataInspectorDock);
    m_metadataInspectorDock->hide();
    m_metadataInspectorDock->setFloating(true);
    m_metadataInspectorDock->resize(300, 400);

    m_metadataInspector = new MetadataInspector(m_metadataInspectorDock, QStringLiteral("MetadataInspector"));
    m_metadataInspector->m_pSettings = m_settingsManager;
    m_metadataInspectorDock->setWidget(m_metadataInspector);
    m_metadataInspector->show();
    if (m_bSaveAndRestoreSettings)
        RestoreDockWindowsLayout(QStringLiteral("MetadataInspector"));
    connect(m_metadataInspector, &MetadataInspector::ChangesApplied, this, &ApplicationWindow::OnMetadataChangesApplied);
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
    for (CPresenter* pane : std::as_const(m_presenters))
        pane->setMetadataInspector(m_metadataInspector);
    if (m_metadataInspectorDock->isVisible()) {
        m_metadataInspectorDock->hide();
        return;
    }
    const QSize size = m_metadataInspectorDock->size();
    m_metadataInspectorDock->resize(size - QSize(5, 5));
    m_metadataInspectorDock->show();
    m_metadataInspectorDock->resize(size);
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

void ApplicationWindow::OnProductionMenu(int id)
{
    CPresenter* left = getPresenter(0);
    if (!m_mainNavigator || !m_settingsManager || !left)
        return;
    if (!m_productionUtils) {
        m_productionUtils = new ProductionUtils(this);
        m_productionUtils->m_pSettings = m_settingsManager;
        connect(m_productionUtils, &ProductionUtils::message, this, [this](const QString& text) { statusBar()->showMessage(text); });
    }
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
    case 'crwL':
    case 'crwT':
    case 'crwA':
    case 'crwN':
        break;
    default:
        return;
    }

    const QStringList paths = m_mainNavigator->getSelectedPathList();
    const int number = code == 'crwL' ? 0 : code == 'crwT' ? 1 : code == 'crwA' ? 2 : 3;
    qDebug("ApplicationWindow::OnProductionMenu : Crawl %d", number);
    const int navID = m_mainNavigator->getID();
    if (code == 'crwT' || code == 'crwN') {
        left->OnPresenterAction('thum');
        OnNavigatorActionLinked(navID, true);
    } else if (code == 'crwA') {
        left->OnPresenterAction('sngl');
        OnNavigatorActionLinked(navID, true);
    }
    const QMetaObject::Connection accel =
        connect(m_accel, &KeyAccelerator::activated, m_productionUtils, &ProductionUtils::OnAccelKey);
    const QMetaObject::Connection crawl =
        connect(m_productionUtils, &ProductionUtils::CrawlPath, m_mainNavigator.data(), &Navigator::OnCrawlPath);
    m_productionUtils->CrawlNavigator(paths, code == 'crwA', code == 'crwN');
    OnNavigatorActionLinked(navID, false);
    disconnect(accel);
    disconnect(crawl);
}

void ApplicationWindow::OnActionPrefs()
{
    if (!m_settingsManager)
        return;
    qDebug("ApplicationWindow::OnActionPrefs");
}
