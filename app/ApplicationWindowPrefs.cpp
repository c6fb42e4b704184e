/*
 * Runs the preferences dialog, carries its changes into the open navigators, search palettes and
 * panes, and gates imports. OnActionPrefs passes an accepted dialog's result to ReloadAfterPrefs,
 * which reloads the data paths first, then the navigators and palettes, and last the settings of
 * each pane. The dialog and the import both turn back while a crawl runs.
 */
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "DataSourcesManager.h"
#include "ImportWizard.h"
#include "Navigator.h"
#include "PrefsDialog.h"
#include "ProgressPump.h"
#include "SearchPalette.h"

#include <QStatusBar>

#include <memory>
#include <vector>

void ApplicationWindow::OnActionPrefs()
{
    if (!m_settingsManager || refuseWhileCrawling())
        return;
    PrefsDialog* dialog = new PrefsDialog(this, nullptr, false, Qt::WindowFlags());
    qDebug("ApplicationWindow::OnActionPrefs");
    dialog->init(m_settingsManager, m_dataSourcesManager);
    // Cancel skips the reload. The changed flag is read from the dialog itself, so the delete has
    // to come after this.
    if (dialog->exec() == QDialog::Accepted)
        ReloadAfterPrefs(dialog->dataSourcesHaveChanged());
    activateWindow();
    delete dialog;
}

void ApplicationWindow::ReloadAfterPrefs(bool bDataSourcesChanged)
{
    // One OK, one question per pane about unsaved edits: kept once, they stay through the reload.
    std::vector<std::unique_ptr<CPresenter::HoldLeaveRefusal>> holds;
    // The holds live until this method returns, so they also cover LoadSettings and the layout
    // change at the end.
    for (CPresenter* pane : std::as_const(m_presenters))
        holds.push_back(std::make_unique<CPresenter::HoldLeaveRefusal>(pane));
    if (bDataSourcesChanged && m_dataSourcesManager) {
        const bool valid = m_dataSourcesManager->LoadAndValidateDataPaths(this, QString());
        // Before anything is reloaded: the new sources' content is read from then on.
        applyContentRoots();
        if (valid) {
            for (Navigator* nav : m_navigators) {
                nav->RefreshSourceCheckboxesForDataSources();
                nav->ReloadCurrentPath(true);
            }
            for (SearchPalette* palette : std::as_const(m_searchPalettes)) {
                palette->ReloadIndexes();
                palette->GoSearch();
            }
        } else {
            qWarning("ApplicationWindow::OnActionPrefs : No valid DataPaths!");
        }
    }
    // Settings other than the sources may have changed, so the panes reload even when the data
    // paths did not or were invalid.
    for (CPresenter* pane : std::as_const(m_presenters))
        pane->LoadSettings();
    OnPresenterLayoutChanged();
}

void ApplicationWindow::OnImportAssets(const QStringList& files, const QString& taxonName, const QString& taxonPath,
                                       CPresenter* pane)
{
    if (refuseWhileCrawling())
        return;
    // Every import comes here: none starts its modal copying over a load half done.
    if (ProgressPump::anyRunning()) {
        statusBar()->showMessage(CPresenter::tr(CPresenter::kImportRefused), 5000);
        return;
    }
    // A null pane stands for the active one.
    ImportWizard::Run(files, taxonName, taxonPath, pane ? pane : getPresenter(m_nActivePresenter));
}
