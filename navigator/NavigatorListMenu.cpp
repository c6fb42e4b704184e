/*
 * Handles a navigator's list from opening to saving, exporting and printing, and builds the list
 * and naming-language menus. m_strCurrentListFile is the absolute file of the list shown, empty
 * for a new one, and m_bModified tells whether it has unsaved changes. NewList, OpenList and the
 * choice of another list first go through QuerySaveChanges, and what they open passes through
 * LoadList. Language and list depend on each other: loading a list may change the naming language,
 * and changing the language may load the list's version in that language. The bSwitchList argument
 * keeps the two from calling each other without end.
 */
#include "Navigator.h"

#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "NavIconView.h"
#include "NavListFile.h"
#include "NavListPrinter.h"
#include "NavListView.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavigatorInternal.h"
#include "NavigatorLists.h"
#include "PrintPageLayout.h"
#include "PrinterChoice.h"
#include "Prompter.h"
#include "SafeSave.h"
#include "SettingsMap.h"
#include "VeskUtils.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QToolButton>

using NavigatorInternal::asNavItem;
using NavigatorInternal::WaitCursor;

// ---------------------------------------------------------------- lists

QString Navigator::namingLanguage() const
{
    return m_pSettingsMap ? m_pSettingsMap->GetSetting(QStringLiteral("Language"), QStringLiteral("en")) : QString();
}

void Navigator::setListsDirectories(const QString& appLists, const QString& userLists)
{
    setListsDirectories(QStringList{appLists, userLists});
}

void Navigator::setListsDirectories(const QStringList& dirs)
{
    if (!m_pSettingsMap)
        return;
    const QStringList folders = dirs; // dirs may be m_listDirectories itself
    QStringList scanned;
    NavigatorLists::scan(folders, namingLanguage(), scanned, m_listTitles, m_listFiles);
    // Folders that are missing now may exist at the next scan.
    m_listDirectories = folders;
    // Emptying and refilling the combo moves its current index. The signals are blocked so that
    // this does not pass for the user choosing a list.
    const QSignalBlocker block(m_comboLists);
    m_comboLists->clear();
    m_comboLists->addItems(m_listTitles);
    updateComboToCurrentList();
}

void Navigator::updateComboToCurrentList()
{
    // A new list, or one outside the scanned folders, gives -1 here, and the combo then shows no
    // entry as current.
    const int index = m_listFiles.indexOf(m_strCurrentListFile);
    const QSignalBlocker block(m_comboLists);
    m_comboLists->setCurrentIndex(index);
}

bool Navigator::isShippedList(const QString& file) const
{
    if (file.isEmpty() || m_listDirectories.isEmpty())
        return false;
    // A file not yet written is judged by its folder. A user list folder set inside the
    // application's folder still holds the user's lists.
    const QFileInfo info(file);
    const QString path = info.exists() ? info.absoluteFilePath() : info.absolutePath();
    // Shipped means inside the first folder and inside none of the others. With /app/Lists first
    // and /app/Lists/mine second, a file in mine lies in both and so counts as the user's.
    return !VeskUtils::ResolvedInside(path, {m_listDirectories.first()}).isEmpty()
        && VeskUtils::ResolvedInside(path, m_listDirectories.mid(1)).isEmpty();
}

QString Navigator::getNavListTitle(const QString& file) const
{
    return NavigatorLists::getNavListTitle(file);
}

// A relative name is tried under each list folder in turn, and the first scanned file whose path
// contains the result is taken. The return value true says that an entry was found, not that its
// list was loaded: the user may still keep the present one.
bool Navigator::selectNavList(const QString& file)
{
    if (!m_comboLists)
        return false;
    for (const QString& dir : std::as_const(m_listDirectories)) {
        const QString abs = QDir::isRelativePath(file) ? QDir(dir).absoluteFilePath(file) : file;
        for (int i = 0; i < m_listFiles.size(); ++i) {
            if (m_listFiles.at(i).contains(abs)) {
                {
                    // Blocked so that the list is loaded once, by the call below, and not also
                    // through the combo's signal.
                    const QSignalBlocker block(m_comboLists);
                    m_comboLists->setCurrentIndex(i);
                }
                // Loading may rescan the folders and replace both lists being walked here, so the
                // method must return straight afterwards and not go on with the loops.
                selectNavList(i);
                return true;
            }
        }
    }
    return false;
}

void Navigator::selectNavList(int index)
{
    // The combo may already show the new choice at this point, so a refusal has to set it back to
    // the list that stays open.
    if (!QuerySaveChanges()) {
        updateComboToCurrentList();
        return;
    }
    // An index of -1 or past the end yields an empty string, and nothing is loaded. The name is a
    // copy, so it outlives a rescan of m_listFiles during the load.
    const QString file = m_listFiles.value(index);
    if (!file.isEmpty())
        LoadList(file);
    // The combo names the list the tree shows, which is the previous one when this one was refused.
    updateComboToCurrentList();
}

// Replaces the shown list without asking about unsaved changes; callers run QuerySaveChanges
// first. The current file, the language and the modified mark change only after the tree has
// loaded the list, so a failure leaves them as they were.
bool Navigator::LoadList(const QString& file)
{
    if (!m_navTree || file.isEmpty())
        return false;
    bool bLoaded = false;
    QString error;
    {
        // The inner block ends the wait cursor before a warning can open.
        WaitCursor wait;
        m_iconView->clear();
        m_listView->clear();
        bLoaded = m_navTree->LoadList(file, &error);
    }
    if (!bLoaded) {
        Prompter::instance()->warning(this, tr("Error: Open List"),
                                      tr("Unable to open list:") + QStringLiteral("<br><br>") + file.toHtmlEscaped()
                                          + QStringLiteral("<br><br>") + error.toHtmlEscaped());
        // The tree still shows the previous list: its taxon's assets come back with it.
        ReloadCurrentPath(false);
        updateComboToCurrentList();
        return false;
    }
    const QString code = VeskUtils::getLanguageCodeFromFilename(file);
    // Set before the language change below, which rescans the folders and picks the combo entry by
    // this file.
    m_strCurrentListFile = QFileInfo(file).absoluteFilePath();
    m_bListChosen = true;
    // false, because the list has just been chosen and the language follows it. With true the
    // method would look for another version of the list and might load again.
    if (!code.isEmpty())
        OnNamingLanguageChanged(int(CommonUtils::OSTypeFromQString(code)), false);
    // Only a list whose file name carries a language code can be switched to another language.
    m_btnLang->setEnabled(!code.isEmpty());
    emit ListLoaded(m_navTree->getListTitle());
    ClearEditFields();
    setModified(false);
    applyListEditing();
    updateComboToCurrentList();
    return true;
}

void Navigator::OpenList()
{
    if (!QuerySaveChanges())
        return;
    const QString file = Prompter::instance()->getOpenFileName(this, tr("Open List"), m_strUserListFolder,
                                                               tr("Lists (*.xml)"));
    if (file.isEmpty())
        return;
    // Remembered before loading, so the next dialog starts in this folder even when the list
    // cannot be opened.
    m_strUserListFolder = QFileInfo(file).absolutePath();
    LoadList(file);
}

void Navigator::NewList()
{
    if (!m_navTree || !QuerySaveChanges())
        return;
    m_navTree->NewList();
    m_btnLang->setEnabled(false);
    // Cleared before applyListEditing, because the editing state is kept by file and a new list
    // has the empty name as its key.
    m_strCurrentListFile.clear();
    m_bListChosen = true;
    ClearEditFields();
    setModified(false);
    applyListEditing();
    updateComboToCurrentList();
}

bool Navigator::SaveList(const QString& file)
{
    if (!m_navTree || file.isEmpty())
        return false;
    // The menu already keeps shipped lists from a plain save, but in SaveListAs the user may still
    // pick a name in the application's folder.
    if (isShippedList(file)) {
        qWarning("Navigator::SaveListAs: **Error** Unable to save file : [%s] a list of the application",
                 qUtf8Printable(file));
        Prompter::instance()->warning(this, tr("Error: Save List"),
                                      tr("Unable to save list:") + QStringLiteral("<br><br>") + file.toHtmlEscaped()
                                          + QStringLiteral("<br><br>")
                                          + tr("The lists that come with Vesk are not changed. Save the list under another name."));
        return false;
    }
    // Every item is written, hidden ones too: hiding is a view state, not an edit.
    QDomDocument doc;
    m_navTree->getListAsXMLDoc(doc);
    QDomElement head = doc.documentElement().firstChildElement(QStringLiteral("head"));
    if (!head.isNull()) {
        QDomElement title = doc.createElement(QStringLiteral("title"));
        title.appendChild(doc.createTextNode(m_navTree->getListTitle()));
        head.appendChild(title);
    }
    QString error;
    // A failed write returns before the modified mark is cleared, so QuerySaveChanges will ask
    // about this list again.
    if (!NavListFile::write(file, doc, &error)) {
        qWarning("Navigator::SaveListAs: **Error** Unable to save file : [%s] %s", qUtf8Printable(file),
                 qUtf8Printable(error));
        Prompter::instance()->warning(this, tr("Error: Save List"),
                                      tr("Unable to save list:") + QStringLiteral("<br><br>") + file.toHtmlEscaped()
                                          + QStringLiteral("<br><br>") + error.toHtmlEscaped());
        return false;
    }
    qWarning("Navigator::SaveListAs: [%s]", qUtf8Printable(file));
    setModified(false);
    return true;
}

bool Navigator::SaveListAs()
{
    // A copy of a list of the application goes to the user's folder, beside their own lists.
    QString proposed = m_strCurrentListFile;
    // A new list is offered as newlist.xml in the user's folder, and a shipped birds.xml as
    // birds.xml in that same folder. The user's own list is offered under its present path.
    if (proposed.isEmpty())
        proposed = m_strUserListFolder + QStringLiteral("/newlist.xml");
    else if (isShippedList(proposed))
        proposed = m_strUserListFolder + QLatin1Char('/') + QFileInfo(proposed).fileName();
    QString name = Prompter::instance()->getSaveFileName(this, tr("Save List As"), proposed, tr("Lists (*.xml)"));
    if (name.isEmpty())
        return false;
    // The extension is settled before the names are compared, so the comparison below sees the
    // file that will really be written.
    name = NavigatorLists::withXmlExtension(name);
    // A list saved under another name is another list: it takes its title from its name, so the
    // combo does not offer two lists under one title.
    const QString oldTitle = m_navTree->getListTitle();
    const bool bOtherFile = m_strCurrentListFile.isEmpty()
                            || QFileInfo(name).absoluteFilePath() != QFileInfo(m_strCurrentListFile).absoluteFilePath();
    // The title must change before SaveList, which writes the tree's title into the file. If the
    // save fails, the old title is put back. For trees.v2.xml the title becomes "trees.v2".
    if (bOtherFile)
        m_navTree->setListTitle(QFileInfo(name).completeBaseName());
    if (!SaveList(name)) {
        m_navTree->setListTitle(oldTitle);
        return false;
    }
    if (bOtherFile)
        emit ListLoaded(m_navTree->getListTitle());
    m_strUserListFolder = QFileInfo(name).absolutePath();
    // Read while the old list is still the current one, then stored under the new file, so that
    // saving under another name does not switch editing on or off.
    const bool bEditing = m_navTree->isEditable();
    m_strCurrentListFile = QFileInfo(name).absoluteFilePath();
    m_bListChosen = true;
    m_listEditing.insert(m_strCurrentListFile, bEditing);
    applyListEditing();
    // The combo offers the saved list at once, under its title.
    setListsDirectories(m_listDirectories);
    return true;
}

// An export is not a save: the current file and the modified mark stay as they are, and only the
// remembered folder moves.
bool Navigator::ExportListAs()
{
    if (!m_navTree)
        return false;
    const QString name = Prompter::instance()->getSaveFileName(
        this, tr("Export List As"), m_strUserListFolder + QStringLiteral("/exportedlist.txt"), QStringLiteral("*.txt"));
    if (name.isEmpty())
        return false;
    QString error;
    if (!SafeSave::writeFile(name, m_navTree->getListAsTabDelimitedString().toUtf8(), &error)) {
        qWarning("Navigator::ExportListAs: **Error** Unable to save file : [%s] %s", qUtf8Printable(name),
                 qUtf8Printable(error));
        Prompter::instance()->warning(this, tr("Error: Export List"),
                                      tr("Unable to export list:") + QStringLiteral("<br><br>") + name.toHtmlEscaped()
                                          + QStringLiteral("<br><br>") + error.toHtmlEscaped());
        return false;
    }
    m_strUserListFolder = QFileInfo(name).absolutePath();
    qWarning("Navigator::ExportListAs: [%s]", qUtf8Printable(name));
    return true;
}

bool Navigator::runPrintDialog(QPrinter* printer)
{
    // The proposed output is named after the list: birds.xml gives birds.pdf, and a new list gives
    // list.pdf.
    QString name = QFileInfo(m_strCurrentListFile).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("list");
    return PrinterChoice::choose(this, printer, QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile,
                                 m_strUserListFolder + QLatin1Char('/') + name + QStringLiteral(".pdf"));
}

void Navigator::PrintList()
{
    // Events are processed during printing, so another print request can arrive before the first
    // has ended; it is dropped here.
    if (!m_settingsManager || !m_navTree || PrintPageLayout::running())
        return;
    QString face = QStringLiteral("Arial");
    int size = 10;
    int indent = 4;
    SettingsMap map;
    // Each value found replaces its default on its own; a missing one leaves the default above in
    // force.
    if (m_settingsManager->GetSettingsMap(QStringLiteral("Navigator"), QStringLiteral("PrintSettings"), &map)) {
        face = map.GetSetting(QStringLiteral("face"), face);
        size = map.GetSettingInt(QStringLiteral("size"), size);
        indent = map.GetSettingInt(QStringLiteral("indent"), indent);
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPrintRange(QPrinter::AllPages);
    if (!runPrintDialog(&printer))
        return;
    QPainter painter;
    if (!painter.begin(&printer)) {
        Prompter::instance()->warning(this, tr("Print List"), tr("Unable to print the list.")
                                                                  + (printer.outputFileName().isEmpty()
                                                                         ? QString()
                                                                         : QStringLiteral("\n\n") + printer.outputFileName()));
        return;
    }
    // The window answers while the list prints; the navigator going meanwhile ends the print.
    PrintPageLayout::Running running;
    WaitCursor wait;
    // The text is taken before any events run, so later changes to the tree do not reach this
    // print.
    const QString text = m_navTree->getListAsRichTextString(indent);
    QFont font(face);
    // QFont does not accept a point size of zero or less, so such a setting falls back to 10.
    font.setPointSize(size > 0 ? size : 10);
    // The navigator may be deleted while events are processed. From here on a member may be used
    // only after checking self; painter and printer are local and stay valid either way.
    const QPointer<Navigator> self(this);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (self)
        NavListPrinter::print(&painter, &printer, text, font, this);
    painter.end();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool Navigator::QuerySaveChanges()
{
    if (!m_bModified)
        return true;
    Prompter::instance()->beep();
    const QMessageBox::StandardButton answer = Prompter::instance()->question(
        this, tr("Save List?"), tr("Save changes to this list?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    // The changes are given up, so the mark goes too and a further call returns true without
    // asking again.
    if (answer == QMessageBox::No) {
        setModified(false);
        return true;
    }
    if (answer == QMessageBox::Yes) {
        // Only a save that worked lets the list go.
        const bool bSaved = (m_strCurrentListFile.isEmpty() || isShippedList(m_strCurrentListFile))
                                ? SaveListAs()
                                : SaveList(m_strCurrentListFile);
        if (bSaved)
            setModified(false);
        return bSaved;
    }
    // Cancel, or closing the question, keeps the list open and still marked as modified.
    return false;
}

// The menu is built on the first call and then reused; only the state of Save is worked out at
// each call. The numbers given to the entries must match the cases in ActionContextMenu.
QMenu* Navigator::listMenu()
{
    if (!m_pListMenu) {
        m_pListMenu = new QMenu(this);
        const auto add = [this](int id, const QString& text) {
            QAction* a = m_pListMenu->addAction(text);
            a->setData(id);
            // id is captured by value, since the parameter is gone by the time the entry is
            // triggered.
            connect(a, &QAction::triggered, this, [this, id] { ActionContextMenu(id); });
        };
        add(100, tr("&New List..."));
        add(101, tr("&Open List..."));
        m_pListMenu->addSeparator();
        add(102, tr("&Save List"));
        add(103, tr("Save List &As..."));
        m_pListMenu->addSeparator();
        add(104, tr("&Print..."));
        m_pListMenu->addSeparator();
        add(106, tr("&Export..."));
    }
    for (QAction* a : m_pListMenu->actions())
        if (a->data().toInt() == 102)
            a->setEnabled(m_bModified && !m_strCurrentListFile.isEmpty() && !isShippedList(m_strCurrentListFile));
    return m_pListMenu;
}

void Navigator::OnToolBarActionMenu()
{
    listMenu()->popup(m_btnMenu->mapToGlobal(m_btnMenu->rect().bottomLeft()));
}

void Navigator::ActionContextMenu(int id)
{
    switch (id) {
    case 100:
        NewList();
        break;
    case 101:
        OpenList();
        break;
    case 102:
        // Tested again because this slot can be called without the menu, whose Save entry is
        // disabled in these cases.
        if (!m_strCurrentListFile.isEmpty() && !isShippedList(m_strCurrentListFile))
            SaveList(m_strCurrentListFile);
        break;
    case 103:
        SaveListAs();
        break;
    case 104:
        PrintList();
        break;
    case 106:
        ExportListAs();
        break;
    default:
        break;
    }
}

QMenu* Navigator::namingLanguageMenu()
{
    if (!m_settingsManager || !m_pSettingsMap)
        return nullptr;
    // The entries are read from the settings once, so languages added there later do not appear in
    // this navigator's menu.
    if (!m_pLanguageMenu) {
        m_pLanguageMenu = new QMenu(this);
        SettingsMap languages;
        m_settingsManager->GetSettingsMap(QStringLiteral("NamingLanguages"), &languages);
        for (auto it = languages.constBegin(); it != languages.constEnd(); ++it) {
            QAction* a = m_pLanguageMenu->addAction(it.value());
            const int code = int(CommonUtils::OSTypeFromQString(it.key()));
            a->setData(code);
            a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this, code] { OnNamingLanguageChanged(code, true); });
        }
        connect(m_pLanguageMenu, &QMenu::aboutToHide, this, &Navigator::OnNamingLanguageMenuAboutToHide);
    }
    const int current = int(CommonUtils::OSTypeFromQString(namingLanguage()));
    // A checkable action toggles itself when clicked, so the marks are set anew at each call and
    // the tick stands at the current language only.
    for (QAction* a : m_pLanguageMenu->actions())
        a->setChecked(a->data().toInt() == current);
    return m_pLanguageMenu;
}

void Navigator::OnToolBarActionLanguage()
{
    if (QMenu* menu = namingLanguageMenu())
        menu->popup(m_btnLang->mapToGlobal(m_btnLang->rect().bottomLeft()));
}

void Navigator::OnNamingLanguageMenuAboutToHide()
{
    m_btnLang->setDown(false);
}

void Navigator::setNamingLanguageText(const QString& language)
{
    if (m_pSettingsMap)
        m_pSettingsMap->SetSetting(QStringLiteral("Language"), language);
}

void Navigator::OnNamingLanguageChanged(int code, bool bSwitchList)
{
    if (!m_pSettingsMap)
        return;
    const QString language = CommonUtils::QStringFromOSType(OSType(code)).trimmed();
    // Stored before the rescan below, which reads it through namingLanguage().
    setNamingLanguageText(language);
    qDebug("Navigator::OnNamingLanguageChanged : [%s]", qUtf8Printable(language));
    setListsDirectories(m_listDirectories);
    if (bSwitchList && !m_strCurrentListFile.isEmpty()) {
        const QString file = NavigatorLists::languageVersion(m_strCurrentListFile, language, m_listFiles);
        // A version that is the current file itself is passed over, so the list is not loaded
        // again for nothing.
        if (!file.isEmpty() && QFileInfo(file).absoluteFilePath() != m_strCurrentListFile) {
            NavTreeItem* current = asNavItem(m_navTree->currentItem());
            // The path is copied before the switch, because loading another list replaces the
            // tree's items. It is then looked up in the new list, so the user stays on the same
            // taxon in the other language.
            const QString path = current ? current->getPath() : QString();
            if (selectNavList(file) && !path.isEmpty())
                FindNavTreeItemByPath(path, true);
        }
    }
    // When the switch above loads a list with a language code in its name, the nested call has
    // already emitted this signal, so receivers must cope with getting it twice.
    emit LanguageChanged(code);
}
