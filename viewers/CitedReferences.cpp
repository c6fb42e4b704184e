/*
 * Pulls reference ids out of a page's HTML, resolves them through a lookup the caller supplies,
 * and renders the result as text. The ids from citedIds feed collect, whose entries go to format;
 * logBlock just lays out ids it is handed. No call depends on an earlier one.
 */
#include "CitedReferences.h"

#include "CommonUtils.h"
#include "HtmlPageHead.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

QStringList CitedReferences::citedIds(const QString& html)
{
    static const QRegularExpression re(QStringLiteral("href=\"vesk://refn/(.[^\"]*)\""));
    QStringList ids;
    QSet<QString> seen;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        // The whole match is decoded, so the closing quote is still there and is removed below.
        // Decoding comes before the split, so an encoded slash also separates: a%2Fb yields b.
        const QString decoded = QUrl::fromPercentEncoding(it.next().captured(0).toUtf8());
        QString id = decoded.mid(decoded.lastIndexOf(QLatin1Char('/')) + 1);
        id.remove(QLatin1Char('"'));
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        ids << id;
    }
    return ids;
}

QList<CitedReferences::Entry> CitedReferences::collect(const QString& html, const Lookup& lookup)
{
    QList<Entry> entries;
    for (const QString& id : citedIds(html)) {
        Entry e;
        e.id = id;
        // Without a lookup every id ends up missing, as does one whose text is only whitespace.
        e.text = lookup ? lookup(QStringLiteral("refn"), id).trimmed() : QString();
        // A table entry may itself say that the reference is missing.
        e.missing = e.text.isEmpty() || e.text.contains(QLatin1String(kMissingMark));
        entries << e;
    }
    // Ids are unique here, so an unstable sort still gives one fixed order; "10" comes before "9".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return entries;
}

QString CitedReferences::format(const QList<Entry>& entries, bool missingOnly)
{
    QStringList lines;
    for (const Entry& e : entries) {
        if (missingOnly) {
            if (e.missing)
                lines << e.id;
        } else if (e.missing) {
            lines << e.id + QLatin1Char(' ') + (e.text.isEmpty() ? QString(QLatin1String(kMissingText)) : plainText(e.text));
        } else {
            lines << plainText(e.text);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString CitedReferences::logBlock(const QString& url, const QString& table, const QStringList& missingIds)
{
    QString block = QString(kLogRuleLength, QLatin1Char('-')) + QLatin1Char('\n');
    block += QStringLiteral("URL    : ") + url + QLatin1Char('\n');
    block += QStringLiteral("TextRef: ") + table + QLatin1Char('\n');
    block += QLatin1Char('\n');
    for (const QString& id : missingIds)
        block += id + QLatin1Char('\n');
    block += QLatin1Char('\n');
    return block;
}

QString CitedReferences::plainText(const QString& richText)
{
    // Tags go first, so that an escaped &lt; is not decoded in time to be taken for one.
    return HtmlPageHead::decodeEntities(CommonUtils::stripTags(richText.trimmed())).trimmed();
}
