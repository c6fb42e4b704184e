#include "CAnnotationType.h"

CAnnotationType::CAnnotationType()
    : m_font(QStringLiteral("Arial"), 10)
{
}

QFont CAnnotationType::displayFont(float factor) const
{
    QFont font = m_font;
    const int points = m_font.pointSize() > 0 ? m_font.pointSize() : m_font.pixelSize();
    const int size = int(float(points) * factor);
    font.setPixelSize(size >= 1 ? size : qMax(points, 1));
    return font;
}
