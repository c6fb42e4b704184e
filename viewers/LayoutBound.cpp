#include "LayoutBound.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetricsF>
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
    Walker(QTextDocument* doc, qreal narrowest, TextMemo* memo = nullptr)
        : m_doc(doc)
        , m_memo(memo)
        , m_narrowest(narrowest)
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
        qreal inner = m_narrowest - positive(f.leftMargin()) - positive(f.rightMargin())
            - 2 * (positive(f.padding()) + positive(f.border()));
        if (m_floats || !(m_narrowest > 0))
            inner = 0;
        const qreal h = frame(root, inner) + positive(f.topMargin()) + positive(f.bottomMargin())
            + 2 * (positive(f.padding()) + positive(f.border())) + lengthHeight(f.height(), m_doc->pageSize().height());
        if (m_memo)
            m_memo->filled = true;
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
        const QFont font = format.isValid() ? format.font() : m_doc->defaultFont();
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

qreal height(QTextDocument* doc, qreal narrowest)
{
    if (!doc)
        return 0;
    Walker walker(doc, narrowest);
    return walker.document();
}

int flatten(QTextDocument* doc, qreal narrowest, qreal maxHeight)
{
    if (!doc)
        return 0;
    // Each step measures once more, reading no text again: smaller fonts make no text wider.
    TextMemo memo;
    qint64 pictures = 0;
    auto fits = [&] {
        Walker walker(doc, narrowest, &memo);
        const bool fitted = walker.document() <= maxHeight;
        pictures = walker.pictures();
        return fitted;
    };
    if (fits())
        return 0;
    int steps = 0;
    QTextCursor edit(doc);
    edit.beginEditBlock();
    do {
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
                Walker walker(doc, narrowest);
                if (flattenPictures(doc, walker, cap) > 0)
                    fitted = fits();
            }
        }
        if (fitted)
            break;
        steps |= kFonts;
        for (int cap : {48, 24, 12, 6}) {
            Walker walker(doc, narrowest);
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
// Measures changes that add content; a small one to a large document adds little height.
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
    void check(qreal width)
    {
        if (m_busy)
            return;
        m_busy = true;
        flatten(m_doc, width);
        m_busy = false;
    }

private:
    void changed(int, int, int added)
    {
        if (added <= 0 || (added < 32 && m_doc->characterCount() > 100000))
            return;
        check(kNarrowest);
    }

    QTextDocument* m_doc;
    bool m_busy = false;
};

Guard* guardOf(QTextDocument* doc)
{
    return doc ? doc->findChild<Guard*>(QStringLiteral("LayoutBound::Guard"), Qt::FindDirectChildrenOnly) : nullptr;
}
} // namespace

void guard(QTextDocument* doc)
{
    if (doc && !guardOf(doc))
        new Guard(doc);
}

void recheck(QTextDocument* doc, qreal width)
{
    if (Guard* g = guardOf(doc))
        g->check(std::max<qreal>(1, std::min(width, kNarrowest)));
}

} // namespace LayoutBound
