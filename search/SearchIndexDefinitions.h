#pragma once
#include "SettingsMap.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

class CSettingsManager;
class FullTextIndex;

// The index definitions of [FullTextIndexes], the scope ticks and the palette settings that
// need more than a plain read.
class SearchIndexDefinitions
{
public:
    static const int MaxDefinitions = 14;
    static const int MaxSortOptions = 9;
    static const int DefaultPageLength = 12;

    // "1", "2" ... up to the first key that gives no map.
    static QList<SettingsMap> read(CSettingsManager* settings, const QString& section, int max);
    // The definition over a fresh copy of the defaults: nothing leaks between definitions.
    static SettingsMap merged(const SettingsMap& defaults, const SettingsMap& definition);
    // Letters, digits, "_" and "-": the id names files in the idx folder.
    static bool isValidId(const QString& id);
    // Why a merged definition makes no index (empty when it is usable).
    static QString problem(const SettingsMap& definition);
    // Sets the index's filter, tag lists, flags, language and results reference.
    static void apply(const SettingsMap& definition, const QString& defaultResultsRef, FullTextIndex* index);
    static QStringList splitList(const QString& text);

    // Whether the comma-separated list holds the id as a whole entry.
    static bool isTicked(const QString& tickedList, const QString& id);
    // The ticked list: [Search] IndexesEnabled when present in any file, else [Indexing] Enabled.
    static QString tickedList(CSettingsManager* settings);
    // Box i of n, in two columns from origin: the first holds ceil(n / 2).
    static QPoint scopeBoxPosition(int i, int n, QPoint origin);
    // Stop-list text: one entry per line, white space stripped, empty lines skipped; each
    // entry maps to its running number (a repeated entry keeps the later one).
    static QMap<QString, int> parseStoplist(const QString& text);
    // [Search] PageLength; the default for anything but a positive number.
    static int pageLength(const QString& text);
};
