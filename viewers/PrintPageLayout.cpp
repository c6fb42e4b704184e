#include "PrintPageLayout.h"

#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "LayoutBound.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>

#include <cmath>
#include <algorithm>
#include <functional>

int PrintPageLayout::margin(int dpiY)
{
    return int(dpiY * 2 / 2.54);
}

QRect PrintPageLayout::body(const QSize& paper, int dpiY)
{
    const int m = margin(dpiY);
    return QRect(m, m, paper.width() - 2 * m, paper.height() - 2 * m);
}

int PrintPageLayout::pageCount(qreal textHeight, int bodyHeight)
{
    if (bodyHeight <= 0 || textHeight <= 0)
        return 1;
    return qMax(1, int(std::ceil(textHeight / bodyHeight - 1e-9)));
}

QPoint PrintPageLayout::pageNumberOrigin(const QRect& body, int numberWidth, int ascent)
{
    return QPoint(body.left() + body.width() - numberWidth, body.top() + body.height() + 5 + ascent);
}

namespace {

// A piece measures well under the bound: the window lays it out itself.
constexpr qreal kPieceHeight = LayoutBound::kMaxHeight / 2;
// What a piece is first made of; halved while it measures taller.
constexpr int kPieceUnits = 400;
constexpr qsizetype kPieceChars = 50000;

std::unique_ptr<QTextDocument> emptyPiece(QObject* parent, QPaintDevice* device, const QSize& body, const QFont& font)
{
    auto doc = std::make_unique<ConfinedRichText::Document>(parent);
    doc->documentLayout()->setPaintDevice(device);
    doc->setPageSize(QSizeF(body));
    doc->setDefaultFont(font);
    return doc;
}

// At the body's width, in the printer's units.
bool fits(QTextDocument* doc)
{
    return LayoutBound::heightAtPageWidth(doc) <= kPieceHeight;
}

int printing = 0;

// Pending events but user input, between the pieces of a print; false once what they are made from
// is gone (parent, when one was given) or the whole changed meanwhile.
class Answering
{
public:
    Answering(QObject* parent, const QTextDocument* whole) : m_parent(parent), m_owned(parent != nullptr)
    {
        if (whole)
            m_watch = QObject::connect(whole, &QTextDocument::contentsChange, [this] { m_changed = true; });
    }
    ~Answering() { QObject::disconnect(m_watch); }
    bool operator()()
    {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !(m_owned && !m_parent) && !m_changed;
    }

private:
    QPointer<QObject> m_parent;
    const bool m_owned;
    bool m_changed = false;
    QMetaObject::Connection m_watch;
};

// A piece laid out while it reads resources as the whole does, then its own: its parent going
// later takes nothing of a print.
std::unique_ptr<QTextDocument> own(std::unique_ptr<QTextDocument> doc)
{
    doc->documentLayout()->documentSize();
    doc->setParent(nullptr);
    return doc;
}

// Units [from, to) in pieces: as many units a piece as measure under the bound; a unit that does
// not fit alone goes to single(). False when answering() stopped it.
bool split(int from, int to, const std::function<std::unique_ptr<QTextDocument>(int, int)>& build,
           const std::function<bool(int, PrintPageLayout::Pieces*)>& single, PrintPageLayout::Pieces* out,
           Answering& answering)
{
    int at = from;
    while (at < to) {
        int end = std::min(to, at + kPieceUnits);
        for (;;) {
            std::unique_ptr<QTextDocument> doc = build(at, end);
            if (fits(doc.get())) {
                out->push_back(own(std::move(doc)));
                break;
            }
            if (end - at == 1) {
                if (!single(at, out))
                    return false;
                break;
            }
            end = at + (end - at) / 2;
        }
        if (!answering())
            return false;
        at = end;
    }
    return true;
}

QString pieceMarkup(const QStringList& lines, int from, int to, bool notice)
{
    QString out;
    if (notice && from == 0)
        out = QStringLiteral("<p><i>") + LayoutBackstop::plainNotice().toHtmlEscaped() + QStringLiteral("</i></p>");
    for (int i = from; i < to; ++i)
        out += QStringLiteral("<p>") + lines.at(i).toHtmlEscaped() + QStringLiteral("</p>");
    return out;
}

} // namespace

PrintPageLayout::Pieces PrintPageLayout::plainPieces(const QString& text, bool notice, const QFont& font, QObject* parent,
                                                     QPaintDevice* device, const QSize& body)
{
    QStringList lines;
    for (const QString& line : LayoutBackstop::plainParagraphs(text).split(QLatin1Char('\n'))) {
        const QString piece = line.trimmed();
        if (!piece.isEmpty())
            lines.append(piece);
    }
    Pieces out;
    const auto build = [&](int from, int to) {
        auto doc = emptyPiece(parent, device, body, font);
        doc->setHtml(pieceMarkup(lines, from, to, notice));
        return doc;
    };
    // A line of at most a plain paragraph that is still too tall: a font no page holds.
    const auto single = [&](int at, Pieces* pieces) {
        pieces->push_back(own(build(at, at + 1)));
        return true;
    };
    Answering answering(parent, nullptr);
    if (!answering() || !split(0, int(lines.size()), build, single, &out, answering))
        return Pieces();
    if (out.empty())
        out.push_back(own(build(0, 0)));
    return out;
}

PrintPageLayout::Pieces PrintPageLayout::tried(const QString& html, const QFont& font, const QString& styleSheet,
                                               qreal toldHeight, QObject* parent, QPaintDevice* device, const QSize& body)
{
    if (!(toldHeight > 0 && toldHeight <= kPieceHeight))
        return Pieces();
    // Set up as the worker sets up a print's trial: what is printed is what it laid out.
    auto doc = emptyPiece(parent, device, body, font);
    doc->setDefaultStyleSheet(styleSheet);
    doc->setHtml(html);
    doc->setModified(false);
    doc->documentLayout()->documentSize();
    // The worker's account is held against the layout here.
    if (std::abs(doc->size().height() - toldHeight) > std::max<qreal>(body.height(), toldHeight / 20))
        return Pieces();
    Pieces out;
    out.push_back(own(std::move(doc)));
    return out;
}

PrintPageLayout::Pieces PrintPageLayout::pieces(const QTextDocument* whole, QObject* parent, QPaintDevice* device,
                                                const QSize& body)
{
    // A piece starts at a top-level paragraph that follows another (never inside or right after a
    // table, whose end a selection could not keep).
    std::vector<int> starts{0};
    bool afterFrame = false;
    QTextFrame* root = whole->rootFrame();
    for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
        if (it.currentFrame()) {
            afterFrame = true;
            continue;
        }
        const QTextBlock b = it.currentBlock();
        if (b.position() > 0 && !afterFrame)
            starts.push_back(b.position());
        afterFrame = false;
    }
    const int end = whole->characterCount() - 1;
    if (starts.back() != end || starts.size() == 1)
        starts.push_back(end);
    const auto copy = [&](int from, int to) {
        auto doc = emptyPiece(parent, device, body, whole->defaultFont());
        doc->setDefaultStyleSheet(whole->defaultStyleSheet());
        doc->setDefaultTextOption(whole->defaultTextOption());
        doc->setIndentWidth(whole->indentWidth());
        doc->setBaseUrl(whole->baseUrl());
        doc->rootFrame()->setFrameFormat(whole->rootFrame()->frameFormat());
        QTextCursor c(const_cast<QTextDocument*>(whole));
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        QTextCursor(doc.get()).insertFragment(QTextDocumentFragment(c));
        doc->setModified(false);
        return doc;
    };
    Answering answering(parent, whole);
    const auto plain = [&](int from, int to, Pieces* out) {
        QTextCursor c(const_cast<QTextDocument*>(whole));
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        Pieces pieces = plainPieces(c.selection().toPlainText(), false, whole->defaultFont(), parent, device, body);
        if (pieces.empty())
            return false;
        for (auto& piece : pieces)
            out->push_back(std::move(piece));
        return answering();
    };
    // A paragraph taller than a piece goes in runs of its lines (a list is one paragraph of
    // line breaks), formats kept; a line taller than a piece, or a run holding a table, as text.
    const auto single = [&](int at, Pieces* out) {
        const int from = starts.at(size_t(at));
        const int to = at + 1 == int(starts.size()) - 1 ? end : starts.at(size_t(at + 1)) - 1;
        const QTextBlock block = whole->findBlock(from);
        if (whole->findBlock(to) != block)
            return plain(from, to, out);
        std::vector<int> lines{from};
        const QString text = block.text();
        for (qsizetype i = text.indexOf(QChar::LineSeparator); i >= 0; i = text.indexOf(QChar::LineSeparator, i + 1))
            lines.push_back(block.position() + int(i) + 1);
        lines.push_back(to + 1);
        const auto part = [&](int a, int b) { return copy(lines.at(size_t(a)), lines.at(size_t(b)) - 1); };
        return split(0, int(lines.size()) - 1, part,
                     [&](int a, Pieces* pieces) { return plain(lines.at(size_t(a)), lines.at(size_t(a + 1)) - 1, pieces); },
                     out, answering);
    };
    const auto build = [&](int from, int to) {
        return copy(starts.at(size_t(from)), to == int(starts.size()) - 1 ? end : starts.at(size_t(to)) - 1);
    };
    Pieces out;
    if (!answering() || !split(0, int(starts.size()) - 1, build, single, &out, answering))
        return Pieces();
    if (out.empty())
        out.push_back(own(emptyPiece(parent, device, body, whole->defaultFont())));
    return out;
}

int PrintPageLayout::pageCount(const Pieces& pieces, int bodyHeight)
{
    int pages = 0;
    for (const auto& doc : pieces)
        pages += pageCount(doc->size().height(), bodyHeight);
    return pages;
}

int PrintPageLayout::print(QPainter* painter, QPagedPaintDevice* device, const Pieces& pieces, const QRect& body,
                           const QFont& numberFont, const QObject* owner)
{
    const QPointer<const QObject> alive(owner);
    int page = 0;
    for (const auto& doc : pieces) {
        const int count = pageCount(doc->size().height(), body.height());
        for (int i = 0; i < count; ++i) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            if (owner && !alive)
                return -1;
            if (page > 0)
                device->newPage();
            const QRect view(0, i * body.height(), body.width(), body.height());
            painter->save();
            painter->translate(body.left(), body.top() - view.top());
            QAbstractTextDocumentLayout::PaintContext ctx;
            ctx.clip = view;
            ctx.palette.setColor(QPalette::Text, Qt::black);
            painter->setClipRect(view);
            doc->documentLayout()->draw(painter, ctx);
            painter->restore();

            ++page;
            painter->setFont(QFont(numberFont, device));
            const QString number = QString::number(page);
            const QFontMetrics fm(painter->font());
            painter->setPen(Qt::black);
            painter->drawText(pageNumberOrigin(body, fm.horizontalAdvance(number), fm.ascent()), number);
        }
    }
    return page;
}

PrintPageLayout::Running::Running()
{
    ++printing;
}

PrintPageLayout::Running::~Running()
{
    --printing;
}

bool PrintPageLayout::running()
{
    return printing > 0;
}
