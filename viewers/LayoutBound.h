#pragma once
#include <QtGlobal>

class QFont;
class QTextDocument;
class QTextEdit;

// The text engine's layout never ends once a document is taller than 2^23 pixels. What a view
// shows read-only, what is printed as written and what a paste leaves was laid out in the layout
// worker, whose deadline ends what passes it (and a paste's page no taller than kMaxHeight); what
// the window lays out untried (a print's plain text, an edited page at a larger text) is measured
// here: its blocks, frames, tables and formats, in the engine's own pixels, give a height it
// cannot pass at any text width of at least kNarrowest.
namespace LayoutBound {

// Well under the engine's limit, and far above any page read as intended.
constexpr qreal kMaxHeight = 4000000;
// The narrowest text width pages are tried and measured at; a view narrower scrolls.
constexpr qreal kNarrowest = 200;

// An upper bound of the height the document reaches laid out at any text width of at least
// narrowest (or unwrapped), in its layout's own units: its default font (or font), its paint
// device's resolution, and on pages (a page size with a height) what paging adds. Linear in the
// document; pictures are measured as the document's loader gives them.
qreal height(QTextDocument* doc, qreal narrowest = kNarrowest);
qreal height(QTextDocument* doc, qreal narrowest, const QFont& font);
// The same for a document no view shows, laid out at its page's width (at least kNarrowest).
qreal heightAtPageWidth(QTextDocument* doc);

// Below kNarrowest the edit scrolls sideways instead of wrapping narrower; while it is editable,
// a font (zoom, text size) that would take its document past the bound is refused. What the
// user types is their own and is not measured.
void guard(QTextEdit* edit);

} // namespace LayoutBound
