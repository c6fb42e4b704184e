#pragma once
#include "LayoutBackstop.h"

#include <QImage>
#include <QString>
#include <QTextDocument>
#include <QVariant>

#include <functional>

class QImageReader;
class QMimeData;
class QTextEdit;

// What the rich-text engine may see of content that is not a page read through the page's
// file access: normalized, its nesting and length bounded, and no resource it would go and fetch itself.
// The engine opens a resource's name as a file whenever the answer it gets is null (any
// resource) or no picture (a picture), blocking on a FIFO and reading past every confinement,
// and it retries a failed picture at every layout; so nothing that is not served is ever
// answered with nothing.
namespace ConfinedRichText {

// The picture shown for one that may not be read or is not there: a small empty frame.
QImage placeholder();

// The answer for a resource that is not served: the placeholder for a picture, an empty
// text for anything else.
QVariant withheld(int type);

// Decoding reads every row of a picture whatever size it is shown at, and every format but JPEG
// decodes it whole before making it smaller: a picture past these is not decoded at all.
constexpr qint64 kMaxNaturalPixels = 64ll << 20; // one that decodes scaled
constexpr qint64 kMaxWholePixels = 16ll << 20;   // one decoded whole
// What one page's pictures may read together.
constexpr qint64 kPageNaturalPixels = 128ll << 20;
// Whether the reader's picture decodes at a smaller size without being decoded whole.
bool decodesScaled(QImageReader& reader);
// Whether a picture of that natural size may be decoded at all.
bool decodable(const QSize& natural, bool scaled);

// A picture as the engine is to get it: decoded here, or the placeholder when it cannot be
// (or is past the natural size it may have).
QVariant picture(const QByteArray& bytes);

// The loader of content that may read no file: the program's own pictures (qrc) only, every
// other resource withheld. A text edit showing such content answers its loadResource with it.
QVariant load(int type, const QUrl& name);

// The document every layout the program starts outside a text edit is made of: it reads no file. A document whose parent is a text
// edit asks the edit's loader (the edits showing content answer confined), else load().
// QTextDocument::clone makes plain documents: copies are made with copy().
class Document : public QTextDocument
{
public:
    explicit Document(QObject* parent = nullptr);

    // A copy of from, its page size set before the content arrives, so that it is built in the
    // units it is laid out in.
    static Document* copy(const QTextDocument* from, QObject* parent);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// Each picture is asked of the layout worker and held by the document, decoded or as a stand-in:
// a page keeps its first kMaxPictures pictures; the tags of further ones are left out.
constexpr int kMaxPictures = 1000;
// A page or a piece of content as the engine may see it: only the tags, attributes and styles
// the engine knows, every number clamped (RichTextSubset), its pictures and nesting bounded.
// What its layout costs is left to the layout worker's trial. Bounding what this returns changes
// nothing. *droppedPictures, when given, receives how many pictures were left out.
QString bound(const QString& html, int* droppedPictures = nullptr);

// Content for the engine: cut to maxLength characters (never within a tag, a character
// reference or a surrogate pair; the engine closes what is left open), then bound.
QString bounded(const QString& html, qsizetype maxLength);

// The doors: markup from content or the clipboard reaches the engine through these only, bounded
// as bound() bounds it.
void setHtml(QTextEdit* edit, const QString& html);

// The engine reads markup at about four megabytes a second: a piece of markup longer than this
// goes in as its text.
constexpr qsizetype kMaxRichPiece = 1 << 20;

// Where a paste or a drop goes.
struct PasteTarget
{
    qsizetype maxLength = -1; // the most characters the edit's text may have; none when negative
    // What tells the bytes the edit's page takes as it would be saved with a markup as its
    // document's (toHtml), on any thread (asked on the window as the paste starts), and the most
    // it may: a paste leaves it savable. Not measured when null.
    std::function<std::function<qint64(const QString& html)>()> savedSize;
    qint64 maxSaved = -1;
    // Answers the layout worker's requests for what the piece names (LayoutBackstop).
    LayoutBackstop::Resources resources;
    // How the edit's page, written out with the piece in and bound, is tried as it will open
    // again; when null, it is tried as the edit lays it out.
    std::function<LayoutBackstop::Trial(const QString& page)> opening;
    // Told what each trial of the paste waited on the worker.
    std::function<void(const LayoutBackstop::Report&)> waited;
};

// What of a paste went in, and why not all of it as it came.
struct Pasted
{
    enum Plain { kFormatted, kMarkupTooLong, kTooSlow, kUnchecked, kPlainPastSave };
    enum Cut { kWhole, kPastLength, kPastSave, kPastTime };
    qsizetype offered = 0;  // characters it brought, line breaks not counted
    qsizetype inserted = 0; // of them, those that went in
    Plain plain = kFormatted; // why its markup went in as its text
    Cut cut = kWhole;         // why not all of it went in
    qint64 maxSaved = -1;
};

// A paste or a drop into edit, at its cursor, when it is editable. The window goes on while the
// page with what it brings in is tried in the layout worker (PasteTarget::opening): its markup,
// when the edit takes rich text, goes through the door; markup longer than kMaxRichPiece, or that
// leaves a page that does not lay out in time (or finds no worker to try it, or has a paragraph,
// list or table that would hold the window as it goes in), goes in as its text, as does Markdown. Text goes in as much as the edit holds and can save, cut at a line's
// end, a long one in lines of at most LayoutBackstop::kPlainParagraph characters, and as much as
// leaves the page laying out in time. Nothing, with a beep, when nothing fits.
// It goes in when its verdicts come, as one step to undo, where the cursor was when it was asked
// (moved by what the user wrote since, which stays as written; a selection the user wrote in
// meanwhile is kept, the piece going after it). It goes in in pieces laid out between the
// window's events; the user's input to the edit and its actions (afterPaste) wait meanwhile and
// then follow it, a step of its own; a drop is refused. A paste asked while another is pending in the
// same edit waits its turn; one whose edit goes, stops being editable or shows another content
// first is dropped. done is told what went in (not of a dropped paste).
void insertFromMimeData(QTextEdit* edit, const QMimeData* source, const PasteTarget& target,
                        std::function<void(const Pasted&)> done = {});
void insertFromMimeData(QTextEdit* edit, const QMimeData* source, qsizetype maxLength = -1);
// An action on edit (a menu's): now, or while a paste goes into edit, after it, in order with the
// input held meanwhile.
void afterPaste(QTextEdit* edit, std::function<void()> action);
// Whether a paste asked of edit has not gone in yet.
bool pastePending(const QTextEdit* edit);
// Whether insertFromMimeData finds anything to insert in source.
bool canInsertFromMimeData(const QMimeData* source);
// The status line's words on a paste that did not go in whole as it came; empty when it did.
QString pasteMessage(const Pasted& pasted);

// Text from content into an editor of plain text (a metadata value, notes), as notes pages are
// shown: as written, and editable when asked, when it lays out in time at the edit's width (tried
// in the layout worker past kSmallEditorText characters, without waiting: until its verdict the
// edit shows the plain form, read-only); else in the plain form of a page, cut past what that
// keeps, read-only, so that nothing of it is edited or saved cut. False when it is not shown as
// written now.
constexpr qsizetype kSmallEditorText = 4096;
bool setEditorText(QTextEdit* edit, const QString& text, bool editable);

// Content as a tool tip: cut as an Info row is (ShownText::shortened) and never read as markup:
// unchanged when nothing in it looks like markup, else escaped.
QString toolTip(const QString& text);
// Markup for a label that shows rich text: bounded, and without pictures (a label's engine
// would read them from any file they name).
QString labelText(const QString& html);

} // namespace ConfinedRichText
