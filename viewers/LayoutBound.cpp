#include "LayoutBound.h"

#include "Prompter.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTextDocumentFragment>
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

// What a walk measured of each block's text, in the order it walks them: the flattening steps
// leave it as it was, or (fonts only made smaller) an upper bound still, so that each later walk
// reads no text again.
struct TextMemo {
    struct Block {
        qreal width = -1; // -1: not measured (no width known at the time)
        qint64 breaks = 0;
        bool wide = false; // some text of it is
    };
    std::vector<Block> blocks;
    bool filled = false;
};

class Walker
{
public:
    Walker(QTextDocument* doc, qreal narrowest, const QFont& font, TextMemo* memo = nullptr)
        : m_doc(doc)
        , m_memo(memo)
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

    // Pictures met by the last walk.
    qint64 pictures() const { return m_pictureCount; }

    qreal document()
    {
        m_next = 0;
        m_pictureCount = 0;
        QTextFrame* root = m_doc->rootFrame();
        const QTextFrameFormat f = root->frameFormat();
        const qreal h = frame(root, rootInner()) + positive(f.topMargin()) + positive(f.bottomMargin())
            + 2 * (positive(f.padding()) + positive(f.border())) + lengthHeight(f.height(), m_doc->pageSize().height());
        if (m_memo)
            m_memo->filled = true;
        return h;
    }

    // What the blocks holding the positions from..to add at most, frames that begin there whole.
    qreal range(int from, int to)
    {
        QTextFrame* root = m_doc->rootFrame();
        const qreal inner = rootInner();
        QTextBlock b = m_doc->findBlock(std::max(0, from));
        const QTextBlock last = m_doc->findBlock(std::max(from, to));
        qreal h = 0;
        for (; b.isValid(); b = b.next()) {
            QTextFrame* f = QTextCursor(b).currentFrame();
            if (f == root) {
                h += block(b, inner);
            } else {
                // The outermost frame below the root that begins within the range is measured whole.
                QTextFrame* top = f;
                while (top->parentFrame() && top->parentFrame() != root && top->parentFrame()->firstPosition() >= from)
                    top = top->parentFrame();
                if (top->firstPosition() - 1 >= from && top->firstPosition() - 1 <= to) {
                    h += outer(top);
                    b = m_doc->findBlock(top->lastPosition());
                } else {
                    h += block(b, 0);
                }
            }
            if (!b.isValid() || b.position() >= last.position())
                break;
        }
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
        TextMemo::Block* memo = nullptr;
        if (m_memo) {
            if (!m_memo->filled)
                m_memo->blocks.emplace_back();
            memo = m_next < m_memo->blocks.size() ? &m_memo->blocks[m_next] : nullptr;
            ++m_next;
        }
        const bool known = memo && m_memo->filled && (memo->width >= 0 || !(avail > 0));
        TextMemo::Block text;
        if (known)
            text = *memo;
        else if (avail > 0)
            text.width = 0;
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
                ++m_pictureCount;
                const QSizeF s = picture(fragment, format);
                ascent = std::max(ascent, s.height() + bx.wideAscent);
                descent = std::max(descent, s.height() + bx.wideDescent);
                pictureWidth += length * (s.width() + 1);
                continue;
            }
            bool wide = text.wide;
            if (!known) {
                const QString fragmentText = fragment.text();
                wide = wideText(fragmentText);
                text.wide = text.wide || wide;
                if (avail > 0) {
                    qint64 tabs = 0;
                    for (const QChar c : fragmentText) {
                        if (c == QChar::LineSeparator)
                            ++text.breaks;
                        else if (c == QLatin1Char('\t'))
                            ++tabs;
                    }
                    text.width += 1.1 * bx.metrics.horizontalAdvance(fragmentText) + length + tabs * m_tab;
                }
            }
            ascent = std::max(ascent, wide ? bx.wideAscent : bx.ascent);
            descent = std::max(descent, wide ? bx.wideDescent : bx.descent);
        }
        if (memo && !known)
            *memo = text;
        const qreal width = std::max<qreal>(0, text.width) + pictureWidth;
        const qint64 breaks = text.breaks;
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
    TextMemo* m_memo;
    size_t m_next = 0;
    qint64 m_pictureCount = 0;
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

void flattenLineHeights(QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        if (f.lineHeightType() == QTextBlockFormat::SingleHeight)
            continue;
        f.setLineHeight(0, QTextBlockFormat::SingleHeight);
        QTextCursor(b).setBlockFormat(f);
    }
}

void flattenMargins(QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        if (f.topMargin() == 0 && f.bottomMargin() == 0)
            continue;
        f.setTopMargin(0);
        f.setBottomMargin(0);
        QTextCursor(b).setBlockFormat(f);
    }
    std::vector<QPointer<QTextFrame>> frames;
    forEach(doc->rootFrame(), [](const QTextBlock&) {}, [&frames](QTextFrame* f) { frames.emplace_back(f); });
    for (const QPointer<QTextFrame>& f : frames) {
        if (!f)
            continue;
        if (auto* table = qobject_cast<QTextTable*>(f.data())) {
            QTextTableFormat tf = table->format();
            tf.setTopMargin(0);
            tf.setBottomMargin(0);
            tf.setPadding(0);
            tf.setCellSpacing(std::min<qreal>(tf.cellSpacing(), 2));
            tf.setCellPadding(std::min<qreal>(tf.cellPadding(), 2));
            tf.setHeight(QTextLength());
            table->setFormat(tf);
            for (int r = 0; r < table->rows(); ++r) {
                for (int c = 0; c < table->columns(); ++c) {
                    QTextTableCell cell = table->cellAt(r, c);
                    if (!cell.isValid() || cell.row() != r || cell.column() != c)
                        continue;
                    QTextTableCellFormat cf = cell.format().toTableCellFormat();
                    if (cf.topPadding() == 0 && cf.bottomPadding() == 0)
                        continue;
                    cf.setTopPadding(0);
                    cf.setBottomPadding(0);
                    cell.setFormat(cf);
                }
            }
        } else {
            QTextFrameFormat ff = f->frameFormat();
            ff.setTopMargin(0);
            ff.setBottomMargin(0);
            ff.setPadding(0);
            ff.setHeight(QTextLength());
            f->setFrameFormat(ff);
        }
    }
}

// Each picture at most cap pixels high, its width in proportion; returns how many changed.
size_t flattenPictures(QTextDocument* doc, Walker& walker, qreal cap)
{
    struct Change {
        int from;
        int to;
        QTextImageFormat format;
    };
    std::vector<Change> changes;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat())
                continue;
            const QSizeF s = walker.picture(fragment, format);
            if (s.height() <= cap)
                continue;
            QTextImageFormat f = format.toImageFormat();
            f.setWidth(std::max<qreal>(1, std::floor(s.width() * cap / s.height())));
            f.setHeight(cap);
            changes.push_back({fragment.position(), fragment.position() + fragment.length(), f});
        }
    }
    for (const Change& c : changes) {
        QTextCursor cursor(doc);
        cursor.setPosition(c.from);
        cursor.setPosition(c.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(c.format);
    }
    return changes.size();
}

// Text at most cap pixels high; returns how many runs changed.
size_t flattenFonts(QTextDocument* doc, Walker& walker, int cap)
{
    auto smaller = [&](int index, QTextCharFormat format, QTextCharFormat* out) {
        if (walker.box(index).metrics.height() <= cap * 1.3)
            return false;
        format.clearProperty(QTextFormat::FontPointSize);
        format.clearProperty(QTextFormat::FontSizeAdjustment);
        format.setProperty(QTextFormat::FontPixelSize, cap);
        *out = format;
        return true;
    };
    struct Change {
        int from;
        int to;
        QTextCharFormat format;
        bool block;
    };
    std::vector<Change> changes;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextCharFormat out;
        if (smaller(b.charFormatIndex(), b.charFormat(), &out))
            changes.push_back({b.position(), b.position(), out, true});
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (smaller(fragment.charFormatIndex(), fragment.charFormat(), &out))
                changes.push_back({fragment.position(), fragment.position() + fragment.length(), out, false});
        }
    }
    for (const Change& c : changes) {
        QTextCursor cursor(doc);
        cursor.setPosition(c.from);
        if (c.block) {
            cursor.setBlockCharFormat(c.format);
            continue;
        }
        cursor.setPosition(c.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(c.format);
    }
    return changes.size();
}

} // namespace

namespace {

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

void flattenPageBreaks(QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat f = b.blockFormat();
        if (f.pageBreakPolicy() == QTextFormat::PageBreak_Auto)
            continue;
        f.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        QTextCursor(b).setBlockFormat(f);
    }
    std::vector<QPointer<QTextFrame>> frames;
    forEach(doc->rootFrame(), [](const QTextBlock&) {}, [&frames](QTextFrame* f) { frames.emplace_back(f); });
    for (const QPointer<QTextFrame>& f : frames) {
        if (!f || f->frameFormat().pageBreakPolicy() == QTextFormat::PageBreak_Auto)
            continue;
        QTextFrameFormat ff = f->frameFormat();
        ff.setPageBreakPolicy(QTextFormat::PageBreak_Auto);
        f->setFrameFormat(ff);
    }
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

int flatten(QTextDocument* doc, qreal narrowest, qreal maxHeight)
{
    if (!doc)
        return 0;
    // Each step measures once more, reading no text again: smaller fonts make no text wider.
    TextMemo memo;
    qint64 pictures = 0;
    auto fits = [&] {
        Walker walker(doc, narrowest, doc->defaultFont(), &memo);
        const bool fitted = inUnits(doc, walker.document()) <= maxHeight;
        pictures = walker.pictures();
        return fitted;
    };
    if (fits())
        return 0;
    int steps = 0;
    QTextCursor edit(doc);
    edit.beginEditBlock();
    do {
        if (paged(doc) && pageBreaks(doc) > 0) {
            steps |= kPageBreaks;
            flattenPageBreaks(doc);
            if (fits())
                break;
        }
        steps |= kLineHeights;
        flattenLineHeights(doc);
        if (fits())
            break;
        steps |= kMargins;
        flattenMargins(doc);
        if (fits())
            break;
        bool fitted = false;
        if (pictures > 0) {
            steps |= kPictures;
            for (qreal cap = 2000; cap >= 16 && !fitted; cap /= 2) {
                Walker walker(doc, narrowest, doc->defaultFont());
                if (flattenPictures(doc, walker, cap) > 0)
                    fitted = fits();
            }
        }
        if (fitted)
            break;
        steps |= kFonts;
        for (int cap : {48, 24, 12, 6}) {
            Walker walker(doc, narrowest, doc->defaultFont());
            if (flattenFonts(doc, walker, cap) == 0)
                continue;
            fitted = fits();
            if (fitted)
                break;
        }
        if (!fitted)
            steps |= kUnbounded;
    } while (false);
    edit.endEditBlock();
    if (steps & kUnbounded)
        qWarning("LayoutBound::flatten : a document of %d characters stays taller than %.0f pixels flattened",
                 doc->characterCount(), maxHeight);
    return steps;
}

namespace {
// Measures every change before the engine lays it out (the document's layout runs right after
// its contentsChange), and watches the roads of a view that lay it out again without a change:
// its font (zoom, text size) and its width. A document a view shows editable is the user's: it is
// measured, never rewritten; what would pass the bound there is refused on its road.
class Guard : public QObject
{
public:
    explicit Guard(QTextDocument* doc)
        : QObject(doc)
        , m_doc(doc)
    {
        setObjectName(QStringLiteral("LayoutBound::Guard"));
        connect(doc, &QTextDocument::contentsChange, this, &Guard::changed);
    }

    void watch(QTextEdit* edit, bool editableOnly)
    {
        m_editableOnly = editableOnly;
        if (m_viewObject == edit)
            return;
        m_viewObject = edit;
        // Set while it is not used: setting it lays the document out again at the mode's width.
        if (edit->lineWrapMode() == QTextEdit::WidgetWidth)
            edit->setLineWrapColumnOrWidth(int(kNarrowest));
        edit->installEventFilter(this);
        edit->viewport()->installEventFilter(this);
        holdWidth();
    }

    bool isUsers() const
    {
        const QTextEdit* v = view();
        return v && v->document() == m_doc && !v->isReadOnly();
    }
    bool flattened() const { return m_flattened; }
    // A read-only view that tries what it shows in the layout worker.
    bool leftToTrial() const
    {
        const QTextEdit* v = view();
        return m_editableOnly && v && v->document() == m_doc && v->isReadOnly();
    }

    qreal estimate()
    {
        if (m_estimate < 0)
            m_estimate = height(m_doc, narrowest());
        return m_estimate;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        QTextEdit* const v = view();
        if (!v || v->document() != m_doc)
            return false;
        // The document has the view's font already, or keeps its own: nothing to lay out again.
        if (watched == v && e->type() == QEvent::FontChange && !leftToTrial())
            return v->font() == m_doc->defaultFont() || !fontFits();
        if (watched == v->viewport() && e->type() == QEvent::Resize)
            holdWidth();
        if (watched == v && e->type() == QEvent::KeyPress && isUsers() && !keyFits(static_cast<QKeyEvent*>(e))) {
            Prompter::instance()->beep();
            return true;
        }
        return false;
    }

private:
    // A document nobody shows is laid out at the width it is given.
    qreal narrowest() const
    {
        if (view() || !(m_doc->pageSize().width() > 0))
            return kNarrowest;
        return std::max(kNarrowest, m_doc->pageSize().width() / deviceScale(m_doc));
    }

    void changed(int from, int removed, int added)
    {
        if (m_busy || m_doc->pageSize().isNull())
            return; // not laid out
        if (leftToTrial()) {
            m_flattened = false;
            m_estimate = -1; // measured when it is made editable
            return;
        }
        const int length = m_doc->characterCount();
        const bool whole = from == 0 && added >= length - 1;
        if (whole)
            m_flattened = false; // new content
        // A small change adds at most what the blocks it leaves measure; the whole document is
        // measured again when that passes the bound or the change is large.
        const qint64 changedChars = qint64(added) + removed;
        if (!whole && m_estimate >= 0 && changedChars <= std::max<qint64>(4096, length / 16)) {
            const qreal blocks = Walker(m_doc, narrowest(), m_doc->defaultFont()).range(from, from + added);
            m_estimate += blocks * deviceScale(m_doc) * (paged(m_doc) ? 2 : 1);
            if (m_estimate <= kMaxHeight)
                return;
        }
        m_estimate = height(m_doc, narrowest());
        if (m_estimate <= kMaxHeight)
            return;
        if (isUsers()) {
            qWarning("LayoutBound : an editable document of %d characters measures %.0f pixels", length, m_estimate);
            return;
        }
        m_busy = true;
        const bool modified = m_doc->isModified();
        if (flatten(m_doc, narrowest()))
            m_flattened = true;
        m_doc->setModified(modified);
        m_busy = false;
        m_estimate = height(m_doc, narrowest());
    }

    // A key that writes adds at most the blocks around the cursor once more (a new paragraph takes
    // its format, a joined one the format before it); near the bound it is refused.
    bool keyFits(const QKeyEvent* key)
    {
        const int k = key->key();
        const bool writes = !key->text().isEmpty() || k == Qt::Key_Return || k == Qt::Key_Enter
            || k == Qt::Key_Backspace || k == Qt::Key_Delete;
        if (!writes || key->matches(QKeySequence::Copy))
            return true;
        const QTextCursor c = view()->textCursor();
        const QTextBlock first = m_doc->findBlock(c.selectionStart());
        const QTextBlock last = m_doc->findBlock(c.selectionEnd());
        const int from = first.previous().isValid() ? first.previous().position() : first.position();
        const int to = last.next().isValid() ? last.next().position() : last.position();
        const qreal around = Walker(m_doc, kNarrowest, m_doc->defaultFont()).range(from, to) * deviceScale(m_doc);
        const qreal reserve = 2 * around + 1000;
        if (estimate() + reserve <= kMaxHeight)
            return true;
        m_estimate = height(m_doc, narrowest());
        return m_estimate + reserve <= kMaxHeight;
    }

    // A larger text is measured before the view hands it to the document; a step that would pass
    // the bound is refused, and the view keeps the document's font.
    bool fontFits()
    {
        const QFont font = view()->font();
        if (m_doc->isEmpty())
            return true;
        const qreal h = height(m_doc, kNarrowest, font);
        if (h <= kMaxHeight)
            return true;
        qWarning("LayoutBound : text size %.1f pt refused, the page would measure %.0f pixels", font.pointSizeF(), h);
        view()->setFont(m_doc->defaultFont());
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

    QTextDocument* m_doc;
    // Held as an object: while the view is destroyed it is a QTextEdit no more, and the events
    // its destruction sends must not treat it as one.
    QPointer<QObject> m_viewObject;
    QTextEdit* view() const { return qobject_cast<QTextEdit*>(m_viewObject.data()); }
    qreal m_estimate = -1;
    bool m_flattened = false;
    bool m_busy = false;
    bool m_held = false;
    bool m_editableOnly = false;
};

Guard* guardOf(const QTextDocument* doc)
{
    return doc ? doc->findChild<Guard*>(QStringLiteral("LayoutBound::Guard"), Qt::FindDirectChildrenOnly) : nullptr;
}

Guard* ensureGuard(QTextDocument* doc)
{
    Guard* g = guardOf(doc);
    return g ? g : new Guard(doc);
}
} // namespace

void guard(QTextDocument* doc)
{
    if (doc)
        ensureGuard(doc);
}

void guard(QTextEdit* edit)
{
    if (edit)
        ensureGuard(edit->document())->watch(edit, false);
}

void guardEditable(QTextEdit* edit)
{
    if (edit)
        ensureGuard(edit->document())->watch(edit, true);
}

bool flattened(const QTextDocument* doc)
{
    const Guard* g = guardOf(doc);
    return g && g->flattened();
}

qreal room(QTextDocument* doc)
{
    if (!doc)
        return 0;
    Guard* g = guardOf(doc);
    return kMaxHeight - (g ? g->estimate() : height(doc));
}

qreal heightAfter(const QTextCursor& at, const QTextDocumentFragment& piece)
{
    QTextDocument* doc = at.document();
    if (!doc)
        return 0;
    // The blocks the insertion touches, copied with their formats into a document that is never
    // laid out, and the piece inserted there as it would be in the document.
    const QTextBlock first = doc->findBlock(at.selectionStart());
    const QTextBlock last = doc->findBlock(at.selectionEnd());
    QTextDocument trial;
    trial.setPageSize(QSizeF(0, 0));
    trial.setDefaultFont(doc->defaultFont());
    trial.setIndentWidth(doc->indentWidth());
    trial.rootFrame()->setFrameFormat(doc->rootFrame()->frameFormat());
    QTextCursor source(doc);
    source.setPosition(first.position());
    source.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    QTextCursor c(&trial);
    c.setBlockFormat(first.blockFormat());
    c.setBlockCharFormat(first.charFormat());
    c.insertFragment(QTextDocumentFragment(source));
    c.setPosition(at.selectionStart() - first.position());
    c.setPosition(at.selectionEnd() - first.position(), QTextCursor::KeepAnchor);
    c.insertFragment(piece);
    Walker walker(&trial, kNarrowest, doc->defaultFont());
    return walker.document() * deviceScale(doc);
}

} // namespace LayoutBound
