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
    // With its flags cleared the base style would draw a full raised button (it takes a
    // button without auto-raise for one with a frame), so the panel is left out: checked,
    // pressed and hovered buttons look like the plain one.
    if ((element == PE_PanelButtonTool || element == PE_FrameButtonTool) && option
        && (option->state & (State_MouseOver | State_AutoRaise)))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}
