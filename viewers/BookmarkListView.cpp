/*
 * A tree widget used as a flat list of one column, whose items lay out and paint themselves. The
 * view passes each new width to the items, keeps their hover flags up to date from mouse moves and
 * hands every row to its item for drawing. All rows must be BookmarkListViewItem objects, as the
 * casts are not checked.
 */
#include "BookmarkListView.h"
#include "BookmarkListViewItem.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

BookmarkListView::BookmarkListView(QWidget* parent, const char* name)
    : QTreeWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setColumnCount(1);
    setHeaderLabels({tr("Contents")});
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    // Without indentation a row starts at the left edge.
    setIndentation(0);
    // Lets rows differ in height; otherwise Qt would take one row's height for all.
    setUniformRowHeights(false);
    setSortingEnabled(false);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

BookmarkListView::~BookmarkListView() = default;

BookmarkListViewItem* BookmarkListView::item(int row) const
{
    // A row out of range gives null, which the cast keeps.
    return static_cast<BookmarkListViewItem*>(topLevelItem(row));
}

BookmarkListViewItem* BookmarkListView::lastItem() const
{
    const int n = topLevelItemCount();
    return n ? item(n - 1) : nullptr;
}

BookmarkListViewItem* BookmarkListView::itemAtPos(const QPoint& viewportPos) const
{
    return static_cast<BookmarkListViewItem*>(itemAt(viewportPos));
}

void BookmarkListView::resizeEvent(QResizeEvent* e)
{
    QTreeWidget::resizeEvent(e);
    viewportResizeEvent(e);
}

void BookmarkListView::viewportResizeEvent(QResizeEvent*)
{
    // The viewport's width leaves out the vertical scroll bar, so items fit beside it.
    const int width = viewport()->width();
    for (int i = 0; i < topLevelItemCount(); ++i)
        item(i)->onWidthChange(width);
}

void BookmarkListView::mouseMoveEvent(QMouseEvent* e)
{
    contentsMouseMoveEvent(e);
}

void BookmarkListView::contentsMouseMoveEvent(QMouseEvent* e)
{
    BookmarkListViewItem* under = itemAtPos(e->position().toPoint());
    if (!under)
        return;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        BookmarkListViewItem* it = item(i);
        const bool hover = it == under;
        // Only rows whose flag flips are repainted: going from row 2 to row 5 updates two rows,
        // moving within a row none.
        if (it->m_bHover != hover) {
            it->m_bHover = hover;
            viewport()->update(visualItemRect(it));
        }
    }
}

void BookmarkListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* it = static_cast<BookmarkListViewItem*>(itemFromIndex(index));
    if (!it)
        return;
    painter->save();
    // The item paints from 0,0, so the origin moves to the row; restore() undoes this for the next
    // row, which uses the same painter.
    painter->translate(option.rect.topLeft());
    it->paintCell(painter, option.palette, 0, option.rect.width(), 0);
    painter->restore();
}
