#include "NavListItemDelegate.h"

#include "CommonUtils.h"
#include "NavListView.h"
#include "NavListViewItem.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

NavListItemDelegate::NavListItemDelegate(NavListView* view)
    : QStyledItemDelegate(view)
    , m_pView(view)
{
}

NavListItemDelegate::~NavListItemDelegate() = default;

QString NavListItemDelegate::shownText(const QString& caption, const QFontMetrics& fm, int width)
{
    return CommonUtils::qEllipsisText(caption, fm, width, Qt::AlignLeft | Qt::AlignVCenter);
}

void NavListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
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
    const QRect textRect(x + margin, cell.top(), cell.right() - x - margin, cell.height());
    QLabel* label = m_pView && m_pView->richTextCaptions() ? m_pView->textLabel() : nullptr;
    if (label) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, bSelected ? option.palette.color(QPalette::Highlight)
                                                 : m_pView->viewport()->palette().color(QPalette::Base));
        pal.setColor(QPalette::WindowText, bSelected ? option.palette.color(QPalette::HighlightedText)
                                                     : option.palette.color(QPalette::Text));
        label->setPalette(pal);
        label->setAutoFillBackground(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->setFont(option.font);
        label->setText(caption);
        label->resize(qMax(1, textRect.width()), cell.height());
        label->render(painter, textRect.topLeft(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    } else {
        painter->setFont(option.font);
        painter->setPen(option.palette.color(bSelected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          shownText(caption, option.fontMetrics, textRect.width()));
    }
    painter->restore();
}
