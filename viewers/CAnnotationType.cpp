#include "CAnnotationType.h"

CAnnotationType::CAnnotationType()
    : m_font(QStringLiteral("Arial"), 10)
{
}

QFont CAnnotationType::displayFont(float factor) const
{
    QFont font = m_font;
    const int points = qMax(1, m_font.pointSize() > 0 ? m_font.pointSize() : m_font.pixelSize());
    // A picture shown very small keeps its text small, never back at full size; a pixel is the
    // least a font can have.
    const double size = double(points) * double(factor);
    font.setPixelSize(size >= 1.0 ? int(qMin(size, double(kMaxPixels))) : 1);
    return font;
}
