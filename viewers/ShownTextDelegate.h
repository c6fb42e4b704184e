#pragma once
#include <QStyledItemDelegate>

// Item texts as a view lays them out: a view that wraps its texts is given no more of one than
// ShownText::kMaxShownLength characters, a view of one-line texts no more than a cell can show.
// The item keeps its whole text.
class ShownTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text of an item as drawn and measured with that option.
    static QString cutText(const QString& text, const QStyleOptionViewItem& option);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
