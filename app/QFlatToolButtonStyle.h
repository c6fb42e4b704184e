#pragma once
#include <QProxyStyle>

// Draws toolbar buttons flat: no bevel, raised or sunken look; their state shows only through
// the icon's pictures.
class QFlatToolButtonStyle : public QProxyStyle
{
public:
    QFlatToolButtonStyle();
    ~QFlatToolButtonStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
