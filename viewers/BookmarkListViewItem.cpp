/*
 * Measures and draws one row of a tree list whose text wraps to the width given. onWidthChange
 * turns a width into a height and leaves it in the item's size hint; height and paintCell read it
 * back from there, so measuring has to come before painting for wrapped text to fit. Both steps
 * use the same text rectangle width and wrap flags, which keeps their line breaks alike.
 */
#include "BookmarkListViewItem.h"
#include "BookmarkListView.h"

#include <QPainter>
#include <QPalette>

namespace {
const int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
}

BookmarkListViewItem::BookmarkListViewItem(BookmarkListView* list, QTreeWidgetItem* after, const QString& text, void* data)
    : QTreeWidgetItem(list, after)
    , m_rects(1)
    , m_data(data)
{
    setText(0, text);
    // The base constructor has already put the row in the list, so standardHeight can reach the
    // list's font here.
    setSizeHint(0, QSize(0, standardHeight()));
}

BookmarkListViewItem::~BookmarkListViewItem() = default;

BookmarkListView* BookmarkListViewItem::list() const
{
    return static_cast<BookmarkListView*>(treeWidget());
}

int BookmarkListViewItem::standardHeight() const
{
    const BookmarkListView* l = list();
    if (!l)
        return 0;
    // Rounded up to an even number: a font height of 15 with margin 1 gives 17, so 18.
    int h = l->fontMetrics().height() + 2 * l->itemMargin();
    if (h % 2)
        ++h;
    return h;
}

int BookmarkListViewItem::height() const
{
    const int h = sizeHint(0).height();
    return h > 0 ? h : standardHeight();
}

void BookmarkListViewItem::onWidthChange(int width)
{
    BookmarkListView* l = list();
    if (!l)
        return;
    const int m = l->itemMargin();
    int h = standardHeight();
    if (int(m_rects.size()) < m_nColumns)
        m_rects.resize(m_nColumns);
    for (int c = 0; c < m_nColumns; ++c) {
        m_rects[c] = l->fontMetrics().boundingRect(QRect(2 * m, m, width - 2 * m, 300), kWrapFlags, text(c));
        // A wrapped text 45 high with margin 1 needs 47, which beats a one-line height of 18.
        h = qMax(h, m_rects[c].height() + 2 * m);
    }
    // Only the height counts; a negative width would make the hint invalid and drop it.
    setSizeHint(0, QSize(0, h));
}

void BookmarkListViewItem::paintCell(QPainter* painter, const QPalette& palette, int column, int width, int)
{
    BookmarkListView* l = list();
    if (!l)
        return;
    const int m = l->itemMargin();
    const int h = height();
    painter->fillRect(0, 0, width, h, l->viewport()->palette().brush(l->viewport()->backgroundRole()));
    if (isSelected())
        painter->fillRect(0, 0, width, h, palette.brush(QPalette::Highlight));
    // Drawn after both fills, which would otherwise cover the line.
    painter->setPen(QColor(QStringLiteral("#C7E5E5")));
    painter->drawLine(6, 0, width - 6, 0);

    QFont font = l->font();
    font.setUnderline(m_bHover && !isSelected());
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::Text));
    QRect drawn;
    painter->drawText(QRect(2 * m, m, width - 2 * m, h - m), kWrapFlags, text(column), &drawn);
    if (column >= 0 && column < int(m_rects.size()))
        m_rects[column] = drawn;
}
