/*
 * Turns an outline, already flattened into rows with a depth, into rich text for printing or into
 * tab-delimited lines. Both keep the order of the rows.
 */
#include "NavListText.h"

QString NavListText::richText(const QList<Row>& rows, int indent)
{
    if (rows.isEmpty())
        return QString();
    QString text = QStringLiteral("<b>") + rows.first().title.toHtmlEscaped() + QStringLiteral("</b><br><br>");
    const QString blank = QStringLiteral("&nbsp;");
    for (const Row& row : rows) {
        text += QStringLiteral("<br>");
        // HTML folds ordinary blanks, hence the non-breaking ones: depth 2 with indent 3 gives
        // six. A negative product counts as 0.
        text += blank.repeated(qMax(0, row.depth * indent));
        text += row.title.toHtmlEscaped();
    }
    return text;
}

QString NavListText::tabDelimited(const QList<Row>& rows)
{
    const QChar tab(u'\t');
    QString text = QStringLiteral("Level\tOrder\tName\tPath\tNotes");
    for (const Row& row : rows) {
        // The break goes before each row, so an empty list gives the header alone.
        text += QChar(u'\n');
        text += QString::number(row.depth) + tab + escapeField(row.order) + tab + escapeField(row.title) + tab
            + escapeField(row.path) + tab + escapeField(row.notes);
    }
    return text;
}

QString NavListText::escapeField(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (QChar c : field) {
        switch (c.unicode()) {
        // Doubling the backslash keeps a field's own backslash followed by t distinct from an
        // escaped TAB.
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        default: out += c; break;
        }
    }
    return out;
}
