#pragma once
#include <QtGlobal>

class QTextEdit;

// The text engine's layout never ends once a document is taller than 2^23 pixels. What the window
// lays out was laid out in the layout worker first, at a width of at least kNarrowest, whose
// deadline ends what passes it; what a paste leaves is no taller than kMaxHeight there, and a
// plain page is bounded by its lines.
namespace LayoutBound {

// Well under the engine's limit, and far above any page read as intended.
constexpr qreal kMaxHeight = 4000000;
// The narrowest text width pages are tried at; a view narrower scrolls.
constexpr qreal kNarrowest = 200;

// The edit's text width: its viewport's, but never under kNarrowest (narrower, it scrolls
// sideways), or held (over 0) at the width its content was tried at.
void fitWidth(QTextEdit* edit, qreal held = 0);
// Fits the edit's width as its viewport is resized.
void guard(QTextEdit* edit);

} // namespace LayoutBound
