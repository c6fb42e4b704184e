#pragma once
#include <QString>

// Bounds the nesting of a page before the rich-text engine sees it. The engine's parse grows with
// the square of the element nesting, and deep enough pages exhaust its stack (and the layout
// worker's). The page is one RichTextSubset::normalize wrote: known elements only, each tag
// written one way. Its elements are followed the way the engine opens and closes them (its own
// repairs of unclosed tags included), in one pass; where the engine could read a page otherwise,
// the deeper reading is taken. Elements past the limit lose their tags and keep their text, rows
// and cells of a flattened table become line breaks and spaces. What nesting within the limit
// costs to lay out is the layout worker's trial to find. A page within the limit is handed back
// unchanged, the same string.
class HtmlNesting
{
public:
    static constexpr int kMaxDepth = 100; // open elements, all kinds

    static QString bound(const QString& html);
};
