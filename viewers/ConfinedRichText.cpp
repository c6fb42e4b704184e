#include "ConfinedRichText.h"

#include "TriedRichText.h"

#include "LayoutBackstop.h"
#include "LayoutBound.h"
#include "Prompter.h"
#include "RichTextSubset.h"
#include "ShownText.h"

#include <QCoreApplication>
#include <QDropEvent>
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
#include <QThread>
#include <QThreadPool>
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
// of at most LayoutBackstop::kPlainParagraph characters.
constexpr qsizetype kLongText = 1 << 16;

// A copy of an edit's page with its formats: never laid out, it reads nothing. Made
// on the window and worked on off it, it belongs to one thread at a time, as the objects the
// document makes are made in its thread: it is taken by the thread that works on it, and handed
// on when that is done. The cursor's place and selection there are from start to end.
struct Copy
{
    std::shared_ptr<QTextDocument> doc;
    int start = 0;
    int end = 0;
};

void take(QTextDocument* doc)
{
    doc->moveToThread(QThread::currentThread());
}

void handOn(QTextDocument* doc)
{
    doc->moveToThread(nullptr);
}

// The page at is in.
Copy copyPage(const QTextCursor& at)
{
    QTextDocument* doc = at.document();
    auto copy = std::make_shared<QTextDocument>();
    copy->setUndoRedoEnabled(false);
    copy->setPageSize(QSizeF(0, 0));
    copy->setDefaultFont(doc->defaultFont());
    copy->setDefaultStyleSheet(doc->defaultStyleSheet());
    copy->setIndentWidth(doc->indentWidth());
    copy->rootFrame()->setFrameFormat(doc->rootFrame()->frameFormat());
    QTextCursor source(doc);
    source.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    QTextCursor c(copy.get());
    c.setBlockFormat(doc->begin().blockFormat());
    c.setBlockCharFormat(doc->begin().charFormat());
    c.insertFragment(QTextDocumentFragment(source));
    handOn(copy.get());
    return {copy, at.selectionStart(), at.selectionEnd()};
}

// Takes the piece (from start to end in doc) out from the start of the line at at on; returns
// where the piece ends now, and counts in *removed the characters that went.
int cutLines(QTextDocument* doc, int at, int start, int end, qsizetype* removed)
{
    const QTextBlock b = doc->findBlock(at);
    const int from = b.position() > start ? b.position() - 1 : start;
    QTextCursor cut(doc);
    cut.setPosition(from);
    cut.setPosition(end, QTextCursor::KeepAnchor);
    *removed += characters(cut.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    cut.removeSelectedText();
    return from;
}

// A paste's piece read off the window, and the page written out with it in for its trial.
struct Piece
{
    qsizetype offered = 0; // characters, as Pasted counts them
    qsizetype inserted = 0;
    Pasted::Cut cut = Pasted::kWhole;
    std::shared_ptr<QTextDocument> page; // the piece in it from start to end
    int start = 0;
    int end = 0;
    qsizetype removed = 0; // characters of it cut from the page
    QString markup;        // the page's, bound
    qint64 savedBefore = 0; // the page's saved size without the piece, and with it, when measured
    qint64 saved = 0;
};

using SavedSize = std::function<qint64(const QString& html)>;

void writeOut(Piece* p, const SavedSize& savedSize)
{
    const QString html = p->page->toHtml();
    if (savedSize)
        p->saved = savedSize(html);
    p->markup = bound(html);
    handOn(p->page.get());
}

// The page's saved size as it is, without the piece.
qint64 savedWithout(const Copy& page, const SavedSize& savedSize)
{
    take(page.doc.get());
    return savedSize(page.doc->toHtml());
}

// The piece in page, in place of its selection.
void putIn(Piece* p, const Copy& page, const QTextDocumentFragment& piece, const SavedSize& savedSize)
{
    take(page.doc.get());
    QTextCursor c(page.doc.get());
    c.setPosition(page.start);
    c.setPosition(page.end, QTextCursor::KeepAnchor);
    c.insertFragment(piece);
    p->page = page.doc;
    p->start = page.start;
    p->end = c.position();
    writeOut(p, savedSize);
}

// What a paste brings, read off the window, and the page written out with it in: its markup
// through the door, as much as the edit holds (maxLength, none when negative); or its text, as
// much as the edit holds and, measured, no more than the page has bytes left to save (each
// character takes one at least), cut at a line's end.
Piece readPiece(bool formatted, const QString& html, QString text, qsizetype maxLength, const Copy& page,
                const SavedSize& savedSize, qint64 maxSaved)
{
    Piece p;
    if (savedSize)
        p.savedBefore = savedWithout(page, savedSize);
    if (formatted) {
        const QTextDocumentFragment piece = fragmentOfBound(maxLength < 0 ? bound(html) : bounded(html, maxLength));
        p.offered = p.inserted = characters(piece.toPlainText());
        putIn(&p, page, piece, savedSize);
        return p;
    }
    if (text.isNull())
        text = LayoutBackstop::plainText(html);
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
    if (savedSize)
        cutTo(std::max<qint64>(0, maxSaved - p.savedBefore), Pasted::kPastSave);
    p.inserted = characters(text);
    if (!text.isEmpty())
        putIn(&p, page, QTextDocumentFragment::fromPlainText(text), savedSize);
    return p;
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

// The cut of a piece that leaves its page savable and opening in time is found in at most so many
// rounds, each taking the lines past what the page saves, or halving what is left of the piece.
constexpr int kRounds = 8;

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

// An action on an edit, sent to it so that a paste's hold takes it in order with the input.
struct Action : QEvent
{
    static Type type()
    {
        static const Type registered = Type(registerEventType());
        return registered;
    }
    explicit Action(std::function<void()> f)
        : QEvent(type())
        , action(std::move(f))
    {
    }
    std::function<void()> action;
};

// The user's input and actions on an edit, held while a paste goes in and then given to it in
// order, so that nothing the user writes lands inside the paste. Not a child of the edit: it
// outlives whatever what it gives back does to the edit.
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
            for (std::size_t i = 0; i < m_held.size() && !m_held[i].to.isNull(); ++i) {
                if (m_held[i].action)
                    m_held[i].action();
                else
                    QCoreApplication::sendEvent(m_held[i].to, m_held[i].event.get());
            }
            deleteLater();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (m_giving)
            return false;
        if (e->type() == Action::type()) {
            m_held.push_back({watched, nullptr, std::exchange(static_cast<Action*>(e)->action, {})});
            return true;
        }
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
            m_held.push_back({watched, std::unique_ptr<QEvent>(e->clone()), {}});
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // What a drop brings, and where from, is known only while the drag lasts: it cannot
            // wait. Taken here, so that nothing behind the edit takes it, and refused: nothing moves.
            static_cast<QDropEvent*>(e)->setDropAction(Qt::IgnoreAction);
            e->accept();
            return true;
        default:
            return false;
        }
    }

private:
    struct Held
    {
        QPointer<QObject> to;
        std::unique_ptr<QEvent> event;
        std::function<void()> action;
    };
    std::vector<Held> m_held;
    bool m_giving = false;
};

// A paste asked of an edit: the page with what it brings in is tried in the layout worker while
// the window goes on, and it goes in when the verdicts come. Its place is a cursor, moved by what
// the user writes meanwhile. One at a time per edit; the edit's later ones wait as its children.
// Each step is taken from the event loop, and what needs nothing of the window's (reading the
// piece, writing the page out) on a thread of the pool: the window answers throughout.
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
        , m_formatted(!m_html.isNull())
    {
        m_p.maxSaved = target.maxSaved;
        connect(m_doc, &QTextDocument::contentsChange, this, [this](int from, int removed, int) {
            // The edit's content replaced (another page, or the page read again): not this paste's place.
            const bool replaced = from == 0 && removed >= m_count;
            m_count = m_doc->characterCount();
            if (!m_inserting)
                m_foreign = m_edited = true;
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
        if (m_target.savedSize && m_target.maxSaved >= 0)
            m_savedSize = m_target.savedSize();
        then(&PasteRun::takePiece);
    }

private:
    // What it brings, read off the window: its markup while that is kept, else its text.
    void takePiece()
    {
        if (m_formatted && m_html.size() > kMaxRichPiece)
            return asText(Pasted::kMarkupTooLong);
        offWindow([formatted = m_formatted, html = m_html, text = m_text, max = m_maxLength, page = page(), saved = m_savedSize,
                   maxSaved = m_target.maxSaved] { return readPiece(formatted, html, text, max, page, saved, maxSaved); },
                  [this](const Piece& p) {
                      if (p.inserted == 0 && !m_formatted)
                          return refuse();
                      written(p);
                  });
    }

    void asText(Pasted::Plain why)
    {
        m_p.plain = why;
        m_formatted = false;
        m_round = 0;
        m_page.reset();
        takePiece();
    }

    // The page as it is: copied here, the piece put in it off the window.
    Copy page()
    {
        m_edited = false;
        return copyPage(m_at);
    }

    // The page without the piece's lines from the one at at on, written out again.
    void cutPage(int at)
    {
        handOn(m_page.get());
        offWindow([page = m_page, at, start = m_start, end = m_end, saved = m_savedSize] {
            take(page.get());
            Piece p;
            p.page = page;
            p.start = start;
            p.end = cutLines(page.get(), at, start, end, &p.removed);
            writeOut(&p, saved);
            return p;
        }, [this](const Piece& p) { written(p); });
    }

    void written(const Piece& p)
    {
        take(p.page.get());
        m_page = p.page;
        m_start = p.start;
        m_end = p.end;
        if (m_round == 0) {
            m_savedBefore = p.savedBefore;
            m_p.offered = p.offered;
            m_p.inserted = p.inserted;
            if (p.cut != Pasted::kWhole)
                m_p.cut = p.cut;
        }
        m_p.inserted -= p.removed;
        if (m_round > 0 && m_end <= m_start)
            return refuse();
        if (m_savedSize && p.saved > m_target.maxSaved) {
            if (m_formatted)
                return asText(Pasted::kPlainPastSave);
            // Past what the page may be saved at: the piece's last lines go.
            m_p.cut = Pasted::kPastSave;
            if (++m_round >= kRounds)
                return refuse();
            const qreal perChar = std::max<qreal>(1, qreal(p.saved - m_savedBefore) / (m_end - m_start));
            return cutPage(std::max(m_start, m_end - int((p.saved - m_target.maxSaved) / perChar * 1.05) - 16));
        }
        askPage(p.markup);
    }

    // As it will open again (PasteTarget::opening), or as the edit lays it out. Told the verdict
    // now when it is known at once, else from the event loop when it comes.
    void askPage(const QString& markup)
    {
        const LayoutBackstop::Trial trial = m_target.opening ? m_target.opening(markup) : editTrial(m_edit, markup);
        LayoutBackstop::Report report;
        const LayoutBackstop::Verdict v = LayoutBackstop::requestLayout(trial, m_target.resources, &report);
        if (v != LayoutBackstop::kPending)
            return pageTried(v, report);
        m_trial = report.id;
        LayoutBackstop::whenDecided(m_trial, this, [this](LayoutBackstop::Verdict v, const LayoutBackstop::Report& report) {
            m_trial = 0;
            turn([&] { pageTried(v, report); });
        });
    }

    void pageTried(LayoutBackstop::Verdict v, const LayoutBackstop::Report& report)
    {
        if (m_target.waited)
            m_target.waited(report);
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
        if (m_formatted)
            return asText(v == LayoutBackstop::kTooSlow ? Pasted::kTooSlow : Pasted::kUnchecked);
        // Without the later half of what is left, cut at a line's start.
        m_p.cut = Pasted::kPastTime;
        if (++m_round >= kRounds)
            return refuse();
        cutPage(m_start + (m_end - m_start) / 2);
    }

    bool stillWanted() const
    {
        return m_edit && m_edit->document() == m_doc && (m_edit->textInteractionFlags() & Qt::TextEditable);
    }

    // A step of the paste; one whose edit is no longer edited takes out what went in, and ends.
    template<typename F>
    void turn(F&& step)
    {
        if (m_ended)
            return;
        if (!stillWanted()) {
            takeOut();
            return drop("the page is no longer edited");
        }
        step();
    }

    // The next step from the event loop.
    void then(void (PasteRun::*step)())
    {
        QTimer::singleShot(0, this, [this, step] { turn([&] { (this->*step)(); }); });
    }

    // Work that needs nothing of the window's, on a thread of the pool; what it gives is handed to
    // next from the event loop, when the paste still wants it.
    template<typename Work, typename Next>
    void offWindow(Work work, Next next)
    {
        QPointer<PasteRun> self(this);
        QThreadPool::globalInstance()->start([self, work, next] {
            auto result = std::make_shared<decltype(work())>(work());
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, next, result] {
                if (self)
                    self->turn([&] { next(std::move(*result)); });
            }, Qt::QueuedConnection);
        });
    }

    // In at its place, as one step to undo, in pieces of bounded cost each laid out in its own
    // turn of the event loop; what the user wrote meanwhile stays as written, and what the user
    // writes or asks while the pieces go in is held and follows the paste.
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
        m_hold = new InputHold(m_edit);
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
            return then(&PasteRun::insertPiece);
        m_page.reset();
        // The page was saved as tried; edited meanwhile, it is measured again.
        if (m_savedSize && m_edited)
            return then(&PasteRun::fitSave);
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

    // The page as it would be saved, measured off the window: past what it may be, the piece's
    // last lines go, a cut in a turn.
    void fitSave()
    {
        offWindow([html = m_doc->toHtml(), savedSize = m_savedSize] { return savedSize(html); }, [this](qint64 now) {
            const int start = m_startAt.position();
            const int end = m_into.position();
            if (now <= m_target.maxSaved)
                return inserted();
            m_p.cut = Pasted::kPastSave;
            if (end > start && m_saveRounds++ < 12) {
                const qreal perChar = std::max<qreal>(1, qreal(now - m_savedBefore) / (end - start));
                const int at = std::max(start, end - int((now - m_target.maxSaved) / perChar * 1.05) - 16);
                qsizetype removed = 0;
                edit([&] { cutLines(m_doc, at, start, end, &removed); });
                m_p.inserted -= removed;
                return fitSave();
            }
            // Nothing of it fits: the page is as it was.
            takeOut();
            refuse();
        });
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
    PasteTarget m_target;
    std::function<void(const Pasted&)> m_done;
    Pasted m_p;
    qsizetype m_maxLength = -1;
    SavedSize m_savedSize; // when measured
    qint64 m_savedBefore = 0;
    // The page as it would be with the piece in, while it is tried; the piece from m_start to
    // m_end. A document of the thread that made it, touched by one thread at a time.
    std::shared_ptr<QTextDocument> m_page;
    int m_start = 0;
    int m_end = 0;
    int m_round = 0;
    quint64 m_trial = 0;
    int m_count = 0;
    bool m_started = false;
    bool m_ended = false;
    bool m_inserting = false;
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
    bool m_edited = false;  // since the page was copied for its trial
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

void afterPaste(QTextEdit* edit, std::function<void()> action)
{
    Action e(std::move(action));
    if (edit)
        QCoreApplication::sendEvent(edit, &e);
    if (e.action)
        e.action();
}

bool pastePending(const QTextEdit* edit)
{
    return edit && PasteRun::first(edit) != nullptr;
}

QString pasteMessage(const Pasted& p)
{
    if (p.offered == 0 || (p.plain == Pasted::kFormatted && p.cut == Pasted::kWhole))
        return QString();
    // Why, by Pasted::Plain and Pasted::Cut; their first says nothing.
    static const char* const plain[] = {nullptr, QT_TRANSLATE_NOOP("ConfinedRichText", "its formatting is too long to read in time"),
                                        QT_TRANSLATE_NOOP("ConfinedRichText", "its formatting takes too long to lay out"),
                                        QT_TRANSLATE_NOOP("ConfinedRichText", "its formatting could not be tried in time"),
                                        QT_TRANSLATE_NOOP("ConfinedRichText", "formatted, the page would be too large to save")};
    static const char* const cut[] = {
        nullptr, QT_TRANSLATE_NOOP("ConfinedRichText", "the text holds no more characters"),
        QT_TRANSLATE_NOOP("ConfinedRichText", "the page would be larger than %1 bytes and could not be saved"),
        QT_TRANSLATE_NOOP("ConfinedRichText", "with more, the page would not open again in time")};
    const QLocale locale;
    QStringList why;
    if (plain[p.plain])
        why << QCoreApplication::translate("ConfinedRichText", plain[p.plain]);
    if (cut[p.cut])
        why << QCoreApplication::translate("ConfinedRichText", cut[p.cut]);
    if (p.cut == Pasted::kPastSave)
        why.last() = why.last().arg(locale.toString(p.maxSaved));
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
