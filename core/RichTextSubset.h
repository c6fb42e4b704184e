#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>

#include <limits>
#include <vector>

// Markup as the rich-text engine is to get it: its own documented subset and nothing else. Tags,
// attributes and style properties it does not know are left out (the text of an unknown element
// stays), and every number it would lay out by is clamped to what a page needs. What comes out is
// written one way only (names in lower case, values quoted, numbers plain), so that normalizing it
// again changes nothing. Its nesting is bounded as it is written: the engine's parse grows with the
// square of the element nesting, and deep enough pages exhaust its stack (and the layout worker's).
namespace RichTextSubset {

// What an attribute or a style property holds, and how a number in it is clamped.
enum class Value : quint8 {
    Text,        // kept as written (colours, names, links, keywords)
    Style,       // style declarations
    Margin,      // margins, paddings, text indents
    Border,      // border widths
    CellSpace,   // cellpadding, cellspacing
    FontSize,    // font sizes
    FontStep,    // <font size>: 1 to 7, or a step from the default
    LineHeight,  // line heights
    Size,        // widths and heights of tables, cells, rules and pictures
    Spacing,     // letter and word spacing
    IndentLevel, // the engine's own indent levels
    Weight,      // font weights
    Count,       // list numbering start
    ColSpan,
    RowSpan,
};

struct Attribute
{
    const char* name;
    const char* tags; // the tags that have it, space-separated; nullptr for all
    Value value;
};

struct Property
{
    const char* name;
    Value value;
};

// The largest magnitude a number may have, by unit: a unit without a limit (0) is not taken.
// "plain" is a number without a unit.
struct Limit
{
    Value value;
    double px;
    double percent;
    double plain;
    bool negative; // may be below zero
};

// Open elements, all kinds.
constexpr int kMaxDepth = 100;

// HTML's own limits for spans.
constexpr int kMaxColSpan = 1000;
constexpr int kMaxRowSpan = 65534;

const std::vector<Attribute>& attributes();
const std::vector<Property>& properties();
const Limit& limit(Value value);

// The tags, attribute and property names, units and the numbers at and past each limit: the
// words a fuzzer needs to reach every rule.
QStringList dictionary();

// A page, a heading or a caption, normalized. Elements past kMaxDepth lose their tags and keep their
// text, rows and cells of a flattened table become line breaks and spaces; what nesting within
// the limit costs to lay out is the layout worker's trial to find. Every picture past the first
// maxPictures is left out; *droppedPictures, when given, receives how many.
QString normalize(const QString& html, int maxPictures = std::numeric_limits<int>::max(), int* droppedPictures = nullptr);
// The declarations of a style attribute ("margin-top: 4px; color: red"), normalized.
QString normalizeDeclarations(QStringView style);
// A style sheet (a style element's text, or one a page links to), normalized: rules with their
// selectors, at-rules left out.
QString normalizeStyleSheet(QStringView css);
// One number with its unit, clamped for what holds it; an empty string when the engine could
// not read it as a number of that kind.
QString clampNumber(Value value, QStringView token);

} // namespace RichTextSubset
