#pragma once
#include <QList>
#include <QString>

// The printable rich text and the tab-delimited export of a list outline.
class NavListText
{
public:
    struct Row {
        int depth = 0;
        QString order;
        QString title;
        QString path;
        QString notes;
    };

    // Bold heading of the first row's title, then every row indented by depth x indent blanks.
    static QString richText(const QList<Row>& rows, int indent);
    // Header "Level Order Name Path Notes", then one line per row; no line break after the last.
    static QString tabDelimited(const QList<Row>& rows);
    // A field with backslash, TAB, CR and LF written as \\, \t, \r and \n, so every row stays one line.
    static QString escapeField(const QString& field);
};
