#pragma once
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

// The tab-delimited tables of the metadata export and import. A field holding the
// delimiter, a quote or a line break is quoted with inner quotes doubled, so a table reads
// back exactly; every field, the last of a line too, is followed by the delimiter.
class DelimitedText
{
public:
    static QString field(const QString& value, QChar delimiter = QLatin1Char('\t'));
    // Records of text; a record's trailing delimiter ends its last field.
    static QList<QStringList> parse(const QString& text, QChar delimiter = QLatin1Char('\t'));
};
