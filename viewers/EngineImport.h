#pragma once
#include <QString>
#include <QStringView>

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
//   element counting as one), and a style element with none left goes whole; a rule counts its
//   declarations and the elements each combinator of its selectors walks from each element;
// - a letter keeps its first kMaxMarks combining marks;
// - a run that would pass kMaxRun UTF-16 units without a break opportunity (as the engine gets
//   it: both halves of a pair, a letter's marks, a picture's character) gets one before its next
//   letter or picture (a zero-width space), and a paragraph goes on as another (<div/>) once its
//   changes of direction and format runs pass kParagraphCost: the engine lays a paragraph out in
//   the square of these;
// - past kMaxNames distinct anchor names and distinct font families, further ones are left out:
//   the engine compares each new one with all before it (a few million pairs take a tenth of a
//   second; a page's own sections and references stay well within);
// - past kMaxFloats floating tables and pictures, they float no more: each float is laid out
//   against every line of the page.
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
// Style rules times elements: about half a character of a flat page each. A selector counts one
// for each element it is matched against, and for each element its last part may match (all,
// without an element name) one more for each declaration past the rule's first and for each
// element a combinator walks (the open elements for a descendant, the siblings for "+", their
// square for "~", whose every step looks its sibling up again).
constexpr qint64 kRuleElementsPerChar = 2;
constexpr qint64 kRuleElementsAllowance = 1 << 20;
// UTF-16 units the engine may find no break opportunity in.
constexpr qint64 kMaxRun = 1024;
// A paragraph's changes of direction and format runs, each weighing this much.
constexpr qint64 kParagraphCost = 4096;
constexpr qint64 kDirectionCost = 16;
constexpr qint64 kFormatCost = 16;
// Where a paragraph past its cost finds no space, it goes on as another this far on.
constexpr qint64 kParagraphSlack = 256;
constexpr int kMaxNames = 2048;
// Floating tables and pictures: each is laid out against every line of the page.
constexpr int kMaxFloats = 64;

struct Stats
{
    int listsSplit = 0;      // lists continued as another list
    int paragraphsSplit = 0; // paragraphs broken before a picture
    int rulesDropped = 0;    // style rules (selectors) left out
    int marksDropped = 0;
    int itemsUnlisted = 0;   // items past their list's size in a table within it, handed on as lines
    int paragraphsCut = 0;   // paragraphs gone on as another past their cost
    int breaksAdded = 0;     // break opportunities given to runs without one
    int namesDropped = 0;    // anchor names and font families left out
    int floatsDropped = 0;   // tables and pictures that float no more
    qint64 listCost = 0;    // items times the items before them in their list
    qint64 pictureCost = 0; // pictures times the paragraph before them
    qint64 ruleCost = 0;    // style rules times the elements they walk
};

QString bound(const QString& html, Stats* stats = nullptr);

// A list item's number as the engine writes it for a list style ("decimal", "lower-alpha",
// "upper-alpha", "lower-roman", "upper-roman"); empty for other styles.
QString itemNumber(int number, const QString& style);

} // namespace EngineImport
