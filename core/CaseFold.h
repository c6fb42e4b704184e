#pragma once
#include <QChar>
#include <QString>
#include <QStringView>

// The one case rule of words: what the index keeps and what a page marks as a hit. Lower case
// one character at a time: a letter beyond U+FFFF stays beyond it, so a folded text has the
// length of the original and a position in one is the same position in the other. "İ" folds to "i" (its full lower case is two
// characters) and the final sigma "ς" to "σ", so a word matches whatever its case or place.
namespace CaseFold {

inline QChar fold(QChar c)
{
    const QChar lower = c.toLower();
    if (lower.unicode() == 0x0130)
        return QLatin1Char('i');
    return lower.unicode() == 0x03C2 ? QChar(0x03C3) : lower;
}

inline char32_t fold(char32_t c)
{
    return c <= 0xFFFF ? fold(QChar(char16_t(c))).unicode() : char32_t(QChar::toLower(c));
}

QString fold(QStringView text);

} // namespace CaseFold
