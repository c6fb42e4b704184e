#pragma once
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// File name patterns as a folder listing takes them (QDir's name filters: "*", "?" and
// "[...]", letter case ignored), made once for a whole walk: a listing per folder compiled
// every pattern again for each folder.
class NameFilters
{
public:
    NameFilters() = default;
    explicit NameFilters(const QStringList& patterns);

    // Every name when there are no patterns.
    bool matches(const QString& name) const;
    // The same on a name's bytes, without making a string of it, where they tell: an ASCII name
    // and patterns without wildcards; else nothing, and matches() tells.
    std::optional<bool> matches(const char* name, size_t size) const;

private:
    struct Pattern {
        enum Kind { Any, Suffix, Exact, Wildcard };
        Kind kind = Any;
        QString text;
        QRegularExpression re;
    };
    std::vector<Pattern> m_patterns;
};
