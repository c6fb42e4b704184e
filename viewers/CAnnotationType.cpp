#include "CAnnotationType.h"

CAnnotationType::CAnnotationType()
    : m_font(QStringLiteral("Arial"), 10)
{
}
