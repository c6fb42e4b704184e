#pragma once
#include <QtGlobal>

class QFont;
class QTextCursor;
class QTextDocument;
class QTextDocumentFragment;
class QTextEdit;

// The text engine's layout never ends once a document is taller than 2^23 pixels, and every
// length clamped on its own still adds up past that. A document the engine built is measured
// here before it is laid out: its blocks, frames, tables and formats, in the engine's own pixels,
// give a height it cannot pass at any text width of at least kNarrowest. A taller one is made
// flatter in place (line heights, then margins and paddings, then picture heights, then font
// sizes) until it fits under kMaxHeight.
namespace LayoutBound {

// Well under the engine's limit, and far above any page read as intended.
constexpr qreal kMaxHeight = 4000000;
// The narrowest text width the bound holds for; a view narrower scrolls.
constexpr qreal kNarrowest = 200;

// What flatten changed, in the order it tries.
enum Step : int {
    kPageBreaks = 32, // on pages only
    kLineHeights = 1,
    kMargins = 2,
    kPictures = 4,
    kFonts = 8,
    kUnbounded = 16, // still over the limit with everything flattened
};

// An upper bound of the height the document reaches laid out at any text width of at least
// narrowest (or unwrapped), in its layout's own units: its default font (or font), its paint
// device's resolution, and on pages (a page size with a height) what paging adds. Linear in the
// document; pictures are measured as the document's loader gives them.
qreal height(QTextDocument* doc, qreal narrowest = kNarrowest);
qreal height(QTextDocument* doc, qreal narrowest, const QFont& font);

// Makes the document fit under maxHeight; returns the steps it took (0 when it fitted).
int flatten(QTextDocument* doc, qreal narrowest = kNarrowest, qreal maxHeight = kMaxHeight);

// Keeps the document within the bound from now on: every change is measured before the engine
// lays it out, and a document no editable view shows is flattened when it would pass. Held by
// the document. A document without a page size (0 x 0) is not laid out and not measured.
void guard(QTextDocument* doc);
// The same for the edit's document, and the roads by which the edit lays it out again: a font
// (zoom, text size) that would take it past the bound is refused, and below kNarrowest the edit
// scrolls sideways instead of wrapping narrower. While the edit is editable its document is
// the user's and is never rewritten: what edits it measures first (room, heightAfter).
void guard(QTextEdit* edit);
// The same for a view whose content, while it is read-only, was tried in the layout worker at
// the view's width and text size, and is tried again when either grows costlier: read-only, its
// document is neither measured nor flattened (the deadline ends what it cannot lay out), and a
// larger text is left to the view's trial. Editable, it is guarded as above.
void guardEditable(QTextEdit* edit);

// Whether the guard has rewritten the document since its content was last set: what shows is
// not what was written, and must not be saved.
bool flattened(const QTextDocument* doc);

// The height that may still be added to the document.
qreal room(QTextDocument* doc);

// The height of the blocks an insertion of piece at the cursor (over its selection) leaves, at
// most: what the insertion may add to the document.
qreal heightAfter(const QTextCursor& at, const QTextDocumentFragment& piece);

} // namespace LayoutBound
