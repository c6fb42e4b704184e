#pragma once
#include <QByteArray>
#include <QDomDocument>
#include <QIODevice>
#include <QString>

#include "NavListNode.h"

class ProgressPump;

#include <vector>

// Reading and writing the XML of list files and list-item transfers, without any widget.
class NavListFile
{
public:
    // Element nesting allowed in a list; deeper documents are refused so that building,
    // saving and freeing an outline never runs out of stack.
    static const int MaxDepth = 1000;

    // What a list file or a list-item transfer holds.
    enum Scope {
        ListFile, // the head and the first "tlist" directly below the root element
        Transfer  // the first "tlist" anywhere; no head
    };
    struct Outline
    {
        QString title;         // the last usable head title
        bool hasTitle = false;
        bool hasRoot = false;  // an element "vesknav" anywhere
        bool hasTlist = false;
        std::vector<NavListNode> taxa;
        int nodes = 0;         // the "tlist" and every taxon read
        int nextIndex = 0;     // the load index after the last taxon
    };
    // Reads an outline straight from the bytes; taxa without "order" are numbered from
    // firstIndex in document order, depth first.
    static bool readOutline(const QByteArray& data, Scope scope, int firstIndex, Outline& out,
                            QString* error = nullptr);
    // The same from an open device, read a block at a time; a pump keeps the window painting.
    static bool readOutline(QIODevice* device, Scope scope, int firstIndex, Outline& out, QString* error = nullptr,
                            ProgressPump* pump = nullptr);
    static bool readOutline(const QString& text, Scope scope, int firstIndex, Outline& out,
                            QString* error = nullptr);

    static bool parse(const QByteArray& data, QDomDocument& doc, QString* error = nullptr);
    static bool parse(const QString& text, QDomDocument& doc, QString* error = nullptr);

    // The document as text with an indentation of 3 blanks per level, as the DOM writes it.
    static QString toText(const QDomDocument& doc);
    // The same as UTF-8.
    static QByteArray toBytes(const QDomDocument& doc);
    // Writes through a temporary file, so a failed save leaves the old file as it was.
    static bool write(const QString& path, const QDomDocument& doc, QString* error = nullptr);

    // A fresh document holding the XML declaration and the root "vesknav" with version "1.0".
    static QDomElement createRoot(QDomDocument& doc);
};
