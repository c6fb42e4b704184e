/*
 * Builds the navigator's five tab pages and handles the input made on the filter, source, find and
 * edit controls. Ticks and typed text stay in the widgets until an Apply button is pressed; the
 * handler then copies them into m_pFilters or the current tree item and starts a load where one is
 * needed. Check boxes are tied to filters by object name: the box named i + 1 stands for the
 * filter at index i. The pages have to be built before the handlers run, since these use the page
 * widgets directly.
 */
#include "Navigator.h"

#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "NavIconView.h"
#include "NavListView.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavigatorFilters.h"
#include "NavigatorInternal.h"
#include "Prompter.h"
#include "SettingsMap.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

using NavigatorInternal::asNavItem;

// ---------------------------------------------------------------- pages

QWidget* Navigator::buildCheckPage(const QString& objectName, QVBoxLayout** boxLayout, QWidget** box,
                                   QPushButton** apply, QPushButton** all, QPushButton** clear)
{
    // The filter and source pages share this layout: a scrolling box for the check boxes above a
    // row of three buttons. The box, its layout and the buttons go back through the pointer
    // arguments, because the caller keeps them as members and connects the buttons itself.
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
    // The box is created without a parent; setWidget makes the scroll area its owner. Its layout
    // is set beforehand, as QScrollArea needs that to show the content.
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
    // Tabs appear in the order of the addTab calls: Icon, List, Filter, Source, Edit.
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
    // The buttons exist only after buildCheckPage has filled in the members, so the connections
    // have to follow it.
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
    // Limits the notes to about two text rows: with a line edit 22 pixels high the maximum is 2 *
    // 22 + 2 = 46.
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
    // Nothing has been edited yet; OnEditFieldChanged enables the button.
    m_btnEditApply->setEnabled(false);
    editButtons->addStretch(1);
    editButtons->addWidget(m_btnEditApply);
    editButtons->addStretch(1);
    editLayout->addLayout(editButtons);
    m_tabWidget->addTab(editPage, tr("Edit"));
    // The search goes through all levels below box, so this has to run after the labels and fields
    // are made. The Apply button belongs to editPage and keeps its own font.
    for (QWidget* w : box->findChildren<QWidget*>())
        w->setFont(m_font);

    // textChanged also fires when code sets the text, so filling a field from the program enables
    // Apply just as typing does.
    connect(m_editName, &QLineEdit::textChanged, this, &Navigator::OnEditFieldChanged);
    connect(m_editPath, &QLineEdit::textChanged, this, &Navigator::OnEditFieldChanged);
    connect(m_editOrder, &QLineEdit::textChanged, this, &Navigator::OnEditFieldChanged);
    connect(m_textEditNotes, &QPlainTextEdit::textChanged, this, &Navigator::OnEditFieldChanged);
    connect(m_btnEditApply, &QPushButton::clicked, this, &Navigator::EditApplyChanges);
    connect(m_btnEditPath, &QPushButton::clicked, this, &Navigator::PromptForPath);
}

QList<QCheckBox*> Navigator::checkBoxesIn(QWidget* box) const
{
    // A null box gives an empty list, so callers can loop over the result without a test of their
    // own.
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
    // n counts from 1 and serves twice: as the object name by which the box is found again, and,
    // less one, as the layout position. Box 3 is named "3" and goes to index 2, behind two earlier
    // boxes, so boxes have to be added in ascending order.
    auto* check = new QCheckBox(text, box);
    check->setObjectName(QString::number(n));
    check->setChecked(bChecked);
    check->setFont(m_font);
    // Keep the stretch (and the caption filter) below the check boxes.
    layout->insertWidget(n - 1, check);
    return check;
}

// ---------------------------------------------------------------- filter and source pages

void Navigator::RefreshSourceCheckboxesForDataSources()
{
    // Without a data sources manager the list is empty, and every source check box ends up
    // disabled.
    const QList<unsigned long> ids = m_dataSourcesManager ? m_dataSourcesManager->getDataSourceIDsList(true)
                                                          : QList<unsigned long>();
    for (int i = 0; i < m_pFilters->sourceFilters().size(); ++i) {
        auto* check = m_sourceBox->findChild<QCheckBox*>(QString::number(i + 1), Qt::FindDirectChildrenOnly);
        if (!check)
            continue;
        // Disabled first, then enabled again if one of the ids matches. The tick is left alone, so
        // a disabled box keeps its state and SourceFiltersApplyChanges still reads it.
        check->setEnabled(false);
        const QString id = m_pFilters->sourceFilters().at(i)->GetSetting(QStringLiteral("datasource"));
        // The ids are numbers while the filter's setting is text, so each id is turned into its
        // four-character form for the comparison.
        for (unsigned long known : ids)
            if (CommonUtils::QStringFromOSType(OSType(known)) == id)
                check->setEnabled(true);
    }
}

void Navigator::OnFilterOptionChanged()
{
    // A changed option only makes Apply available; the views keep their content until it is
    // pressed.
    m_btnFilterApply->setEnabled(true);
}

void Navigator::OnSourceOptionChanged()
{
    m_btnSourceApply->setEnabled(true);
}

void Navigator::FilterApplyChanges()
{
    // Index i in m_pFilters belongs to the check box named i + 1. A filter without a box is passed
    // over and keeps its state.
    for (int i = 0; i < m_pFilters->filters().size(); ++i) {
        auto* check = m_filterBox->findChild<QCheckBox*>(QString::number(i + 1), Qt::FindDirectChildrenOnly);
        if (!check)
            continue;
        m_pFilters->setFilterEnabled(i, check->isChecked());
        qDebug("Navigator::OnFilterCheckboxToggled %s %d",
               qUtf8Printable(m_pFilters->filters().at(i)->GetSetting(QStringLiteral("name"))), int(check->isChecked()));
    }
    // The load takes its filters from m_pFilters, so all states have to be stored before this
    // call.
    ReloadCurrentPath(true);
    m_btnFilterApply->setEnabled(false);
}

void Navigator::FilterSelectAll()
{
    // Only the ticks change here. m_pFilters keeps the old states until FilterApplyChanges copies
    // them.
    for (QCheckBox* c : filterCheckBoxes())
        c->setChecked(true);
}

void Navigator::FilterClear()
{
    for (QCheckBox* c : filterCheckBoxes())
        c->setChecked(false);
    // The caption filter can be absent. Its text is not part of m_pFilters: loaderOptions reads it
    // from the field at the next load.
    if (m_editFilter)
        m_editFilter->clear();
}

void Navigator::SourceFiltersApplyChanges()
{
    // Works as FilterApplyChanges does, on the source filters: store each state first, then reload
    // once for all of them.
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
    // Disabled boxes are ticked as well, since sourceCheckBoxes does not look at whether a source
    // is available.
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
    // Repeating a text continues the search from the current item, which gives "find next". A
    // different text passes a null start item instead, and the remembered text is cleared.
    NavTreeItem* after = nullptr;
    if (text != m_strLastFindText)
        m_strLastFindText.clear();
    else
        after = asNavItem(m_navTree->currentItem());
    NavTreeItem* match = m_navTree->findInTreeOrder(
        [&text](const QString& title, const QString&) { return title.contains(text, Qt::CaseInsensitive); }, after,
        true);
    // When a new text is not found, m_strLastFindText stays empty, so trying the same text again
    // passes a null start item too.
    if (!match)
        return false;
    m_strLastFindText = text;
    if (bSelect) {
        m_navTree->clearSelection();
        m_navTree->scrollToItem(match);
        // Lets the scrolling be painted before the current item changes. The user's input stays
        // queued, so no click comes between the two steps.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_navTree->setFocus();
        m_navTree->setCurrentItem(match);
        match->setSelected(true);
    }
    return true;
}

void Navigator::OnToolBarActionFind()
{
    const QString text = m_editFind->text();
    // An empty field and a text without a match both end in a beep, and the selection stays as it
    // was.
    if (text.isEmpty() || !FindNavTreeItem(text, true))
        Prompter::instance()->beep();
}

void Navigator::OnEditFieldChanged()
{
    m_btnEditApply->setEnabled(true);
}

void Navigator::EditApplyChanges()
{
    // Without a tree or a current item nothing is stored. The same holds for a tree that is not
    // editable, though the button is disabled in each case.
    NavTreeItem* item = asNavItem(m_navTree ? m_navTree->currentItem() : nullptr);
    if (item && m_navTree->isEditable()) {
        // The old values are kept because the setters below overwrite them, and the comparisons
        // decide which follow-up work is needed.
        const QString oldTitle = item->getTitle();
        const QString oldOrder = item->getOrder();
        const QString oldPath = item->getPath();
        item->setText(0, m_editName->text());
        item->setPath(m_editPath->text());
        item->setOrder(m_editOrder->text());
        item->setNotes(m_textEditNotes->toPlainText());
        setModified(true);
        if (item->getTitle() != oldTitle || item->getOrder() != oldOrder) {
            // Only the siblings under the same parent are sorted again. A top-level item has no
            // parent item and stays where it is.
            if (QTreeWidgetItem* parent = item->parent())
                parent->sortChildren(m_nSortOrder, Qt::AscendingOrder);
            m_navTree->viewport()->update();
        }
        // Comes last because the load emits signals and processes events; by then the item holds
        // all its new values.
        if (item->getPath() != oldPath)
            setPath(item->getPath(), true);
    }
    m_btnEditApply->setEnabled(false);
}

void Navigator::PromptForPath()
{
    // The dialog starts in the last chosen folder if the field is empty, or in the field's own
    // folder if that is absolute and exists. In other cases, such as a relative "cars/red", it
    // starts in the current directory.
    QString start = QDir::currentPath();
    const QString field = m_editPath->text();
    if (field.isEmpty() && !m_strLastEditFolder.isEmpty() && QFileInfo(m_strLastEditFolder).isDir())
        start = m_strLastEditFolder;
    else if (!field.isEmpty() && !QDir::isRelativePath(field) && QFileInfo(field).isDir())
        start = field;
    const QString chosen = Prompter::instance()->getExistingDirectory(this, tr("Select Path"), start);
    // Cancelling leaves the field and the remembered folder unchanged.
    if (chosen.isEmpty())
        return;
    // Setting a different text fires textChanged and so enables Apply; the item itself gets the
    // path only in EditApplyChanges.
    m_editPath->setText(chosen);
    m_strLastEditFolder = chosen;
}

void Navigator::ClearEditFields()
{
    // Clearing a filled field fires textChanged, which enables Apply. The button therefore has to
    // be disabled after the last clear.
    m_editName->clear();
    m_editPath->clear();
    m_editOrder->clear();
    m_textEditNotes->clear();
    m_btnEditApply->setEnabled(false);
}
