#pragma once
#include <QTreeWidget>

class BookmarkListViewItem;

// The Contents list of a text page: one column of anchors in page order whose rows wrap
// their text and grow with it whenever the list's width changes.
class BookmarkListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit BookmarkListView(QWidget* parent = nullptr, const char* name = nullptr);
    ~BookmarkListView() override;

    int itemMargin() const { return m_itemMargin; }
    void setItemMargin(int margin) { m_itemMargin = margin; }

    BookmarkListViewItem* item(int row) const;
    BookmarkListViewItem* lastItem() const;
    // The row under a viewport position, or null.
    BookmarkListViewItem* itemAtPos(const QPoint& viewportPos) const;

    // Every row recomputes its height for the new viewport width.
    void viewportResizeEvent(QResizeEvent* e);
    // Marks the row under the pointer as hovered and every other one not.
    void contentsMouseMoveEvent(QMouseEvent* e);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_itemMargin = 1;
};
