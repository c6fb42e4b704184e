/*
 * Builds a side panel with a taxon tree above tabbed pages, and turns the user's actions in it
 * into path changes and signals. The constructor creates the widgets before it connects them;
 * LoadSettings then needs m_settingsManager to fill the filter pages and set the sort order. A
 * pick in the tree runs through OnItemSelected, which hands the item's path to setPath and then
 * refreshes the Edit page. Editing is remembered per list file: setEditable records a choice,
 * applyListEditing looks it up for the current file, and both end in switchEditing.
 */
#include "Navigator.h"

#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "NavIconView.h"
#include "NavListView.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavigatorFilters.h"
#include "NavigatorInternal.h"
#include "NavigatorLists.h"
#include "Prompter.h"
#include "SettingsMap.h"
#include "VeskUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

using NavigatorInternal::asNavItem;

namespace {

// Loads up to four pictures by file name. A name that is empty or loads nothing adds no picture,
// and QIcon then derives that state from the pictures it does have.
QIcon toolIcon(const QString& normal, const QString& active, const QString& on, const QString& disabled = QString())
{
    QIcon icon;
    const QPixmap n = CommonUtils::getPixmap(normal);
    if (!n.isNull())
        icon.addPixmap(n, QIcon::Normal, QIcon::Off);
    const QPixmap a = active.isEmpty() ? QPixmap() : CommonUtils::getPixmap(active);
    if (!a.isNull())
        icon.addPixmap(a, QIcon::Active, QIcon::Off);
    const QPixmap o = on.isEmpty() ? QPixmap() : CommonUtils::getPixmap(on);
    if (!o.isNull()) {
        // The checked picture is registered for hover too, so a checked button does not change its
        // look under the mouse.
        icon.addPixmap(o, QIcon::Normal, QIcon::On);
        icon.addPixmap(o, QIcon::Active, QIcon::On);
    }
    const QPixmap d = disabled.isEmpty() ? QPixmap() : CommonUtils::getPixmap(disabled);
    if (!d.isNull())
        icon.addPixmap(d, QIcon::Disabled, QIcon::Off);
    return icon;
}

const char* const kEnabled = "Enabled";

} // namespace

// ---------------------------------------------------------------- construction

Navigator::Navigator(QWidget* parent, const QString& name, OSType type, OSType side, int id)
    : QFrame(parent)
    , m_type(type)
    , m_side(side)
    , m_nID(id)
    , m_pFilters(new NavigatorFilters)
{
    setObjectName(name.isEmpty() ? QStringLiteral("Navigator.") + CommonUtils::QStringFromOSType(type) : name);
    setMinimumWidth(120);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setObjectName(QStringLiteral("NavigatorLayout"));
    mainLayout->setContentsMargins(2, 2, 2, 2);
    mainLayout->setSpacing(4);
    buildToolBar(mainLayout);

    m_comboLists = new QComboBox(this);
    m_comboLists->setEditable(false);
    m_comboLists->setMinimumHeight(24);
    mainLayout->addWidget(m_comboLists);
    // activated fires only when the user picks an entry, so filling the combo or setting its index
    // from code does not load a list.
    connect(m_comboLists, qOverload<int>(&QComboBox::activated), this, qOverload<int>(&Navigator::selectNavList));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    mainLayout->addWidget(splitter, 1);
    m_navTree = new NavTree(splitter, nullptr);
    // Type and id both go into the name, so trees of two panels of the same type can be told
    // apart.
    m_navTree->setObjectName(QStringLiteral("NavTree.") + CommonUtils::QStringFromOSType(type) + QLatin1Char('.')
                             + QString::number(id));
    m_navTree->setAcceptDrops(true);
    // In a scroll area the drag events arrive at the viewport, so it has to accept drops as well
    // as the tree itself.
    m_navTree->viewport()->setAcceptDrops(true);
    m_tabWidget = new QTabWidget(splitter);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    // Five tabs in a 220-pixel dock: keep them narrow enough to show at once.
    m_tabWidget->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 5px; margin-right: 1px; border: 1px solid palette(mid); border-bottom: none;"
        " border-top-left-radius: 3px; border-top-right-radius: 3px; background: palette(button); }"
        "QTabBar::tab:selected { background: palette(base); }"
        "QTabBar::tab:disabled { color: palette(mid); }"));
    splitter->addWidget(m_navTree);
    splitter->addWidget(m_tabWidget);
    // QSplitter scales these sizes to the real height: they act as a 3:2 share, so about 500
    // pixels become roughly 300 for the tree and 200 for the tabs.
    splitter->setSizes({180, 120});

    // The panel's 11-point text as it measures on the screens it was drawn for (72 dpi).
    m_font = m_navTree->font();
    m_font.setPixelSize(12);
    // Has to come before the font loop and the connections below, which already use m_iconView and
    // m_listView.
    buildPages();

    for (QWidget* w : std::initializer_list<QWidget*>{this, m_tabWidget, m_comboLists, m_navTree, m_iconView, m_listView})
        w->setFont(m_font);

    // currentItemChanged covers moves by keyboard or code but stays silent when the current item
    // is clicked again; currentItemClicked is connected as well so that such a click also selects
    // the path.
    connect(m_navTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { OnItemSelected(current); });
    connect(m_navTree, &NavTree::currentItemClicked, this, [this](QTreeWidgetItem* item) { OnItemSelected(item); });
    connect(m_navTree, &NavTree::urlListDropped, this, &Navigator::OnUrlListDropped);
    connect(m_navTree, &NavTree::pathDragOver, this, &Navigator::OnPathDragOver);
    connect(m_navTree, &NavTree::itemRenamed, this, &Navigator::OnItemRenamed);
    // A negative percent clears the message; 40 shows "Loading list... 40%".
    connect(m_navTree, &NavTree::loadProgress, this, [this](int percent) {
        emit StatusMessage(percent < 0 ? QString() : tr("Loading list... %1%").arg(percent));
    });
    connect(m_navTree, &NavTree::modified, this, qOverload<>(&Navigator::setModified));
    connect(m_navTree, &NavTree::editableChanged, this, &Navigator::setEditable);

    // Both asset views feed the same two handlers, OnAssetSelected and OnAssetDoubleClicked. The
    // lambdas drop the extra signal arguments, the previous item or the column, which the handlers
    // do not take.
    connect(m_iconView, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current) { OnAssetSelected(current); });
    connect(m_iconView, &QListWidget::itemClicked, this, qOverload<QListWidgetItem*>(&Navigator::OnAssetSelected));
    connect(m_iconView, &QListWidget::itemDoubleClicked, this,
            qOverload<QListWidgetItem*>(&Navigator::OnAssetDoubleClicked));
    connect(m_listView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { OnAssetSelected(current); });
    connect(m_listView, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnAssetSelected(item); });
    connect(m_listView, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { OnAssetDoubleClicked(item); });

    m_pixToolbarTile = CommonUtils::getPixmap(QStringLiteral("NavToolBarTile.png"));
    m_pixToolbarFade = CommonUtils::getPixmap(m_side == 'rght' ? QStringLiteral("NavToolBarFadeRH.png")
                                                               : QStringLiteral("NavToolBarFadeLH.png"));
}

Navigator::~Navigator()
{
    qWarning("Navigator::~Navigator [%d]", m_nID);
    // These two are plain objects without a Qt parent, so they are deleted by hand; the child
    // widgets go with the QFrame. m_settingsManager is not owned here.
    delete m_pSettingsMap;
    delete m_pFilters;
}

void Navigator::buildToolBar(QVBoxLayout* mainLayout)
{
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("NavToolBarLayout"));
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    mainLayout->addLayout(row);

    // The buttons are made as children of the panel and placed in the row only at the end, because
    // their order depends on the side.
    const auto makeButton = [this](const char* name, const QString& label, const QIcon& icon, bool bToggle) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setMaximumSize(18, 18);
        b->setIconSize(QSize(18, 18));
        b->setIcon(icon);
        b->setText(label);
        b->setToolTip(label);
        b->setCheckable(bToggle);
        return b;
    };
    m_btnMenu = makeButton("NavMenuBtn", tr("Navigator Menu"),
                           toolIcon("NavMenu_18U.png", "NavMenu_18R.png", "NavMenu_18D.png"), false);
    connect(m_btnMenu, &QToolButton::clicked, this, &Navigator::OnToolBarActionMenu);
    m_btnOrder = makeButton("NavOrderBtn", tr("Switch Sort Order"),
                            toolIcon("OrderAToZ_18U.png", "OrderAToZ_18R.png", "OrderTaxonomic_18D.png"), true);
    connect(m_btnOrder, &QToolButton::toggled, this, &Navigator::OnToolBarActionOrder);
    m_btnLang = makeButton("NavLangBtn", tr("Choose Language"),
                           toolIcon("Lang_18U.png", "Lang_18R.png", QString(), "Lang_18I.png"), false);
    m_btnLang->setEnabled(false);
    connect(m_btnLang, &QToolButton::pressed, this, &Navigator::OnToolBarActionLanguage);
    m_btnFind = makeButton("NavFindBtn", tr("Find in List"), toolIcon("Search_18U.png", "Search_18R.png", QString()),
                           false);
    connect(m_btnFind, &QToolButton::clicked, this, &Navigator::OnToolBarActionFind);
    const bool bRight = m_side == 'rght';
    m_btnLink = makeButton("NavLinkBtn", tr("Toggle link to Browser"),
                           bRight ? toolIcon("NavLinkR_18U.png", "NavLinkR_18R.png", "NavLinkR_18D.png")
                                  : toolIcon("NavLinkL_18U.png", "NavLinkL_18R.png", "NavLinkL_18D.png"),
                           true);
    connect(m_btnLink, &QToolButton::toggled, this, &Navigator::OnToolBarActionNavLink);

    m_editFind = new QLineEdit(this);
    m_editFind->setObjectName(QStringLiteral("m_editFind"));
    m_editFind->resize(40, 18);
    m_editFind->setMinimumWidth(40);
    // Return in the search field runs the same slot as the Find button.
    connect(m_editFind, &QLineEdit::returnPressed, this, &Navigator::OnToolBarActionFind);

    // The two rows mirror each other: the stretching spacer pushes the link button to the left end
    // of a right-hand panel and to the right end of any other, away from the tools.
    if (bRight) {
        row->addWidget(m_btnLink);
        row->addSpacerItem(new QSpacerItem(10, 22, QSizePolicy::Expanding, QSizePolicy::Minimum));
        row->addWidget(m_btnMenu);
        row->addWidget(m_btnLang);
        row->addWidget(m_btnOrder);
        row->addWidget(m_editFind);
        row->addWidget(m_btnFind);
    } else {
        row->addWidget(m_btnMenu);
        row->addWidget(m_btnOrder);
        row->addWidget(m_btnLang);
        row->addWidget(m_editFind);
        row->addWidget(m_btnFind);
        row->addSpacerItem(new QSpacerItem(10, 22, QSizePolicy::Expanding, QSizePolicy::Minimum));
        row->addWidget(m_btnLink);
    }
}

void Navigator::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (!m_pixToolbarTile.isNull())
        p.drawTiledPixmap(0, 0, width(), m_pixToolbarTile.height(), m_pixToolbarTile);
    if (!m_pixToolbarFade.isNull()) {
        // The fade sits at the left edge on a right-hand panel, otherwise flush with the right
        // edge: a panel 220 wide with a fade of 60 draws it at x = 160.
        if (m_side == 'rght')
            p.drawPixmap(0, 0, m_pixToolbarFade);
        else
            p.drawPixmap(width() - m_pixToolbarFade.width(), 0, m_pixToolbarFade);
    }
    // The painter must end before the base class paints, since a widget can have only one active
    // painter at a time.
    p.end();
    QFrame::paintEvent(event);
}

QToolButton* Navigator::toolButton(const QString& name) const
{
    return findChild<QToolButton*>(name);
}

QPushButton* Navigator::pageButton(const QString& page, const QString& text) const
{
    // Any text other than "Apply" or "All" gives the Clear button, here and for Source; the Edit
    // page has one button, returned whatever the text. An unknown page gives null.
    if (page == QLatin1String("Find"))
        return text == QLatin1String("Apply") ? m_btnFilterApply : text == QLatin1String("All") ? m_btnFilterAll : m_btnFilterClear;
    if (page == QLatin1String("Source"))
        return text == QLatin1String("Apply") ? m_btnSourceApply : text == QLatin1String("All") ? m_btnSourceAll : m_btnSourceClear;
    if (page == QLatin1String("Edit"))
        return m_btnEditApply;
    return nullptr;
}

// ---------------------------------------------------------------- settings

void Navigator::LoadSettings()
{
    if (!m_settingsManager)
        return;
    const QString typeText = CommonUtils::QStringFromOSType(m_type);
    // Dropped first so that a second call starts from a fresh map instead of leaking the old one.
    delete m_pSettingsMap;
    m_pSettingsMap = new SettingsMap;
    // With no stored map the defaults are written back at once, so the next load finds them. Only
    // the 'user' type starts out editable.
    if (!m_settingsManager->GetSettingsMap(QStringLiteral("Navigators"), typeText, m_pSettingsMap)) {
        qWarning("Navigator::LoadSettings: Unable to load settings map [%s]. Creating default", qPrintable(typeText));
        m_pSettingsMap->SetSetting(QStringLiteral("FiltersEnabled"), QStringLiteral("1,2,3,4,5,6,7,8,9"));
        m_pSettingsMap->SetSetting(QStringLiteral("SourcesEnabled"), QStringLiteral("1,2,3,4"));
        m_pSettingsMap->SetSettingBool(QStringLiteral("Editable"), m_type == 'user');
        m_settingsManager->SetSettingsMap(QStringLiteral("Navigators"), typeText, m_pSettingsMap);
    }
    const QString language = m_pSettingsMap->GetSetting(QStringLiteral("Language"));
    if (m_pSettingsMap->contains(QStringLiteral("Language")) && !NavigatorLists::isLanguageCode(language)) {
        // No list file is named for such a language: none would be offered, and the one to
        // restore would not be found.
        qWarning("Navigator::LoadSettings : Language is no language code, \"en\" taken [%s%s]",
                 qUtf8Printable(language.left(16)), language.size() > 16 ? "..." : "");
        // Changes the map in memory only; the stored value is replaced when SaveSettings writes
        // the map.
        m_pSettingsMap->SetSetting(QStringLiteral("Language"), QStringLiteral("en"));
    }
    const QString filtersEnabled = m_pSettingsMap->GetSetting(QStringLiteral("FiltersEnabled"), QStringLiteral("1,2,3,4,5,6,7,8,9"));
    const QString sourcesEnabled = m_pSettingsMap->GetSetting(QStringLiteral("SourcesEnabled"), QStringLiteral("1,2,3,4"));
    m_bEditingAtStart = m_pSettingsMap->GetSettingBool(QStringLiteral("Editable"), false);
    // Runs the full check of setEditable, so pending changes are asked about first and a shipped
    // list stays read-only even when the setting says editable.
    setEditable(m_bEditingAtStart);

    // The old boxes go before the filters are loaded again; otherwise a repeated call would add a
    // second set below the first.
    for (QCheckBox* c : filterCheckBoxes())
        delete c;
    for (QCheckBox* c : sourceCheckBoxes())
        delete c;
    m_pFilters->Load(m_settingsManager, filtersEnabled, sourcesEnabled);
    for (int i = 0; i < m_pFilters->filters().size(); ++i) {
        const SettingsMap* map = m_pFilters->filters().at(i);
        // Boxes are numbered from 1, so box 1 stands for the filter at index 0. The source boxes
        // below follow the same rule.
        QCheckBox* c = addCheckBox(m_filterBox, m_filterBoxLayout, i + 1, map->GetSetting(QStringLiteral("name")),
                                   map->GetSettingBool(kEnabled));
        // Connected after the box has been given its stored state, so loading does not count as a
        // change by the user.
        connect(c, &QCheckBox::toggled, this, &Navigator::OnFilterOptionChanged);
    }
    for (int i = 0; i < m_pFilters->sourceFilters().size(); ++i) {
        const SettingsMap* map = m_pFilters->sourceFilters().at(i);
        QCheckBox* c = addCheckBox(m_sourceBox, m_sourceBoxLayout, i + 1, map->GetSetting(QStringLiteral("name")),
                                   map->GetSettingBool(kEnabled));
        connect(c, &QCheckBox::toggled, this, &Navigator::OnSourceOptionChanged);
    }
    RefreshSourceCheckboxesForDataSources();

    // Made once and kept over later calls, unlike the check boxes, so text typed into the caption
    // filter survives a reload.
    if (!m_lblEdit) {
        m_lblEdit = new QLabel(QStringLiteral("\n") + tr("Caption contains:"), m_filterBox);
        m_lblEdit->setObjectName(QStringLiteral("lblEdit"));
        m_lblEdit->setFont(m_font);
        m_editFilter = new QLineEdit(m_filterBox);
        m_editFilter->setObjectName(QStringLiteral("m_editFilter"));
        m_editFilter->setFont(m_font);
        // With nine boxes and the stretch in the layout, count() is 10 and at is 9: the label goes
        // to 9, the edit to 10, and the stretch moves down to 11.
        const int at = m_filterBoxLayout->count() - 1; // above the stretch
        m_filterBoxLayout->insertWidget(at, m_lblEdit);
        m_filterBoxLayout->insertWidget(at + 1, m_editFilter);
        connect(m_editFilter, &QLineEdit::textChanged, this, &Navigator::OnFilterOptionChanged);
    }
    // The boxes now show exactly what was loaded, so there is nothing to apply yet.
    m_btnFilterApply->setEnabled(false);
    m_btnSourceApply->setEnabled(false);

    // Without a stored value the tree is sorted by title (column 0).
    setSortOrder(m_settingsManager->GetSettingInt(QStringLiteral("Navigator.") + typeText, QStringLiteral("SortOrder"), 0));
    m_strUserListFolder = VeskUtils::getAppDataPath() + QLatin1Char('/')
                          + m_settingsManager->GetSetting(QStringLiteral("UserPaths"), QStringLiteral("Lists"),
                                                          QStringLiteral("UserData/Lists"));
}

void Navigator::SaveSettings()
{
    // State is kept in two places: list, sort order and path as single settings in the section
    // "Navigator." plus the type, the filter choices in the type's map under "Navigators". Both
    // are keyed by type and not by m_nID, so panels of one type share them and the last one saved
    // wins.
    if (!m_settingsManager)
        return;
    const QString typeText = CommonUtils::QStringFromOSType(m_type);
    const QString section = QStringLiteral("Navigator.") + typeText;
    // A list that could not be restored this run (its folder away) is still the one to show next time.
    if (m_bListChosen)
        m_settingsManager->SetSetting(section, QStringLiteral("NavList"), getCurrentNavList(false));
    m_settingsManager->SetSettingInt(section, QStringLiteral("SortOrder"), m_nSortOrder);
    m_settingsManager->SetSetting(section, QStringLiteral("Path"), m_strCurrentPath);
    // The map exists only after LoadSettings; without it the single settings above are still
    // saved.
    if (!m_pSettingsMap)
        return;
    // The enabled lists are read back from m_pFilters, so the map gets the present choice and not
    // the one it was loaded with.
    m_pSettingsMap->SetSetting(QStringLiteral("FiltersEnabled"), m_pFilters->filtersEnabledText());
    m_pSettingsMap->SetSetting(QStringLiteral("SourcesEnabled"), m_pFilters->sourcesEnabledText());
    m_settingsManager->SetSettingsMap(QStringLiteral("Navigators"), typeText, m_pSettingsMap);
}

void Navigator::RestoreSavedPath()
{
    if (!m_settingsManager)
        return;
    const QString path = m_settingsManager->GetSetting(
        QStringLiteral("Navigator.") + CommonUtils::QStringFromOSType(m_type), QStringLiteral("Path"));
    if (path.isEmpty())
        return;
    // Blocks the panel's own signals, not those of the tree: the found item still becomes current
    // and OnItemSelected still runs setPath, but nothing outside the panel is told.
    const QSignalBlocker block(this);
    FindNavTreeItemByPath(path, true);
}

// ---------------------------------------------------------------- the panel

bool Navigator::FindNavTreeItemByPath(const QString& path, bool bMakeCurrent)
{
    if (!m_navTree)
        return false;
    // Paths are compared without regard to case. When several items carry the same path, the first
    // one in tree order is taken.
    NavTreeItem* item = m_navTree->findInTreeOrder([&path](const QString&, const QString& itemPath) {
        return itemPath.compare(path, Qt::CaseInsensitive) == 0;
    });
    if (!item)
        return false;
    // Making another item current fires currentItemChanged and so runs OnItemSelected and setPath.
    // The other branch only selects the item and focuses the tree, which leaves the current item
    // and m_strCurrentPath as they are.
    if (bMakeCurrent) {
        m_navTree->setCurrentItem(item);
    } else {
        item->setSelected(true);
        m_navTree->setFocus();
    }
    m_navTree->scrollToItem(item);
    return true;
}

QTreeWidgetItem* Navigator::getCurrentItem() const
{
    if (!m_navTree)
        return nullptr;
    QTreeWidgetItem* current = m_navTree->currentItem();
    // Outside single selection the current item counts even when it is not selected. In single
    // selection it has to be selected too; if it is not, the selected item is returned, or null
    // when there is none.
    if (m_navTree->selectionMode() != QAbstractItemView::SingleSelection || (current && current->isSelected()))
        return current;
    const QList<QTreeWidgetItem*> selected = m_navTree->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void Navigator::setSelectionMode(QAbstractItemView::SelectionMode mode)
{
    m_selectionMode = mode;
    if (!m_navTree)
        return;
    m_navTree->setSelectionMode(mode);
    // A single selection keeps one item of what an extended one held: the current one.
    if (mode == QAbstractItemView::SingleSelection && m_navTree->selectedItems().size() > 1) {
        QTreeWidgetItem* current = m_navTree->currentItem();
        // Blocked so that listeners of the tree do not see the moment with nothing selected
        // between the two steps.
        const QSignalBlocker block(m_navTree);
        m_navTree->clearSelection();
        if (current)
            current->setSelected(true);
    }
}

void Navigator::showLinked(bool bLinked)
{
    if (!m_btnLink)
        return;
    // The button is checked when the panel is not linked, hence the negation, which
    // OnToolBarActionNavLink mirrors. Without the blocker, showing the state would emit
    // ActionLinked as if the user had pressed the button.
    const QSignalBlocker block(m_btnLink);
    m_btnLink->setChecked(!bLinked);
}

OSType Navigator::layoutOf(const NavTreeItem* item)
{
    // 0 means that the item names no layout.
    if (!item || !item->hasAttribute(QStringLiteral("layout")))
        return 0;
    return CommonUtils::OSTypeFromQString(item->attribute(QStringLiteral("layout")));
}

void Navigator::SelectAllTaxa(bool bSelect)
{
    if (!m_navTree)
        return;
    // Also in a linked tree: the next taxon the user picks is again the only one selected.
    if (bSelect)
        m_navTree->selectAllItems();
    else
        m_navTree->clearSelection();
}

QStringList Navigator::getSelectedPathList() const
{
    return m_navTree ? m_navTree->getSelectedPathList() : QStringList();
}

void Navigator::ReloadCurrentPath(bool bEmit)
{
    // Does nothing before a first path has been set.
    if (!m_strCurrentPath.isEmpty())
        setPath(m_strCurrentPath, bEmit);
}

void Navigator::setSortOrder(int column)
{
    if (!m_navTree)
        return;
    // Only column 1 (order) is taken as given; any other value, such as a stray 5 from the
    // settings, becomes 0 (title).
    column = column == 1 ? 1 : 0;
    m_nSortOrder = column;
    {
        // Checked means sorted by title, the reverse of the column number. Blocked because toggled
        // leads back here through OnToolBarActionOrder and would sort a second time.
        const QSignalBlocker block(m_btnOrder);
        m_btnOrder->setChecked(column == 0);
    }
    NavTreeItem* current = asNavItem(m_navTree->currentItem());
    // Taken before sorting, because the item is looked up again by this path afterwards and
    // scrolled into view at its new place.
    const QString path = current ? current->getPath() : QString();
    m_navTree->setSortColumn(column);
    if (current) {
        FindNavTreeItemByPath(path, true);
        m_navTree->scrollToItem(m_navTree->currentItem());
    }
}

QString Navigator::getCurrentNavList(bool bFullPath) const
{
    // The bare file name is the form SaveSettings stores.
    return bFullPath ? m_strCurrentListFile : QFileInfo(m_strCurrentListFile).fileName();
}

void Navigator::OnToolBarActionNavLink(bool on)
{
    // Passes on the linked state, which is the opposite of the button's checked state.
    emit ActionLinked(m_nID, !on);
}

void Navigator::OnToolBarActionOrder(bool on)
{
    setSortOrder(on ? 0 : 1);
}

void Navigator::OnItemSelected(QTreeWidgetItem* item)
{
    NavTreeItem* navItem = asNavItem(item);
    // A null item arrives here when the tree loses its current item, for example on clearing; path
    // and Edit page then stay as they are.
    if (!navItem)
        return;
    // The flag is true only while setPath runs, so code called from there can tell a pick in the
    // tree from a path set otherwise. m_chosenLayout is set before the call for the same reason
    // and keeps its value afterwards.
    m_bChoosingItem = true;
    m_chosenLayout = layoutOf(navItem);
    setPath(navItem->getPath(), true);
    m_bChoosingItem = false;
    // setPath may end with another item current. Only the address is compared here, and navItem is
    // not used again unless it is still current, so the Edit page does not show a taxon that was
    // not chosen.
    if (m_navTree->currentItem() != item)
        return; // the pane stayed on its taxon
    if (m_navTree->isEditable()) {
        // Filling the fields must not look like typing, so their change signals are held back
        // until the block ends.
        const QSignalBlocker b1(m_editName), b2(m_editPath), b3(m_editOrder), b4(m_textEditNotes);
        m_editName->setText(navItem->getTitle());
        m_editPath->setText(navItem->getPath());
        m_editOrder->setText(navItem->getOrder());
        m_textEditNotes->setPlainText(navItem->getNotes());
    }
    // The fields now match the item, so there is nothing to apply.
    m_btnEditApply->setEnabled(false);
}

void Navigator::OnItemRenamed(QTreeWidgetItem* item, int, const QString& text)
{
    if (!item || !m_navTree)
        return;
    // The first top-level item stands for the list itself, so renaming it also changes the list's
    // title and announces it through ListLoaded.
    if (item == m_navTree->topLevelItem(0)) {
        m_navTree->setListTitle(text);
        emit ListLoaded(text);
    }
    // Selects the item again so that the Edit page takes over the new title; this also runs
    // setPath for its path.
    if (item == m_navTree->currentItem())
        OnItemSelected(item);
    setModified(true);
}

void Navigator::OnPathDragOver(const QString& text)
{
    emit ItemDragOver(text);
}

void Navigator::setEditable(bool bEditable)
{
    // Unsaved changes are settled first, whether editing is being turned on or off. If
    // QuerySaveChanges returns false, the mode stays as it was.
    if (!m_navTree || !QuerySaveChanges())
        return;
    if (bEditable && isShippedList(m_strCurrentListFile)) {
        Prompter::instance()->beep();
        return;
    }
    // Remembered under the list's file, so applyListEditing can bring the choice back when that
    // list is current again.
    m_listEditing.insert(m_strCurrentListFile, bEditable);
    switchEditing(bEditable);
}

void Navigator::applyListEditing()
{
    if (!m_navTree)
        return;
    // Unlike setEditable this asks nothing, does not beep and records nothing; it only brings tree
    // and tabs in line with the current file.
    const bool bShipped = isShippedList(m_strCurrentListFile);
    m_navTree->setEditingOffered(!bShipped);
    // A shipped list is read-only whatever was remembered. Any other list gets its own last
    // choice, or m_bEditingAtStart if it has none: with that true and false recorded for the file,
    // editing is off.
    switchEditing(!bShipped && m_listEditing.value(m_strCurrentListFile, m_bEditingAtStart));
}

void Navigator::switchEditing(bool bEditable)
{
    m_navTree->setEditable(bEditable);
    m_navTree->setRenameEnabled(bEditable);
    // The page is found by its object name "Edit", so renaming that widget would leave the tab's
    // state unchanged.
    m_tabWidget->setTabEnabled(m_tabWidget->indexOf(m_tabWidget->findChild<QWidget*>(QStringLiteral("Edit"))), bEditable);
    // OnItemSelected fills the Edit fields only while the tree is editable, so after switching on
    // they have to be filled for the item that is already current. The tree must therefore be made
    // editable first.
    if (bEditable && m_navTree->currentItem())
        OnItemSelected(m_navTree->currentItem());
}
