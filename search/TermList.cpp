/*
 * Puts query terms in ascending order of frequency, turning a three-way comparison into the strict
 * less-than that the stable sort needs.
 */
#include "TermList.h"

#include <algorithm>

int TermList::compareItems(const Term& a, const Term& b)
{
    if (a.frequency == b.frequency)
        return 0;
    return a.frequency < b.frequency ? -1 : 1;
}

void TermList::sort()
{
    std::stable_sort(begin(), end(), [](const Term& a, const Term& b) { return compareItems(a, b) < 0; });
}
