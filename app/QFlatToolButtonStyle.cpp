#include "QFlatToolButtonStyle.h"

#include <QStyleFactory>
#include <QStyleOption>

QFlatToolButtonStyle::QFlatToolButtonStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QFlatToolButtonStyle::~QFlatToolButtonStyle() = default;

void QFlatToolButtonStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                         const QWidget* widget) const
{
    if (element == PE_PanelButtonTool && option
        && (option->state & (State_MouseOver | State_AutoRaise))) {
        QStyleOption flat(*option);
        flat.state = State_None;
        QProxyStyle::drawPrimitive(element, &flat, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
