/*
 * Opens up to two floating search palettes and wires their signals to the status bar and the left
 * pane. OnActionSearch builds the dock, restores its layout, adds the palette and connects it
 * before handing over the managers, so messages sent during initialisation already have a
 * receiver. Indexes come last, once the dock is visible and the query field has the focus.
 */
#include "ApplicationWindow.h"

#include "BrowserSnapshot.h"
#include "CPresenter.h"
#include "DataSourcesManager.h"
#include "SearchPalette.h"

#include <QApplication>
#include <QDockWidget>
#include <QLineEdit>
#include <QStatusBar>

void ApplicationWindow::OnActionSearch()
{
    if (!m_settingsManager || !m_dataSourcesManager)
        return;
    // Two palettes are the limit: a third request brings back the first, which may have been
    // closed and so hidden.
    if (m_searchPalettes.size() >= 2) {
        if (QWidget* dock = m_searchPalettes.first()->parentWidget())
            dock->show();
        focusSearchField(m_searchPalettes.first());
        return;
    }
    // The count gives the name, Search.0 and then Search.1, and the saved layout is restored under
    // that name.
    const QString name = QStringLiteral("Search.") + QString::number(m_searchPalettes.size());
    auto* dock = new QDockWidget(this);
    dock->setObjectName(name);
    dock->hide();
    dock->setAllowedAreas(Qt::NoDockWidgetArea);
    dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->hide();
    dock->setFloating(true);
    dock->resize(500, 800);
    // Placed before the restore, so that a saved layout can still override this position.
    placeNewFloatingDock(dock);
    if (m_bSaveAndRestoreSettings)
        RestoreDockWindowsLayout(name);

    auto* palette = new SearchPalette(dock);
    m_searchPalettes.append(palette);
    palette->setThumbnailCache(m_thumbnailCache);
    dock->setWidget(palette);
    dock->setWindowTitle(tr("Search"));
    connectSearchPalette(palette);

    palette->setSettingsManager(m_settingsManager);
    palette->setDataSourcesManager(m_dataSourcesManager);
    palette->Initialise();
    palette->show();
    dock->show();
    // Lets the new dock appear before the indexes are set up. User input stays queued, so no key
    // or click is handled halfway through.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    focusSearchField(palette);
    palette->InitIndexes(m_dataSourcesManager->getDataPathsList(true));
}

void ApplicationWindow::focusSearchField(SearchPalette* palette)
{
    // The palette floats in a window of its own: what is typed after Ctrl+F goes to its query,
    // not to the window that had the keyboard.
    QWidget* dock = palette->parentWidget();
    if (dock) {
        dock->raise();
        dock->activateWindow();
    }
    QLineEdit* field = palette->searchField();
    field->setFocus(Qt::ShortcutFocusReason);
    // With the old query selected, typing replaces it.
    field->selectAll();
}

void ApplicationWindow::connectSearchPalette(SearchPalette* palette)
{
    connect(palette, qOverload<const QString&>(&SearchPalette::message), this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(palette, qOverload<const QString&, int>(&SearchPalette::message), statusBar(), &QStatusBar::showMessage);
    // Results always go to the left pane, whichever pane is active.
    CPresenter* left = getPresenter(0);
    if (!left)
        return;
    connect(palette, &SearchPalette::AssetSelected, left, &CPresenter::OnAssetSelected);
    connect(palette, &SearchPalette::searchCompleted, left, &CPresenter::setSearchTerms);
    // The lambda owns its copy of the snapshot, so the pointer passed on is good for this call
    // only. The flag is written on refusal alone; otherwise the sender's initial value stands.
    connect(palette, &SearchPalette::SearchResultsToSnapshot, left,
            [left](BrowserSnapshot snapshot, bool* bRefused) {
                if (!left->OnSetSnapshot(&snapshot) && bRefused)
                    *bRefused = true;
            });
}
