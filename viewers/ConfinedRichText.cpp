#include "ConfinedRichText.h"

#include "EngineImport.h"
#include "HtmlEntities.h"
#include "HtmlNesting.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "Prompter.h"
#include "RichTextSubset.h"
#include "ShownText.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextFrame>
#include <QPainter>
#include <QUrl>

#include <algorithm>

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
} // namespace

bool canInsertFromMimeData(const QMimeData* source)
{
    return source && (source->hasText() || source->hasHtml() || source->hasFormat(kQtRichText) || source->hasFormat(kMarkdown));
}

namespace {
// The engine lays a line out in the square of its length: text longer than this goes in as lines
// of at most LayoutBackstop::kPlainParagraph characters, and is first measured on its beginning.
constexpr qsizetype kLongText = 1 << 16;

// Text cut to at most maxLength characters, a long one in lines the engine lays out in time.
QString plainPiece(const QString& text, qsizetype maxLength)
{
    const QString cut = cutText(text, maxLength);
    return cut.size() > kLongText ? cutText(LayoutBackstop::plainParagraphs(cut), maxLength) : cut;
}

// The markup source offers when it goes in as rich text, else (null) its text, in *text; *asText
// is set when markup it offers goes in as text.
QString markupOf(const QMimeData* source, bool acceptRich, qsizetype maxLength, QString* text, bool* asText = nullptr)
{
    // The engine's own reading of Markdown builds what no bound has seen: it comes in as its text.
    const QStringList formats = source->formats();
    const bool markdown = !formats.isEmpty() && formats.first() == kMarkdown;
    if (acceptRich && !markdown) {
        QString html;
        if (source->hasFormat(kQtRichText))
            html = QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />") + QString::fromUtf8(source->data(kQtRichText));
        else if (source->hasHtml())
            html = source->html();
        if (!html.isNull() && html.size() > kMaxRichPiece) {
            *text = plainPiece(LayoutBackstop::plainText(html), maxLength);
            if (asText)
                *asText = true;
            return QString();
        }
        if (!html.isNull())
            return html;
    }
    QString plain = source->hasText() ? source->text() : QString();
    if (plain.isNull() && source->hasFormat(kMarkdown))
        plain = QString::fromUtf8(source->data(kMarkdown));
    if (!plain.isNull())
        *text = plainPiece(plain, maxLength);
    return QString();
}
} // namespace

QTextDocumentFragment fromMimeData(const QMimeData* source, bool acceptRich, qsizetype maxLength)
{
    if (!source)
        return QTextDocumentFragment();
    QString text;
    const QString html = markupOf(source, acceptRich, maxLength, &text);
    if (!html.isNull())
        return maxLength < 0 ? fragment(html) : fragmentOfBound(bounded(html, maxLength));
    return text.isNull() ? QTextDocumentFragment() : QTextDocumentFragment::fromPlainText(text);
}

void insertFromMimeData(QTextEdit* edit, const QMimeData* source, qsizetype maxLength)
{
    if (!edit || !(edit->textInteractionFlags() & Qt::TextEditable) || !source)
        return;
    QTextCursor cursor = edit->textCursor();
    if (maxLength >= 0) {
        const qsizetype kept = edit->document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
        maxLength = qMax<qsizetype>(0, maxLength - kept);
    }
    QString text;
    bool asText = false;
    const QString html = markupOf(source, edit->acceptRichText(), maxLength, &text, &asText);
    QTextDocumentFragment piece;
    if (!html.isNull())
        piece = maxLength < 0 ? fragment(html) : fragmentOfBound(bounded(html, maxLength));
    else if (text.size() > kLongText)
        piece = QTextDocumentFragment::fromPlainText(text.left(kLongText));
    else if (!text.isNull())
        piece = QTextDocumentFragment::fromPlainText(text);
    if (piece.isEmpty())
        return;
    const qreal room = LayoutBound::room(edit->document());
    qreal h = LayoutBound::heightAfter(cursor, piece);
    if (html.isNull() && text.size() > kLongText) {
        // What its beginning measures tells about where the text stops fitting; the cut is
        // measured whole below.
        const qsizetype most = h > 0 ? qsizetype(std::min<qreal>(text.size(), kLongText * 0.95 * room / h)) : text.size();
        asText = asText || most < text.size();
        text = cutText(text, most);
        piece = QTextDocumentFragment::fromPlainText(text);
        h = LayoutBound::heightAfter(cursor, piece);
    }
    if (h > room) {
        asText = true;
        // Past what the page has room for, the piece is its text, as much of it as fits.
        if (!html.isNull()) {
            text = plainPiece(piece.toPlainText(), -1);
            piece = QTextDocumentFragment::fromPlainText(text);
            h = LayoutBound::heightAfter(cursor, piece);
        }
        for (int tries = 0; tries < 12 && h > room && !text.isEmpty(); ++tries) {
            text = cutText(text, qsizetype(text.size() * std::min(0.9, room / h * 0.9)));
            piece = QTextDocumentFragment::fromPlainText(text);
            h = LayoutBound::heightAfter(cursor, piece);
        }
        if (h > room || text.isEmpty()) {
            qWarning("ConfinedRichText::insertFromMimeData : refused, the page has no room for it");
            Prompter::instance()->beep();
            return;
        }
    }
    if (asText)
        qWarning("ConfinedRichText::insertFromMimeData : %lld characters pasted as plain text", qint64(text.size()));
    cursor.insertFragment(piece);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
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
