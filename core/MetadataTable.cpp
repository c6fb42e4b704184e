/*
 * Converts metadata tables between text and columns, and composes the text and file names of logs.
 * For writing, parseColumns turns a setting into columns, headerLine makes the first line from
 * them and field makes a cell of a later line. For reading, splitLines cuts the bytes into lines,
 * splitFields cuts a line into values, and mapHeader turns the header's values into the indexes at
 * which the other lines' values are found. field and splitFields must keep to the same quoting
 * rule, and sameValue allows for the line breaks that field removes.
 */
#include "MetadataTable.h"
#include "SafeSave.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString kAnnotationSeparator = QStringLiteral(" | ");
const QChar kQuote = QLatin1Char('"');

} // namespace

bool MetadataTable::Column::isAnnotations() const
{
    return prefix == QLatin1String("asset") && localName == QLatin1String("annotations");
}

// Cuts the name at its colons: "dc:title:x-default" gives prefix dc, local name title and language
// x-default. A name without a colon becomes a prefix with a null local name, and parts past the
// third are ignored.
MetadataTable::Column MetadataTable::parseColumn(const QString& name)
{
    Column c;
    c.name = name;
    const QStringList parts = name.split(QLatin1Char(':'));
    c.prefix = parts.value(0);
    c.localName = parts.value(1);
    // "dc:title:" leaves the language null, just as "dc:title" does.
    if (parts.size() > 2 && !parts.at(2).isEmpty())
        c.language = parts.at(2);
    return c;
}

QList<MetadataTable::Column> MetadataTable::parseColumns(const QString& commaList)
{
    QList<Column> columns;
    for (const QString& name : commaList.split(QLatin1Char(','), Qt::SkipEmptyParts))
        columns.append(parseColumn(name));
    return columns;
}

QString MetadataTable::flattenLineBreaks(const QString& value)
{
    QString v = value;
    // The pair goes first so that a Windows line end becomes one blank, not two.
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return v;
}

QString MetadataTable::field(const QString& value, QChar delimiter)
{
    QString v = flattenLineBreaks(value);
    // Quotes matter to the reader only at the start of a field, so 5" pipe is written as it
    // stands, while "a" becomes """a""".
    if (v.contains(delimiter) || v.startsWith(kQuote)) {
        v.replace(kQuote, QLatin1String("\"\""));
        v = kQuote + v + kQuote;
    }
    return v + delimiter;
}

QString MetadataTable::headerLine(const QList<Column>& columns)
{
    QString line = field(QStringLiteral("Path")) + field(QStringLiteral("FileName"));
    for (const Column& c : columns)
        line += c.name + QLatin1Char('\t');
    return line + QLatin1Char('\n');
}

QStringList MetadataTable::splitLines(const QByteArray& bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    // A final line end leaves one empty entry: "a\nb\n" splits into a, b and an empty string,
    // which is dropped. Empty input thus gives an empty list, while blank lines further up stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Walks the line with i at the start of a field and leaves it on the delimiter or at the end.
// Inside quotes, j scans and run marks the first character not yet copied: for "a""b" the doubled
// pair copies a" and moves run to b, then the closing quote copies b, giving a"b.
QStringList MetadataTable::splitFields(const QString& line, QChar delimiter)
{
    QStringList fields;
    fields.reserve(line.count(delimiter) + 1);
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (true) {
        QString value;
        if (i < n && line.at(i) == kQuote) {
            // A quote closes the field only before the delimiter or the end of the line, so a
            // lone quote inside (as older tables wrote them) stays part of the value. Text
            // between doubled quotes is copied a run at a time.
            qsizetype j = i + 1;
            qsizetype run = j;
            bool closed = false;
            while (j < n) {
                if (line.at(j) != kQuote) {
                    ++j;
                } else if (j + 1 < n && line.at(j + 1) == kQuote) {
                    // The length takes in the first quote of the pair; stepping j by two skips the
                    // second.
                    value += QStringView(line).sliced(run, j + 1 - run);
                    j += 2;
                    run = j;
                } else if (j + 1 == n || line.at(j + 1) == delimiter) {
                    value += QStringView(line).sliced(run, j - run);
                    closed = true;
                    ++j;
                    break;
                } else {
                    ++j;
                }
            }
            if (!closed) {
                // No closing quote: the field is taken as it stands.
                const qsizetype end = line.indexOf(delimiter, i);
                value = line.mid(i, end < 0 ? -1 : end - i);
                j = end < 0 ? n : end;
            }
            i = j;
        } else {
            const qsizetype end = line.indexOf(delimiter, i);
            value = line.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? n : end;
        }
        fields.append(value);
        if (i >= n)
            break;
        ++i; // the delimiter
        // A delimiter at the very end opens one more, empty field, so a line written by field
        // gives one value more than it has columns.
        if (i == n) {
            fields.append(QString());
            break;
        }
    }
    return fields;
}

MetadataTable::Layout MetadataTable::mapHeader(const QStringList& headerFields)
{
    Layout layout;
    for (int i = 0; i < headerFields.size(); ++i) {
        const QString name = headerFields.at(i).trimmed();
        if (layout.pathField < 0 && name.compare(QLatin1String("Path"), Qt::CaseInsensitive) == 0)
            layout.pathField = i;
        else if (layout.fileField < 0 && name.compare(QLatin1String("FileName"), Qt::CaseInsensitive) == 0)
            layout.fileField = i;
    }
    // When either name is missing, both indexes fall back together, even if the other was found. A
    // header shorter than three fields still gets 1 and 2, so they can lie past its end.
    if (layout.pathField < 0 || layout.fileField < 0) {
        layout.pathField = 1;
        layout.fileField = 2;
    }
    // Property columns follow the asset's two; any column before them is not read.
    const int first = qMax(layout.pathField, layout.fileField) + 1;
    for (int i = first; i < headerFields.size(); ++i) {
        const QString name = headerFields.at(i).trimmed();
        if (name.isEmpty() || i == layout.pathField || i == layout.fileField)
            continue;
        // The index kept is the place in the whole line, so skipped columns shift nothing: Path,
        // FileName, an empty name, dc:title gives the pair 3 and dc:title.
        layout.properties.append({i, parseColumn(name)});
    }
    return layout;
}

bool MetadataTable::sameValue(const QString& current, const QString& imported)
{
    if (current.isEmpty() && imported.isEmpty())
        return true;
    // Only the current value is flattened: "a\nb" now and "a b" imported count as the same, but
    // the reverse counts as a change.
    return current == imported || flattenLineBreaks(current) == imported;
}

QString MetadataTable::joinAnnotationTexts(const QStringList& texts)
{
    return texts.join(kAnnotationSeparator);
}

QStringList MetadataTable::splitAnnotationTexts(const QString& value)
{
    // An empty value gives a list of one empty text, not an empty list.
    return value.split(kAnnotationSeparator);
}

QString MetadataTable::datedFileName(const QString& folder, const QString& base, const QString& suffix,
                                     const QDateTime& when)
{
    const QString stem = folder + QLatin1Char('/') + base + QLatin1Char('_')
        + when.toString(QStringLiteral("yyyy-MM-dd_hhmmss"));
    QString name = stem + suffix;
    // The first name tried has no number; the count starts at 2 and rises until a name is free.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + suffix;
    return name;
}

QString MetadataTable::logText(const QDateTime& when, const QStringList& changes, const QStringList& errors)
{
    QString text = when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QStringLiteral("\n\n");
    if (!changes.isEmpty())
        text += QStringLiteral("CHANGES............................\n\n") + changes.join(QLatin1Char('\n'))
            + QStringLiteral("\n\n");
    if (!errors.isEmpty())
        text += QStringLiteral("ERRORS............................\n\n") + errors.join(QLatin1Char('\n'));
    return text;
}

bool MetadataTable::writeUtf8(const QString& path, const QString& text)
{
    return SafeSave::writeFile(path, text.toUtf8());
}
