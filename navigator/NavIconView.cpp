/*
 * Shows assets as a wrapped grid of icons that can be dragged out but not dropped on. The event
 * handlers keep two flags around the base class's work for reportsCurrentChange(), and a drag runs
 * from startDrag() through dragObject() to execDrag().
 */
#include "NavIconView.h"

#include "NavAssetDrag.h"
#include "NavIconViewItem.h"
#include "ShownTextDelegate.h"

NavIconView::NavIconView(QWidget* parent, const char* name)
    : QListWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setWordWrap(false);
    setItemDelegate(new ShownTextDelegate(this));
    setIconSize(QSize(40, 30));
    setUniformItemSizes(true);
    setGridSize(QSize(50, 50));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

NavIconView::~NavIconView() = default;

void NavIconView::mousePressEvent(QMouseEvent* event)
{
    // Set before the base class handles the press, which may change the current item.
    m_bMouseDown = true;
    QListWidget::mousePressEvent(event);
}

void NavIconView::mouseReleaseEvent(QMouseEvent* event)
{
    m_bMouseDown = false;
    QListWidget::mouseReleaseEvent(event);
}

void NavIconView::focusInEvent(QFocusEvent* event)
{
    // Holds only during the base call, where the toolkit may pick a current item.
    m_bTakingFocus = true;
    QListWidget::focusInEvent(event);
    m_bTakingFocus = false;
}

QMimeData* NavIconView::dragObject()
{
    // The release that ends a drag does not arrive as this view's mouse release, so the flag is
    // cleared here.
    m_bMouseDown = false;
    auto* item = dynamic_cast<NavIconViewItem*>(currentItem());
    if (!item)
        return nullptr;
    return NavAssetDrag::dataForPath(item->getPath());
}

void NavIconView::startDrag(Qt::DropActions supportedActions)
{
    QMimeData* data = dragObject();
    if (!data)
        return;
    QPixmap pixmap;
    if (QListWidgetItem* item = currentItem())
        pixmap = item->icon().pixmap(iconSize());
    execDrag(data, pixmap, supportedActions);
}

Qt::DropAction NavIconView::execDrag(QMimeData* data, const QPixmap& pixmap, Qt::DropActions supportedActions)
{
    return NavAssetDrag::exec(this, data, pixmap, supportedActions);
}
