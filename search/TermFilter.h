#pragma once
#include <QMap>
#include <QString>
#include <QStringView>

// Which words become dictionary terms: three characters or more, numbers only from 1000 to
// 2100, not "amp" or "nbsp", not in the stop list. Words come in lower case already.
class TermFilter
{
public:
    static bool accepts(QStringView word, const QMap<QString, int>& stopList);
    // True when the word reads completely as a base-10 32-bit signed integer; *value is set.
    static bool isNumber(QStringView word, qint64* value);
};
