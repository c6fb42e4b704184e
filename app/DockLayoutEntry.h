#pragma once
#include <QString>

// One dock window's place as stored in [DockWindowPositions]: "%d,%d,%d,%d,%d".
// Docked: visible, offset (order in its area), new line, extent width, extent height.
// Torn off: visible, x, y, width, height.
struct DockLayoutEntry
{
    int visible = 1;
    int field2 = 0;
    int field3 = 0;
    int field4 = 0;
    int field5 = 0;

    QString toString() const;
    // False for fewer than five fields or a field that is no decimal integer; later fields are ignored.
    static bool parse(const QString& text, DockLayoutEntry* entry);
};
