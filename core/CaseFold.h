#pragma once
#include <QChar>
#include <QString>
#include <QStringView>

// The one case rule of words: what the index keeps and what a page marks as a hit. Lower case
// one UTF-16 unit at a time, so a folded text has the length of the original and a position in
// one is the same position in the other. "İ" folds to "i" (its full lower case is two
// characters) and the final sigma "ς" to "σ", so a word matches whatever its case or place.
namespace CaseFold {

inline QChar fold(QChar c)
{
    const QChar lower = c.toLower();
    if (lower.unicode() == 0x0130)
        return QLatin1Char('i');
    return lower.unicode() == 0x03C2 ? QChar(0x03C3) : lower;
}

QString fold(QStringView text);

} // namespace CaseFold
