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

void ApplicationWindow::OnActionPrefs()
{
    if (!m_settingsManager)
        return;
    qDebug("ApplicationWindow::OnActionPrefs");
}
