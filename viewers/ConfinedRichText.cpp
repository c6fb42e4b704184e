#include "ConfinedRichText.h"

#include "TriedRichText.h"

#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "Prompter.h"
#include "RichTextSubset.h"
#include "ShownText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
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
#include <QTimer>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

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

Document* Document::copy(const QTextDocument* from, QObject* parent)
{
    auto* doc = new Document(parent);
    if (!from)
        return doc;
    doc->setPageSize(from->pageSize());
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

QString bound(const QString& html, int* droppedPictures)
{
    return RichTextSubset::normalize(html, kMaxPictures, droppedPictures);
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

void setHtml(QTextEdit* edit, const QString& html)
{
    if (edit)
        edit->setHtml(bound(html));
}

namespace {
QTextDocumentFragment fragmentOfBound(const QString& boundHtml)
{
    // A piece is not laid out on its own: it is tried with the page it goes in.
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

// Whether the text is within the lines a plain page keeps, a line counted as the plain form
// counts it: once for every ten characters.
bool withinPlainLines(const QString& text)
{
    qint64 lines = 0;
    for (qsizetype from = 0; from <= text.size() && lines <= LayoutBackstop::kPlainLines;) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            end = text.size();
        lines += 1 + (end - from) / 10;
        from = end + 1;
    }
    return lines <= LayoutBackstop::kPlainLines;
}

// The engine lays a line out in the square of its length: text longer than this goes in as lines
// of at most LayoutBackstop::kPlainParagraph characters; its saved size is measured on its beginning.
constexpr qsizetype kLongText = 1 << 16;

// The blocks from first to last, copied with their formats into a document that is never laid
// out and reads nothing; where is the cursor's place and selection there.
std::unique_ptr<QTextDocument> copyBlocks(const QTextCursor& at, const QTextBlock& first, const QTextBlock& last,
                                          QTextCursor* where)
{
    QTextDocument* doc = at.document();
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

// What inserting piece at the cursor adds to the document written out, in UTF-8 bytes: measured
// on the blocks the insertion touches.
qint64 htmlBytes(const QTextCursor& at, const QTextDocumentFragment& piece)
{
    QTextCursor c;
    QTextDocument* doc = at.document();
    const std::unique_ptr<QTextDocument> trial =
        copyBlocks(at, doc->findBlock(at.selectionStart()), doc->findBlock(at.selectionEnd()), &c);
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

// The cut of a piece that leaves its page opening in time is found in at most so many trials of
// the page, each halving what is left of the piece.
constexpr int kOpeningRounds = 6;

// A paste goes in in pieces, each in its own turn of the event loop: the first of this many
// characters, the next ones as many as the engine took in about kPieceMs before.
constexpr int kFirstPiece = 4096;
constexpr int kPieceMs = 25;
// The largest piece of markup that cannot be cut may take the window this part of a trial's deadline.
constexpr int kUnitShare = 10;

// The end of a paste's step to undo: the engine adds an insert typed right after an insert to it.
struct StepEnd : QAbstractUndoItem
{
    void undo() override {}
    void redo() override {}
};

// The user's input to an edit, held while a paste goes in and then given to it in order, so that
// nothing the user writes lands inside the paste. Not a child of the edit: it outlives whatever
// what it gives back does to the edit.
class InputHold : public QObject
{
public:
    explicit InputHold(QTextEdit* edit)
    {
        edit->installEventFilter(this);
        edit->viewport()->installEventFilter(this);
    }

    // Gives what was held back from the event loop, what comes until then held after it.
    void release()
    {
        if (m_held.empty())
            return delete this;
        QTimer::singleShot(0, this, [this] {
            m_giving = true;
            for (std::size_t i = 0; i < m_held.size() && !m_held[i].first.isNull(); ++i)
                QCoreApplication::sendEvent(m_held[i].first, m_held[i].second.get());
            deleteLater();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (m_giving)
            return false;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
            m_held.emplace_back(watched, std::unique_ptr<QEvent>(e->clone()));
            return true;
        default:
            return false;
        }
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
    bool m_giving = false;
};

// A paste asked of an edit: the page with what it brings in is tried in the layout worker while
// the window goes on, and it goes in when the verdicts come. Its place is a cursor, moved by what
// the user writes meanwhile. One at a time per edit; the edit's later ones wait as its children.
class PasteRun : public QObject
{
public:
    PasteRun(QTextEdit* edit, QString html, QString text, const PasteTarget& target, std::function<void(const Pasted&)> done)
        : QObject(edit)
        , m_edit(edit)
        , m_doc(edit->document())
        , m_at(edit->textCursor())
        , m_selected(m_at.selectedText())
        , m_html(std::move(html))
        , m_text(std::move(text))
        , m_target(target)
        , m_done(std::move(done))
        , m_count(m_doc->characterCount())
    {
        m_p.maxSaved = target.maxSaved;
        connect(m_doc, &QTextDocument::contentsChange, this, [this](int from, int removed, int) {
            // The edit's content replaced (another page, or the page read again): not this paste's place.
            const bool replaced = from == 0 && removed >= m_count;
            m_count = m_doc->characterCount();
            if (!m_inserting)
                m_foreign = true;
            if (replaced && !m_inserting)
                drop("the page changed");
        });
    }

    ~PasteRun() override
    {
        if (m_trial)
            LayoutBackstop::abandon(m_trial);
        delete m_hold;
    }

    bool started() const { return m_started; }

    static PasteRun* first(const QObject* edit)
    {
        for (QObject* child : edit->children())
            if (auto* run = dynamic_cast<PasteRun*>(child); run && !run->m_ended)
                return run;
        return nullptr;
    }

    void start()
    {
        m_started = true;
        if (!stillWanted())
            return drop("the page is no longer edited");
        // What the edit may still hold, as it is now.
        m_maxLength = m_target.maxLength;
        if (m_maxLength >= 0) {
            const qsizetype kept = m_doc->characterCount() - 1 - (m_at.selectionEnd() - m_at.selectionStart());
            m_maxLength = qMax<qsizetype>(0, m_maxLength - kept);
        }
        // The page is copied and written out for its trial: a long one, like a long piece, is
        // worked on between the window's events.
        m_large = std::max({m_html.size(), m_text.size(), qsizetype(m_count)}) > kLongText;
        then(&PasteRun::measureSaved);
    }

private:
    void measureSaved()
    {
        m_saved = bool(m_target.savedSize) && m_target.maxSaved >= 0;
        m_savedBefore = m_saved ? m_target.savedSize() : 0;
        if (m_html.isNull())
            return then(&PasteRun::takeText);
        if (m_html.size() > kMaxRichPiece)
            return asText(Pasted::kMarkupTooLong);
        then(&PasteRun::takeMarkup);
    }

    // Its markup through the door, as much as the edit holds, when the page can save it.
    void takeMarkup()
    {
        m_written = m_maxLength < 0 ? bound(m_html) : bounded(m_html, m_maxLength);
        then(&PasteRun::buildMarkup);
    }

    void buildMarkup()
    {
        m_piece = fragmentOfBound(std::exchange(m_written, QString()));
        if (m_saved && m_savedBefore + htmlBytes(m_at, m_piece) > m_target.maxSaved)
            return asText(Pasted::kPlainPastSave);
        m_formatted = true;
        m_p.offered = m_p.inserted = characters(m_piece.toPlainText());
        then(&PasteRun::copyPage);
    }

    void asText(Pasted::Plain why)
    {
        m_p.plain = why;
        m_formatted = false;
        m_round = 0;
        m_text = LayoutBackstop::plainText(m_html);
        then(&PasteRun::takeText);
    }

    // Its text, as much as the edit can hold and save, cut at a line's end.
    void takeText()
    {
        m_p.offered = characters(m_text);
        auto cutTo = [&](qsizetype most, Pasted::Cut why) {
            if (most >= m_text.size())
                return;
            m_text = cutAtLine(m_text, most);
            m_p.cut = why;
        };
        cutTo(m_maxLength < 0 ? m_text.size() : m_maxLength, Pasted::kPastLength);
        if (m_text.size() > kLongText) {
            m_text = LayoutBackstop::plainParagraphs(m_text);
            cutTo(m_maxLength < 0 ? m_text.size() : m_maxLength, Pasted::kPastLength);
        }
        if (m_saved && !m_text.isEmpty()) {
            // Measured on its beginning as it would go in: the rest writes out alike.
            const qint64 left = m_target.maxSaved - m_savedBefore;
            const QString sample = cutAtLine(m_text, kLongText);
            const qint64 bytes = sample.isEmpty() ? 0 : htmlBytes(m_at, QTextDocumentFragment::fromPlainText(sample));
            if (left <= 0)
                cutTo(0, Pasted::kPastSave);
            else if (bytes > 0 && qreal(bytes) * m_text.size() / sample.size() > left)
                cutTo(qsizetype(0.97 * left * sample.size() / bytes), Pasted::kPastSave);
        }
        if (m_text.isEmpty())
            return refuse();
        m_piece = QTextDocumentFragment::fromPlainText(m_text);
        m_p.inserted = characters(m_text);
        then(&PasteRun::copyPage);
    }

    // The page as it would be with the piece in, the piece from m_start to m_end.
    void copyPage()
    {
        m_page = copyBlocks(m_at, m_doc->begin(), m_doc->lastBlock(), &m_inPage);
        m_start = m_inPage.selectionStart();
        m_inPage.insertFragment(std::exchange(m_piece, QTextDocumentFragment()));
        m_end = m_inPage.position();
        then(&PasteRun::tryPage);
    }

    // As it will open again (PasteTarget::opening), or as the edit lays it out.
    void tryPage()
    {
        m_written = m_page->toHtml();
        then(&PasteRun::pageTrial);
    }

    void pageTrial()
    {
        const QString page = std::exchange(m_written, QString());
        m_pageTrial = m_target.opening ? m_target.opening(page) : editTrial(m_edit, bound(page));
        then(&PasteRun::askPage);
    }

    // Told the verdict now when it is known at once, else from the event loop when it comes.
    void askPage()
    {
        LayoutBackstop::Report report;
        const LayoutBackstop::Verdict v = LayoutBackstop::requestLayout(m_pageTrial, m_target.resources, &report);
        if (v != LayoutBackstop::kPending)
            return pageTried(v, report);
        m_trial = report.id;
        LayoutBackstop::whenDecided(m_trial, this, [this](LayoutBackstop::Verdict v, const LayoutBackstop::Report& report) {
            m_trial = 0;
            pageTried(v, report);
        });
    }

    void pageTried(LayoutBackstop::Verdict v, const LayoutBackstop::Report& report)
    {
        if (m_target.waited)
            m_target.waited(report);
        if (!stillWanted())
            return drop("the page is no longer edited");
        // With room to spare: a page at the deadline opens in time once and plain the next.
        // Laid out in one go, which costs more than any stretch of its opening; and no taller
        // than the engine lays out in the window. Without a worker, text goes in as a plain
        // page would show it (as many lines as it keeps), markup as its text. Markup goes in in
        // pieces no smaller than its paragraphs, lists and tables: its largest, at its share of
        // the page's time, is one the window lays out between its events.
        const bool opens = v == LayoutBackstop::kOff
            || (v == LayoutBackstop::kUnchecked && !m_formatted && withinPlainLines(m_page->toPlainText()))
            || (v == LayoutBackstop::kPassed && report.usedMs <= LayoutBackstop::deadlineMs() / 2
                && report.height <= LayoutBound::kMaxHeight
                && (!m_formatted
                    || report.usedMs * largestUnit() * kUnitShare <= qint64(LayoutBackstop::deadlineMs()) * m_page->characterCount()));
        if (opens)
            return insert();
        if (m_formatted) {
            m_page.reset();
            return asText(v == LayoutBackstop::kTooSlow ? Pasted::kTooSlow : Pasted::kUnchecked);
        }
        // Without the later half of what is left, cut at a line's start.
        m_p.cut = Pasted::kPastTime;
        if (++m_round < kOpeningRounds)
            m_end = cutLines(m_page.get(), m_start + (m_end - m_start) / 2, m_start, m_end);
        if (m_round >= kOpeningRounds || m_end <= m_start)
            return refuse();
        then(&PasteRun::tryPage);
    }

    bool stillWanted() const
    {
        return m_edit && m_edit->document() == m_doc && (m_edit->textInteractionFlags() & Qt::TextEditable);
    }

    // The next step of a large piece is taken from the event loop: the window answers between them.
    void then(void (PasteRun::*step)())
    {
        if (!m_large)
            return (this->*step)();
        QTimer::singleShot(0, this, [this, step] {
            if (m_ended)
                return;
            if (!stillWanted())
                return drop("the page is no longer edited");
            (this->*step)();
        });
    }

    // Takes the piece (from start to end in doc) out from the start of the line at at on, and
    // counts what went; returns where the piece ends now.
    int cutLines(QTextDocument* doc, int at, int start, int end)
    {
        const QTextBlock b = doc->findBlock(at);
        const int from = b.position() > start ? b.position() - 1 : start;
        QTextCursor cut(doc);
        cut.setPosition(from);
        cut.setPosition(end, QTextCursor::KeepAnchor);
        m_p.inserted -= characters(cut.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
        cut.removeSelectedText();
        return from;
    }

    // In at its place, as one step to undo, in pieces of bounded cost each laid out in its own
    // turn of the event loop; what the user wrote meanwhile stays as written, and what the user
    // writes while the pieces go in is held and follows the paste.
    void insert()
    {
        m_into = m_at;
        // The user wrote in what the paste was to replace: that stays, the piece goes after it.
        if (m_into.hasSelection() && m_into.selectedText() != m_selected)
            m_into.setPosition(m_into.selectionEnd());
        const QTextCursor own = m_edit->textCursor();
        m_follow = own.selectionStart() == m_into.selectionStart() && own.selectionEnd() == m_into.selectionEnd();
        m_startAt = QTextCursor(m_doc);
        m_startAt.setPosition(m_into.selectionStart());
        m_startAt.setKeepPositionOnInsert(true);
        m_from = m_start;
        m_pieceSize = kFirstPiece;
        insertPiece();
    }

    // Where the piece from from ends: past size characters, at the start of a block of the page's
    // own flow, or at the piece's end. A table, a frame or a list goes in whole: a piece that
    // begins within one would go in as one of its own.
    int pieceEnd(int from, int size) const
    {
        if (m_end - from <= size)
            return m_end;
        for (QTextBlock b = m_page->findBlock(from + size).next(); b.isValid() && b.position() < m_end; b = b.next())
            if (!b.textList() && QTextCursor(b).currentFrame() == m_page->rootFrame())
                return b.position();
        return m_end;
    }

    // The most characters of the piece that go in as one.
    int largestUnit() const
    {
        int most = 0;
        for (int from = m_start; from < m_end;) {
            const int to = pieceEnd(from, 0);
            most = std::max(most, to - from);
            from = to;
        }
        return most;
    }

    void insertPiece()
    {
        QElapsedTimer took;
        took.start();
        const int to = pieceEnd(m_from, m_pieceSize);
        QTextCursor source(m_page.get());
        source.setPosition(m_from);
        source.setPosition(to, QTextCursor::KeepAnchor);
        const QTextDocumentFragment piece(source);
        edit([&] { m_into.insertFragment(piece); });
        const qint64 ns = std::max<qint64>(1, took.nsecsElapsed());
        m_pieceSize = int(std::clamp<qint64>(qint64(kPieceMs) * 1000000 * (to - m_from) / ns, kFirstPiece / 4,
                                             std::min<qint64>(4ll * m_pieceSize, 1 << 20)));
        m_from = to;
        if (m_from < m_end)
            return nextTurn(&PasteRun::insertPiece);
        m_page.reset();
        if (m_saved)
            return nextTurn(&PasteRun::fitSave);
        inserted();
    }

    // One edit of the paste's step to undo: the first begins it, the later ones join it (an edit
    // not the paste's in between, which has its own step, begins another).
    template<typename F>
    void edit(F&& f)
    {
        m_inserting = true;
        if (m_begun && !m_foreign) {
            m_into.joinPreviousEditBlock();
        } else {
            m_into.beginEditBlock();
            m_steps += 1;
        }
        m_begun = true;
        m_foreign = false;
        f();
        m_into.endEditBlock();
        m_inserting = false;
    }

    // The page as it would be saved: past what it may be, the piece's last lines go, a cut in a turn.
    void fitSave()
    {
        const qint64 now = m_target.savedSize();
        const int start = m_startAt.position();
        const int end = m_into.position();
        if (now <= m_target.maxSaved)
            return inserted();
        m_p.cut = Pasted::kPastSave;
        if (end > start && m_saveRounds++ < 12) {
            const qreal perChar = std::max<qreal>(1, qreal(now - m_savedBefore) / (end - start));
            const int at = std::max(start, end - int((now - m_target.maxSaved) / perChar * 1.05) - 16);
            edit([&] { cutLines(m_doc, at, start, end); });
            return nextTurn(&PasteRun::fitSave);
        }
        // Nothing of it fits: the page is as it was.
        takeOut();
        refuse();
    }

    // What of the paste went in comes out again.
    void takeOut()
    {
        if (!m_begun || !m_doc)
            return;
        m_inserting = true;
        if (m_doc->isUndoRedoEnabled() && m_steps == 1 && !m_foreign) {
            m_doc->undo();
        } else {
            QTextCursor c = m_startAt;
            c.setPosition(m_into.position(), QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
        m_inserting = false;
        m_begun = false;
    }

    void inserted()
    {
        // The step ends with an item that is not an insert: what the user types next, held or
        // not, is a step of its own.
        if (m_doc->isUndoRedoEnabled())
            edit([&] { m_doc->appendUndoItem(new StepEnd); });
        if (m_follow && m_edit) {
            // The user's cursor was where the paste went: it goes on after it.
            m_edit->setTextCursor(QTextCursor(m_into));
            m_edit->ensureCursorVisible();
        }
        finish();
    }

    // The next step of the insert from the event loop; one whose edit is no longer edited takes
    // out what went in.
    void nextTurn(void (PasteRun::*step)())
    {
        if (!m_hold && m_edit)
            m_hold = new InputHold(m_edit);
        QTimer::singleShot(0, this, [this, step] {
            if (m_ended)
                return;
            if (!stillWanted()) {
                takeOut();
                return drop("the page is no longer edited");
            }
            (this->*step)();
        });
    }

    void refuse()
    {
        qWarning("ConfinedRichText::insertFromMimeData : refused, nothing of it fits the page");
        m_p.inserted = 0;
        Prompter::instance()->beep();
        finish();
    }

    void drop(const char* why)
    {
        qWarning("ConfinedRichText::insertFromMimeData : a paste was dropped: %s", why);
        m_edit = nullptr;
        end();
    }

    void finish()
    {
        if (m_p.plain != Pasted::kFormatted || m_p.cut != Pasted::kWhole)
            qWarning("ConfinedRichText::insertFromMimeData : %lld of %lld characters pasted%s", qint64(m_p.inserted),
                     qint64(m_p.offered), m_p.plain != Pasted::kFormatted ? " as plain text" : "");
        if (m_done)
            m_done(m_p);
        end();
    }

    // The next paste asked of the edit takes its turn.
    void end()
    {
        m_ended = true;
        if (m_hold)
            std::exchange(m_hold, nullptr)->release();
        if (m_trial)
            LayoutBackstop::abandon(m_trial);
        m_trial = 0;
        m_page.reset();
        m_pageTrial = LayoutBackstop::Trial();
        if (m_doc)
            disconnect(m_doc, nullptr, this, nullptr);
        if (QObject* edit = parent())
            QMetaObject::invokeMethod(edit, [edit] {
                if (PasteRun* next = first(edit); next && !next->started())
                    next->start();
            }, Qt::QueuedConnection);
        deleteLater();
    }

    QPointer<QTextEdit> m_edit;
    QPointer<QTextDocument> m_doc;
    QTextCursor m_at;
    QString m_selected;
    QString m_html;
    QString m_text;
    QString m_written; // markup from one step for the next
    PasteTarget m_target;
    std::function<void(const Pasted&)> m_done;
    Pasted m_p;
    QTextDocumentFragment m_piece;
    qsizetype m_maxLength = -1;
    bool m_saved = false;
    qint64 m_savedBefore = 0;
    // The page as it would be with the piece in, while it is tried; the piece from m_start to m_end.
    std::unique_ptr<QTextDocument> m_page;
    LayoutBackstop::Trial m_pageTrial;
    QTextCursor m_inPage;
    int m_start = 0;
    int m_end = 0;
    int m_round = 0;
    quint64 m_trial = 0;
    int m_count = 0;
    bool m_started = false;
    bool m_ended = false;
    bool m_inserting = false;
    bool m_large = false;
    bool m_formatted = false; // the piece is markup
    // While it goes in: where the next piece goes (and the paste's start), what of m_page is
    // still to go, and the user's input held meanwhile.
    QTextCursor m_into;
    QTextCursor m_startAt;
    int m_from = 0;
    int m_pieceSize = kFirstPiece;
    int m_saveRounds = 0;
    int m_steps = 0;
    bool m_begun = false;
    bool m_foreign = false; // the document was edited, not by the paste, since its last piece
    bool m_follow = false;
    InputHold* m_hold = nullptr;
};
} // namespace

bool canInsertFromMimeData(const QMimeData* source)
{
    return source && (source->hasText() || source->hasHtml() || source->hasFormat(kQtRichText) || source->hasFormat(kMarkdown));
}

void insertFromMimeData(QTextEdit* edit, const QMimeData* source, const PasteTarget& target, std::function<void(const Pasted&)> done)
{
    if (!edit || !(edit->textInteractionFlags() & Qt::TextEditable) || !source)
        return;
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
            return;
    }
    const bool waits = PasteRun::first(edit) != nullptr;
    auto* run = new PasteRun(edit, std::move(html), std::move(text), target, std::move(done));
    if (!waits)
        run->start();
}

void insertFromMimeData(QTextEdit* edit, const QMimeData* source, qsizetype maxLength)
{
    PasteTarget target;
    target.maxLength = maxLength;
    insertFromMimeData(edit, source, target);
}

bool pastePending(const QTextEdit* edit)
{
    return edit && PasteRun::first(edit) != nullptr;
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
    // Past what the plain form keeps, the text is not tried at all.
    const bool fits = withinPlainLines(text);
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
    if (!fits) {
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
    return RichTextSubset::normalize(html, 0);
}

} // namespace ConfinedRichText
