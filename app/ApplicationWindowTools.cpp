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

void ApplicationWindow::OnFileMenuAboutToShow()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!m_popupFile || !pane)
        return;
    const QList<QAction*> items = m_popupFile->actions();
    int index = -1;
    for (int i = 0; i < items.size(); ++i) {
        if (menuItemId(items.at(i)) == int('impt'))
            index = i;
    }
    if (index < 0)
        return;
    const bool bEnabled = !m_settingsManager
        || m_settingsManager->GetSettingBool(QStringLiteral("ImportWizard"), QStringLiteral("Enabled"), true);
    if (bEnabled) {
        items.at(index)->setEnabled(pane->m_taxon != nullptr);
        return;
    }
    m_popupFile->removeAction(items.at(index));
    if (index > 0)
        m_popupFile->removeAction(items.at(index - 1));
}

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
    if (m_settingsManager)
        m_settingsManager->SetSetting(QStringLiteral("Import"), QStringLiteral("LastPath"), QFileInfo(files.first()).absolutePath());
    pane->OnUrlListDropped(files, 'extn');
}

QString ApplicationWindow::GetProductIdentificationQueryString() const
{
    if (!m_settingsManager)
        return QString();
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
    const OSType code = OSType(id);
    qDebug("ApplicationWindow::OnHelpMenu : [%s]", qPrintable(CommonUtils::QStringFromOSType(code)));
    auto setting = [this](const char* key, const QString& def = QString()) {
        return m_settingsManager->GetSetting(QStringLiteral("Help"), QLatin1String(key), def);
    };
    QString url;
    switch (code) {
    case 'hlpL':
        url = setting("LocalHelp", QStringLiteral("Help/index.htm"));
        break;
    case 'hlpO':
    case 'webs':
    case 'updt': {
        url = setting(code == 'hlpO' ? "OnlineHelp" : code == 'webs' ? "Website" : "Updates");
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

void ApplicationWindow::about()
{
    const QString product = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdName"))
                                              : QString();
    const QString version = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdVersion"))
                                              : QString();
    QString systemBlock = QStringLiteral("<b>OS:</b> ") + VeskUtils::OSVersion().toHtmlEscaped();
    if (m_settingsManager && m_settingsManager->GetSettingBool(QStringLiteral("Settings"), QStringLiteral("UseQuickTime"), true))
        systemBlock += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<b>QuickTime:</b> ") + VeskUtils::QuickTimeVersion().toHtmlEscaped();
    const QStringList blocks{
        QStringLiteral("<img src=splash_500x400.png width=500 height=400>"),
        QStringLiteral("<b>") + product.toHtmlEscaped() + QLatin1Char(' ') + version.toHtmlEscaped() + QStringLiteral("</b>"),
        QStringLiteral("<b>Vesk ") + VeskUtils::AppFullVersion() + QStringLiteral("</b>"),
        systemBlock,
    };
    Prompter::instance()->information(this, tr("About ") + product, blocks.join(QStringLiteral("<br><br>")));
}
