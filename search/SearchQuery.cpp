/*
 * Splits a typed query into folded words, quoted phrases and the words of those phrases, or
 * reports why it cannot be used. parse() first has prepare() settle quotation marks and blanks,
 * then works on that text alone. On a bad status the lists may be partly filled, so callers check
 * status first. markingTerms() takes the prepared text later and keeps its case.
 */
#include "SearchQuery.h"

#include "TextTokenizer.h"

#include <QRegularExpression>

namespace {

// The character ending just before text[i], or starting at it: a surrogate pair is one.
bool wordCharBefore(const QString& text, qsizetype i)
{
    // The caller makes sure that i is above 0.
    const qsizetype at = i >= 2 && text[i - 1].isLowSurrogate() && text[i - 2].isHighSurrogate() ? i - 2 : i - 1;
    int units = 1;
    return QChar::isLetterOrNumber(TextTokenizer::codePointAt(text, at, &units));
}

bool wordCharAt(const QString& text, qsizetype i)
{
    int units = 1;
    return QChar::isLetterOrNumber(TextTokenizer::codePointAt(text, i, &units));
}

} // namespace

QString SearchQuery::prepare(const QString& typed)
{
    QString s = typed;
    // Each replacement swaps one character for one, so i and the size stay valid.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            // Inside a word ("owl's") it is part of the word, not a quotation mark.
            const bool inWord = i > 0 && i + 1 < s.size() && wordCharBefore(s, i) && wordCharAt(s, i + 1);
            if (!inWord)
                s[i] = QLatin1Char('"');
        } else if (c == QLatin1Char('-')) {
            s[i] = QLatin1Char(' ');
        }
    }
    // "owl a barn" becomes "owl barn"; two blanks in a row also shrink to one.
    static const QRegularExpression lone(QStringLiteral("\\s[\\S]?\\s"));
    s.replace(lone, QStringLiteral(" "));
    return s;
}

QStringList SearchQuery::markingTerms(const QString& prepared)
{
    QStringList out;
    QString word;
    bool inQuotes = false;
    // Blank pieces are dropped, so the space after a closing quotation mark adds no term.
    auto finish = [&] {
        const QString w = word.simplified();
        if (!w.isEmpty())
            out << w;
        word.clear();
    };
    for (QChar c : prepared) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            finish();
        } else if (c == QLatin1Char(' ') && !inQuotes) {
            finish();
        } else {
            word += c;
        }
    }
    finish();
    return out;
}

SearchQuery SearchQuery::parse(const QString& typed)
{
    SearchQuery q;
    if (typed.isEmpty()) {
        q.status = Empty;
        return q;
    }
    q.searchText = typed;
    q.searchText.remove(QLatin1Char('"'));
    q.prepared = prepare(typed);
    // Words inside phrases count as terms too: barn "snowy owl" gives barn, snowy and owl.
    for (const QString& part : q.prepared.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        q.terms << TextTokenizer::foldCase(part.simplified()).remove(QLatin1Char('"'));

    // Must come before the loop below: with an unpaired mark close would be -1, from would return
    // to 0 and the loop would not end.
    if (q.prepared.count(QLatin1Char('"')) % 2) {
        q.status = MissingQuote;
        return q;
    }
    qsizetype from = 0;
    while (true) {
        const qsizetype open = q.prepared.indexOf(QLatin1Char('"'), from);
        if (open < 0)
            break;
        const qsizetype close = q.prepared.indexOf(QLatin1Char('"'), open + 1);
        const QString phrase = TextTokenizer::foldCase(QStringView(q.prepared).mid(open + 1, close - open - 1)).simplified();
        if (phrase.contains(QLatin1Char('*'))) {
            q.status = WildcardInPhrase;
            return q;
        }
        q.termSeq << phrase;
        q.seqWords << phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        from = close + 1;
    }
    return q;
}
