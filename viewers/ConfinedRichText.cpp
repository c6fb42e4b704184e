#include "ConfinedRichText.h"

#include "TriedRichText.h"

#include "EngineImport.h"
#include "HtmlEntities.h"
#include "HtmlNesting.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "Prompter.h"
#include "RichTextSubset.h"
#include "ShownText.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QLocale>
#include <QTextBlock>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QPointer>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTextFrame>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace ConfinedRichText {

QImage placeholder()
{
    static const QImage image = [] {
        QImage i(16, 16, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::transparent);
        QPainter p(&i);
        p.setPen(QColor(160, 160, 160));
        p.drawRect(0, 0, 15, 15);
        p.drawLine(3, 12, 12, 3);
        return i;
    }();
    return image;
}

QVariant withheld(int type)
{
    if (type == QTextDocument::ImageResource)
        return placeholder();
    return QByteArray("");
}

bool decodesScaled(QImageReader& reader)
{
    // Other handlers that take a scaled size decode the whole picture first.
    return reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize);
}

bool decodable(const QSize& natural, bool scaled)
{
    const qint64 area = qint64(std::max(0, natural.width())) * std::max(0, natural.height());
    return area > 0 && area <= (scaled ? kMaxNaturalPixels : kMaxWholePixels);
}

QVariant picture(const QByteArray& bytes)
{
    QImage image;
    if (!bytes.isEmpty()) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (decodable(reader.size(), false))
            image = reader.read();
    }
    return image.isNull() ? QVariant(placeholder()) : QVariant(image);
}

QVariant load(int type, const QUrl& name)
{
    if (name.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0 && type == QTextDocument::ImageResource) {
        QFile own(QLatin1Char(':') + name.path());
        if (own.open(QIODevice::ReadOnly))
            return picture(own.readAll());
    }
    return withheld(type);
}

Document::Document(QObject* parent)
    : QTextDocument(parent)
{
    LayoutBound::guard(this);
}

QVariant Document::loadResource(int type, const QUrl& name)
{
    auto* edit = qobject_cast<QTextEdit*>(parent());
    if (!edit)
        return load(type, name);
    QVariant answer;
    QMetaObject::invokeMethod(edit, "loadResource", Qt::DirectConnection, Q_RETURN_ARG(QVariant, answer), Q_ARG(int, type),
                              Q_ARG(QUrl, name));
    if (answer.isNull())
        return withheld(type);
    // Kept, as the engine keeps what its own loader gives: asked again at every layout otherwise.
    addResource(type, name, answer);
    return answer;
}

Document* Document::copy(const QTextDocument* from, QObject* parent, QPaintDevice* device, const QSizeF& pageSize)
{
    auto* doc = new Document(parent);
    if (!from)
        return doc;
    if (device)
        doc->documentLayout()->setPaintDevice(device);
    doc->setPageSize(pageSize.isEmpty() ? from->pageSize() : pageSize);
    doc->setDefaultFont(from->defaultFont());
    doc->setDefaultStyleSheet(from->defaultStyleSheet());
    doc->setDefaultTextOption(from->defaultTextOption());
    doc->setIndentWidth(from->indentWidth());
    doc->setBaseUrl(from->baseUrl());
    doc->setMetaInformation(QTextDocument::DocumentTitle, from->metaInformation(QTextDocument::DocumentTitle));
    doc->rootFrame()->setFrameFormat(from->rootFrame()->frameFormat());
    if (!from->isEmpty())
        QTextCursor(doc).insertFragment(QTextDocumentFragment(from));
    doc->setModified(false);
    return doc;
}

namespace {
// Whether the tag whose name starts at i (just after "<" and any spaces) is a picture to the
// engine: its name read as the engine reads it, in lower case, is "img".
bool isPicture(const QString& html, qsizetype i)
{
    const QStringView text(html);
    if (i >= text.size())
        return false;
    // Most names are plain and start with another letter.
    const char16_t first = text[i].unicode();
    if (first < 0x80 && first != u'i' && first != u'I' && first != u'"' && first != u'\'' && first != u'&')
        return false;
    if (first != u'"' && first != u'\'') {
        unsigned flags = 0;
        const qsizetype end = HtmlEntities::wordEnd(text, i, &flags);
        if (!(flags & (HtmlEntities::kWordReference | HtmlEntities::kWordNonAscii)))
            return text.mid(i, end - i).compare(QLatin1String("img"), Qt::CaseInsensitive) == 0;
    }
    return HtmlEntities::readWord(text, &i).toLower() == QLatin1String("img");
}
} // namespace

QString boundPictures(const QString& html, int max, int* dropped)
{
    if (dropped)
        *dropped = 0;
    QString out;
    qsizetype copied = 0;
    int seen = 0;
    for (qsizetype lt = html.indexOf(QLatin1Char('<')); lt >= 0; lt = html.indexOf(QLatin1Char('<'), lt + 1)) {
        qsizetype name = lt + 1;
        while (name < html.size() && html.at(name).isSpace())
            ++name;
        if (!isPicture(html, name) || ++seen <= max)
            continue;
        const qsizetype gt = html.indexOf(QLatin1Char('>'), name);
        const qsizetype end = gt < 0 ? html.size() : gt + 1;
        out += QStringView(html).mid(copied, lt - copied);
        copied = end;
        lt = end - 1;
        if (dropped)
            ++*dropped;
    }
    if (copied == 0)
        return html;
    out += QStringView(html).mid(copied);
    return out;
}

QString bound(const QString& html, int* droppedPictures)
{
    // Each stage reads the elements as the engine places them (HtmlElements) and counts on what
    // it hands on, so one pass is a fixed point: bounding what this returns changes nothing.
    // The nesting bound counts its cost on the page the import bound makes of what it hands on.
    const auto handOn = [](const QString& page) { return EngineImport::bound(page); };
    QString page = boundPictures(RichTextSubset::normalize(html), kMaxPictures, droppedPictures);
    QString out = HtmlNesting::bound(page, handOn);
    // Tags the nesting bound leaves out change the tables the normalizer clamped spans against:
    // what it hands on is normalized again, and then bounded as a page of its own, until it stays.
    for (int round = 0; round < 4 && out != page; ++round) {
        const QString again = RichTextSubset::normalize(out);
        if (again == out)
            break;
        page = again;
        out = HtmlNesting::bound(page, handOn);
    }
    return out;
}

QString boundPage(const QString& html, int* droppedPictures)
{
    return HtmlNesting::bound(boundPictures(RichTextSubset::normalize(html), kMaxPictures, droppedPictures));
}

namespace {
QString cut(const QString& html, qsizetype maxLength)
{
    if (html.size() <= maxLength)
        return html;
    qsizetype end = maxLength;
    const qsizetype tag = html.lastIndexOf(QLatin1Char('<'), end - 1);
    if (tag >= 0 && tag > html.lastIndexOf(QLatin1Char('>'), end - 1))
        end = tag;
    // A character reference is at most a few dozen characters of letters, digits and '#'.
    for (qsizetype i = end - 1; i >= 0 && end - i <= 40; --i) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('&')) {
            end = i;
            break;
        }
        if (!c.isLetterOrNumber() && c != QLatin1Char('#'))
            break;
    }
    if (end > 0 && html.at(end - 1).isHighSurrogate())
        --end;
    return html.left(end);
}
} // namespace

QString bounded(const QString& html, qsizetype maxLength)
{
    const QString out = bound(cut(html, maxLength));
    // Markup written out in full (values quoted) may be longer than it was.
    return out.size() <= maxLength ? out : bound(cut(out, maxLength));
}

void setHtml(QTextDocument* doc, const QString& html)
{
    if (doc)
        doc->setHtml(bound(html));
}

void setHtml(QTextEdit* edit, const QString& html)
{
    if (edit)
        edit->setHtml(bound(html));
}

namespace {
QTextDocumentFragment fragmentOfBound(const QString& boundHtml)
{
    // A piece is not laid out on its own: it is measured where it goes.
    Document doc;
    doc.setPageSize(QSizeF(0, 0));
    doc.setHtml(boundHtml);
    return QTextDocumentFragment(&doc);
}
} // namespace

QTextDocumentFragment fragment(const QString& html)
{
    return fragmentOfBound(bound(html));
}

namespace {
const QLatin1String kMarkdown("text/markdown");
const QLatin1String kQtRichText("application/x-qrichtext");

QString cutText(const QString& text, qsizetype maxLength)
{
    if (maxLength < 0 || text.size() <= maxLength)
        return text;
    qsizetype end = maxLength;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// At most maxLength characters of text, ending with a whole line where one fits, else at a blank.
QString cutAtLine(const QString& text, qsizetype maxLength)
{
    if (maxLength < 0 || text.size() <= maxLength)
        return text;
    if (maxLength <= 0)
        return QString();
    const qsizetype line = text.lastIndexOf(QLatin1Char('\n'), maxLength);
    QString out;
    if (line > 0)
        out = text.left(line);
    else if (const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), maxLength); blank > 0)
        out = text.left(blank);
    else
        out = cutText(text, maxLength);
    if (out.endsWith(QLatin1Char('\r')))
        out.chop(1);
    return out;
}

// What the status line counts of a text: its characters but its line breaks.
qsizetype characters(const QString& text)
{
    return text.size() - text.count(QLatin1Char('\n')) - text.count(QLatin1Char('\r'));
}

// The engine lays a line out in the square of its length: text longer than this goes in as lines
// of at most LayoutBackstop::kPlainParagraph characters, and is first measured on its beginning.
constexpr qsizetype kLongText = 1 << 16;

// The blocks an insertion at the cursor touches, copied with their formats into a document that
// is never laid out.
std::unique_ptr<QTextDocument> around(const QTextCursor& at, QTextCursor* where)
{
    QTextDocument* doc = at.document();
    const QTextBlock first = doc->findBlock(at.selectionStart());
    const QTextBlock last = doc->findBlock(at.selectionEnd());
    auto trial = std::make_unique<QTextDocument>();
    trial->setPageSize(QSizeF(0, 0));
    trial->setDefaultFont(doc->defaultFont());
    trial->setDefaultStyleSheet(doc->defaultStyleSheet());
    trial->setIndentWidth(doc->indentWidth());
    trial->rootFrame()->setFrameFormat(doc->rootFrame()->frameFormat());
    QTextCursor source(doc);
    source.setPosition(first.position());
    source.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    QTextCursor c(trial.get());
    c.setBlockFormat(first.blockFormat());
    c.setBlockCharFormat(first.charFormat());
    c.insertFragment(QTextDocumentFragment(source));
    c.setPosition(at.selectionStart() - first.position());
    c.setPosition(at.selectionEnd() - first.position(), QTextCursor::KeepAnchor);
    *where = c;
    return trial;
}

// What inserting piece at the cursor adds to the document written out, in UTF-8 bytes.
qint64 htmlBytes(const QTextCursor& at, const QTextDocumentFragment& piece)
{
    QTextCursor c;
    const std::unique_ptr<QTextDocument> trial = around(at, &c);
    const qint64 before = trial->toHtml().toUtf8().size();
    c.insertFragment(piece);
    return trial->toHtml().toUtf8().size() - before;
}

// Markup as the edit lays it out, at its width.
LayoutBackstop::Trial editTrial(QTextEdit* edit, const QString& html)
{
    LayoutBackstop::Trial trial;
    trial.html = html;
    trial.base = edit->document()->baseUrl();
    trial.dpi = edit->logicalDpiY();
    trial.font = edit->document()->defaultFont();
    const qreal width = edit->document()->textWidth();
    trial.width = width > 0 ? width : LayoutBound::kNarrowest;
    return trial;
}

LayoutBackstop::Verdict tryPiece(QTextEdit* edit, const QString& html, const LayoutBackstop::Resources& resources,
                                 const std::function<void(const LayoutBackstop::Report&)>& waited = {})
{
    LayoutBackstop::Report report;
    const LayoutBackstop::Verdict verdict = LayoutBackstop::tryLayout(editTrial(edit, html), resources, &report);
    if (waited)
        waited(report);
    return verdict;
}
} // namespace

bool canInsertFromMimeData(const QMimeData* source)
{
    return source && (source->hasText() || source->hasHtml() || source->hasFormat(kQtRichText) || source->hasFormat(kMarkdown));
}

Pasted insertFromMimeData(QTextEdit* edit, const QMimeData* source, const PasteTarget& target)
{
    Pasted p;
    p.maxSaved = target.maxSaved;
    if (!edit || !(edit->textInteractionFlags() & Qt::TextEditable) || !source)
        return p;
    QTextDocument* doc = edit->document();
    QTextCursor cursor = edit->textCursor();
    qsizetype maxLength = target.maxLength;
    if (maxLength >= 0) {
        const qsizetype kept = doc->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
        maxLength = qMax<qsizetype>(0, maxLength - kept);
    }

    // What it brings: its markup when the edit takes rich text, else its text. The engine's own
    // reading of Markdown builds what no bound has seen: it comes in as its text.
    QString html;
    QString text;
    const QStringList formats = source->formats();
    const bool markdown = !formats.isEmpty() && formats.first() == kMarkdown;
    if (edit->acceptRichText() && !markdown) {
        if (source->hasFormat(kQtRichText))
            html = QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />") + QString::fromUtf8(source->data(kQtRichText));
        else if (source->hasHtml())
            html = source->html();
    }
    if (html.isNull()) {
        text = source->hasText() ? source->text() : QString();
        if (text.isNull() && source->hasFormat(kMarkdown))
            text = QString::fromUtf8(source->data(kMarkdown));
        if (text.isNull())
            return p;
    }

    const bool saved = bool(target.savedSize) && target.maxSaved >= 0;
    const qint64 savedBefore = saved ? target.savedSize() : 0;
    const qreal room = LayoutBound::room(doc);
    QTextDocumentFragment piece;
    bool rich = false;
    if (!html.isNull()) {
        // Markup is tried where its cost can be ended, at the edit's width, before it goes in.
        if (html.size() > kMaxRichPiece) {
            p.plain = Pasted::kMarkupTooLong;
        } else {
            const QString boundHtml = maxLength < 0 ? bound(html) : bounded(html, maxLength);
            const LayoutBackstop::Verdict verdict = tryPiece(edit, boundHtml, target.resources, target.waited);
            if (verdict == LayoutBackstop::kPassed || !LayoutBackstop::isEnabled()) {
                piece = fragmentOfBound(boundHtml);
                if (LayoutBound::heightAfter(cursor, piece) > room)
                    p.plain = Pasted::kPlainPastRoom;
                else if (saved && savedBefore + htmlBytes(cursor, piece) > target.maxSaved)
                    p.plain = Pasted::kPlainPastSave;
                else
                    rich = true;
            } else {
                p.plain = verdict == LayoutBackstop::kTooSlow ? Pasted::kTooSlow : Pasted::kUnchecked;
            }
        }
        if (rich)
            p.offered = p.inserted = characters(piece.toPlainText());
        else
            text = LayoutBackstop::plainText(html);
    }

    if (!rich) {
        // Its text, as much as the edit can hold, lay out and save, cut at a line's end.
        p.offered = characters(text);
        auto cutTo = [&](qsizetype most, Pasted::Cut why) {
            if (most >= text.size())
                return;
            text = cutAtLine(text, most);
            p.cut = why;
        };
        cutTo(maxLength < 0 ? text.size() : maxLength, Pasted::kPastLength);
        if (text.size() > kLongText) {
            text = LayoutBackstop::plainParagraphs(text);
            cutTo(maxLength < 0 ? text.size() : maxLength, Pasted::kPastLength);
        }
        if (saved && !text.isEmpty()) {
            // Measured on its beginning as it would go in: the rest writes out alike.
            const qint64 left = target.maxSaved - savedBefore;
            const QString sample = cutAtLine(text, kLongText);
            const qint64 bytes = sample.isEmpty() ? 0 : htmlBytes(cursor, QTextDocumentFragment::fromPlainText(sample));
            if (left <= 0)
                cutTo(0, Pasted::kPastSave);
            else if (bytes > 0 && qreal(bytes) * text.size() / sample.size() > left)
                cutTo(qsizetype(0.97 * left * sample.size() / bytes), Pasted::kPastSave);
        }
        piece = QTextDocumentFragment::fromPlainText(text.left(kLongText));
        qreal h = text.isEmpty() ? 0 : LayoutBound::heightAfter(cursor, piece);
        if (text.size() > kLongText) {
            // What its beginning measures tells where the text stops fitting; the cut is measured
            // whole below.
            if (h > 0)
                cutTo(qsizetype(std::min<qreal>(text.size(), kLongText * 0.95 * room / h)), Pasted::kPastRoom);
            piece = QTextDocumentFragment::fromPlainText(text);
            h = LayoutBound::heightAfter(cursor, piece);
        }
        for (int tries = 0; tries < 12 && h > room && !text.isEmpty(); ++tries) {
            cutTo(qsizetype(text.size() * std::min(0.9, room / h * 0.9)), Pasted::kPastRoom);
            piece = QTextDocumentFragment::fromPlainText(text);
            h = LayoutBound::heightAfter(cursor, piece);
        }
        if (h > room || text.isEmpty()) {
            qWarning("ConfinedRichText::insertFromMimeData : refused, the page has no room for it");
            if (h > room)
                p.cut = Pasted::kPastRoom;
            Prompter::instance()->beep();
            return p;
        }
        p.inserted = characters(text);
    }

    cursor.beginEditBlock();
    const int start = cursor.selectionStart();
    cursor.insertFragment(piece);
    int end = cursor.position();
    // The page as it would be saved: past what it may be, the piece's last lines go.
    qint64 now = saved ? target.savedSize() : 0;
    for (int round = 0; saved && now > target.maxSaved && end > start && round < 12; ++round) {
        const qreal perChar = std::max<qreal>(1, qreal(now - savedBefore) / (end - start));
        const int at = std::max(start, end - int((now - target.maxSaved) / perChar * 1.05) - 16);
        const QTextBlock b = doc->findBlock(at);
        const int from = b.position() > start ? b.position() - 1 : start;
        QTextCursor cut(doc);
        cut.setPosition(from);
        cut.setPosition(end, QTextCursor::KeepAnchor);
        p.inserted -= characters(cut.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
        cut.removeSelectedText();
        end = from;
        p.cut = Pasted::kPastSave;
        now = target.savedSize();
    }
    // A large piece leaves a page that must still open in time: past that, its later half goes,
    // and again, at a line's start.
    bool opens = true;
    if (target.opensInTime && end - start > kLongText && now <= target.maxSaved) {
        for (int round = 0; end > start && !(opens = target.opensInTime()) && round < 6; ++round) {
            const QTextBlock b = doc->findBlock(start + (end - start) / 2);
            const int from = b.position() > start ? b.position() - 1 : start;
            QTextCursor cut(doc);
            cut.setPosition(from);
            cut.setPosition(end, QTextCursor::KeepAnchor);
            p.inserted -= characters(cut.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
            cut.removeSelectedText();
            end = from;
            p.cut = Pasted::kPastTime;
        }
    }
    cursor.endEditBlock();
    if ((saved && now > target.maxSaved) || !opens) {
        // Nothing of it fits: the page is as it was.
        p.cut = opens ? Pasted::kPastSave : Pasted::kPastTime;
        if (doc->isUndoRedoEnabled()) {
            doc->undo();
        } else {
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        p.inserted = 0;
        Prompter::instance()->beep();
    } else {
        cursor.setPosition(end);
        edit->setTextCursor(cursor);
        edit->ensureCursorVisible();
    }
    if (p.plain != Pasted::kFormatted || p.cut != Pasted::kWhole)
        qWarning("ConfinedRichText::insertFromMimeData : %lld of %lld characters pasted%s", qint64(p.inserted), qint64(p.offered),
                 p.plain != Pasted::kFormatted ? " as plain text" : "");
    return p;
}

void insertFromMimeData(QTextEdit* edit, const QMimeData* source, qsizetype maxLength)
{
    PasteTarget target;
    target.maxLength = maxLength;
    insertFromMimeData(edit, source, target);
}

QString pasteMessage(const Pasted& p)
{
    if (p.offered == 0 || (p.plain == Pasted::kFormatted && p.cut == Pasted::kWhole))
        return QString();
    const QLocale locale;
    QStringList why;
    switch (p.plain) {
    case Pasted::kFormatted:
        break;
    case Pasted::kMarkupTooLong:
        why << QCoreApplication::translate("ConfinedRichText", "its formatting is too long to read in time");
        break;
    case Pasted::kTooSlow:
        why << QCoreApplication::translate("ConfinedRichText", "its formatting takes too long to lay out");
        break;
    case Pasted::kUnchecked:
        why << QCoreApplication::translate("ConfinedRichText", "its formatting could not be tried in time");
        break;
    case Pasted::kPlainPastRoom:
        why << QCoreApplication::translate("ConfinedRichText", "formatted, it would not fit the page");
        break;
    case Pasted::kPlainPastSave:
        why << QCoreApplication::translate("ConfinedRichText", "formatted, the page would be too large to save");
        break;
    }
    switch (p.cut) {
    case Pasted::kWhole:
        break;
    case Pasted::kPastLength:
        why << QCoreApplication::translate("ConfinedRichText", "the text holds no more characters");
        break;
    case Pasted::kPastRoom:
        why << QCoreApplication::translate("ConfinedRichText", "the page has no room for more");
        break;
    case Pasted::kPastTime:
        why << QCoreApplication::translate("ConfinedRichText", "with more, the page would not open again in time");
        break;
    case Pasted::kPastSave:
        why << QCoreApplication::translate("ConfinedRichText", "the page would be larger than %1 bytes and could not be saved")
                   .arg(locale.toString(p.maxSaved));
        break;
    }
    const QString reasons = why.join(QStringLiteral("; "));
    if (p.inserted == 0)
        return QCoreApplication::translate("ConfinedRichText", "Nothing was pasted: %1.").arg(reasons);
    const QString how = p.plain == Pasted::kFormatted
        ? QCoreApplication::translate("ConfinedRichText", "Pasted %1 of %2 characters: %3.")
        : QCoreApplication::translate("ConfinedRichText", "Pasted %1 of %2 characters as plain text: %3.");
    return how.arg(locale.toString(qint64(p.inserted)), locale.toString(qint64(p.offered)), reasons);
}

bool setEditorText(QTextEdit* edit, const QString& text, bool editable)
{
    if (!edit)
        return false;
    // A verdict still to come for what the edit showed before is no longer wanted.
    delete edit->findChild<TriedRichText*>(QStringLiteral("editorText"), Qt::FindDirectChildrenOnly);
    // Lines as the plain form counts them: past what it keeps, the text is not tried at all.
    qint64 lines = 0;
    for (qsizetype from = 0; from <= text.size() && lines <= LayoutBackstop::kPlainLines;) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        lines += 1 + (end - from) / 10;
        from = end + 1;
    }
    const auto showWhole = [edit, text, editable] {
        edit->setReadOnly(!editable);
        edit->setPlainText(text);
    };
    // Shown as the plain form of a page, never edited here, so never saved cut.
    const auto showPart = [edit, text] {
        edit->setReadOnly(true);
        const QString notice = QCoreApplication::translate("ConfinedRichText", "Too long to edit here: shown in part, and kept as it is.");
        setHtml(edit, QStringLiteral("<p><i>") + notice.toHtmlEscaped() + QStringLiteral("</i></p>") + LayoutBackstop::plainPage(text));
        qWarning("ConfinedRichText::setEditorText : %lld characters shown as plain text, not editable", qint64(text.size()));
    };
    if (lines > LayoutBackstop::kPlainLines) {
        showPart();
        return false;
    }
    if (text.size() <= kSmallEditorText || !LayoutBackstop::isEnabled()) {
        showWhole();
        return true;
    }
    QString html = QStringLiteral("<body style=\"white-space: pre-wrap\">");
    html.reserve(text.size() + text.size() / 8);
    for (const QStringView line : QStringView(text).split(u'\n'))
        html += QStringLiteral("<p style=\"margin: 0\">") + line.toString().toHtmlEscaped() + QStringLiteral("</p>");
    html += QStringLiteral("</body>");
    // Tried without waiting: until its verdict the edit shows the plain form, read-only. What the
    // edit shows is put in quietly (its listeners would take it for the user's edit), and not at
    // all once something else has replaced what the edit showed meanwhile.
    auto self = std::make_shared<QPointer<TriedRichText>>();
    auto shownMeanwhile = std::make_shared<QString>();
    auto whole = std::make_shared<bool>(false);
    auto* tried = new TriedRichText(edit, [edit, self, shownMeanwhile, whole, showWhole, showPart](const QString& markup, bool asWritten) {
        const QSignalBlocker quiet(edit);
        if (*self && (*self)->pending()) {
            edit->setReadOnly(true);
            setHtml(edit, markup);
            *shownMeanwhile = edit->toPlainText();
            return;
        }
        if (!shownMeanwhile->isNull() && edit->toPlainText() != *shownMeanwhile)
            return;
        *whole = asWritten;
        if (asWritten)
            showWhole();
        else
            showPart();
    });
    tried->setObjectName(QStringLiteral("editorText"));
    *self = tried;
    tried->show(editTrial(edit, html), LayoutBackstop::Resources(), false);
    return *whole;
}

QString toolTip(const QString& text)
{
    return ShownText::plainMessage(ShownText::shortened(text));
}

QString labelText(const QString& html)
{
    return boundPictures(bound(html), 0);
}

} // namespace ConfinedRichText
