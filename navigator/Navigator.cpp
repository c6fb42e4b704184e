#include "Navigator.h"

#include "CAssetList.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "NavIconView.h"
#include "NavIconViewItem.h"
#include "NavListFile.h"
#include "NavListPrinter.h"
#include "NavListView.h"
#include "NavListViewItem.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavigatorFilters.h"
#include "NavigatorLists.h"
#include "NavigatorTaxonLoader.h"
#include "Prompter.h"
#include "SettingsMap.h"
#include "ThumbnailCache.h"
#include "VeskUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <memory>

namespace {

// The wait cursor for as long as the object lives.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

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
        icon.addPixmap(o, QIcon::Normal, QIcon::On);
        icon.addPixmap(o, QIcon::Active, QIcon::On);
    }
    const QPixmap d = disabled.isEmpty() ? QPixmap() : CommonUtils::getPixmap(disabled);
    if (!d.isNull())
        icon.addPixmap(d, QIcon::Disabled, QIcon::Off);
    return icon;
}

NavTreeItem* asNavItem(QTreeWidgetItem* item)
{
    return item && item->type() == NavTreeItem::Type ? static_cast<NavTreeItem*>(item) : nullptr;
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
    connect(m_comboLists, qOverload<int>(&QComboBox::activated), this, qOverload<int>(&Navigator::selectNavList));

    auto* splitter = new QSplitter(Qt::Vertical, this);
    mainLayout->addWidget(splitter, 1);
    m_navTree = new NavTree(splitter, nullptr);
    m_navTree->setObjectName(QStringLiteral("NavTree.") + CommonUtils::QStringFromOSType(type) + QLatin1Char('.')
                             + QString::number(id));
    m_navTree->setAcceptDrops(true);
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
    splitter->setSizes({180, 120});

    // The panel's 11-point text as it measures on the screens it was drawn for (72 dpi).
    m_font = m_navTree->font();
    m_font.setPixelSize(12);
    buildPages();

    for (QWidget* w : std::initializer_list<QWidget*>{this, m_tabWidget, m_comboLists, m_navTree, m_iconView, m_listView})
        w->setFont(m_font);

    connect(m_navTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) { OnItemSelected(current); });
    connect(m_navTree, &NavTree::urlListDropped, this, &Navigator::OnUrlListDropped);
    connect(m_navTree, &NavTree::pathDragOver, this, &Navigator::OnPathDragOver);
    connect(m_navTree, &NavTree::itemRenamed, this, &Navigator::OnItemRenamed);
    connect(m_navTree, &NavTree::modified, this, qOverload<>(&Navigator::setModified));
    connect(m_navTree, &NavTree::editableChanged, this, &Navigator::setEditable);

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
    connect(m_editFind, &QLineEdit::returnPressed, this, &Navigator::OnToolBarActionFind);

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

QWidget* Navigator::buildCheckPage(const QString& objectName, QVBoxLayout** boxLayout, QWidget** box,
                                   QPushButton** apply, QPushButton** all, QPushButton** clear)
{
    auto* page = new QWidget(m_tabWidget);
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::Window);
    *box = new QWidget;
    *boxLayout = new QVBoxLayout(*box);
    (*boxLayout)->setContentsMargins(5, 5, 5, 5);
    (*boxLayout)->setSpacing(0);
    (*boxLayout)->addStretch(1);
    scroll->setWidget(*box);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->setSpacing(6);
    *apply = new QPushButton(tr("Apply"), page);
    *all = new QPushButton(tr("All"), page);
    *clear = new QPushButton(tr("Clear"), page);
    (*apply)->setEnabled(false);
    // The dock is 220 pixels wide: the buttons may shrink below their preferred width.
    for (QPushButton* b : {*apply, *all, *clear})
        b->setMinimumWidth(40);
    buttons->addWidget(*apply);
    buttons->addStretch(1);
    buttons->addWidget(*all);
    buttons->addStretch(1);
    buttons->addWidget(*clear);
    layout->addLayout(buttons);
    return page;
}

void Navigator::buildPages()
{
    // Icon
    auto* iconPage = new QWidget(m_tabWidget);
    iconPage->setObjectName(QStringLiteral("IconView"));
    auto* iconLayout = new QHBoxLayout(iconPage);
    iconLayout->setObjectName(QStringLiteral("m_layoutIconView"));
    iconLayout->setContentsMargins(2, 2, 2, 2);
    iconLayout->setSpacing(2);
    m_iconView = new NavIconView(iconPage, "m_iconView");
    iconLayout->addWidget(m_iconView);
    m_tabWidget->addTab(iconPage, tr("Icon"));

    // List
    auto* listPage = new QWidget(m_tabWidget);
    listPage->setObjectName(QStringLiteral("ListView"));
    auto* listLayout = new QHBoxLayout(listPage);
    listLayout->setObjectName(QStringLiteral("m_layoutIconView"));
    listLayout->setContentsMargins(2, 2, 2, 2);
    listLayout->setSpacing(2);
    m_listView = new NavListView(listPage, "m_listView");
    listLayout->addWidget(m_listView);
    m_tabWidget->addTab(listPage, tr("List"));

    // Filter
    QWidget* findPage = buildCheckPage(QStringLiteral("Find"), &m_filterBoxLayout, &m_filterBox, &m_btnFilterApply,
                                       &m_btnFilterAll, &m_btnFilterClear);
    connect(m_btnFilterApply, &QPushButton::clicked, this, &Navigator::FilterApplyChanges);
    connect(m_btnFilterAll, &QPushButton::clicked, this, &Navigator::FilterSelectAll);
    connect(m_btnFilterClear, &QPushButton::clicked, this, &Navigator::FilterClear);
    m_tabWidget->addTab(findPage, tr("Filter"));

    // Source
    QWidget* sourcePage = buildCheckPage(QStringLiteral("Source"), &m_sourceBoxLayout, &m_sourceBox, &m_btnSourceApply,
                                         &m_btnSourceAll, &m_btnSourceClear);
    connect(m_btnSourceApply, &QPushButton::clicked, this, &Navigator::SourceFiltersApplyChanges);
    connect(m_btnSourceAll, &QPushButton::clicked, this, &Navigator::SourceFiltersSelectAll);
    connect(m_btnSourceClear, &QPushButton::clicked, this, &Navigator::SourceFiltersClear);
    m_tabWidget->addTab(sourcePage, tr("Source"));

    // Edit
    auto* editPage = new QWidget(m_tabWidget);
    editPage->setObjectName(QStringLiteral("Edit"));
    auto* editLayout = new QVBoxLayout(editPage);
    editLayout->setObjectName(QStringLiteral("m_layoutEdit"));
    editLayout->setContentsMargins(2, 2, 2, 2);
    editLayout->setSpacing(2);
    auto* scroll = new QScrollArea(editPage);
    scroll->setWidgetResizable(true);
    auto* box = new QWidget;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(5, 5, 5, 5);
    boxLayout->setSpacing(2);
    auto* lblName = new QLabel(tr("Name:"), box);
    m_editName = new QLineEdit(box);
    m_editName->setObjectName(QStringLiteral("m_editName"));
    auto* lblPath = new QLabel(tr("Path:"), box);
    auto* pathRow = new QHBoxLayout;
    m_editPath = new QLineEdit(box);
    m_editPath->setObjectName(QStringLiteral("m_editPath"));
    m_editPath->setMinimumWidth(250);
    m_btnEditPath = new QPushButton(QStringLiteral("..."), box);
    m_btnEditPath->setObjectName(QStringLiteral("m_btnEditPath"));
    m_btnEditPath->setFixedSize(21, 21);
    pathRow->addWidget(m_editPath);
    pathRow->addWidget(m_btnEditPath);
    auto* lblOrder = new QLabel(tr("Order:"), box);
    m_editOrder = new QLineEdit(box);
    m_editOrder->setObjectName(QStringLiteral("m_editOrder"));
    auto* lblNotes = new QLabel(tr("Notes:"), box);
    m_textEditNotes = new QPlainTextEdit(box);
    m_textEditNotes->setObjectName(QStringLiteral("m_textEditNotes"));
    m_textEditNotes->setMinimumWidth(250);
    m_textEditNotes->setMaximumHeight(2 * m_editName->sizeHint().height() + 2);
    boxLayout->addWidget(lblName);
    boxLayout->addWidget(m_editName);
    boxLayout->addWidget(lblPath);
    boxLayout->addLayout(pathRow);
    boxLayout->addWidget(lblOrder);
    boxLayout->addWidget(m_editOrder);
    boxLayout->addWidget(lblNotes);
    boxLayout->addWidget(m_textEditNotes);
    boxLayout->addStretch(1);
    scroll->setWidget(box);
    editLayout->addWidget(scroll, 1);
    auto* editButtons = new QHBoxLayout;
    m_btnEditApply = new QPushButton(tr("Apply"), editPage);
    m_btnEditApply->setEnabled(false);
    editButtons->addStretch(1);
    editButtons->addWidget(m_btnEditApply);
    editButtons->addStretch(1);
    editLayout->addLayout(editButtons);
    m_tabWidget->addTab(editPage, tr("Edit"));
    for (QWidget* w : box->findChildren<QWidget*>())
        w->setFont(m_font);

    connect(m_editName, &QLineEdit::textChanged, this, &Navigator::OnEditFieldChanged);
    connect(m_editPath, &QLineEdit::textChanged, this, &Navigator::OnEditFieldChanged);
    connect(m_editOrder, &QLineEdit::textChanged, this, &Navigator::OnEditFieldChanged);
    connect(m_textEditNotes, &QPlainTextEdit::textChanged, this, &Navigator::OnEditFieldChanged);
    connect(m_btnEditApply, &QPushButton::clicked, this, &Navigator::EditApplyChanges);
    connect(m_btnEditPath, &QPushButton::clicked, this, &Navigator::PromptForPath);
}

void Navigator::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (!m_pixToolbarTile.isNull())
        p.drawTiledPixmap(0, 0, width(), m_pixToolbarTile.height(), m_pixToolbarTile);
    if (!m_pixToolbarFade.isNull()) {
        if (m_side == 'rght')
            p.drawPixmap(0, 0, m_pixToolbarFade);
        else
            p.drawPixmap(width() - m_pixToolbarFade.width(), 0, m_pixToolbarFade);
    }
    p.end();
    QFrame::paintEvent(event);
}

QToolButton* Navigator::toolButton(const QString& name) const
{
    return findChild<QToolButton*>(name);
}

QPushButton* Navigator::pageButton(const QString& page, const QString& text) const
{
    if (page == QLatin1String("Find"))
        return text == QLatin1String("Apply") ? m_btnFilterApply : text == QLatin1String("All") ? m_btnFilterAll : m_btnFilterClear;
    if (page == QLatin1String("Source"))
        return text == QLatin1String("Apply") ? m_btnSourceApply : text == QLatin1String("All") ? m_btnSourceAll : m_btnSourceClear;
    if (page == QLatin1String("Edit"))
        return m_btnEditApply;
    return nullptr;
}

QList<QCheckBox*> Navigator::checkBoxesIn(QWidget* box) const
{
    QList<QCheckBox*> out;
    if (box)
        out = box->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
    return out;
}

QList<QCheckBox*> Navigator::filterCheckBoxes() const
{
    return checkBoxesIn(m_filterBox);
}

QList<QCheckBox*> Navigator::sourceCheckBoxes() const
{
    return checkBoxesIn(m_sourceBox);
}

QCheckBox* Navigator::addCheckBox(QWidget* box, QVBoxLayout* layout, int n, const QString& text, bool bChecked)
{
    auto* check = new QCheckBox(text, box);
    check->setObjectName(QString::number(n));
    check->setChecked(bChecked);
    check->setFont(m_font);
    // Keep the stretch (and the caption filter) below the check boxes.
    layout->insertWidget(n - 1, check);
    return check;
}

// ---------------------------------------------------------------- settings

void Navigator::LoadSettings()
{
    if (!m_settingsManager)
        return;
    const QString typeText = CommonUtils::QStringFromOSType(m_type);
    delete m_pSettingsMap;
    m_pSettingsMap = new SettingsMap;
    if (!m_settingsManager->GetSettingsMap(QStringLiteral("Navigators"), typeText, m_pSettingsMap)) {
        qWarning("Navigator::LoadSettings: Unable to load settings map [%s]. Creating default", qPrintable(typeText));
        m_pSettingsMap->SetSetting(QStringLiteral("FiltersEnabled"), QStringLiteral("1,2,3,4,5,6,7,8,9"));
        m_pSettingsMap->SetSetting(QStringLiteral("SourcesEnabled"), QStringLiteral("1,2,3,4"));
        m_pSettingsMap->SetSettingBool(QStringLiteral("Editable"), m_type == 'user');
        m_settingsManager->SetSettingsMap(QStringLiteral("Navigators"), typeText, m_pSettingsMap);
    }
    const QString filtersEnabled = m_pSettingsMap->GetSetting(QStringLiteral("FiltersEnabled"), QStringLiteral("1,2,3,4,5,6,7,8,9"));
    const QString sourcesEnabled = m_pSettingsMap->GetSetting(QStringLiteral("SourcesEnabled"), QStringLiteral("1,2,3,4"));
    setEditable(m_pSettingsMap->GetSettingBool(QStringLiteral("Editable"), false));

    for (QCheckBox* c : filterCheckBoxes())
        delete c;
    for (QCheckBox* c : sourceCheckBoxes())
        delete c;
    m_pFilters->Load(m_settingsManager, filtersEnabled, sourcesEnabled);
    for (int i = 0; i < m_pFilters->filters().size(); ++i) {
        const SettingsMap* map = m_pFilters->filters().at(i);
        QCheckBox* c = addCheckBox(m_filterBox, m_filterBoxLayout, i + 1, map->GetSetting(QStringLiteral("name")),
                                   map->GetSettingBool(kEnabled));
        connect(c, &QCheckBox::toggled, this, &Navigator::OnFilterOptionChanged);
    }
    for (int i = 0; i < m_pFilters->sourceFilters().size(); ++i) {
        const SettingsMap* map = m_pFilters->sourceFilters().at(i);
        QCheckBox* c = addCheckBox(m_sourceBox, m_sourceBoxLayout, i + 1, map->GetSetting(QStringLiteral("name")),
                                   map->GetSettingBool(kEnabled));
        connect(c, &QCheckBox::toggled, this, &Navigator::OnSourceOptionChanged);
    }
    RefreshSourceCheckboxesForDataSources();

    if (!m_lblEdit) {
        m_lblEdit = new QLabel(QStringLiteral("\n") + tr("Caption contains:"), m_filterBox);
        m_lblEdit->setObjectName(QStringLiteral("lblEdit"));
        m_lblEdit->setFont(m_font);
        m_editFilter = new QLineEdit(m_filterBox);
        m_editFilter->setObjectName(QStringLiteral("m_editFilter"));
        m_editFilter->setFont(m_font);
        const int at = m_filterBoxLayout->count() - 1; // above the stretch
        m_filterBoxLayout->insertWidget(at, m_lblEdit);
        m_filterBoxLayout->insertWidget(at + 1, m_editFilter);
        connect(m_editFilter, &QLineEdit::textChanged, this, &Navigator::OnFilterOptionChanged);
    }
    m_btnFilterApply->setEnabled(false);
    m_btnSourceApply->setEnabled(false);

    setSortOrder(m_settingsManager->GetSettingInt(QStringLiteral("Navigator.") + typeText, QStringLiteral("SortOrder"), 0));
    m_strUserListFolder = VeskUtils::getAppDataPath() + QLatin1Char('/')
                          + m_settingsManager->GetSetting(QStringLiteral("UserPaths"), QStringLiteral("Lists"),
                                                          QStringLiteral("UserData/Lists"));
}

void Navigator::SaveSettings()
{
    if (!m_settingsManager)
        return;
    const QString typeText = CommonUtils::QStringFromOSType(m_type);
    const QString section = QStringLiteral("Navigator.") + typeText;
    m_settingsManager->SetSetting(section, QStringLiteral("NavList"), getCurrentNavList(false));
    m_settingsManager->SetSettingInt(section, QStringLiteral("SortOrder"), m_nSortOrder);
    m_settingsManager->SetSetting(section, QStringLiteral("Path"), m_strCurrentPath);
    if (!m_pSettingsMap)
        return;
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
    const QSignalBlocker block(this);
    FindNavTreeItemByPath(path, true);
}

void Navigator::RefreshSourceCheckboxesForDataSources()
{
    const QList<unsigned long> ids = m_dataSourcesManager ? m_dataSourcesManager->getDataSourceIDsList(true)
                                                          : QList<unsigned long>();
    for (int i = 0; i < m_pFilters->sourceFilters().size(); ++i) {
        auto* check = m_sourceBox->findChild<QCheckBox*>(QString::number(i + 1), Qt::FindDirectChildrenOnly);
        if (!check)
            continue;
        check->setEnabled(false);
        const QString id = m_pFilters->sourceFilters().at(i)->GetSetting(QStringLiteral("datasource"));
        for (unsigned long known : ids)
            if (CommonUtils::QStringFromOSType(OSType(known)) == id)
                check->setEnabled(true);
    }
}

void Navigator::OnFilterOptionChanged()
{
    m_btnFilterApply->setEnabled(true);
}

void Navigator::OnSourceOptionChanged()
{
    m_btnSourceApply->setEnabled(true);
}

void Navigator::FilterApplyChanges()
{
    for (int i = 0; i < m_pFilters->filters().size(); ++i) {
        auto* check = m_filterBox->findChild<QCheckBox*>(QString::number(i + 1), Qt::FindDirectChildrenOnly);
        if (!check)
            continue;
        m_pFilters->setFilterEnabled(i, check->isChecked());
        qDebug("Navigator::OnFilterCheckboxToggled %s %d",
               qUtf8Printable(m_pFilters->filters().at(i)->GetSetting(QStringLiteral("name"))), int(check->isChecked()));
    }
    ReloadCurrentPath(true);
    m_btnFilterApply->setEnabled(false);
}

void Navigator::FilterSelectAll()
{
    for (QCheckBox* c : filterCheckBoxes())
        c->setChecked(true);
}

void Navigator::FilterClear()
{
    for (QCheckBox* c : filterCheckBoxes())
        c->setChecked(false);
    if (m_editFilter)
        m_editFilter->clear();
}

void Navigator::SourceFiltersApplyChanges()
{
    for (int i = 0; i < m_pFilters->sourceFilters().size(); ++i) {
        auto* check = m_sourceBox->findChild<QCheckBox*>(QString::number(i + 1), Qt::FindDirectChildrenOnly);
        if (!check)
            continue;
        m_pFilters->setSourceFilterEnabled(i, check->isChecked());
        qDebug("Navigator::OnSourcesCheckboxToggled %s %d",
               qUtf8Printable(m_pFilters->sourceFilters().at(i)->GetSetting(QStringLiteral("name"))),
               int(check->isChecked()));
    }
    ReloadCurrentPath(true);
    m_btnSourceApply->setEnabled(false);
}

void Navigator::SourceFiltersSelectAll()
{
    for (QCheckBox* c : sourceCheckBoxes())
        c->setChecked(true);
}

void Navigator::SourceFiltersClear()
{
    for (QCheckBox* c : sourceCheckBoxes())
        c->setChecked(false);
}

// ---------------------------------------------------------------- find and edit page

bool Navigator::FindNavTreeItem(const QString& text, bool bSelect)
{
    if (!m_navTree || text.isEmpty())
        return false;
    QList<QTreeWidgetItem*> items;
    for (QTreeWidgetItemIterator it(m_navTree); *it; ++it)
        items.append(*it);
    if (items.isEmpty())
        return false;
    int start = 0;
    if (text != m_strLastFindText) {
        m_strLastFindText.clear();
    } else if (QTreeWidgetItem* current = m_navTree->currentItem()) {
        start = items.indexOf(current) + 1;
    }
    QTreeWidgetItem* match = nullptr;
    for (int k = 0; k < items.size(); ++k) {
        QTreeWidgetItem* item = items.at((start + k) % items.size());
        if (!item->isHidden() && item->text(0).contains(text, Qt::CaseInsensitive)) {
            match = item;
            break;
        }
    }
    if (!match)
        return false;
    m_strLastFindText = text;
    if (bSelect) {
        m_navTree->clearSelection();
        m_navTree->scrollToItem(match);
        QCoreApplication::processEvents();
        m_navTree->setFocus();
        m_navTree->setCurrentItem(match);
        match->setSelected(true);
    }
    return true;
}

void Navigator::OnToolBarActionFind()
{
    const QString text = m_editFind->text();
    if (text.isEmpty() || !FindNavTreeItem(text, true))
        Prompter::instance()->beep();
}

void Navigator::OnEditFieldChanged()
{
    m_btnEditApply->setEnabled(true);
}

void Navigator::EditApplyChanges()
{
    NavTreeItem* item = asNavItem(m_navTree ? m_navTree->currentItem() : nullptr);
    if (item && m_navTree->isEditable()) {
        const QString oldTitle = item->getTitle();
        const QString oldOrder = item->getOrder();
        const QString oldPath = item->getPath();
        item->setText(0, m_editName->text());
        item->setPath(m_editPath->text());
        item->setOrder(m_editOrder->text());
        item->setNotes(m_textEditNotes->toPlainText());
        setModified(true);
        if (item->getTitle() != oldTitle || item->getOrder() != oldOrder) {
            if (QTreeWidgetItem* parent = item->parent())
                parent->sortChildren(m_nSortOrder, Qt::AscendingOrder);
            m_navTree->viewport()->update();
        }
        if (item->getPath() != oldPath)
            setPath(item->getPath(), true);
    }
    m_btnEditApply->setEnabled(false);
}

void Navigator::PromptForPath()
{
    QString start = QDir::currentPath();
    const QString field = m_editPath->text();
    if (field.isEmpty() && !m_strLastEditFolder.isEmpty() && QFileInfo(m_strLastEditFolder).isDir())
        start = m_strLastEditFolder;
    else if (!field.isEmpty() && !QDir::isRelativePath(field) && QFileInfo(field).isDir())
        start = field;
    const QString chosen = Prompter::instance()->getExistingDirectory(this, tr("Select Path"), start);
    if (chosen.isEmpty())
        return;
    m_editPath->setText(chosen);
    m_strLastEditFolder = chosen;
}

void Navigator::ClearEditFields()
{
    m_editName->clear();
    m_editPath->clear();
    m_editOrder->clear();
    m_textEditNotes->clear();
    m_btnEditApply->setEnabled(false);
}

// ---------------------------------------------------------------- the panel

bool Navigator::FindNavTreeItemByPath(const QString& path, bool bMakeCurrent)
{
    if (!m_navTree)
        return false;
    for (QTreeWidgetItemIterator it(m_navTree); *it; ++it) {
        NavTreeItem* item = asNavItem(*it);
        if (!item || item->getPath().compare(path, Qt::CaseInsensitive) != 0)
            continue;
        if (bMakeCurrent) {
            m_navTree->setCurrentItem(item);
        } else {
            item->setSelected(true);
            m_navTree->setFocus();
        }
        m_navTree->scrollToItem(item);
        return true;
    }
    return false;
}

QTreeWidgetItem* Navigator::getCurrentItem() const
{
    if (!m_navTree)
        return nullptr;
    if (m_navTree->selectionMode() != QAbstractItemView::SingleSelection)
        return m_navTree->currentItem();
    const QList<QTreeWidgetItem*> selected = m_navTree->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void Navigator::setSelectionMode(QAbstractItemView::SelectionMode mode)
{
    m_selectionMode = mode;
    if (m_navTree)
        m_navTree->setSelectionMode(mode);
}

void Navigator::SelectAllTaxa(bool bSelect)
{
    if (!m_navTree)
        return;
    if (bSelect)
        m_navTree->selectAll();
    else
        m_navTree->clearSelection();
}

QStringList Navigator::getSelectedPathList() const
{
    return m_navTree ? m_navTree->getSelectedPathList() : QStringList();
}

void Navigator::ReloadCurrentPath(bool bEmit)
{
    if (!m_strCurrentPath.isEmpty())
        setPath(m_strCurrentPath, bEmit);
}

void Navigator::setSortOrder(int column)
{
    if (!m_navTree)
        return;
    column = column == 1 ? 1 : 0;
    m_nSortOrder = column;
    {
        const QSignalBlocker block(m_btnOrder);
        m_btnOrder->setChecked(column == 0);
    }
    NavTreeItem* current = asNavItem(m_navTree->currentItem());
    const QString path = current ? current->getPath() : QString();
    m_navTree->sortItems(column, Qt::AscendingOrder);
    if (current) {
        FindNavTreeItemByPath(path, true);
        m_navTree->scrollToItem(m_navTree->currentItem());
    }
}

QString Navigator::getCurrentNavList(bool bFullPath) const
{
    return bFullPath ? m_strCurrentListFile : QFileInfo(m_strCurrentListFile).fileName();
}

void Navigator::OnToolBarActionNavLink(bool on)
{
    emit ActionLinked(m_nID, !on);
}

void Navigator::OnToolBarActionOrder(bool on)
{
    setSortOrder(on ? 0 : 1);
}

void Navigator::OnItemSelected(QTreeWidgetItem* item)
{
    NavTreeItem* navItem = asNavItem(item);
    if (!navItem)
        return;
    setPath(navItem->getPath(), true);
    if (m_navTree->isEditable()) {
        const QSignalBlocker b1(m_editName), b2(m_editPath), b3(m_editOrder), b4(m_textEditNotes);
        m_editName->setText(navItem->getTitle());
        m_editPath->setText(navItem->getPath());
        m_editOrder->setText(navItem->getOrder());
        m_textEditNotes->setPlainText(navItem->getNotes());
    }
    m_btnEditApply->setEnabled(false);
}

void Navigator::OnItemRenamed(QTreeWidgetItem* item, int, const QString& text)
{
    if (!item || !m_navTree)
        return;
    if (item == m_navTree->topLevelItem(0)) {
        m_navTree->setListTitle(text);
        emit ListLoaded(text);
    }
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
    if (!m_navTree || !QuerySaveChanges())
        return;
    m_navTree->setEditable(bEditable);
    m_navTree->setRenameEnabled(bEditable);
    m_tabWidget->setTabEnabled(m_tabWidget->indexOf(m_tabWidget->findChild<QWidget*>(QStringLiteral("Edit"))), bEditable);
    if (bEditable && m_navTree->currentItem())
        OnItemSelected(m_navTree->currentItem());
}

// ---------------------------------------------------------------- asset views

void Navigator::OnAssetSelected(QListWidgetItem* item)
{
    auto* asset = dynamic_cast<NavIconViewItem*>(item);
    if (asset && !m_iconView->isMouseDown())
        emit AssetSelected(asset->getPath(), 'nico', 'clik');
}

void Navigator::OnAssetSelected(QTreeWidgetItem* item)
{
    auto* asset = dynamic_cast<NavListViewItem*>(item);
    if (asset && !m_listView->isMouseDown())
        emit AssetSelected(asset->getPath(), 'nlst', 'clik');
}

void Navigator::OnAssetDoubleClicked(QListWidgetItem* item)
{
    if (auto* asset = dynamic_cast<NavIconViewItem*>(item))
        emit AssetSelected(asset->getPath(), 'nico', 'dclk');
}

void Navigator::OnAssetDoubleClicked(QTreeWidgetItem* item)
{
    if (auto* asset = dynamic_cast<NavListViewItem*>(item))
        emit AssetSelected(asset->getPath(), 'nlst', 'dclk');
}

void Navigator::OnThumbnailCacheUpdated(const QString& dirPath)
{
    if (!m_thumbnailCache)
        return;
    for (int i = 0; i < m_iconView->count(); ++i) {
        auto* item = dynamic_cast<NavIconViewItem*>(m_iconView->item(i));
        if (!item || QFileInfo(item->getPath()).absolutePath() != dirPath)
            continue;
        QPixmap icon;
        if (m_thumbnailCache->exists(dirPath) && m_thumbnailCache->find(item->getPath(), 1, icon) && !icon.isNull())
            item->setIcon(QIcon(icon));
    }
}

void Navigator::OnUrlListDropped(const QStringList& files, const QString& path, const QString& title)
{
    m_dropFiles = files;
    m_dropPath = path;
    m_dropTitle = title;
    QTimer::singleShot(100, this, &Navigator::EmitUrlListDropped);
}

void Navigator::EmitUrlListDropped()
{
    emit urlListDropped(m_dropFiles, m_dropPath, m_dropTitle);
}

// ---------------------------------------------------------------- loading a taxon

void Navigator::setAssetTypesList(const QString& types)
{
    m_listAssetTypes = NavigatorFilters::parseTypesList(types);
}

void Navigator::setPath(const QString& path, bool bEmit)
{
    if (!m_dataSourcesManager)
        return;
    if (m_bLoading) {
        // A request made while a load processes events runs once that load is done.
        m_bPendingLoad = true;
        m_strPendingPath = path;
        m_bPendingEmit = bEmit;
        return;
    }
    NavigatorTaxonLoader::Sources sources;
    sources.enabledPaths = m_dataSourcesManager->getDataPathsList(true);
    sources.enabledIds = m_dataSourcesManager->getDataSourceIDsList(true);
    QString rel;
    const QStringList dirs = NavigatorTaxonLoader::directoriesForPath(path, sources, *m_pFilters, &rel);
    m_strCurrentPath = rel;
    LoadAssetListFromDirectoryList(dirs, bEmit);
}

void Navigator::LoadAssetListFromDirectoryList(const QStringList& dirs, bool bEmit)
{
    if (!m_iconView || m_bLoading)
        return;
    m_bLoading = true;
    m_iconView->setUpdatesEnabled(false);
    if (!m_strNameFilter.contains(QLatin1String(".skip"))) {
        if (!m_strNameFilter.isEmpty() && !m_strNameFilter.endsWith(QLatin1Char(';')))
            m_strNameFilter += QLatin1Char(';');
        m_strNameFilter += QStringLiteral("*.skip");
    }
    m_iconView->clear();
    m_listView->clear();

    auto taxon = std::make_unique<CTaxon>();
    auto display = std::make_unique<CAssetList>();
    {
        WaitCursor wait;
        NavigatorTaxonLoader::Sources sources;
        if (m_dataSourcesManager) {
            sources.enabledPaths = m_dataSourcesManager->getDataPathsList(true);
            sources.enabledIds = m_dataSourcesManager->getDataSourceIDsList(true);
            sources.allPaths = m_dataSourcesManager->getDataPathsList(false);
            sources.allIds = m_dataSourcesManager->getDataSourceIDsList(false);
        }
        NavigatorTaxonLoader::Options options;
        options.nameFilter = m_strNameFilter;
        options.assetTypes = m_listAssetTypes;
        options.captionFilter = m_editFilter ? m_editFilter->text() : QString();
        if (m_settingsManager) {
            options.captionFields = m_settingsManager->GetSetting(QStringLiteral("Navigator"), QStringLiteral("CaptionFields"),
                                                                  QStringLiteral("dc:title"));
            options.captionTemplate = m_settingsManager->GetSetting(QStringLiteral("Navigator"),
                                                                    QStringLiteral("CaptionTemplate"), QString());
        }
        m_listView->setRichTextCaptions(!options.captionTemplate.isEmpty() && Qt::mightBeRichText(options.captionTemplate));
        NavigatorTaxonLoader::Load(dirs, sources, *m_pFilters, options, taxon.get(), display.get());

        QTreeWidgetItem* last = nullptr;
        for (CAssetListItem* asset : *display) {
            const QString text = asset->m_caption.isEmpty() ? asset->m_fileInfo.fileName() : asset->m_caption;
            auto* iconItem = new NavIconViewItem(m_iconView, text, asset->m_path);
            QPixmap picture;
            if (m_thumbnailCache)
                m_thumbnailCache->find(asset->m_path, 1, picture);
            if (picture.isNull() && !isNonVisualAsset(asset))
                qDebug("** MISSING THUMBNAIL ** [%s]", qUtf8Printable(asset->m_path));
            if (picture.isNull())
                picture = asset->pixmapForType(QStringLiteral("TypeIcon40x30_"));
            if (picture.isNull())
                picture = CommonUtils::getPixmap(QStringLiteral("TypeIcon40x30_none.png"));
            if (!picture.isNull())
                iconItem->setIcon(QIcon(picture));
            auto* listItem = new NavListViewItem(m_listView, last, asset->m_path);
            listItem->setText(0, text);
            const QPixmap typePicture = asset->pixmapForType(QStringLiteral("TypeIcon16_"));
            if (!typePicture.isNull())
                listItem->setIcon(0, QIcon(typePicture));
            last = listItem;
        }
        m_iconView->setUpdatesEnabled(true);
        m_iconView->viewport()->update();
        QCoreApplication::processEvents();

        if (bEmit) {
            OSType layout = 0;
            if (NavTreeItem* current = asNavItem(getCurrentItem()))
                if (current->hasAttribute(QStringLiteral("layout")))
                    layout = CommonUtils::OSTypeFromQString(current->attribute(QStringLiteral("layout")));
            emit TaxonSelected(taxon.get(), display.get(), layout);
        }
    }
    taxon.reset();
    display.reset();
    m_bLoading = false;
    if (m_bPendingLoad) {
        m_bPendingLoad = false;
        setPath(m_strPendingPath, m_bPendingEmit);
    }
}

void Navigator::FilterAssetList(CAssetList* dest, CAssetList* src)
{
    m_pFilters->FilterAssetList(dest, src, m_editFilter ? m_editFilter->text() : QString());
}

void Navigator::sortAssetList(CAssetList* dest, CAssetList* src)
{
    NavigatorFilters::sortAssetList(dest, src, m_listAssetTypes);
}

bool Navigator::isNonVisualAsset(CAssetListItem* item)
{
    if (!item)
        return false;
    if (!m_bNonVisualTypesRead) {
        m_bNonVisualTypesRead = true;
        const QString text = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Presenter"),
                                                                                QStringLiteral("NonVisualAssetTypes"),
                                                                                QStringLiteral("soun,html"))
                                               : QStringLiteral("soun,html");
        m_listNonVisualTypes = NavigatorFilters::parseTypesList(text);
    }
    return m_listNonVisualTypes.contains(item->m_type);
}

void Navigator::OnAssetsChanged(const QString& path, bool bEmit)
{
    QString rel = path;
    if (m_dataSourcesManager && !path.isEmpty() && !QDir::isRelativePath(path)) {
        const QString r = VeskUtils::getRelativePath(QDir::cleanPath(path), m_dataSourcesManager->getDataPathsList(true));
        if (!r.isEmpty())
            rel = r;
    }
    qDebug("Navigator::OnAssetsChanged [%d] %s", m_nID, qUtf8Printable(rel));
    if (rel == m_strCurrentPath)
        setPath(rel, bEmit);
}

void Navigator::OnAction(OSType code, const QString& arg)
{
    if (code == 'gotx')
        FindNavTreeItemByPath(arg, true);
}

void Navigator::OnCrawlPath(const QString& path, bool bWalkAssets, bool bHideEmpty)
{
    if (m_bCrawling) {
        qWarning("Navigator::OnCrawlPath : crawl already running [%d]", m_nID);
        return;
    }
    m_bCrawling = true;
    FindNavTreeItemByPath(path, true);
    if (bWalkAssets) {
        for (int i = 1; i < m_iconView->count(); ++i) {
            m_iconView->setCurrentRow(i);
            QCoreApplication::processEvents();
        }
    }
    if (bHideEmpty && m_iconView->count() == 0)
        if (QTreeWidgetItem* current = m_navTree->currentItem())
            current->setHidden(true);
    m_bCrawling = false;
}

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
    const QSignalBlocker block(m_comboLists);
    m_comboLists->clear();
    m_comboLists->addItems(m_listTitles);
    updateComboToCurrentList();
}

void Navigator::updateComboToCurrentList()
{
    const int index = m_listFiles.indexOf(m_strCurrentListFile);
    const QSignalBlocker block(m_comboLists);
    m_comboLists->setCurrentIndex(index);
}

QString Navigator::getNavListTitle(const QString& file) const
{
    return NavigatorLists::getNavListTitle(file);
}

bool Navigator::selectNavList(const QString& file)
{
    if (!m_comboLists)
        return false;
    for (const QString& dir : std::as_const(m_listDirectories)) {
        const QString abs = QDir::isRelativePath(file) ? QDir(dir).absoluteFilePath(file) : file;
        for (int i = 0; i < m_listFiles.size(); ++i) {
            if (m_listFiles.at(i).contains(abs)) {
                {
                    const QSignalBlocker block(m_comboLists);
                    m_comboLists->setCurrentIndex(i);
                }
                selectNavList(i);
                return true;
            }
        }
    }
    return false;
}

void Navigator::selectNavList(int index)
{
    if (!QuerySaveChanges()) {
        updateComboToCurrentList();
        return;
    }
    const QString file = m_listFiles.value(index);
    if (!file.isEmpty())
        LoadList(file);
    const QSignalBlocker block(m_comboLists);
    m_comboLists->setCurrentIndex(index);
}

bool Navigator::LoadList(const QString& file)
{
    if (!m_navTree || file.isEmpty())
        return false;
    bool bLoaded = false;
    {
        WaitCursor wait;
        m_iconView->clear();
        m_listView->clear();
        bLoaded = m_navTree->LoadList(file);
    }
    if (!bLoaded)
        return false;
    const QString code = VeskUtils::getLanguageCodeFromFilename(file);
    m_strCurrentListFile = QFileInfo(file).absoluteFilePath();
    if (!code.isEmpty())
        OnNamingLanguageChanged(int(CommonUtils::OSTypeFromQString(code)), false);
    m_btnLang->setEnabled(!code.isEmpty());
    emit ListLoaded(m_navTree->getListTitle());
    ClearEditFields();
    setModified(false);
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
    m_strUserListFolder = QFileInfo(file).absolutePath();
    LoadList(file);
}

void Navigator::NewList()
{
    if (!m_navTree || !QuerySaveChanges())
        return;
    m_navTree->NewList();
    m_btnLang->setEnabled(false);
    m_strCurrentListFile.clear();
    ClearEditFields();
    setModified(false);
    updateComboToCurrentList();
}

bool Navigator::SaveList(const QString& file)
{
    if (!m_navTree || file.isEmpty())
        return false;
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
    const QString proposed = m_strCurrentListFile.isEmpty() ? m_strUserListFolder + QStringLiteral("/newlist.xml")
                                                            : m_strCurrentListFile;
    QString name = Prompter::instance()->getSaveFileName(this, tr("Save List As"), proposed, tr("Lists (*.xml)"));
    if (name.isEmpty())
        return false;
    name = NavigatorLists::withXmlExtension(name);
    if (!SaveList(name))
        return false;
    m_strUserListFolder = QFileInfo(name).absolutePath();
    m_strCurrentListFile = QFileInfo(name).absoluteFilePath();
    return true;
}

bool Navigator::ExportListAs()
{
    if (!m_navTree)
        return false;
    const QString name = Prompter::instance()->getSaveFileName(
        this, tr("Export List As"), m_strUserListFolder + QStringLiteral("/exportedlist.txt"), QStringLiteral("*.txt"));
    if (name.isEmpty())
        return false;
    QSaveFile out(name);
    bool bOk = out.open(QIODevice::WriteOnly);
    if (bOk) {
        out.write(m_navTree->getListAsTabDelimitedString().toUtf8());
        bOk = out.commit();
    }
    if (!bOk) {
        qWarning("Navigator::ExportListAs: **Error** Unable to save file : [%s] %s", qUtf8Printable(name),
                 qUtf8Printable(out.errorString()));
        Prompter::instance()->warning(this, tr("Error: Export List"),
                                      tr("Unable to export list:") + QStringLiteral("<br><br>") + name.toHtmlEscaped()
                                          + QStringLiteral("<br><br>") + out.errorString().toHtmlEscaped());
        return false;
    }
    m_strUserListFolder = QFileInfo(name).absolutePath();
    qWarning("Navigator::ExportListAs: [%s]", qUtf8Printable(name));
    return true;
}

bool Navigator::runPrintDialog(QPrinter* printer)
{
    QPrintDialog dialog(printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    return dialog.exec() == QDialog::Accepted;
}

void Navigator::PrintList()
{
    if (!m_settingsManager || !m_navTree)
        return;
    QString face = QStringLiteral("Arial");
    int size = 10;
    int indent = 4;
    SettingsMap map;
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
    if (!painter.begin(&printer))
        return;
    WaitCursor wait;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QFont font(face);
    font.setPointSize(size > 0 ? size : 10);
    NavListPrinter::print(&painter, &printer, m_navTree->getListAsRichTextString(indent), font);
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
    if (answer == QMessageBox::No) {
        setModified(false);
        return true;
    }
    if (answer == QMessageBox::Yes) {
        // Only a save that worked lets the list go.
        const bool bSaved = m_strCurrentListFile.isEmpty() ? SaveListAs() : SaveList(m_strCurrentListFile);
        if (bSaved)
            setModified(false);
        return bSaved;
    }
    return false;
}

QMenu* Navigator::listMenu()
{
    if (!m_pListMenu) {
        m_pListMenu = new QMenu(this);
        const auto add = [this](int id, const QString& text) {
            QAction* a = m_pListMenu->addAction(text);
            a->setData(id);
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
            a->setEnabled(m_bModified && !m_strCurrentListFile.isEmpty());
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
        if (!m_strCurrentListFile.isEmpty())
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
    setNamingLanguageText(language);
    qDebug("Navigator::OnNamingLanguageChanged : [%s]", qUtf8Printable(language));
    setListsDirectories(m_listDirectories);
    if (bSwitchList && !m_strCurrentListFile.isEmpty()) {
        const QString file = NavigatorLists::languageVersion(m_strCurrentListFile, language, m_listFiles);
        if (!file.isEmpty() && QFileInfo(file).absoluteFilePath() != m_strCurrentListFile) {
            NavTreeItem* current = asNavItem(m_navTree->currentItem());
            const QString path = current ? current->getPath() : QString();
            if (selectNavList(file) && !path.isEmpty())
                FindNavTreeItemByPath(path, true);
        }
    }
    emit LanguageChanged(code);
}
