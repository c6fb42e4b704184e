#pragma once
#include "OSType.h"

#include <QColor>
#include <QFont>
#include <QString>

// One configured kind of annotation: its font and colour at base size.
class CAnnotationType
{
public:
    CAnnotationType();

    OSType m_id = 0;
    QString m_name;
    QFont m_font;
    QColor m_color{Qt::black};
    bool m_visible = true;
    bool m_editable = false;
};
