#pragma once
#include <QString>

// What the rich-text engine's reading of a page costs before any layout, bounded. Its import
// adds each list item to its list at a cost in proportion to the items before it, places each
// picture (floating or not) at a cost in proportion to the paragraph before it, matches every
// style rule against every element, and shapes a letter with all its combining marks as one
// cluster. Each term is held within its share of the page's own length and a fixed allowance,
// so their sum is too:
// - a list of more than kMaxListItems items goes on as another list, its numbers written out,
//   and every fewer items while the page's lists together cost more than their budget;
// - a picture after kPictureBlock characters of a paragraph that already holds one starts a
//   paragraph of its own (<div/>), text and pictures kept;
// - style rules past what the page's elements allow are left out, the later ones first (a style
//   element counting as one), and a style element with none left goes whole;
// - a letter keeps its first kMaxMarks combining marks.
// Works on what RichTextSubset and HtmlNesting hand on; a page within the bounds is handed back
// unchanged, and bounding what this returns changes nothing.
namespace EngineImport {

constexpr int kMaxListItems = 250;
// Items times the items before them in their list, summed over the page's lists: a list goes on
// as another every fewer items (not under kMinListItems) while the sum passes this budget.
constexpr qint64 kListPairsPerChar = 1;
constexpr qint64 kListPairsAllowance = 1 << 17;
constexpr int kMinListItems = 16;
constexpr qsizetype kPictureBlock = 2048;
constexpr int kMaxMarks = 32;
// Style rules times elements: about half a character of a flat page each.
constexpr qint64 kRuleElementsPerChar = 2;
constexpr qint64 kRuleElementsAllowance = 1 << 20;

struct Stats
{
    int listsSplit = 0;      // lists continued as another list
    int paragraphsSplit = 0; // paragraphs broken before a picture
    int rulesDropped = 0;    // style rules (selectors) left out
    int marksDropped = 0;
    int itemsUnlisted = 0;   // items past their list's size in a table within it, handed on as lines
    qint64 listCost = 0;    // items times the items before them in their list
    qint64 pictureCost = 0; // pictures times the paragraph before them
    qint64 ruleCost = 0;    // style rules times elements
    // The elements the rules are matched against, and the rules the page's own sheets leave
    // for its linked ones.
    qint64 ruleElements = 0;
    qint64 rulesLeft = 0;
};

QString bound(const QString& html, Stats* stats = nullptr);

// A linked sheet (normalized) as the engine is to get it: its rules kept while *rulesLeft allows,
// the sheet itself counting as one, the later rules left out first; *rulesLeft is lowered by
// what it keeps. The engine asks for the linked sheets while it reads the page, after the page's
// own are counted: they share the page's budget (Stats::rulesLeft) and come after them.
QString boundLinkedSheet(const QString& sheet, qint64* rulesLeft, Stats* stats = nullptr);

// A list item's number as the engine writes it for a list style ("decimal", "lower-alpha",
// "upper-alpha", "lower-roman", "upper-roman"); empty for other styles.
QString itemNumber(int number, const QString& style);

} // namespace EngineImport
