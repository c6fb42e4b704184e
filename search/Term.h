#pragma once
#include "Document.h"

#include <QList>
#include <QString>

// One term of a query: its text, the number of documents holding it and their postings
// (shared with the dictionary, ascending document numbers).
class Term
{
public:
    Term() = default;
    Term(const QString& term, int frequency, QList<Document> documents)
        : term(term), frequency(frequency), documents(documents) {}

    QString term;
    int frequency = 0;
    QList<Document> documents;
};
