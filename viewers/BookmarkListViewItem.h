#pragma once
#include <QRect>
#include <QTreeWidgetItem>

#include <vector>

class BookmarkListView;
class QPainter;
class QPalette;

// One row of the Contents list: one column of text, wrapped over as many lines as the list's
// width needs, with a separator line along its top and an underline while the pointer is
// over it.
class BookmarkListViewItem : public QTreeWidgetItem
{
public:
    BookmarkListViewItem(BookmarkListView* list, QTreeWidgetItem* after, const QString& text, void* data = nullptr);
    ~BookmarkListViewItem() override;

    // Recomputes the row's height for a list width: the one-line height, or more where the
    // wrapped text needs it.
    void onWidthChange(int width);
    // The standard one-line height of a row of the list.
    int standardHeight() const;
    int height() const;

    // Draws the row at the painter's origin.
    void paintCell(QPainter* painter, const QPalette& palette, int column, int width, int alignment);

    BookmarkListView* list() const;
    using QTreeWidgetItem::data;
    void* data() const { return m_data; }
    QRect textRect(int column) const { return column >= 0 && column < int(m_rects.size()) ? m_rects[column] : QRect(); }

    bool m_bHover = false;
    int m_nColumns = 1;

private:
    std::vector<QRect> m_rects;
    void* m_data;
};
