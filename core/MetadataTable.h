#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The tab-delimited metadata table of the production export and import: one header line
// ("Path", "FileName", then property columns) and one line per asset, every field followed
// by the delimiter. A field that holds the delimiter or starts with a double quote is
// written in double quotes with its inner quotes doubled, so that it reads back unchanged.
class MetadataTable
{
public:
    // One property column: "prefix:local[:language]".
    struct Column {
        QString name;
        QString prefix;
        QString localName;
        QString language; // null when the name carries none
        bool isAnnotations() const;
    };
    // Where the header puts the asset's folder, its file name and each property column.
    struct Layout {
        int pathField = -1;
        int fileField = -1;
        QList<QPair<int, Column>> properties;
    };

    static Column parseColumn(const QString& name);
    // The comma-separated column names of a setting, empty entries dropped.
    static QList<Column> parseColumns(const QString& commaList);

    // One field, delimiter included; line breaks become blanks.
    static QString field(const QString& value, QChar delimiter = QLatin1Char('\t'));
    static QString headerLine(const QList<Column>& columns);

    // UTF-8 text (a byte-order mark skipped) as lines without their line ends.
    static QStringList splitLines(const QByteArray& bytes);
    // The fields of one line, quoted fields unwrapped; any other field as it stands.
    static QStringList splitFields(const QString& line, QChar delimiter = QLatin1Char('\t'));
    // Header fields by name ("Path", "FileName"); a header without them is taken as the
    // older layout whose folder is the second field and file name the third. Property columns
    // are the ones after both; columns with an empty name keep their place and are skipped.
    static Layout mapHeader(const QStringList& headerFields);

    // Whether an imported value leaves the current one as it is; the table cannot carry
    // line breaks, so a value equal to the current one with its breaks as blanks is the same.
    static bool sameValue(const QString& current, const QString& imported);
    static QString flattenLineBreaks(const QString& value);

    static QString joinAnnotationTexts(const QStringList& texts);
    static QStringList splitAnnotationTexts(const QString& value);

    // A log or backup name in folder that carries the date and time and names no existing file:
    // base + "_yyyy-MM-dd_hhmmss" + suffix, with "_2", "_3"... before the suffix when taken.
    static QString datedFileName(const QString& folder, const QString& base, const QString& suffix,
                                 const QDateTime& when);
    // The log text: the date line, then CHANGES and ERRORS sections when they have lines.
    static QString logText(const QDateTime& when, const QStringList& changes, const QStringList& errors);
    // Writes text as UTF-8 through a temporary file; false, with the old file kept, on failure.
    static bool writeUtf8(const QString& path, const QString& text);
};
