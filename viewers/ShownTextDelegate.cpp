#include "ShownTextDelegate.h"

#include "ShownText.h"

namespace {
// A measure of a one-line item whose cell is not known yet looks at no more than this.
constexpr qsizetype kMeasuredLength = 256;
} // namespace

QString ShownTextDelegate::cutText(const QString& text, const QStyleOptionViewItem& option)
{
    if (option.features & QStyleOptionViewItem::WrapText)
        return ShownText::shortened(text, ShownText::kMaxShownLength);
    // A character is at least a pixel wide: width + 1 of them are cut by the style all the same.
    const int width = option.rect.width();
    return ShownText::shortened(text, width > 0 ? width + 1 : kMeasuredLength);
}

void ShownTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (option->features & QStyleOptionViewItem::HasDisplay)
        option->text = cutText(option->text, *option);
}
