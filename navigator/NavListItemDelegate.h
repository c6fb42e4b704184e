#pragma once
#include <QStyledItemDelegate>

class NavListView;

// Draws a list-view asset: its type picture at (1, 1), then its caption shortened with an
// ellipsis to the cell, as plain text unless the view takes captions as rich text; rich
// captions go through the confined engine.
class NavListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit NavListItemDelegate(NavListView* view);
    ~NavListItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text drawn for a plain caption in a cell of that width.
    static QString shownText(const QString& caption, const QFontMetrics& fm, int width);

private:
    NavListView* m_pView;
};
