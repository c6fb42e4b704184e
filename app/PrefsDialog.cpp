/*
 * Loads the preferences into four tabs and writes them back on OK. init fills the widgets and must
 * come before the dialog is used; without it, accept merely closes. In the data path list column 0
 * holds the folder and the hidden column 1 the source's ID, and an empty ID marks a row added
 * here. accept lets checkRows refuse bad rows before anything is written, then gives new rows
 * their IDs, and stores only what differs. Cancel writes nothing.
 */
#include "PrefsDialog.h"

#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "Prompter.h"
#include "SettingsMap.h"
#include "VeskUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Stands in column 0 of an added row until a folder is chosen. It is compared as text by checkRows
// and OnSelectDataPath, so it must stay the same in all languages.
const char* const kNewDataSource = "NewDataSource";

// Paths are shown and compared with forward slashes: "media\clips" becomes "media/clips". The
// argument is a copy, so the caller's string stays as it was.
QString slashes(QString s)
{
    return s.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFixedSize(40, 30);
    return b;
}

// The folder a stored data path names, or empty when it resolves to nothing.
QString resolvedDataPath(const QString& stored)
{
    if (stored.isEmpty())
        return QString();
    // A relative path is looked up among the application data; an absolute one is returned without
    // a check that it exists.
    return QDir::isRelativePath(stored) ? VeskUtils::GetAppDataFileOrFolder(QString(), stored) : stored;
}

// What a viewer of the kind runs with: the common base settings, then the kind's base
// settings, then its own settings, each later one winning.
SettingsMap viewerSettingsInForce(CSettingsManager* settings, const QString& section)
{
    SettingsMap inForce;
    // The order of the keys is the order of precedence. If the common base turns "Looping" off and
    // the kind's own settings turn it on, the result is on.
    const QString keys[][2] = {{QStringLiteral("Viewer"), QStringLiteral("BaseSettings")},
                               {section, QStringLiteral("BaseSettings")},
                               {section, QStringLiteral("Settings")}};
    for (const auto& key : keys) {
        SettingsMap map;
        // A map that is not there is passed over and leaves the earlier values standing.
        if (settings->GetSettingsMap(key[0], key[1], &map))
            CIniSettings::MergeSettingsMaps(&inForce, &map, true);
    }
    return inForce;
}

// Sets the flag in the kind's own settings only when it differs from the value in force.
void setFlagIfChanged(SettingsMap& own, const SettingsMap& inForce, const char* key, bool bOn)
{
    // A key found nowhere counts as true, the same default init uses for the check boxes; the two
    // must agree, or an untouched box would be written. With "AutoPlay" off in the base settings
    // only, an unticked box writes nothing, and a ticked one stores true in the kind's own map.
    if (bOn != inForce.GetSettingBool(QLatin1String(key), true))
        own.SetSettingBool(QLatin1String(key), bOn);
}

} // namespace

PrefsDialog::PrefsDialog(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("PrefsDialog"));
    setModal(modal);
    setSizeGripEnabled(false);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(11, 11, 11, 11);
    top->setSpacing(6);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName("tabWidget");
    top->addWidget(tabWidget);

    auto* general = new QWidget(tabWidget);
    general->setObjectName("Widget2");
    auto* gl = new QGridLayout(general);
    textLabel2_2 = new QLabel(general);
    btnFullScreenBkgndColour = new QToolButton(general);
    btnFullScreenBkgndColour->setObjectName("btnFullScreenBkgndColour");
    btnFullScreenBkgndColour->setMinimumSize(40, 20);
    cbSaveState = new QCheckBox(general);
    cbSaveState->setObjectName("cbSaveState");
    cbSaveNavBrowserState = new QCheckBox(general);
    cbSaveNavBrowserState->setObjectName("cbSaveNavBrowserState");
    cbAutoSaveEditableDocs = new QCheckBox(general);
    cbAutoSaveEditableDocs->setObjectName("cbAutoSaveEditableDocs");
    gl->addWidget(textLabel2_2, 0, 0);
    gl->addWidget(btnFullScreenBkgndColour, 0, 1);
    gl->addWidget(cbSaveState, 1, 0, 1, 2);
    gl->addWidget(cbSaveNavBrowserState, 2, 0, 1, 2);
    gl->addWidget(cbAutoSaveEditableDocs, 3, 0, 1, 2);
    // The empty last row takes the spare height, which keeps the options together at the top.
    gl->setRowStretch(4, 1);
    tabWidget->addTab(general, QString());

    auto* viewers = new QWidget(tabWidget);
    viewers->setObjectName("Widget3");
    auto* vl = new QVBoxLayout(viewers);
    cbMoviesAutoPlay = new QCheckBox(viewers);
    cbMoviesAutoPlay->setObjectName("cbMoviesAutoPlay");
    cbMoviesLoop = new QCheckBox(viewers);
    cbMoviesLoop->setObjectName("cbMoviesLoop");
    vl->addWidget(cbMoviesAutoPlay);
    vl->addWidget(cbMoviesLoop);
    vl->addStretch(1);
    tabWidget->addTab(viewers, QString());

    auto* paths = new QWidget(tabWidget);
    paths->setObjectName("TabPage");
    auto* pl = new QGridLayout(paths);
    lblPaths1 = new QLabel(paths);
    lvDataSources = new QTreeWidget(paths);
    lvDataSources->setObjectName("lvDataSources");
    lvDataSources->setHeaderHidden(true);
    lvDataSources->setSortingEnabled(false);
    lvDataSources->setRootIsDecorated(false);
    lvDataSources->setColumnCount(2);
    lvDataSources->setHeaderLabels({tr("Data Paths"), tr("ID")});
    // The ID travels with its row but is not for the user to see; checkRows and accept read it
    // from here.
    lvDataSources->setColumnHidden(1, true);
    // These triggers work only on rows whose flags allow editing, which appendDataSourceRow
    // decides.
    lvDataSources->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    btnSelectDataPath = smallButton(QString(), paths);
    btnDeleteDataPath = smallButton(QString(), paths);
    btnAddDataPath = smallButton(QString(), paths);
    QFont f = btnAddDataPath->font();
    f.setPointSize(10);
    btnAddDataPath->setFont(f);
    auto* rowButtons = new QVBoxLayout;
    rowButtons->addWidget(btnSelectDataPath);
    rowButtons->addWidget(btnDeleteDataPath);
    rowButtons->addWidget(btnAddDataPath);
    rowButtons->addStretch(1);
    pl->addWidget(lblPaths1, 0, 0, 1, 3);
    pl->addWidget(lvDataSources, 1, 0, 1, 2);
    pl->addLayout(rowButtons, 1, 2);
    // The label, edit and button are taken by reference to the member pointers, so that each call
    // fills in the members themselves.
    auto addPathRow = [&](int row, QLabel*& label, QLineEdit*& edit, QPushButton*& button, const char* editName) {
        label = new QLabel(paths);
        edit = new QLineEdit(paths);
        edit->setObjectName(editName);
        button = smallButton(QString(), paths);
        pl->addWidget(label, row, 0);
        pl->addWidget(edit, row, 1);
        pl->addWidget(button, row, 2);
    };
    addPathRow(2, lblPaths2, lineEditUserDataPath, btnSelectUserDataPath, "lineEditUserDataPath");
    addPathRow(3, textLabel2_3, lineEditSnapshotsPath, btnSelectSnapshotsPath, "lineEditSnapshotsPath");
    addPathRow(4, textLabel3, lineEditListsPath, btnSelectListsPath, "lineEditListsPath");
    tabWidget->addTab(paths, QString());

    auto* fonts = new QWidget(tabWidget);
    fonts->setObjectName("TabPage_2");
    auto* fl = new QGridLayout(fonts);
    textLabel2 = new QLabel(fonts);
    comboBoxHTMLFont = new QComboBox(fonts);
    comboBoxHTMLFont->setObjectName("comboBoxHTMLFont");
    comboBoxHTMLFont->setEditable(false);
    fl->addWidget(textLabel2, 0, 0);
    fl->addWidget(comboBoxHTMLFont, 0, 1);
    fl->setRowStretch(1, 1);
    tabWidget->addTab(fonts, QString());

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttonOk = new QPushButton(this);
    buttonOk->setObjectName("buttonOk");
    buttonOk->setDefault(true);
    buttonCancel = new QPushButton(this);
    buttonCancel->setObjectName("buttonCancel");
    buttons->addWidget(buttonOk);
    buttons->addWidget(buttonCancel);
    top->addLayout(buttons);

    // Needs all widgets and all four tabs in place, because it sets the text of each and addresses
    // the tabs by index.
    languageChange();
    // Comes after the texts are set, since they decide the minimum size: the dialog opens at 441
    // by 402, or larger if the texts need it.
    resize(QSize(441, 402).expandedTo(minimumSizeHint()));

    connect(buttonOk, &QPushButton::clicked, this, &PrefsDialog::accept);
    connect(buttonCancel, &QPushButton::clicked, this, &PrefsDialog::reject);
    connect(btnFullScreenBkgndColour, &QToolButton::clicked, this, &PrefsDialog::OnFullScreenBkgndColourSelected);
    connect(btnDeleteDataPath, &QPushButton::clicked, this, &PrefsDialog::OnDeleteSelectedDataPath);
    connect(btnAddDataPath, &QPushButton::clicked, this, &PrefsDialog::OnAddDataPath);
    connect(btnSelectDataPath, &QPushButton::clicked, this, &PrefsDialog::OnSelectDataPath);
    connect(btnSelectUserDataPath, &QPushButton::clicked, this, &PrefsDialog::OnSelectUserDataPath);
    connect(btnSelectSnapshotsPath, &QPushButton::clicked, this, &PrefsDialog::OnSelectSnapshotsPath);
    connect(btnSelectListsPath, &QPushButton::clicked, this, &PrefsDialog::OnSelectListsPath);

    // Each call places its second widget after its first, so the calls have to follow the chain
    // from start to end.
    setTabOrder(tabWidget, cbSaveState);
    setTabOrder(cbSaveState, cbSaveNavBrowserState);
    setTabOrder(cbSaveNavBrowserState, cbMoviesAutoPlay);
    setTabOrder(cbMoviesAutoPlay, cbMoviesLoop);
    setTabOrder(cbMoviesLoop, lineEditUserDataPath);
    setTabOrder(lineEditUserDataPath, comboBoxHTMLFont);
    setTabOrder(comboBoxHTMLFont, buttonOk);
    setTabOrder(buttonOk, buttonCancel);
    setTabOrder(buttonCancel, btnSelectDataPath);
}

PrefsDialog::~PrefsDialog() = default;

// Sets the fixed texts only, so it can run again without losing what the user has entered. The tab
// indexes 0 to 3 follow the order of the addTab calls in the constructor; a tab inserted there
// shifts them.
void PrefsDialog::languageChange()
{
    setWindowTitle(tr("Preferences"));
    textLabel2_2->setText(tr("Browser Background Colour in Full Screen mode:"));
    cbSaveState->setText(tr("Save Settings on Exit"));
    cbSaveNavBrowserState->setText(tr("Save state of Navigator and Browser on Exit"));
    cbAutoSaveEditableDocs->setText(tr("Auto Save Changes in editable Documents e.g. Notes"));
    tabWidget->setTabText(0, tr("General"));
    cbMoviesAutoPlay->setText(tr("Autoplay Sounds and Videos"));
    cbMoviesLoop->setText(tr("Loop Sounds and Videos"));
    tabWidget->setTabText(1, tr("Viewers"));
    lblPaths1->setText(tr("Data Paths:"));
    btnSelectDataPath->setText(QStringLiteral("..."));
    btnDeleteDataPath->setText(QStringLiteral("x"));
    btnAddDataPath->setText(QStringLiteral("+"));
    lblPaths2->setText(tr("User Data:"));
    btnSelectUserDataPath->setText(QStringLiteral("..."));
    textLabel2_3->setText(tr("Snapshots:"));
    btnSelectSnapshotsPath->setText(QStringLiteral("..."));
    textLabel3->setText(tr("Lists:"));
    btnSelectListsPath->setText(QStringLiteral("..."));
    tabWidget->setTabText(2, tr("Paths"));
    textLabel2->setText(tr("Text Viewer Font:"));
    tabWidget->setTabText(3, tr("Fonts"));
    buttonOk->setText(tr("&OK"));
    buttonCancel->setText(tr("&Cancel"));
}

QColor PrefsDialog::buttonColour() const
{
    return m_colour;
}

// Keeps the colour in m_colour, which buttonColour returns, and uses the style sheet only to show
// it. An invalid colour clears the style, so the button looks plain.
void PrefsDialog::setButtonColour(const QColor& colour)
{
    m_colour = colour;
    btnFullScreenBkgndColour->setStyleSheet(colour.isValid() ? QStringLiteral("background-color: %1").arg(colour.name())
                                                             : QString());
}

// Without a row to follow, the new one goes to the end of the list. The list owns the returned
// item.
QTreeWidgetItem* PrefsDialog::appendDataSourceRow(QTreeWidgetItem* after, const QString& path, bool enabled, const QString& id)
{
    auto* item = after ? new QTreeWidgetItem(lvDataSources, after) : new QTreeWidgetItem(lvDataSources);
    item->setText(0, path);
    item->setText(1, id);
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    // Rows added here get their folder only through the chooser.
    if (!id.isEmpty())
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    item->setCheckState(0, enabled ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Does nothing if either manager is missing; the dialog then has no managers of its own and accept
// stores nothing.
void PrefsDialog::init(CSettingsManager* settings, DataSourcesManager* sources)
{
    if (!settings || !sources)
        return;
    m_settingsManager = settings;
    m_dataSourcesManager = sources;
    m_bDataSourcesChanged = false;
    qDebug("PrefsDialog::init #4 %p %p", static_cast<void*>(settings), static_cast<void*>(sources));

    cbSaveState->setChecked(settings->GetSettingBool("Application", "SaveAndRestoreSettings", false));
    cbSaveNavBrowserState->setChecked(settings->GetSettingBool("Application", "SaveAndRestoreNavBrowserState", false));
    SettingsMap movie;
    // The boxes show the values in force, inherited ones included, but only when the viewer has a
    // map of its own; writeMapFlags uses the same condition before it writes.
    if (settings->GetSettingsMap("MovieViewer", "Settings", &movie)) {
        const SettingsMap inForce = viewerSettingsInForce(settings, QStringLiteral("MovieViewer"));
        cbMoviesAutoPlay->setChecked(inForce.GetSettingBool("AutoPlay", true));
        cbMoviesLoop->setChecked(inForce.GetSettingBool("Looping", true));
    }
    SettingsMap html;
    const bool haveHtml = settings->GetSettingsMap("HTMLViewer", "Settings", &html);
    const SettingsMap htmlInForce = viewerSettingsInForce(settings, QStringLiteral("HTMLViewer"));
    if (haveHtml)
        cbAutoSaveEditableDocs->setChecked(htmlInForce.GetSettingBool("AutoSave", true));

    comboBoxHTMLFont->clear();
    comboBoxHTMLFont->addItems(QFontDatabase::families());
    if (haveHtml) {
        // A name that matches no family is shown as it is and kept unless another is picked.
        const QString face = htmlInForce.GetSetting("FontFace");
        // An empty font name finds no family and leaves the index at -1, so nothing is selected
        // and writeMapFlags writes no font.
        int i = comboBoxHTMLFont->findText(face, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (i < 0 && !face.isEmpty()) {
            // Put first in the list, so its index is 0 whatever families follow.
            comboBoxHTMLFont->insertItem(0, face);
            i = 0;
        }
        comboBoxHTMLFont->setCurrentIndex(i);
    }

    // A setting that is empty or cannot be read as a colour gives an invalid one, which accept
    // does not write back.
    setButtonColour(QColor(settings->GetSetting("Presenter", "FullScreenBackgroundColor")));

    lineEditUserDataPath->setText(slashes(settings->GetSetting("UserPaths", "UserData")));
    lineEditSnapshotsPath->setText(slashes(settings->GetSetting("UserPaths", "Snapshots")));
    lineEditListsPath->setText(slashes(settings->GetSetting("UserPaths", "Lists")));

    lvDataSources->clear();
    QTreeWidgetItem* last = nullptr;
    // Passing the last row back in keeps the rows in the order of the stored list.
    for (const DataSource& ds : sources->getDataSourceList(false))
        last = appendDataSourceRow(last, slashes(ds.path()), ds.enabled(), CommonUtils::QStringFromOSType(OSType(ds.id())));
    if (lvDataSources->topLevelItemCount() > 0)
        lvDataSources->setCurrentItem(lvDataSources->topLevelItem(0));
    resize(width() + 20, height());
}

// Returns the lowest free ID of the form x000 to x998, or 0 when none is left: with x000 and x002
// stored it gives x001. Only stored sources count, not rows added in the dialog, so two calls in a
// row return the same ID.
OSType PrefsDialog::GetNextFreeDataSourceID()
{
    QSet<unsigned long> used;
    if (m_dataSourcesManager)
        for (const DataSource& ds : m_dataSourcesManager->getDataSourceList(false))
            used.insert(ds.id());
    for (int n = 0; n <= 998; ++n) {
        const OSType id = CommonUtils::OSTypeFromQString(QString::asprintf("x%03d", n));
        if (!used.contains(id))
            return id;
    }
    return 0;
}

// Meant to be read after OK: accept raises the flag for new or altered rows, but a deletion raises
// it at once, even if Cancel follows.
bool PrefsDialog::dataSourcesHaveChanged()
{
    return m_bDataSourcesChanged;
}

// The first reason OK cannot store the rows, or empty.
QString PrefsDialog::checkRows() const
{
    // Maps each stored ID to its path, with the slashes turned as in the rows, so that an
    // untouched row compares equal.
    QHash<QString, QString> stored;
    for (const DataSource& ds : m_dataSourcesManager->getDataSourceList(false))
        stored.insert(CommonUtils::QStringFromOSType(OSType(ds.id())), slashes(ds.path()));
    for (int i = 0; i < lvDataSources->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lvDataSources->topLevelItem(i);
        const QString path = row->text(0);
        // Tested first, since the marker is not a path and would otherwise be reported as a
        // missing folder.
        if (path == QLatin1String(kNewDataSource))
            return tr("Please choose a folder for the new data path (\"...\") or remove it.");
        // A stored source that is offline now does not hold up the other preferences.
        if (!row->text(1).isEmpty() && stored.value(row->text(1)) == path)
            continue;
        // Only new or altered paths get here; a relative one has to be resolved before the disk is
        // asked.
        const QString full = resolvedDataPath(path);
        if (full.isEmpty() || !QFileInfo(full).isDir())
            return tr("The data path does not exist:") + "\r\n\r\n" + path;
    }
    // Rows with an empty ID are the ones accept will have to number.
    const int newRows = [this] {
        int n = 0;
        for (int i = 0; i < lvDataSources->topLevelItemCount(); ++i)
            n += lvDataSources->topLevelItem(i)->text(1).isEmpty() ? 1 : 0;
        return n;
    }();
    if (newRows > 0) {
        QSet<unsigned long> used;
        for (const DataSource& ds : m_dataSourcesManager->getDataSourceList(false))
            used.insert(ds.id());
        // There are 999 possible IDs, x000 to x998. With 997 sources stored, two new rows pass and
        // a third is refused. Stored IDs of another form are counted too, so this may refuse
        // early, but accept cannot run out of numbers.
        if (999 - used.size() < newRows)
            return tr("No free data source id is left for a new data path.");
    }
    return QString();
}

// Stores the preferences in one go: the rows are checked first, and a refusal leaves the dialog
// open with nothing written. After that, a failed write does not stop the others; it is remembered
// in ok and reported at the end.
void PrefsDialog::accept()
{
    if (!m_settingsManager || !m_dataSourcesManager) {
        QDialog::accept();
        return;
    }
    m_refusal = checkRows();
    if (!m_refusal.isEmpty()) {
        Prompter::instance()->warning(this, tr("Preferences"), m_refusal);
        return;
    }
    CSettingsManager* settings = m_settingsManager;
    bool ok = settings->SetSettingBool("Application", "SaveAndRestoreSettings", cbSaveState->isChecked());
    // The call stands before "&& ok" here and below, so that it runs even when an earlier one has
    // failed.
    ok = settings->SetSettingBool("Application", "SaveAndRestoreNavBrowserState", cbSaveNavBrowserState->isChecked()) && ok;
    ok = writeMapFlags() && ok;

    const QColor colour = buttonColour();
    const QString stored = settings->GetSetting("Presenter", "FullScreenBackgroundColor");
    // Compares the colours in their #rrggbb form, so a stored "red" equals a chosen #ff0000 and is
    // not rewritten.
    if (colour.isValid() && colour.name() != QColor(stored).name()) {
        ok = settings->SetSetting("Presenter", "FullScreenBackgroundColor", colour.name()) && ok;
        // The frame follows the background, so the full screen shows one colour.
        ok = settings->SetSetting("Presenter", "FullScreenFrameColor", colour.name()) && ok;
    }

    const QList<DataSource> existing = m_dataSourcesManager->getDataSourceList(false);
    // Built from the stored sources, so the ID of a row deleted in this dialog is not given to a
    // new row in the same save.
    QSet<unsigned long> used;
    for (const DataSource& ds : existing)
        used.insert(ds.id());
    QList<DataSource> list;
    for (int i = 0; i < lvDataSources->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lvDataSources->topLevelItem(i);
        const bool checked = row->checkState(0) == Qt::Checked;
        DataSource ds;
        QString compare;
        if (row->text(1).isEmpty()) {
            OSType id = 0;
            // Takes the lowest free number and ends as soon as one is found. With x000 and x002
            // stored, two new rows get x001 and x003. checkRows has made sure that enough are
            // free.
            for (int n = 0; n <= 998 && !id; ++n) {
                const OSType candidate = CommonUtils::OSTypeFromQString(QString::asprintf("x%03d", n));
                if (!used.contains(candidate))
                    id = candidate;
            }
            // Reserves the ID, or the next new row would get the same one.
            used.insert(id);
            ds.SetSettingOSType("id", id);
            ds.SetSettingOSType("type", 'locl');
            ds.SetSetting("name", "User " + CommonUtils::QStringFromOSType(id));
            // Starts as disabled so that a ticked row differs from it below and goes through the
            // same comparison as a stored one.
            ds.SetSettingBool("enabled", false);
        } else {
            const unsigned long id = CommonUtils::OSTypeFromQString(row->text(1));
            for (const DataSource& e : existing) {
                if (e.id() == id) {
                    // Copies the whole stored source, so settings this dialog does not show are
                    // kept.
                    ds = e;
                    compare = slashes(e.path());
                }
            }
        }
        // For a new row compare is still empty, so its path always counts as changed and is
        // stored.
        if (row->text(0) != compare) {
            m_bDataSourcesChanged = true;
            ds.SetSetting("path", row->text(0));
        }
        if (checked != ds.GetSettingBool("enabled", false)) {
            m_bDataSourcesChanged = true;
            ds.SetSettingBool("enabled", checked);
        }
        qDebug("   DataSource : %s, %d, [%s]", qPrintable(row->text(0)), checked ? 1 : 0, qPrintable(row->text(1)));
        list.append(DataSource(ds));
    }
    if (m_bDataSourcesChanged) {
        // The list replaces the stored one as a whole: a source whose row was deleted is simply
        // not in it.
        m_dataSourcesManager->setDataSourceList(list);
        ok = m_dataSourcesManager->Save() && ok;
    }

    const struct {
        const char* key;
        QLineEdit* edit;
    } paths[] = {{"UserData", lineEditUserDataPath}, {"Snapshots", lineEditSnapshotsPath}, {"Lists", lineEditListsPath}};
    for (const auto& p : paths)
        if (settings->GetSetting("UserPaths", p.key) != p.edit->text())
            ok = settings->SetSetting("UserPaths", p.key, p.edit->text()) && ok;

    // A file that cannot be written has been named to the user already.
    if (settings->SaveAll() && !ok)
        Prompter::instance()->warning(this, tr("Preferences"), tr("Unable to save the preferences."));
    hide();
    QDialog::accept();
}

// The viewer maps are written only when they exist, and only with the values the user changed.
bool PrefsDialog::writeMapFlags()
{
    bool ok = true;
    SettingsMap movie;
    if (m_settingsManager->GetSettingsMap("MovieViewer", "Settings", &movie)) {
        // The copy shows afterwards whether any value was really set; an equal map is not written.
        const SettingsMap before = movie;
        const SettingsMap inForce = viewerSettingsInForce(m_settingsManager, QStringLiteral("MovieViewer"));
        setFlagIfChanged(movie, inForce, "AutoPlay", cbMoviesAutoPlay->isChecked());
        setFlagIfChanged(movie, inForce, "Looping", cbMoviesLoop->isChecked());
        if (movie != before)
            ok = m_settingsManager->SetSettingsMap("MovieViewer", "Settings", &movie) && ok;
    }
    SettingsMap html;
    if (m_settingsManager->GetSettingsMap("HTMLViewer", "Settings", &html)) {
        const SettingsMap before = html;
        const SettingsMap inForce = viewerSettingsInForce(m_settingsManager, QStringLiteral("HTMLViewer"));
        // The font is compared with the value in force, not with the kind's own map, so an
        // inherited font is not copied into it. An index of -1 means that no font was picked.
        if (comboBoxHTMLFont->currentIndex() >= 0 && comboBoxHTMLFont->currentText() != inForce.GetSetting("FontFace"))
            html.SetSetting("FontFace", comboBoxHTMLFont->currentText());
        setFlagIfChanged(html, inForce, "AutoSave", cbAutoSaveEditableDocs->isChecked());
        if (html != before)
            ok = m_settingsManager->SetSettingsMap("HTMLViewer", "Settings", &html) && ok;
    }
    return ok;
}

void PrefsDialog::reject()
{
    QDialog::reject();
}

// Returns the chosen folder with forward slashes, relative to the application data where that is
// possible, or an empty string when the user cancels. Callers take empty as "leave the old path".
QString PrefsDialog::chooseFolder(const QString& start, const QString& caption, const QString& name)
{
    // The chooser needs an absolute start: a relative path is resolved against the application
    // data, and an empty one is replaced by the current folder.
    QString from = start;
    if (from.isEmpty())
        from = QDir::currentPath();
    else if (QDir::isRelativePath(from))
        from = VeskUtils::getAbsoluteAppDataPath(from);
    Q_UNUSED(name);
    QString chosen = Prompter::instance()->getExistingDirectory(this, caption, from);
    // Brings the dialog back to the front after the chooser has closed, also after a cancel.
    activateWindow();
    if (chosen.isEmpty())
        return QString();
    QString rel = VeskUtils::getRelativeAppDataPath(chosen);
    // An empty result means that the folder has no relative form, so the absolute path is kept.
    if (rel.isEmpty())
        rel = chosen;
    rel = slashes(rel);
    // "media/" becomes "media"; the length test keeps the root "/" from becoming an empty string,
    // which callers would take as a cancel.
    if (rel.length() > 1 && rel.endsWith(QLatin1Char('/')))
        rel.chop(1);
    return rel;
}

void PrefsDialog::PromptForPath(const QString& name, QLineEdit* edit)
{
    if (!edit)
        return;
    const QString chosen = chooseFolder(edit->text(), tr("Choose folder"), name);
    if (!chosen.isEmpty())
        edit->setText(chosen);
}

void PrefsDialog::OnSelectUserDataPath()
{
    PromptForPath(QStringLiteral("Select Folder for User Data"), lineEditUserDataPath);
}

void PrefsDialog::OnSelectSnapshotsPath()
{
    PromptForPath(QStringLiteral("Select Folder for Snapshots"), lineEditSnapshotsPath);
}

void PrefsDialog::OnSelectListsPath()
{
    PromptForPath(QStringLiteral("Select Folder for Snapshots"), lineEditListsPath);
}

void PrefsDialog::OnSelectDataPath()
{
    QTreeWidgetItem* row = lvDataSources->currentItem();
    if (!row)
        return;
    // The marker is not a folder, so the chooser gets an empty start and opens in the current
    // folder.
    const QString start = row->text(0) == QLatin1String(kNewDataSource) ? QString() : row->text(0);
    const QString chosen = chooseFolder(start, tr("Select Data Path"), QString());
    // Only column 0 changes: a stored source keeps its ID and gets a new path, and an added row
    // stays marked as new.
    if (!chosen.isEmpty())
        row->setText(0, chosen);
}

// Adds a ticked row that still needs a folder. Both limits are tested here so that the user hears
// of them before choosing one; checkRows tests the IDs again on OK.
void PrefsDialog::OnAddDataPath()
{
    if (lvDataSources->topLevelItemCount() >= DataSourcesManager::MaxDataSources) {
        Prompter::instance()->warning(this, tr("Preferences"),
                                      tr("At most %1 data paths can be stored.").arg(DataSourcesManager::MaxDataSources));
        return;
    }
    // Stored sources count even if their rows were deleted here, as their IDs stay taken until the
    // save. With 998 stored and one row already added the sum is 999, and another is refused.
    int used = m_dataSourcesManager ? m_dataSourcesManager->getDataSourceList(false).size() : 0;
    for (int i = 0; i < lvDataSources->topLevelItemCount(); ++i)
        used += lvDataSources->topLevelItem(i)->text(1).isEmpty() ? 1 : 0;
    if (used >= 999) {
        Prompter::instance()->warning(this, tr("Preferences"), tr("No free data source id is left for a new data path."));
        return;
    }
    // Fetched before the new row exists, so it cannot be that row. Without a current row the last
    // one is used, which puts the new row at the end.
    QTreeWidgetItem* after = lvDataSources->currentItem();
    if (!after && lvDataSources->topLevelItemCount() > 0)
        after = lvDataSources->topLevelItem(lvDataSources->topLevelItemCount() - 1);
    QTreeWidgetItem* row = appendDataSourceRow(nullptr, QString::fromLatin1(kNewDataSource), true, QString());
    // The helper appends at the end, so the row is taken out and put back below the chosen one.
    // The index of that one is read only after the removal, when it is final.
    lvDataSources->takeTopLevelItem(lvDataSources->indexOfTopLevelItem(row));
    lvDataSources->insertTopLevelItem(after ? lvDataSources->indexOfTopLevelItem(after) + 1 : 0, row);
}

void PrefsDialog::OnDeleteSelectedDataPath()
{
    QTreeWidgetItem* row = lvDataSources->currentItem();
    if (!row)
        return;
    // Taking the item out hands its ownership to the caller, so it has to be deleted here. The
    // stored source stays until OK.
    delete lvDataSources->takeTopLevelItem(lvDataSources->indexOfTopLevelItem(row));
    // Has to be set here: accept compares only the rows still in the list and could not notice
    // that one is gone.
    m_bDataSourcesChanged = true;
}

void PrefsDialog::OnFullScreenBkgndColourSelected()
{
    const QColor colour = Prompter::instance()->getColor(this, buttonColour());
    // A cancelled colour dialog returns an invalid colour, and the button then keeps the one it
    // had.
    if (colour.isValid())
        setButtonColour(colour);
    activateWindow();
}
