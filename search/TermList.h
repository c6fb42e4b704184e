#pragma once
#include "Term.h"

#include <QList>

// Query terms; sort() orders them from the rarest to the most common, equal counts keeping
// their order.
class TermList : public QList<Term>
{
public:
    static int compareItems(const Term& a, const Term& b);
    void sort();
};
