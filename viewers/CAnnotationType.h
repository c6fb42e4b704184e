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

    // The font as shown over a picture displayed at `factor` times its base size. The boxes were
    // laid out on screens where a point was a pixel: the type's points are pixels of the picture,
    // so a text keeps its place in its box at every size and on every screen. A size below one
    // pixel is one pixel; a size above kMaxPixels is kMaxPixels.
    QFont displayFont(float factor) const;
    static constexpr int kMaxPixels = 4096;

    OSType m_id = 0;
    QString m_name;
    QFont m_font;
    QColor m_color{Qt::black};
    bool m_visible = true;
    bool m_editable = false;
};
