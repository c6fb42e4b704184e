#pragma once
#include <QString>

class QColor;
class QFont;
class QFontMetrics;
class QLabel;
class QPainter;
class QRect;

// How content (metadata values, titles, captions, file names, annotation texts) reaches the
// screen. A label, a tool tip or a message box left to itself takes text that looks like markup
// for rich text and hands it to the text engine, which lays out any nesting and opens any
// picture it names; content never decides that. It is shown as the text it is, or as rich text
// only through the confined, bounded engine, having been escaped before it went into a template.
namespace ShownText {

// The label shows its text as plain text, whatever is set on it later.
void makePlain(QLabel* label);
// Content on a label, as the text it is.
void setPlain(QLabel* label, const QString& text);

// A tool tip or a message that shows content as the text it is (both take markup for rich
// text by themselves): unchanged when nothing in it looks like markup, else escaped.
QString plainMessage(const QString& text);

// Content cut to a pixel width with "...", as plain text: no markup is looked at, so what is
// kept is the start of the text itself.
QString elided(const QString& text, const QFontMetrics& fm, int width, int alignment = 0);

// The longest rich text a caption hands to the engine.
constexpr int kMaxRichLength = 4096;

// Rich text (a template whose content was escaped) drawn on one line into rect, vertically
// centred, in that font and colour, cut with "..." where it is wider than rect. The engine
// reads no file for it and its nesting is bounded.
void drawRich(QPainter* painter, const QRect& rect, const QString& html, const QFont& font, const QColor& color);
// The width of what drawRich would draw, uncut.
int richWidth(const QString& html, const QFont& font);

} // namespace ShownText
