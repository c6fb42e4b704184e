/*
 * Turns settings text into the values the search palette uses: index definitions, scope ticks and
 * box places, page length and stop list. The functions are static and keep no state. A definition
 * is read, merged over the defaults, checked with problem() and then applied to an index, in that
 * order, since apply() itself checks nothing.
 */
#include "SearchIndexDefinitions.h"

#include "CSettingsManager.h"
#include "FullTextIndex.h"

QList<SettingsMap> SearchIndexDefinitions::read(CSettingsManager* settings, const QString& section, int max)
{
    QList<SettingsMap> out;
    if (!settings)
        return out;
    for (int n = 1; n <= max; ++n) {
        SettingsMap map;
        // Keys must run without a gap: with "1", "2" and "4" present, "4" is not reached.
        if (!settings->GetSettingsMap(section, QString::number(n), &map))
            break;
        out.append(map);
    }
    return out;
}

SettingsMap SearchIndexDefinitions::merged(const SettingsMap& defaults, const SettingsMap& definition)
{
    SettingsMap out = defaults;
    for (auto it = definition.constBegin(); it != definition.constEnd(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

bool SearchIndexDefinitions::isValidId(const QString& id)
{
    if (id.isEmpty())
        return false;
    for (QChar c : id) {
        const ushort u = c.unicode();
        // Plain ASCII ranges, so accented letters fail, and so do dots and slashes, which would
        // change the path built from the id.
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString SearchIndexDefinitions::problem(const SettingsMap& definition)
{
    const QString id = definition.GetSetting(QStringLiteral("id"));
    if (id.isEmpty() || definition.GetSetting(QStringLiteral("type")).isEmpty()
        || definition.GetSetting(QStringLiteral("name")).isEmpty())
        return QStringLiteral("id, type or name missing");
    if (!isValidId(id))
        return QStringLiteral("id is not a plain name");
    return QString();
}

QStringList SearchIndexDefinitions::splitList(const QString& text)
{
    // Entries keep their spaces: "a, b" gives "a" and " b", and isTicked() would not find "b" in
    // it.
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void SearchIndexDefinitions::apply(const SettingsMap& d, const QString& defaultResultsRef, FullTextIndex* index)
{
    index->m_filter = d.GetSetting(QStringLiteral("filter"));
    index->m_tags = splitList(d.GetSetting(QStringLiteral("tags")));
    index->m_titleTags = splitList(d.GetSetting(QStringLiteral("titleTags")));
    index->m_referenceTags = splitList(d.GetSetting(QStringLiteral("referenceTags")));
    index->m_bUnique = d.GetSettingBool(QStringLiteral("unique"), true);
    index->m_bRelative = d.GetSettingBool(QStringLiteral("relative"), true);
    // Without this flag the language the index already has stays.
    if (d.GetSettingBool(QStringLiteral("ignoreLanguage"), false))
        index->m_language = QString();
    index->m_resultsRef = d.GetSetting(QStringLiteral("resultsRef"), defaultResultsRef);
}

bool SearchIndexDefinitions::isTicked(const QString& tickedList, const QString& id)
{
    return !id.isEmpty() && splitList(tickedList).contains(id);
}

QString SearchIndexDefinitions::tickedList(CSettingsManager* settings)
{
    // Presence decides, not content: a saved empty list means nothing is ticked and does not fall
    // back.
    if (settings->SettingExists(QStringLiteral("Search"), QStringLiteral("IndexesEnabled")))
        return settings->GetSetting(QStringLiteral("Search"), QStringLiteral("IndexesEnabled"));
    return settings->GetSetting(QStringLiteral("Indexing"), QStringLiteral("Enabled"));
}

QPoint SearchIndexDefinitions::scopeBoxPosition(int i, int n, QPoint origin)
{
    // For n = 5 the first column holds 3 boxes; i = 4 lands in row 1 of the second, at origin plus
    // (220, 20).
    const int firstColumn = (n + 1) / 2;
    const bool second = i >= firstColumn;
    const int row = second ? i - firstColumn : i;
    return QPoint(origin.x() + (second ? 220 : 0), origin.y() + 20 * row);
}

int SearchIndexDefinitions::pageLength(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // " 25 " gives 25; "0", "-3" and "abc" give 12.
    return ok && n > 0 ? n : DefaultPageLength;
}

QMap<QString, int> SearchIndexDefinitions::parseStoplist(const QString& text)
{
    QMap<QString, int> out;
    int n = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed().toString();
        // Skipped lines use up no number: the lines "a", "", "b", "a" give b = 1 and a = 2.
        if (!entry.isEmpty())
            out.insert(entry, n++);
    }
    return out;
}
