#include "PrintPageLayout.h"

#include "ConfinedRichText.h"
#include "LayoutBackstop.h"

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

// What one piece may measure, in the printer's pixels: far under the engine's limit (2^23).
constexpr qreal kPieceHeight = 2000000;
// The lines one piece holds at most: each laid out in one go, between the window's events.
constexpr int kPieceLines = 400;

std::unique_ptr<QTextDocument> emptyPiece(QObject* parent, QPaintDevice* device, const QSize& body, const QFont& font)
{
    auto doc = std::make_unique<ConfinedRichText::Document>(parent);
    doc->documentLayout()->setPaintDevice(device);
    doc->setPageSize(QSizeF(body));
    doc->setDefaultFont(font);
    return doc;
}

int printing = 0;

// A piece laid out while it reads resources as the whole does, then its own: its parent going
// later takes nothing of a print.
std::unique_ptr<QTextDocument> own(std::unique_ptr<QTextDocument> doc)
{
    doc->documentLayout()->documentSize();
    doc->setParent(nullptr);
    return doc;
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
    // What a paragraph may take at most: its letters at the font's widest, a line broken as early
    // as a word may break it, and its margins. A piece holds what keeps under its height, and a
    // few hundred lines at most.
    const QFontMetricsF metrics(font, device);
    const qreal perLine = std::max<qreal>(1, std::floor(body.width() / std::max<qreal>(1, metrics.maxWidth())));
    const qreal margins = 2 * 12 * device->logicalDpiY() / 96.0;
    const auto most = [&](qsizetype letters) {
        return (2 * std::ceil(qreal(letters) / perLine) + 1) * metrics.lineSpacing() + margins;
    };
    const QPointer<QObject> alive(parent);
    Pieces out;
    const int n = int(lines.size());
    int from = 0;
    qreal height = notice ? most(LayoutBackstop::plainNotice().size()) : 0;
    for (int i = 0; i <= n; ++i) {
        const qreal h = i < n ? most(lines.at(i).size()) : 0;
        if (i < n && (i == from || (height + h <= kPieceHeight && i - from < kPieceLines))) {
            height += h;
            continue;
        }
        auto doc = emptyPiece(parent, device, body, font);
        doc->setHtml(pieceMarkup(lines, from, i, notice));
        out.push_back(own(std::move(doc)));
        // Between the pieces, the window answers.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (parent && !alive)
            return Pieces();
        from = i;
        height = h;
    }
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
