#include "ShownText.h"

#include "CommonUtils.h"
#include "ConfinedRichText.h"
#include "LayoutBackstop.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>
#include <QTimer>

#include <memory>

namespace ShownText {

void makePlain(QLabel* label)
{
    if (label)
        label->setTextFormat(Qt::PlainText);
}

void setPlain(QLabel* label, const QString& text)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString plainMessage(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {
// Where a cut after at most max characters falls, not between the halves of a surrogate pair.
qsizetype cutAt(const QString& text, qsizetype max)
{
    if (max > 0 && max < text.size() && text.at(max - 1).isHighSurrogate() && text.at(max).isLowSurrogate())
        --max;
    return max;
}
} // namespace

QString elided(const QString& text, const QFontMetrics& fm, int width, int alignment)
{
    // A character is at least a pixel wide: a piece of width + 1 characters does not fit, and
    // is all of the text that is measured.
    const qsizetype limit = qMax(width, 0) + 1;
    if (text.size() <= limit)
        return CommonUtils::qEllipsisText(text, fm, width, alignment, false);
    const bool bRight = alignment & Qt::AlignRight;
    const qsizetype keep = cutAt(text, limit);
    const QString piece = bRight ? text.right(keep) : text.left(keep);
    const QString shown = CommonUtils::qEllipsisText(piece, fm, width, alignment, false);
    // Characters of no width can make the piece fit: it still says that there is more.
    if (shown == piece)
        return bRight ? QStringLiteral("...") + piece : piece + QStringLiteral("...");
    return shown;
}

QString shortened(const QString& text, qsizetype maxLength)
{
    if (text.size() <= maxLength)
        return text;
    return text.left(cutAt(text, maxLength)) + QStringLiteral("...");
}

namespace {
// One unwrapped line of confined rich text.
void prepare(ConfinedRichText::Document* doc, const QString& html, const QFont& font)
{
    doc->setDefaultFont(font);
    doc->setDocumentMargin(0);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    doc->setDefaultTextOption(option);
    doc->setHtml(ConfinedRichText::bounded(html, kMaxRichLength));
}

// The document less everything after its first keep characters, with "..." in their place.
void cut(QTextDocument* doc, int keep)
{
    QTextCursor c(doc);
    c.setPosition(keep);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.insertText(QStringLiteral("..."));
}

// The line as drawn into a rect of that width: laid out, and cut with "..." where it is wider.
// The layout the worker tried is the costliest: the cut is found in it, and only the few
// characters before it are laid out again.
std::unique_ptr<QTextDocument> layOut(const QString& html, const QFont& font, int width)
{
    auto doc = std::make_unique<ConfinedRichText::Document>();
    prepare(doc.get(), html, font);
    if (doc->idealWidth() <= width)
        return doc;
    // Where the first block too wide for the rect reaches it, less the ellipsis.
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const qreal room = width - QFontMetricsF(font).horizontalAdvance(QStringLiteral("..."));
    int at = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        if (r.right() > width) {
            at = qMax(b.position(), layout->hitTest(QPointF(qMax<qreal>(0, room), r.center().y()), Qt::FuzzyHit));
            break;
        }
    }
    constexpr int kTries = 4;
    for (int tries = 0; at > 0 && tries < kTries; ++tries, --at) {
        std::unique_ptr<QTextDocument> trial(doc->clone(doc.get()));
        cut(trial.get(), at);
        if (trial->idealWidth() <= width) {
            cut(doc.get(), at);
            return doc;
        }
    }
    cut(doc.get(), 0);
    return doc;
}

void paintLine(QPainter* painter, const QRect& rect, QTextDocument* doc, const QColor& color)
{
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    const qreal y = rect.top() + (rect.height() - doc->size().height()) / 2;
    painter->translate(rect.left(), y);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    context.clip = QRectF(0, rect.top() - y, rect.width(), rect.height());
    doc->documentLayout()->draw(painter, context);
    painter->restore();
}
} // namespace

void drawRich(QPainter* painter, const QRect& rect, const QString& html, const QFont& font, const QColor& color)
{
    if (!painter || rect.isEmpty())
        return;
    paintLine(painter, rect, layOut(html, font, rect.width()).get(), color);
}

RichLineCache::RichLineCache(int capacity)
    : m_lines(qMax(1, capacity))
    , m_context(std::make_unique<QObject>())
{
}

RichLineCache::~RichLineCache()
{
    if (m_trying)
        LayoutBackstop::abandon(m_trying);
}

void RichLineCache::draw(QPainter* painter, const QRect& rect, const QString& html, const QFont& font,
                         const QColor& color)
{
    if (!painter || rect.isEmpty())
        return;
    // The engine is given no more than this anyway; the key is then the whole of what is drawn.
    const QString shown = html.left(kMaxRichLength);
    const Key tried{shown, font, 0};
    const auto verdict = m_tried.constFind(tried);
    if (verdict == m_tried.constEnd()) {
        // Bounded as the lines are: what was tried long ago is tried again.
        if (m_tried.size() >= 16 * m_lines.maxCost())
            m_tried.clear();
        m_tried.insert(tried, kQueued);
        m_queue.append({shown, font, painter->device() ? painter->device()->logicalDpiY() : 96});
        // Lines scrolled past long ago are asked for again when they are drawn again.
        if (m_queue.size() > m_lines.maxCost()) {
            const Asked old = m_queue.takeFirst();
            m_tried.remove(Key{old.html, old.font, 0});
        }
        if (m_queue.size() == 1 && !m_trying)
            QTimer::singleShot(0, m_context.get(), [this] { tryNext(); });
    }
    if (verdict == m_tried.constEnd() || *verdict != kShown) {
        QString text = LayoutBackstop::plainText(shown);
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->save();
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          elided(text.trimmed(), QFontMetrics(font, painter->device()), rect.width()));
        painter->restore();
        return;
    }
    Key key{shown, font, rect.width()};
    QTextDocument* doc = m_lines.object(key);
    if (!doc) {
        doc = layOut(shown, font, rect.width()).release();
        ++m_layouts;
        m_lines.insert(key, doc);
    }
    paintLine(painter, rect, doc, color);
}

void RichLineCache::tryNext()
{
    if (m_trying || m_queue.isEmpty())
        return;
    m_asked = m_queue.takeFirst();
    LayoutBackstop::Trial trial;
    // As prepare() gives it to the engine: one line, never wrapped.
    trial.html = ConfinedRichText::bounded(m_asked.html, kMaxRichLength);
    trial.font = m_asked.font;
    trial.width = kUnwrapped;
    trial.dpi = m_asked.dpi;
    LayoutBackstop::Report report;
    const LayoutBackstop::Verdict verdict = LayoutBackstop::requestLayout(
        trial, [](int type, const QUrl& name) { return ConfinedRichText::load(type, name); }, &report);
    if (verdict != LayoutBackstop::kPending) {
        decided(LayoutBackstop::shownAsWritten(verdict));
        return;
    }
    m_trying = report.id;
    const quint64 id = m_trying;
    LayoutBackstop::whenDecided(id, m_context.get(), [this, id](LayoutBackstop::Verdict verdict, const LayoutBackstop::Report&) {
        if (id != m_trying)
            return;
        m_trying = 0;
        decided(LayoutBackstop::shownAsWritten(verdict));
    });
}

void RichLineCache::decided(bool shown)
{
    const auto it = m_tried.find(Key{m_asked.html, m_asked.font, 0});
    if (it != m_tried.end())
        *it = shown ? kShown : kPlain;
    m_asked = Asked();
    if (shown && m_repaint)
        m_repaint();
    if (!m_queue.isEmpty())
        QTimer::singleShot(0, m_context.get(), [this] { tryNext(); });
}

} // namespace ShownText
