/*
 * Writes single table fields and splits whole tables back into records. The two halves mirror each
 * other: field() ends each value with the delimiter and doubles inner quotes, and parse() walks
 * the text once, undoing both.
 */
#include "DelimitedText.h"

QString DelimitedText::field(const QString& value, QChar delimiter)
{
    const bool quote = value.contains(delimiter) || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\n'))
        || value.contains(QLatin1Char('\r'));
    if (!quote)
        return value + delimiter;
    QString out = value;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"') + delimiter;
}

QList<QStringList> DelimitedText::parse(const QString& text, QChar delimiter)
{
    QList<QStringList> records;
    QStringList record;
    QString current;
    // Tells a quoted empty field, which counts, from nothing at all after a trailing delimiter:
    // "a", tab, line end gives one field, and a blank line gives no record.
    bool inField = false; // something of the current field was seen
    int i = 0;
    const int n = text.size();
    auto endRecord = [&]() {
        if (inField || !current.isEmpty())
            record.append(current);
        if (!record.isEmpty())
            records.append(record);
        record.clear();
        current.clear();
        inField = false;
    };
    while (i < n) {
        const QChar c = text.at(i);
        // A quote opens quoting only at the start of a field; later it is plain text. Inside,
        // "a""b" yields a"b, and an unclosed quote runs to the end of the text.
        if (c == QLatin1Char('"') && !inField) {
            inField = true;
            ++i;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        current += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                current += text.at(i++);
            }
            continue;
        }
        if (c == delimiter) {
            record.append(current);
            current.clear();
            inField = false;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF counts as one line end.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRecord();
        } else {
            current += c;
            inField = true;
        }
        ++i;
    }
    endRecord();
    return records;
}
