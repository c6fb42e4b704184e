#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The references a page cites with vesk://refn/ links, as Copy All References and the
// missing-references log list them.
class CitedReferences
{
public:
    struct Entry {
        QString id;
        QString text; // rich text from the table, empty when no table knows the id
        bool missing = false; // no text, or a text that carries the missing mark
    };
    // kind, id -> rich text, empty when no table knows the id.
    using Lookup = std::function<QString(const QString& kind, const QString& id)>;

    static constexpr const char* kMissingText = "**** MISSING ****";
    static constexpr const char* kMissingMark = "* MISSING";
    static constexpr int kLogRuleLength = 53;

    // Ids of every href="vesk://refn/..." in the page's HTML, decoded, in page order, each
    // once; the id is the part after the last "/".
    static QStringList citedIds(const QString& html);
    // Each cited id with its text, sorted by character codes.
    static QList<Entry> collect(const QString& html, const Lookup& lookup);
    // One line per entry: with missingOnly the missing ids; otherwise the plain text, or for
    // a missing one id + " " + its text ("**** MISSING ****" when it has none).
    static QString format(const QList<Entry>& entries, bool missingOnly);
    // Rich text as plain text: tags removed, character references resolved, trimmed.
    static QString plainText(const QString& richText);
    // One block of "MissingTextRefs.log".
    static QString logBlock(const QString& url, const QString& table, const QStringList& missingIds);
};
