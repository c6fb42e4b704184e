#include "NavIconView.h"

#include "NavIconViewItem.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>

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
    m_bMouseDown = true;
    QListWidget::mousePressEvent(event);
}

void NavIconView::mouseReleaseEvent(QMouseEvent* event)
{
    m_bMouseDown = false;
    QListWidget::mouseReleaseEvent(event);
}

QMimeData* NavIconView::dragObject()
{
    m_bMouseDown = false;
    auto* item = dynamic_cast<NavIconViewItem*>(currentItem());
    if (!item)
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(item->getPath())});
    return data;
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
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (!pixmap.isNull())
        drag->setPixmap(pixmap);
    return drag->exec(supportedActions & (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction), Qt::CopyAction);
}
