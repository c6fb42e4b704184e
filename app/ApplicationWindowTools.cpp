/*
 * Carries out the window's tool commands: search, the metadata inspector, production jobs,
 * snapshots, imports, help pages and the about box. Most commands first check the managers and the
 * pane they need and return quietly if one is missing, then hand the work to a pane, a palette or
 * a helper. Snapshots and imports act on the active pane, while search results and crawls use pane
 * 0. Folders, filters and page addresses come from the settings manager, often with a built-in
 * fallback.
 */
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
    // At most two palettes exist; from then on the command only brings the first one forward.
    if (m_searchPalettes.size() >= 2) {
        if (QWidget* dock = m_searchPalettes.first()->parentWidget()) {
            dock->show();
            dock->activateWindow();
        }
        return;
    }
    // The number is the count before this palette is added, so the docks are named Search.0 and
    // Search.1. The name has to be set before the layout is restored under it.
    const QString name = QStringLiteral("Search.") + QString::number(m_searchPalettes.size());
    auto* dock = new QDockWidget(this);
    dock->setObjectName(name);
    // Kept hidden until it floats and has its content, so it does not show up docked at the right
    // edge first.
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
    // Gives the dock a chance to paint before the indexes are set up, with user input held back
    // until later.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    palette->InitIndexes(m_dataSourcesManager->getDataPathsList(true));
}

// Builds the inspector dock and leaves it hidden. Returns false, with nothing created, when there
// are no settings to give it.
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
    // Comes after the default size and floating state, so a saved layout wins over both.
    if (m_bSaveAndRestoreSettings)
        RestoreDockWindowsLayout(QStringLiteral("MetadataInspector"));
    connect(m_metadataInspector, &MetadataInspector::ChangesApplied, this, &ApplicationWindow::OnMetadataChangesApplied);
    // A restored layout may have made the dock visible. Hiding it again lets
    // ToggleMetadataInspector find a new dock hidden and therefore show it.
    m_metadataInspectorDock->hide();
    return true;
}

// Clearing both pointers makes the next toggle build a new inspector, and makes a second call
// harmless, since deleting null does nothing.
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

// Shows or hides the inspector, creating it on first use.
void ApplicationWindow::ToggleMetadataInspector()
{
    if (!m_metadataInspectorDock && (!LoadMetadataInspector() || !m_metadataInspector))
        return;
    // Done on every toggle, so a pane opened since the last one gets the inspector too.
    for (CPresenter* pane : std::as_const(m_presenters))
        pane->setMetadataInspector(m_metadataInspector);
    if (m_metadataInspectorDock->isVisible()) {
        m_metadataInspectorDock->hide();
        return;
    }
    const QSize size = m_metadataInspectorDock->size();
    // Shrinks by 5 pixels each way before showing and grows back after, for example 300x400 to
    // 295x395 and back, so the visible dock goes through a real size change and ends at its old
    // size.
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
    // Every pane is told, as more than one may be showing the changed path.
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
    // Fetched on every call, because the helper object is kept and the data sources can change
    // between two jobs.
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
    // Only the crawl codes get past the switch; the other jobs have returned, and an unknown code
    // does nothing.
    case 'crwL':
    case 'crwT':
    case 'crwA':
    case 'crwN':
        break;
    default:
        return;
    }

    const QStringList paths = m_mainNavigator->getSelectedPathList();
    // The number, 0 for 'crwL' up to 3 for 'crwN', serves the log line below and nothing else.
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
    // Both connections last for this one crawl. Left in place, the next crawl would add a second
    // pair and each signal would be handled twice.
    const QMetaObject::Connection accel =
        connect(m_accel, &KeyAccelerator::activated, m_productionUtils, &ProductionUtils::OnAccelKey);
    const QMetaObject::Connection crawl =
        connect(m_productionUtils, &ProductionUtils::CrawlPath, m_mainNavigator.data(), &Navigator::OnCrawlPath);
    m_productionUtils->CrawlNavigator(paths, code == 'crwA', code == 'crwN');
    OnNavigatorActionLinked(navID, false);
    disconnect(accel);
    disconnect(crawl);
}

// Brings the import entry up to date just before the menu opens: enabled by the pane's taxon, or
// removed when the settings switch it off.
void ApplicationWindow::OnFileMenuAboutToShow()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!m_popupFile || !pane)
        return;
    const QList<QAction*> items = m_popupFile->actions();
    int index = -1;
    // Looks the entry up by its id, since its position can vary; -1 means it is not there, which
    // is also the case once it has been removed.
    for (int i = 0; i < items.size(); ++i) {
        if (menuItemId(items.at(i)) == int('impt'))
            index = i;
    }
    if (index < 0)
        return;
    // Without a settings manager, importing counts as enabled.
    const bool bEnabled = !m_settingsManager
        || m_settingsManager->GetSettingBool(QStringLiteral("ImportWizard"), QStringLiteral("Enabled"), true);
    if (bEnabled) {
        items.at(index)->setEnabled(pane->m_taxon != nullptr);
        return;
    }
    // The entry directly above goes as well: an import entry at index 4 takes index 3 with it. The
    // list was copied before the first removal, so index - 1 still names the right action.
    m_popupFile->removeAction(items.at(index));
    if (index > 0)
        m_popupFile->removeAction(items.at(index - 1));
}

// Gives an absolute folder for both snapshot dialogs. A relative setting is placed under the
// application data path, so the default under /data becomes /data/UserData/Snapshots; an absolute
// one is returned unchanged. The folder is not created here.
QString ApplicationWindow::snapshotFolder() const
{
    QString folder = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("UserPaths"), QStringLiteral("Snapshots"),
                                                                       QStringLiteral("UserData/Snapshots"))
                                       : QStringLiteral("UserData/Snapshots");
    if (QDir::isRelativePath(folder))
        folder = VeskUtils::getAppDataPath() + QLatin1Char('/') + folder;
    return folder;
}

void ApplicationWindow::OnSaveAsSnapshot()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!m_settingsManager || !pane)
        return;
    QString file = Prompter::instance()->getSaveFileName(this, tr("Save Snapshot As"),
                                                         snapshotFolder() + QStringLiteral("/untitled.lxt"),
                                                         tr("Snapshots (*.lxt)"));
    if (file.isEmpty())
        return;
    const QString name = QFileInfo(file).fileName();
    // The test looks at the file name alone, so a dot in a folder name does not count. The case is
    // ignored: "view.LXT" is kept, while "view" becomes "view.lxt" and "view.xml" becomes
    // "view.xml.lxt".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? name : name.mid(dot + 1);
    if (ext.toLower() != QLatin1String("lxt"))
        file += QStringLiteral(".lxt");
    pane->SaveAsSnapshot(file);
}

void ApplicationWindow::OnOpenSnapshot()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!pane)
        return;
    // Opening also accepts .xml files, although saving writes .lxt names only. An empty result
    // means the user cancelled.
    const QString file = Prompter::instance()->getOpenFileName(this, tr("Open Snapshot"), snapshotFolder(),
                                                               tr("Snapshots (*.lxt *.xml)"));
    if (!file.isEmpty())
        pane->LoadFromSnapshot(file);
}

void ApplicationWindow::OnImport()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!pane)
        return;
    // Qt's file dialogs take ";;" as the separator between filters; a filter kept in the settings
    // needs the same form.
    const QString def = QStringLiteral("Image files (*.png *.jpg);;") + QStringLiteral("Sound files (*.aif *.wav);;")
        + QStringLiteral("Video files (*.mov *.mpg);;") + QStringLiteral("HTML files (*.htm *.html);;")
        + QStringLiteral("All files (*.*)");
    const QString filter = m_settingsManager
        ? m_settingsManager->GetSetting(QStringLiteral("ImportWizard"), QStringLiteral("Filter"), def)
        : def;
    const QString lastPath = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Import"), QStringLiteral("LastPath"))
                                               : QString();
    const QStringList files = Prompter::instance()->getOpenFileNames(this, tr("Select one or more files to import"),
                                                                     lastPath, filter);
    if (files.isEmpty())
        return;
    // Stored only after a real choice, so cancelling keeps the earlier folder. The first file is
    // enough, as the dialog picks from one folder.
    if (m_settingsManager)
        m_settingsManager->SetSetting(QStringLiteral("Import"), QStringLiteral("LastPath"), QFileInfo(files.first()).absolutePath());
    // Picked files enter the pane by the same call as dropped ones, marked 'extn'.
    pane->OnUrlListDropped(files, 'extn');
}

// Builds the query part that OnHelpMenu appends to online addresses. It begins with "?", so the
// configured address must not already contain a query.
QString ApplicationWindow::GetProductIdentificationQueryString() const
{
    if (!m_settingsManager)
        return QString();
    // Percent-encoding keeps a value from breaking the query: a space becomes %20, and an & inside
    // a version cannot start a new parameter.
    auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    return QStringLiteral("?prod=") + enc(m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdCode")))
        + QStringLiteral("&ver=") + enc(m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdVersion")))
        + QStringLiteral("&vesk=") + enc(VeskUtils::AppFullVersion()) + QStringLiteral("&os=")
        + enc(VeskUtils::OSVersion());
}

void ApplicationWindow::OnHelpMenu(int id)
{
    if (!m_settingsManager)
        return;
    // The menu id is the four-character code stored as an integer, so it can be switched on
    // directly.
    const OSType code = OSType(id);
    qDebug("ApplicationWindow::OnHelpMenu : [%s]", qPrintable(CommonUtils::QStringFromOSType(code)));
    auto setting = [this](const char* key, const QString& def = QString()) {
        return m_settingsManager->GetSetting(QStringLiteral("Help"), QLatin1String(key), def);
    };
    // Stays empty when an online page has no setting, and then no browser is launched.
    QString url;
    switch (code) {
    case 'hlpL':
        url = setting("LocalHelp", QStringLiteral("Help/index.htm"));
        break;
    case 'hlpO':
    case 'webs':
    case 'updt': {
        url = setting(code == 'hlpO' ? "OnlineHelp" : code == 'webs' ? "Website" : "Updates");
        // An unset address has to remain empty here; with the query added it would pass the test
        // below and a bare "?prod=..." would be launched.
        if (!url.isEmpty())
            url += GetProductIdentificationQueryString();
        break;
    }
    case 'cdts':
        url = setting("Credits", QStringLiteral("Help/credits.htm"));
        break;
    case 'abot':
        about();
        return;
    default:
        return;
    }
    if (!url.isEmpty())
        VeskUtils::LaunchBrowserWithURL(0, url);
}

// Also works without a settings manager; the product name and version are then blank.
void ApplicationWindow::about()
{
    const QString product = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdName"))
                                              : QString();
    const QString version = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdVersion"))
                                              : QString();
    // The message is rich text, so values are escaped before they are joined with the tags; a "<"
    // in one would otherwise be read as markup.
    QString systemBlock = QStringLiteral("<b>OS:</b> ") + VeskUtils::OSVersion().toHtmlEscaped();
    // Skipped without settings; with them, the line appears unless the setting turns it off, as
    // the default is true.
    if (m_settingsManager && m_settingsManager->GetSettingBool(QStringLiteral("Settings"), QStringLiteral("UseQuickTime"), true))
        systemBlock += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<b>QuickTime:</b> ") + VeskUtils::QuickTimeVersion().toHtmlEscaped();
    const QStringList blocks{
        QStringLiteral("<img src=splash_500x400.png width=500 height=400>"),
        QStringLiteral("<b>") + product.toHtmlEscaped() + QLatin1Char(' ') + version.toHtmlEscaped() + QStringLiteral("</b>"),
        QStringLiteral("<b>Vesk ") + VeskUtils::AppFullVersion() + QStringLiteral("</b>"),
        systemBlock,
    };
    // Joining puts an empty line between the blocks and none after the last. The title takes the
    // product name unescaped, because window titles are plain text.
    Prompter::instance()->information(this, tr("About ") + product, blocks.join(QStringLiteral("<br><br>")));
}
