/*
 * Sorts file name patterns into kinds once, so that a name can be tested with a plain comparison
 * wherever that gives the expression's answer. The constructor fills the list, and both matches()
 * overloads walk it in order until a pattern accepts, taking any name when the list is empty. The
 * overload on bytes may give no answer, and its caller then has to ask the one on a QString.
 */
#include "NameFilters.h"

namespace {

bool isAscii(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

bool hasWildcard(QStringView s)
{
    for (QChar c : s)
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\'))
            return true;
    return false;
}

} // namespace

NameFilters::NameFilters(const QStringList& patterns)
{
    for (const QString& p : patterns) {
        Pattern pattern;
        // "*.jpg" has the tail ".jpg" and becomes a Suffix; "*.tar*" still has a wildcard in its
        // tail and goes to the expression. An empty pattern ends up as Exact and accepts just an
        // empty name.
        const QStringView tail = QStringView(p).mid(1);
        // Plain ASCII text compares without case as the expression does; other letters have
        // case partners the two do not agree on, so they go through the expression.
        if (p == QLatin1String("*")) {
            pattern.kind = Pattern::Any;
        } else if (p.startsWith(QLatin1Char('*')) && !hasWildcard(tail) && isAscii(tail)) {
            pattern.kind = Pattern::Suffix;
            pattern.text = tail.toString();
        } else if (!hasWildcard(p) && isAscii(p)) {
            pattern.kind = Pattern::Exact;
            pattern.text = p;
        } else {
            pattern.kind = Pattern::Wildcard;
            pattern.re = QRegularExpression::fromWildcard(p, Qt::CaseInsensitive);
            pattern.re.optimize();
        }
        m_patterns.push_back(std::move(pattern));
    }
}

bool NameFilters::matches(const QString& name) const
{
    if (m_patterns.empty())
        return true;
    for (const Pattern& p : m_patterns) {
        switch (p.kind) {
        case Pattern::Any:
            return true;
        case Pattern::Suffix:
            if (name.endsWith(p.text, Qt::CaseInsensitive))
                return true;
            break;
        case Pattern::Exact:
            if (name.compare(p.text, Qt::CaseInsensitive) == 0)
                return true;
            break;
        case Pattern::Wildcard:
            if (p.re.match(name).hasMatch())
                return true;
            break;
        }
    }
    return false;
}

namespace {

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Reads b.size() bytes of a, so the caller checks the length first. b must be ASCII, or the cast
// to char would lose bits.
bool sameAscii(const char* a, const QString& b)
{
    for (qsizetype i = 0; i < b.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(char(b.at(i).unicode())))
            return false;
    return true;
}

} // namespace

std::optional<bool> NameFilters::matches(const char* name, size_t size) const
{
    if (m_patterns.empty())
        return true;
    for (size_t i = 0; i < size; ++i)
        if (uchar(name[i]) > 0x7f)
            return std::nullopt;
    bool told = true;
    for (const Pattern& p : m_patterns) {
        switch (p.kind) {
        case Pattern::Any:
            return true;
        case Pattern::Suffix:
            if (size >= size_t(p.text.size()) && sameAscii(name + size - size_t(p.text.size()), p.text))
                return true;
            break;
        case Pattern::Exact:
            if (size == size_t(p.text.size()) && sameAscii(name, p.text))
                return true;
            break;
        case Pattern::Wildcard:
            // An undecided wildcard does not end the loop, as a later pattern may still accept:
            // with "a?c" and "*.txt", "x.txt" gives true and "abc" gives nothing.
            told = false;
            break;
        }
    }
    return told ? std::optional<bool>(false) : std::nullopt;
}
