/*
 * Paints an asset row in two passes: the style draws the cell without caption or picture, then the
 * picture and the caption are painted on top. The caption goes through the rich-line cache if the
 * view takes rich text and the item carries some; otherwise it is elided and drawn plain. The
 * cache asks for a repaint of the view when a caption's look may have changed.
 */
#include "NavListItemDelegate.h"

#include "NavListView.h"
#include "NavListViewItem.h"
#include "ShownText.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>

NavListItemDelegate::NavListItemDelegate(NavListView* view)
    : ShownTextDelegate(view)
    , m_pView(view)
{
    // A caption drawn plain until the layout worker has tried it is drawn again once it has.
    QPointer<NavListView> shown(view);
    // Captures the guarded pointer, so a call that arrives after the view is gone does nothing.
    m_richLines.setRepaint([shown] {
        if (shown)
            shown->viewport()->update();
    });
}

NavListItemDelegate::~NavListItemDelegate() = default;

QString NavListItemDelegate::shownText(const QString& caption, const QFontMetrics& fm, int width)
{
    return ShownText::elided(caption, fm, width, Qt::AlignLeft | Qt::AlignVCenter);
}

void NavListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Caption and picture are taken out before the option is emptied; otherwise the style would
    // draw them too.
    const QString caption = opt.text;
    const QPixmap picture = opt.icon.pixmap(m_pView ? m_pView->iconSize() : QSize(16, 16));
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    painter->save();
    const QRect cell = option.rect;
    int x = cell.left() + 1;
    if (!picture.isNull()) {
        painter->drawPixmap(x, cell.top() + 1, picture);
        x += picture.width() + 1;
    }
    const bool bSelected = option.state & QStyle::State_Selected;
    const int margin = m_pView ? m_pView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) : 1;
    // For a cell from 0 to 199, a picture 16 wide and a margin of 2, x is 18, so the text starts
    // at 20 and is 199 - 18 - 2 = 179 wide.
    const QRect textRect(x + margin, cell.top(), cell.right() - x - margin, cell.height());
    const QColor colour = option.palette.color(bSelected ? QPalette::HighlightedText : QPalette::Text);
    const QVariant rich = m_pView && m_pView->richTextCaptions() ? index.data(NavListViewItem::kRichCaptionRole)
                                                                 : QVariant();
    if (rich.isValid()) {
        m_richLines.draw(painter, textRect, rich.toString(), option.font, colour);
    } else {
        painter->setFont(option.font);
        painter->setPen(colour);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          shownText(caption, option.fontMetrics, textRect.width()));
    }
    painter->restore();
}
