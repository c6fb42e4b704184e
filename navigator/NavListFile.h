#pragma once
#include <QByteArray>
#include <QDomDocument>
#include <QString>

// Reading and writing the XML of list files and list-item transfers, without any widget.
class NavListFile
{
public:
    // Element nesting allowed in a list; deeper documents are refused so that building,
    // saving and freeing an outline never runs out of stack.
    static const int MaxDepth = 1000;

    static bool parse(const QByteArray& data, QDomDocument& doc, QString* error = nullptr);
    static bool parse(const QString& text, QDomDocument& doc, QString* error = nullptr);
    static bool read(const QString& path, QDomDocument& doc, QString* error = nullptr);

    // The document as UTF-8 text with an indentation of 3 blanks per level.
    static QByteArray toBytes(const QDomDocument& doc);
    // Writes through a temporary file, so a failed save leaves the old file as it was.
    static bool write(const QString& path, const QDomDocument& doc, QString* error = nullptr);

    // A fresh document holding the XML declaration and the root "vesknav" with version "1.0".
    static QDomElement createRoot(QDomDocument& doc);
};
