#pragma once
#include <QString>
#include <QStringList>

// A query as typed in the search palette, turned into the three word lists of the query
// engine and the terms the browser pane marks in its text pages.
class SearchQuery
{
public:
    enum Status { Ok, Empty, MissingQuote, WildcardInPhrase };

    static SearchQuery parse(const QString& typed);

    // Apostrophes and back quotes between words become quotation marks, hyphens blanks, and
    // a one-character word between blanks is dropped.
    static QString prepare(const QString& typed);
    // The words outside quotation marks and each quoted phrase whole, as typed.
    static QStringList markingTerms(const QString& prepared);

    Status status = Ok;
    // The query as typed without double quotation marks.
    QString searchText;
    QString prepared;
    QStringList terms;
    QStringList termSeq;
    QStringList seqWords;
};
