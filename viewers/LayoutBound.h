#pragma once
#include <QtGlobal>

class QTextDocument;

// The text engine's layout never ends once a document is taller than 2^23 pixels, and every
// length clamped on its own still adds up past that. A document the engine built is measured
// here before it is laid out: its blocks, frames, tables and formats, in the engine's own pixels,
// give a height it cannot pass at any text width of at least kNarrowest. A taller one is made
// flatter in place (line heights, then margins and paddings, then picture heights, then font
// sizes) until it fits under kMaxHeight.
namespace LayoutBound {

// Well under the engine's limit, and far above any page read as intended.
constexpr qreal kMaxHeight = 4000000;
// The narrowest text width the bound holds for; a view laid out narrower checks again.
constexpr qreal kNarrowest = 200;

// What flatten changed, in the order it tries.
enum Step : int {
    kLineHeights = 1,
    kMargins = 2,
    kPictures = 4,
    kFonts = 8,
    kUnbounded = 16, // still over the limit with everything flattened
};

// An upper bound of the height the document reaches laid out at any text width of at least
// narrowest (or unwrapped). Linear in the document; pictures are measured as the document's
// loader gives them.
qreal height(QTextDocument* doc, qreal narrowest = kNarrowest);

// Makes the document fit under maxHeight; returns the steps it took (0 when it fitted).
int flatten(QTextDocument* doc, qreal narrowest = kNarrowest, qreal maxHeight = kMaxHeight);

// Keeps the document flat from now on: every change that adds content is measured, and
// flattened, before the engine lays it out. Held by the document.
void guard(QTextDocument* doc);

// Measures the guarded document again for a view about to lay it out at a text width below
// kNarrowest.
void recheck(QTextDocument* doc, qreal width);

} // namespace LayoutBound
