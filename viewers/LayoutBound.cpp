#include "LayoutBound.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <vector>

// The resolution the engine scales a device's lengths against (the screen's), as it does.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace LayoutBound {

namespace {

qreal positive(qreal v)
{
    return std::isfinite(v) && v > 0 ? v : 0;
}

// What one character of a format may add to a line: the most its line reaches above and below
// the baseline. Glyphs from a fallback font may stand higher than the format's own font.
struct Box {
    bool known = false;
    qreal ascent = 0;
    qreal descent = 0;
    qreal wideAscent = 0; // with scripts other than Latin, whose fonts stand higher
    qreal wideDescent = 0;
    qreal leading = 0;
    QFontMetricsF metrics{QFont()};
};

// Whether the text holds characters a Latin font may not have.
bool wideText(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x250 && !(u >= 0x2000 && u <= 0x206f))
            return true;
    }
    return false;
}

// How a block's line height turns the height of its tallest item into a line: the sum of a line's
// items bounds it, so a block's lines together take at most scale * items + extra per item.
struct LineRule {
    qreal scale = 1;
    qreal extra = 0;
};

LineRule lineRule(const QTextBlockFormat& f)
{
    LineRule rule;
    const qreal v = f.lineHeight();
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        rule.scale = std::max<qreal>(1, positive(v) / 100);
        break;
    case QTextBlockFormat::FixedHeight:
    case QTextBlockFormat::MinimumHeight:
    case QTextBlockFormat::LineDistanceHeight:
        rule.extra = positive(v);
        break;
    default:
        break;
    }
    return rule;
}

qreal lengthHeight(const QTextLength& l, qreal pageHeight)
{
    if (l.type() == QTextLength::FixedLength)
        return positive(l.rawValue());
    if (l.type() == QTextLength::PercentageLength)
        return positive(l.rawValue()) / 100 * positive(pageHeight);
    return 0;
}

class Walker
{
public:
    Walker(QTextDocument* doc, qreal narrowest, const QFont& font)
        : m_doc(doc)
        , m_narrowest(narrowest)
        , m_font(font)
        , m_formats(doc->allFormats())
        , m_boxes(size_t(m_formats.size()))
        , m_layout(doc->documentLayout())
        , m_pictures(m_layout->handlerForObject(QTextFormat::ImageObject))
    {
        m_tab = doc->defaultTextOption().tabStopDistance();
        if (!(m_tab > 0))
            m_tab = 80;
        m_floats = hasFloats(doc->rootFrame());
    }

    qreal document()
    {
        QTextFrame* root = m_doc->rootFrame();
        const QTextFrameFormat f = root->frameFormat();
        const qreal h = frame(root, rootInner()) + positive(f.topMargin()) + positive(f.bottomMargin())
            + 2 * (positive(f.padding()) + positive(f.border())) + lengthHeight(f.height(), m_doc->pageSize().height());
        return h;
    }

    QSizeF picture(const QTextFragment& fragment, const QTextCharFormat& format) const
    {
        if (!m_pictures)
            return QSizeF();
        const QSizeF s = m_pictures->intrinsicSize(m_doc, fragment.position(), format);
        return QSizeF(positive(s.width()), positive(s.height()));
    }

    const Box& box(int index)
    {
        if (index < 0 || size_t(index) >= m_boxes.size()) {
            static Box none;
            if (!none.known) {
                none = measure(QTextCharFormat());
                none.known = true;
            }
            return none;
        }
        Box& b = m_boxes[size_t(index)];
        if (!b.known) {
            b = measure(m_formats.at(index).toCharFormat());
            b.known = true;
        }
        return b;
    }

private:
    qreal rootInner() const
    {
        const QTextFrameFormat f = m_doc->rootFrame()->frameFormat();
        if (m_floats || !(m_narrowest > 0))
            return 0;
        return m_narrowest - positive(f.leftMargin()) - positive(f.rightMargin()) - 2 * (positive(f.padding()) + positive(f.border()));
    }

    static bool hasFloats(QTextFrame* frame)
    {
        for (QTextFrame* child : frame->childFrames())
            if (child->frameFormat().position() != QTextFrameFormat::InFlow || hasFloats(child))
                return true;
        return false;
    }

    Box measure(const QTextCharFormat& format) const
    {
        Box b;
        // The document's formats hold their fonts resolved against its default, size
        // adjustments (headings, <big>, <font size>) applied.
        // What a format leaves unset comes from the default font, as the engine resolves it.
        const QFont font = format.isValid() ? format.font().resolve(m_font) : m_font;
        b.metrics = QFontMetricsF(font);
        const qreal em = std::max<qreal>(QFontInfo(font).pixelSize(), b.metrics.height() / 1.5);
        b.ascent = std::max(b.metrics.ascent(), 1.0 * em);
        b.descent = std::max(b.metrics.descent(), 0.3 * em);
        b.wideAscent = std::max(b.metrics.ascent(), 1.3 * em);
        b.wideDescent = std::max(b.metrics.descent(), 0.5 * em);
        b.leading = positive(b.metrics.leading());
        if (format.verticalAlignment() != QTextCharFormat::AlignNormal) {
            b.ascent += em;
            b.descent += em;
            b.wideAscent += em;
            b.wideDescent += em;
        }
        return b;
    }

    // The frame's content and what surrounds it; inner is the width its blocks have at least,
    // 0 where it is not known (tables, floats).
    qreal frame(QTextFrame* f, qreal inner)
    {
        qreal h = 0;
        for (QTextFrame::iterator it = f->begin(); !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame())
                h += outer(child);
            else
                h += block(it.currentBlock(), inner);
        }
        return h;
    }

    qreal outer(QTextFrame* f)
    {
        const QTextFrameFormat ff = f->frameFormat();
        qreal h = positive(ff.topMargin()) + positive(ff.bottomMargin()) + 2 * (positive(ff.padding()) + positive(ff.border()))
            + lengthHeight(ff.height(), m_doc->pageSize().height());
        if (auto* table = qobject_cast<QTextTable*>(f)) {
            const QTextTableFormat tf = table->format();
            const qreal spacing = positive(tf.cellSpacing());
            const qreal padding = positive(tf.cellPadding());
            const qreal border = positive(tf.border());
            h += (table->rows() + 1) * (spacing + 2 * border);
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    if (!cell.isValid() || cell.row() != r || cell.column() != c)
                        continue;
                    const QTextTableCellFormat cf = cell.format().toTableCellFormat();
                    h += 2 * (padding + border) + spacing + positive(cf.topPadding()) + positive(cf.bottomPadding())
                        + positive(cf.topBorder()) + positive(cf.bottomBorder());
                }
            }
        }
        return h + frame(f, 0);
    }

    qreal block(const QTextBlock& b, qreal inner)
    {
        const QTextBlockFormat bf = b.blockFormat();
        const LineRule rule = lineRule(bf);
        qreal avail = 0;
        if (inner > 0) {
            qreal indent = bf.indent();
            if (QTextList* list = b.textList())
                indent += list->format().indent();
            avail = inner - positive(bf.leftMargin()) - positive(bf.rightMargin()) - positive(bf.textIndent())
                - positive(indent * m_doc->indentWidth());
            if (avail < 20)
                avail = 0;
        }
        // The block's own line (an empty block, or the one its last separator may start).
        const Box& own = box(b.charFormatIndex());
        qreal textWidth = 0;
        qint64 breaks = 0;
        qreal items = 1;
        qreal ascent = own.ascent;
        qreal descent = own.descent;
        qreal leading = own.leading;
        qreal pictureWidth = 0;
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int length = fragment.length();
            if (length <= 0)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const Box& bx = box(fragment.charFormatIndex());
            items += length;
            leading = std::max(leading, bx.leading);
            if (format.isImageFormat()) {
                const QSizeF s = picture(fragment, format);
                ascent = std::max(ascent, s.height() + bx.wideAscent);
                descent = std::max(descent, s.height() + bx.wideDescent);
                pictureWidth += length * (s.width() + 1);
                continue;
            }
            const QString fragmentText = fragment.text();
            const bool wide = wideText(fragmentText);
            if (avail > 0) {
                qint64 tabs = 0;
                for (const QChar c : fragmentText) {
                    if (c == QChar::LineSeparator)
                        ++breaks;
                    else if (c == QLatin1Char('\t'))
                        ++tabs;
                }
                textWidth += 1.1 * bx.metrics.horizontalAdvance(fragmentText) + length + tabs * m_tab;
            }
            ascent = std::max(ascent, wide ? bx.wideAscent : bx.ascent);
            descent = std::max(descent, wide ? bx.wideDescent : bx.descent);
        }
        const qreal width = textWidth + pictureWidth;
        // Any line of a block may be as high as its tallest item, text or picture: a line holds
        // at least one item, and ends only where its next item does not fit, so that two lines
        // together are wider than the text width.
        qreal count = items;
        if (avail > 0)
            count = std::min(count, qreal(breaks) + 1 + std::ceil(2 * width / avail));
        const qreal lines = count * (rule.scale * (ascent + descent + leading + 1) + rule.extra);
        return lines + positive(bf.topMargin()) + positive(bf.bottomMargin()) + 4;
    }

    QTextDocument* m_doc;
    qreal m_narrowest;
    QFont m_font;
    QList<QTextFormat> m_formats;
    std::vector<Box> m_boxes;
    QAbstractTextDocumentLayout* m_layout;
    QTextObjectInterface* m_pictures;
    qreal m_tab = 80;
    bool m_floats = false;
};

// Every block and frame of the document, tables' cells included.
template <typename BlockFn, typename FrameFn>
void forEach(QTextFrame* frame, BlockFn onBlock, FrameFn onFrame)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            onFrame(child);
            forEach(child, onBlock, onFrame);
        } else {
            onBlock(it.currentBlock());
        }
    }
}

// The engine lays a document out in its paint device's pixels: lengths and fonts grow with its
// resolution over the screen's, which the metrics here are taken at.
qreal deviceScale(QTextDocument* doc)
{
    const QPaintDevice* device = doc->documentLayout()->paintDevice();
    if (!device)
        return 1;
    const int screenDpi = qt_defaultDpiY();
    return std::max<qreal>(1, qreal(device->logicalDpiY()) / (screenDpi > 0 ? screenDpi : 96));
}

bool paged(const QTextDocument* doc)
{
    const qreal page = doc->pageSize().height();
    return std::isfinite(page) && page > 0 && page < QWIDGETSIZE_MAX;
}

// Blocks and frames that start a new page.
qint64 pageBreaks(QTextDocument* doc)
{
    qint64 n = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.blockFormat().pageBreakPolicy() != QTextFormat::PageBreak_Auto)
            ++n;
    forEach(doc->rootFrame(), [](const QTextBlock&) {}, [&n](QTextFrame* f) {
        if (f->frameFormat().pageBreakPolicy() != QTextFormat::PageBreak_Auto)
            ++n;
    });
    return n;
}

// The screen's height of a document, in its own layout's units: at its device's resolution
// and, on pages, with what paging adds (a page for each break, and what each page leaves
// below content that does not fit).
qreal inUnits(QTextDocument* doc, qreal screenHeight)
{
    qreal h = screenHeight * deviceScale(doc);
    if (paged(doc))
        h = 2 * h + qreal(pageBreaks(doc) + 1) * doc->pageSize().height();
    return h;
}

} // namespace

qreal height(QTextDocument* doc, qreal narrowest)
{
    return doc ? height(doc, narrowest, doc->defaultFont()) : 0;
}

qreal height(QTextDocument* doc, qreal narrowest, const QFont& font)
{
    if (!doc)
        return 0;
    Walker walker(doc, narrowest, font);
    return inUnits(doc, walker.document());
}

qreal heightAtPageWidth(QTextDocument* doc)
{
    if (!doc)
        return 0;
    const qreal width = doc->pageSize().width();
    return height(doc, width > 0 ? std::max(kNarrowest, width / deviceScale(doc)) : kNarrowest);
}

namespace {
// Watches the roads of a view that lay its document out again without a change: its width and,
// while it is editable, its font (zoom, text size). What is read-only was tried in the layout
// worker and is tried again when it grows costlier; what is editable is the user's, never
// rewritten: a larger text that would pass the bound is refused.
class Guard : public QObject
{
public:
    explicit Guard(QTextEdit* edit)
        : QObject(edit)
        , m_view(edit)
    {
        setObjectName(QStringLiteral("LayoutBound::Guard"));
        // Set while it is not used: setting it lays the document out again at the mode's width.
        if (edit->lineWrapMode() == QTextEdit::WidgetWidth)
            edit->setLineWrapColumnOrWidth(int(kNarrowest));
        edit->installEventFilter(this);
        edit->viewport()->installEventFilter(this);
        holdWidth();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        QTextEdit* const v = view();
        if (!v)
            return false;
        // The document has the view's font already, or keeps its own: nothing to lay out again.
        if (watched == v && e->type() == QEvent::FontChange && !v->isReadOnly())
            return v->font() == v->document()->defaultFont() || !fontFits();
        if (watched == v->viewport() && e->type() == QEvent::Resize)
            holdWidth();
        return false;
    }

private:
    bool fontFits()
    {
        QTextDocument* doc = view()->document();
        const QFont font = view()->font();
        if (doc->isEmpty())
            return true;
        const qreal h = height(doc, kNarrowest, font);
        if (h <= kMaxHeight)
            return true;
        qWarning("LayoutBound : text size %.1f pt refused, the page would measure %.0f pixels", font.pointSizeF(), h);
        view()->setFont(doc->defaultFont());
        return false;
    }

    // Below the narrowest width the bound holds at, the view scrolls instead of wrapping narrower.
    void holdWidth()
    {
        const bool narrow = view()->viewport()->width() < kNarrowest;
        if (narrow && view()->lineWrapMode() == QTextEdit::WidgetWidth) {
            m_held = true;
            view()->setLineWrapMode(QTextEdit::FixedPixelWidth);
        } else if (!narrow && m_held && view()->lineWrapMode() == QTextEdit::FixedPixelWidth) {
            m_held = false;
            view()->setLineWrapMode(QTextEdit::WidgetWidth);
        }
    }

    // Held as an object: while the view is destroyed it is a QTextEdit no more, and the events
    // its destruction sends must not treat it as one.
    QPointer<QObject> m_view;
    QTextEdit* view() const { return qobject_cast<QTextEdit*>(m_view.data()); }
    bool m_held = false;
};
} // namespace

void guard(QTextEdit* edit)
{
    if (edit && !edit->findChild<Guard*>(QStringLiteral("LayoutBound::Guard"), Qt::FindDirectChildrenOnly))
        new Guard(edit);
}

} // namespace LayoutBound
