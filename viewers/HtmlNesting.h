#pragma once
#include <QString>

#include <functional>

// Bounds the nesting of a page before the rich-text engine sees it, and what its layout will
// cost. The engine's parse and layout grow with the square of the element nesting, its layout
// doubles with each table a text is nested in, and deep enough pages exhaust its stack. The
// page's elements are followed the way the engine opens and closes them (its own repairs of
// unclosed tags included), in one pass; where the engine could read a page otherwise, the
// deeper reading is taken. Elements past the limits lose their tags and keep their text,
// rows and cells of a flattened table become line breaks and spaces. When the layout would
// cost more than the limit, the outer tables of the costliest nests are flattened the same
// way, a few passes more. A page within the limits is handed back unchanged, the same string.
class HtmlNesting
{
public:
    static constexpr int kMaxDepth = 100;     // open elements, all kinds
    static constexpr int kMaxTableDepth = 6;  // tables within tables
    static constexpr int kMaxIndentDepth = 8; // lists, block quotes and definition lists within each other
    // The layout cost is counted in the grid each table makes the engine build (its rows times
    // its widest row's columns, spans included, each cell weighing a few characters) and in the
    // characters laid out in it, doubled for each table around: the page laid out flat costs its
    // length. Tables may add this much to it, a few tenths of a second of the engine's layout
    // (bench_htmlviewer).
    static constexpr qint64 kMaxExtraCost = 1 << 17;
    // What a cell of a table's grid costs, in characters.
    static constexpr qint64 kCellCost = 8;

    struct Stats
    {
        int depth = 0;      // deepest nesting handed on
        int tableDepth = 0; // deepest table nesting handed on
        int dropped = 0;    // elements whose tags were left out
        qint64 cost = 0;    // layout cost of what is handed on
    };

    static QString bound(const QString& html, Stats* stats = nullptr);
    // The same, with what a later stage makes of the page (handOn) counted in its cost: handOn's
    // result is returned, and reading it again finds it within the limits.
    static QString bound(const QString& html, const std::function<QString(const QString&)>& handOn, Stats* stats = nullptr);
};
