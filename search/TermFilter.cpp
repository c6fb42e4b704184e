/*
 * Decides which words enter the dictionary: length first, then the number range, the two entity
 * names and last the stop list.
 */
#include "TermFilter.h"

#include "TextTokenizer.h"

bool TermFilter::isNumber(QStringView word, qint64* value)
{
    // Ten digits cannot overflow the 64-bit sum; "0000002000" still reads as 2000, but an eleventh
    // digit, even a leading zero, is refused.
    if (word.isEmpty() || word.size() > 10)
        return false;
    qint64 v = 0;
    for (QChar c : word) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    if (v > 2147483647)
        return false;
    *value = v;
    return true;
}

bool TermFilter::accepts(QStringView word, const QMap<QString, int>& stopList)
{
    // Six UTF-16 units hold at least three characters, so only 3 to 5 units need counting: two
    // surrogate pairs are 4 units but 2 characters.
    if (word.size() < 3 || (word.size() < 6 && TextTokenizer::characters(word) < 3))
        return false;
    qint64 number = 0;
    if (isNumber(word, &number))
        return number >= 1000 && number <= 2100;
    if (word == QLatin1String("amp") || word == QLatin1String("nbsp"))
        return false;
    return stopList.isEmpty() || !stopList.contains(word.toString());
}
