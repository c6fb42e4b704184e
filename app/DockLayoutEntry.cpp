/*
 * Turns a dock entry into five comma-separated decimals and back, in the same field order both
 * ways.
 */
#include "DockLayoutEntry.h"

#include <QStringList>

QString DockLayoutEntry::toString() const
{
    return QString::asprintf("%d,%d,%d,%d,%d", visible, field2, field3, field4, field5);
}

bool DockLayoutEntry::parse(const QString& text, DockLayoutEntry* entry)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() < 5)
        return false;
    // Collected here first, so "1,2,x,4,5" fails at x with the entry untouched.
    int values[5];
    for (int i = 0; i < 5; ++i) {
        bool ok = false;
        values[i] = fields.at(i).trimmed().toInt(&ok, 10);
        if (!ok)
            return false;
    }
    // A null entry just checks the text.
    if (entry) {
        entry->visible = values[0];
        entry->field2 = values[1];
        entry->field3 = values[2];
        entry->field4 = values[3];
        entry->field5 = values[4];
    }
    return true;
}
