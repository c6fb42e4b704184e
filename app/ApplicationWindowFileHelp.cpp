// The File menu (snapshots, import) and the Help menu (help pages, web links, About).
#include "ApplicationWindow.h"

#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "ExternalOpener.h"
#include "HelpAddress.h"
#include "Prompter.h"
#include "VeskUtils.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QPixmap>
#include <QStatusBar>
#include <QUrl>

// The import item is looked up by its id at each opening. With the wizard enabled it can be used
// only while the active pane has a taxon. With the wizard disabled it is taken out of the menu,
// and later openings then end at the index check unless the item has been added again.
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
    // A missing settings manager counts as enabled, the same as the default of the setting.
    const bool bEnabled = !m_settingsManager
        || m_settingsManager->GetSettingBool(QStringLiteral("ImportWizard"), QStringLiteral("Enabled"), true);
    if (bEnabled) {
        items.at(index)->setEnabled(pane->m_taxon != nullptr);
        return;
    }
    m_popupFile->removeAction(items.at(index));
    // The list was copied before the removal, so index - 1 still means the entry that stood above
    // the import item. Without this step a separator would be left with nothing below it.
    if (index > 0 && items.at(index - 1)->isSeparator())
        m_popupFile->removeAction(items.at(index - 1));
}

// A relative folder is taken from the application data path, so the default ends up as
// UserData/Snapshots below it. An absolute folder is used as it stands.
QString ApplicationWindow::snapshotFolder() const
{
    QString folder = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("UserPaths"), QStringLiteral("Snapshots"),
                                                                       QStringLiteral("UserData/Snapshots"))
                                       : QStringLiteral("UserData/Snapshots");
    if (QDir::isRelativePath(folder))
        folder = VeskUtils::getAppDataPath() + QLatin1Char('/') + folder;
    return folder;
}

// Adds the extension unless the name already has it in upper or lower case. Another extension is
// kept, not replaced: shot.LXT stays, shot becomes shot.lxt and shot.xml becomes shot.xml.lxt.
QString ApplicationWindow::SnapshotFileName(const QString& chosen)
{
    // Only the last part of the path is examined, so the dot of a folder such as v1.2 is not taken
    // for the start of an extension.
    const QString name = QFileInfo(chosen).fileName();
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString ext = dot < 0 ? name : name.mid(dot + 1);
    return ext.toLower() == QLatin1String("lxt") ? chosen : chosen + QStringLiteral(".lxt");
}

void ApplicationWindow::OnSaveAsSnapshot()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!m_settingsManager || !pane)
        return;
    const QString file = Prompter::instance()->getSaveFileName(this, tr("Save Snapshot As"),
                                                               snapshotFolder() + QStringLiteral("/untitled.lxt"),
                                                               tr("Snapshots (*.lxt)"));
    // An empty name means that the dialog was cancelled.
    if (!file.isEmpty())
        pane->SaveAsSnapshot(SnapshotFileName(file));
}

void ApplicationWindow::OnOpenSnapshot()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!pane || refuseWhileCrawling())
        return;
    const QString file = Prompter::instance()->getOpenFileName(this, tr("Open Snapshot"), snapshotFolder(),
                                                               tr("Snapshots (*.lxt *.xml)"));
    // A cancelled dialog stops the condition before LoadFromSnapshot is called. Path and reason
    // are escaped because the message is built as HTML, where a < or & in a file name would be
    // read as markup.
    QString error;
    // An empty reason: the user chose to stay with unsaved edits.
    if (!file.isEmpty() && !pane->LoadFromSnapshot(file, &error) && !error.isEmpty())
        Prompter::instance()->warning(this, tr("Error: Open Snapshot"),
                                      tr("Unable to open snapshot:") + QStringLiteral("<br><br>") + file.toHtmlEscaped()
                                          + QStringLiteral("<br><br>") + error.toHtmlEscaped());
}

void ApplicationWindow::OnImport()
{
    CPresenter* pane = getPresenter(m_nActivePresenter);
    if (!pane || refuseWhileCrawling())
        return;
    // Groups are separated by two semicolons, with the patterns in parentheses, as Qt file dialogs
    // expect. A filter from the settings replaces the whole list, so it has to follow the same
    // form.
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
    // The folder of the first file is where the next import dialog opens: /pics/a.png stores
    // /pics. A cancelled dialog has returned above and leaves the stored folder alone.
    if (m_settingsManager)
        m_settingsManager->SetSetting(QStringLiteral("Import"), QStringLiteral("LastPath"), QFileInfo(files.first()).absolutePath());
    pane->OnUrlListDropped(files, 'extn');
}

// Code and product version come from the settings, application and system version from the running
// program. OnHelpMenu passes the result on when it builds a web address.
QString ApplicationWindow::GetProductIdentificationQueryString() const
{
    if (!m_settingsManager)
        return QString();
    return HelpAddress::productQuery(m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdCode")),
                                     m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdVersion")),
                                     VeskUtils::AppFullVersion(), VeskUtils::OSVersion());
}

// Two strings decide the outcome: setValue is what was configured, target is what may be opened.
// The switch fills both, and the checks after it tell nothing configured from refused.
void ApplicationWindow::OnHelpMenu(int id)
{
    if (!m_settingsManager)
        return;
    const OSType code = OSType(id);
    qDebug("ApplicationWindow::OnHelpMenu : [%s]", qPrintable(CommonUtils::QStringFromOSType(code)));
    auto setting = [this](const char* key, const QString& def = QString()) {
        return m_settingsManager->GetSetting(QStringLiteral("Help"), QLatin1String(key), def);
    };
    QString setValue;
    QString target;
    switch (code) {
    case 'hlpL':
    case 'cdts':
        // The local pages have defaults and so work without any setting, while the web entries
        // below have none.
        setValue = code == 'hlpL' ? setting("LocalHelp", QStringLiteral("Help/index.htm"))
                                  : setting("Credits", QStringLiteral("Help/credits.htm"));
        target = HelpAddress::localPage(setValue, VeskUtils::getAppDirPath());
        break;
    case 'hlpO':
    case 'webs':
    case 'updt':
        setValue = setting(code == 'hlpO' ? "OnlineHelp" : code == 'webs' ? "Website" : "Updates");
        // FullyEncoded keeps special characters percent-encoded in the text handed to the browser,
        // a space as %20 for instance.
        if (!setValue.isEmpty())
            target = HelpAddress::webAddress(setValue, GetProductIdentificationQueryString()).toString(QUrl::FullyEncoded);
        break;
    case 'abot':
        about();
        return;
    default:
        return;
    }
    // Nothing is configured for this item, so it ends without a message. A value that gave no
    // target is reported to the user instead.
    if (setValue.isEmpty())
        return;
    if (target.isEmpty()) {
        qWarning("ApplicationWindow::OnHelpMenu : refused [%s]", qUtf8Printable(setValue));
        statusBar()->showMessage(tr("Unable to open %1: no such help page, or not an address to open").arg(setValue));
        return;
    }
    if (!VeskUtils::LaunchBrowserWithURL(0, target))
        statusBar()->showMessage(tr("Unable to start the web browser (%1) for %2").arg(ExternalOpener::program(), target));
}

// Builds the box as HTML blocks joined by blank lines. Texts from the settings and the system are
// escaped before they go in, so a < in a product name shows as a character.
void ApplicationWindow::about()
{
    const QString product = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdName"))
                                              : QString();
    const QString version = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Product"), QStringLiteral("ProdVersion"))
                                              : QString();
    QString systemBlock = QStringLiteral("<b>OS:</b> ") + VeskUtils::OSVersion().toHtmlEscaped();
    // The QuickTime part appears unless the setting turns it off, but it is left out when there is
    // no settings manager.
    if (m_settingsManager && m_settingsManager->GetSettingBool(QStringLiteral("Settings"), QStringLiteral("UseQuickTime"), true))
        systemBlock += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;<b>QuickTime:</b> ") + VeskUtils::QuickTimeVersion().toHtmlEscaped();
    QStringList blocks{
        QStringLiteral("<b>") + product.toHtmlEscaped() + QLatin1Char(' ') + version.toHtmlEscaped() + QStringLiteral("</b>"),
        QStringLiteral("<b>Vesk ") + VeskUtils::AppFullVersion().toHtmlEscaped() + QStringLiteral("</b>"),
        systemBlock,
    };
    // The picture is read through the checked door and handed to the box with its name: the
    // box's text engine opens no file. Without it there is no picture rather than a broken one.
    const QString splashName = QStringLiteral("splash_500x400.png");
    QHash<QString, QPixmap> pictures;
    const QPixmap splash = CommonUtils::getPixmap(splashName);
    if (!splash.isNull()) {
        // The src name and the key in pictures must be the same string, since the name is what
        // connects the tag with the pixmap.
        blocks.prepend(QStringLiteral("<img src=%1 width=500 height=400>").arg(splashName));
        pictures.insert(splashName, splash);
    }
    Prompter::instance()->about(this, tr("About ") + product, blocks.join(QStringLiteral("<br><br>")), pictures);
}
