/*
 * Shows assets in one column and offers the current one for dragging. The mouse and focus handlers
 * wrap the base class with two flags, from which reportsCurrentChange() tells a choice to be
 * reported from a side effect of the toolkit.
 */
#include "NavListView.h"

#include "NavAssetDrag.h"
#include "NavListItemDelegate.h"
#include "NavListViewItem.h"

#include <QHeaderView>

NavListView::NavListView(QWidget* parent, const char* name)
    : QTreeWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setColumnCount(1);
    setHeaderLabels({tr("Name")});
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setRootIsDecorated(false);
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    setUniformRowHeights(true);
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setItemDelegate(new NavListItemDelegate(this));
}

NavListView::~NavListView() = default;

void NavListView::mousePressEvent(QMouseEvent* event)
{
    // Set before the base class runs, since that changes the current item and
    // reportsCurrentChange() must already refuse.
    m_bMouseDown = true;
    QTreeWidget::mousePressEvent(event);
}

void NavListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared first, so the click sent by the base class finds the button up.
    m_bMouseDown = false;
    QTreeWidget::mouseReleaseEvent(event);
}

void NavListView::focusInEvent(QFocusEvent* event)
{
    m_bTakingFocus = true;
    QTreeWidget::focusInEvent(event);
    m_bTakingFocus = false;
}

QMimeData* NavListView::dragObject()
{
    // A drag can swallow the release, which would leave the flag set and silence later changes.
    m_bMouseDown = false;
    auto* item = dynamic_cast<NavListViewItem*>(currentItem());
    if (!item)
        return nullptr;
    return NavAssetDrag::dataForPath(item->getPath());
}

void NavListView::startDrag(Qt::DropActions supportedActions)
{
    QMimeData* data = dragObject();
    if (!data)
        return;
    QPixmap pixmap;
    // The icon is optional: an empty pixmap is passed on without one.
    if (QTreeWidgetItem* item = currentItem())
        pixmap = item->icon(0).pixmap(iconSize());
    execDrag(data, pixmap, supportedActions);
}

Qt::DropAction NavListView::execDrag(QMimeData* data, const QPixmap& pixmap, Qt::DropActions supportedActions)
{
    return NavAssetDrag::exec(this, data, pixmap, supportedActions);
}
