#include "RichTextSubset.h"

#include "HtmlElements.h"
#include "HtmlEntities.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

namespace RichTextSubset {

namespace {

using namespace HtmlElements;

const int kTableId = idOf(u"table");
const int kTrId = idOf(u"tr");
const int kBrId = idOf(u"br");
const int kStyleId = idOf(u"style");
const int kScriptId = idOf(u"script");
const int kImgId = idOf(u"img");
const int kLinkId = idOf(u"link");

const std::vector<Attribute> kAttributes = {
    {"style", nullptr, Value::Style},
    {"class", nullptr, Value::Text},
    {"id", nullptr, Value::Text},
    {"align", nullptr, Value::Text},
    {"dir", nullptr, Value::Text},
    {"valign", "td th tr img", Value::Text},
    {"href", "a link", Value::Text},
    {"name", "a meta", Value::Text},
    {"title", "a img", Value::Text},
    {"rel", "link", Value::Text},
    {"type", "link ol ul qt", Value::Text},
    {"content", "meta", Value::Text},
    {"http-equiv", "meta", Value::Text},
    {"src", "img", Value::Text},
    {"source", "img", Value::Text},
    {"alt", "img", Value::Text},
    {"bgcolor", "body qt table tr td th", Value::Text},
    {"background", "body qt table tr td th", Value::Text},
    {"face", "font", Value::Text},
    {"color", "font", Value::Text},
    {"size", "font", Value::FontStep},
    {"start", "ol", Value::Count},
    {"width", "table td th hr img", Value::Size},
    {"height", "table img", Value::Size},
    {"border", "table", Value::Border},
    {"cellspacing", "table", Value::CellSpace},
    {"cellpadding", "table", Value::CellSpace},
    {"colspan", "td th", Value::ColSpan},
    {"rowspan", "td th", Value::RowSpan},
};

const std::vector<Property> kProperties = {
    {"background", Value::Text},
    {"background-color", Value::Text},
    {"background-image", Value::Text},
    {"color", Value::Text},
    {"text-indent", Value::Margin},
    {"white-space", Value::Text},
    {"margin", Value::Margin},
    {"margin-top", Value::Margin},
    {"margin-bottom", Value::Margin},
    {"margin-left", Value::Margin},
    {"margin-right", Value::Margin},
    {"padding", Value::Margin},
    {"padding-top", Value::Margin},
    {"padding-bottom", Value::Margin},
    {"padding-left", Value::Margin},
    {"padding-right", Value::Margin},
    {"font", Value::FontSize},
    {"font-family", Value::Text},
    {"font-size", Value::FontSize},
    {"font-style", Value::Text},
    {"font-weight", Value::Weight},
    {"font-variant", Value::Text},
    {"text-decoration", Value::Text},
    {"text-transform", Value::Text},
    {"text-align", Value::Text},
    {"vertical-align", Value::Text},
    {"word-spacing", Value::Spacing},
    {"letter-spacing", Value::Spacing},
    {"line-height", Value::LineHeight},
    {"width", Value::Size},
    {"height", Value::Size},
    {"border", Value::Border},
    {"border-width", Value::Border},
    {"border-top-width", Value::Border},
    {"border-right-width", Value::Border},
    {"border-bottom-width", Value::Border},
    {"border-left-width", Value::Border},
    {"border-color", Value::Text},
    {"border-top-color", Value::Text},
    {"border-right-color", Value::Text},
    {"border-bottom-color", Value::Text},
    {"border-left-color", Value::Text},
    {"border-style", Value::Text},
    {"border-top-style", Value::Text},
    {"border-right-style", Value::Text},
    {"border-bottom-style", Value::Text},
    {"border-left-style", Value::Text},
    {"border-collapse", Value::Text},
    {"float", Value::Text},
    {"page-break-before", Value::Text},
    {"page-break-after", Value::Text},
    {"list-style", Value::Text},
    {"list-style-type", Value::Text},
    {"-qt-block-indent", Value::IndentLevel},
    {"-qt-list-indent", Value::IndentLevel},
    {"-qt-list-number-prefix", Value::Text},
    {"-qt-list-number-suffix", Value::Text},
    {"-qt-paragraph-type", Value::Text},
    {"-qt-table-type", Value::Text},
    {"-qt-user-state", Value::Text},
    {"-qt-line-height-type", Value::Text},
};

// Pixels; points, ems and exes are held to the same length in pixels at the default font.
const std::vector<Limit> kLimits = {
    {Value::Margin, 400, 100, 400, true},      {Value::Border, 20, 0, 20, false},
    {Value::CellSpace, 0, 0, 100, false},      {Value::FontSize, 200, 1200, 200, false},
    {Value::FontStep, 0, 0, 7, true},          {Value::LineHeight, 400, 400, 4, false},
    {Value::Size, 4000, 100, 4000, false},     {Value::Spacing, 50, 400, 50, true},
    {Value::IndentLevel, 0, 0, 8, false},      {Value::Weight, 0, 0, 1000, false},
    {Value::Count, 0, 0, 100000, true},        {Value::ColSpan, 0, 0, kMaxColSpan, false},
    {Value::RowSpan, 0, 0, kMaxRowSpan, false},
};

const Limit kNoLimit{Value::Text, 0, 0, 0, false};

// Units the engine reads a length in, as their size in pixels at the default font.
double unitPixels(QStringView unit)
{
    if (unit == u"px")
        return 1;
    if (unit == u"pt")
        return 4.0 / 3.0;
    if (unit == u"em")
        return 16;
    if (unit == u"ex")
        return 8;
    return 0;
}

QString plainNumber(double v)
{
    if (v == 0)
        return QStringLiteral("0");
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

bool isNumberStart(QStringView t)
{
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    if (i < t.size() && t[i] == u'.')
        ++i;
    return i < t.size() && t[i].isDigit();
}

// The length of the number at the start of t (sign, digits, one point), 0 for none.
qsizetype numberLength(QStringView t)
{
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    bool digits = false;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80) {
        ++i;
        digits = true;
    }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80) {
            ++i;
            digits = true;
        }
    }
    return digits ? i : 0;
}

QString escaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

const Attribute* findAttribute(QStringView tag, QStringView name)
{
    static const QMultiHash<QString, int> index = [] {
        QMultiHash<QString, int> h;
        for (size_t i = 0; i < kAttributes.size(); ++i)
            h.insert(QString::fromLatin1(kAttributes[i].name), int(i));
        return h;
    }();
    for (auto it = index.constFind(name.toString()); it != index.cend() && it.key() == name; ++it) {
        const Attribute& a = kAttributes[size_t(*it)];
        if (!a.tags)
            return &a;
        const QLatin1String on(a.tags);
        for (qsizetype from = 0; from < on.size();) {
            qsizetype end = on.indexOf(QLatin1Char(' '), from);
            if (end < 0)
                end = on.size();
            if (on.mid(from, end - from) == tag)
                return &a;
            from = end + 1;
        }
    }
    return nullptr;
}

const Property* findProperty(QStringView name)
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> h;
        for (size_t i = 0; i < kProperties.size(); ++i)
            h.insert(QString::fromLatin1(kProperties[i].name), int(i));
        return h;
    }();
    const auto it = index.constFind(name.toString());
    return it == index.cend() ? nullptr : &kProperties[size_t(*it)];
}

// A number of an attribute, read as the engine reads it: a whole number for spans, sizes and
// counts, a number with "%" for widths, a plain number otherwise.
QString attributeNumber(Value value, const QString& raw)
{
    const QString v = raw.trimmed();
    if (value == Value::ColSpan || value == Value::RowSpan || value == Value::Count) {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok)
            return {};
        const Limit& l = limit(value);
        const qint64 low = value == Value::Count ? -qint64(l.plain) : 1;
        return QString::number(std::clamp<qint64>(n, low, qint64(l.plain)));
    }
    if (value == Value::FontStep) {
        bool ok = false;
        const int n = v.toInt(&ok);
        if (!ok)
            return {};
        // A sign makes it a step from the default size (3).
        if (v.startsWith(QLatin1Char('+')) || v.startsWith(QLatin1Char('-'))) {
            const int step = std::clamp(n, -2, 4);
            return (step < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(std::abs(step));
        }
        return QString::number(std::clamp(n, 1, 7));
    }
    const Limit& l = limit(value);
    const bool percent = v.endsWith(QLatin1Char('%'));
    bool ok = false;
    const double n = (percent ? v.chopped(1) : v).toDouble(&ok);
    if (!ok || !std::isfinite(n) || (percent && l.percent == 0))
        return {};
    const double max = percent ? l.percent : l.plain;
    return plainNumber(std::clamp(n, l.negative ? -max : 0.0, max)) + (percent ? QStringLiteral("%") : QString());
}

// Splits a style value into words and what stands between them (spaces, commas, slashes),
// quoted strings and functions kept whole.
void eachWord(QStringView value, const std::function<void(QStringView, bool)>& f)
{
    qsizetype i = 0;
    const qsizetype n = value.size();
    while (i < n) {
        const QChar c = value[i];
        if (c.isSpace() || c == u',' || c == u'/') {
            qsizetype e = i;
            while (e < n && (value[e].isSpace() || value[e] == u',' || value[e] == u'/'))
                ++e;
            f(value.mid(i, e - i), false);
            i = e;
            continue;
        }
        qsizetype e = i;
        int depth = 0;
        while (e < n) {
            const QChar d = value[e];
            if (d == u'"' || d == u'\'') {
                const qsizetype close = value.indexOf(d, e + 1);
                e = close < 0 ? n : close + 1;
                continue;
            }
            if (d == u'(')
                ++depth;
            else if (d == u')' && depth > 0)
                --depth;
            else if (depth == 0 && (d.isSpace() || d == u',' || d == u'/'))
                break;
            ++e;
        }
        f(value.mid(i, e - i), true);
        i = e;
    }
}

// Every quote closed and every bracket: an open one would take in what follows it when the
// output is read again, the end of its rule included.
bool balanced(QStringView value)
{
    int depth = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'"' || c == u'\'') {
            const qsizetype close = value.indexOf(c, i + 1);
            if (close < 0)
                return false;
            i = close;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && depth > 0) {
            --depth;
        }
    }
    return depth == 0;
}

// A declaration's value normalized for its property; empty when it cannot be kept.
QString declarationValue(Value value, QStringView raw)
{
    QString out;
    bool ok = true;
    eachWord(raw.trimmed(), [&](QStringView w, bool word) {
        if (!word) {
            // One separator: a comma or slash if there is one, else a space.
            const bool comma = w.contains(u',');
            out += comma ? QStringLiteral(", ") : w.contains(u'/') ? QStringLiteral("/") : QStringLiteral(" ");
            return;
        }
        if (value != Value::Text && isNumberStart(w)) {
            const QString n = clampNumber(value, w);
            if (n.isEmpty())
                ok = false;
            out += n;
            return;
        }
        out += w;
    });
    if (!ok || out.contains(QLatin1Char('<')) || out.contains(QLatin1Char(';')) || out.contains(QLatin1Char('{'))
        || out.contains(QLatin1Char('}')) || !balanced(out))
        return {};
    return out.trimmed();
}

// Drops CSS comments.
QString withoutComments(QStringView css)
{
    QString out;
    out.reserve(css.size());
    for (qsizetype i = 0; i < css.size();) {
        if (css[i] == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? css.size() : end + 2;
            out += QLatin1Char(' ');
            continue;
        }
        if (css[i] == u'"' || css[i] == u'\'') {
            const qsizetype close = css.indexOf(css[i], i + 1);
            const qsizetype end = close < 0 ? css.size() : close + 1;
            out += css.mid(i, end - i);
            i = end;
            continue;
        }
        out += css[i++];
    }
    return out;
}

// The end of what starts at from, up to stop at depth zero, quotes and brackets skipped.
qsizetype cssEnd(QStringView css, qsizetype from, QChar stop)
{
    int depth = 0;
    for (qsizetype i = from; i < css.size(); ++i) {
        const QChar c = css[i];
        if (c == stop && depth == 0) {
            return i;
        } else if (c == u'"' || c == u'\'') {
            const qsizetype close = css.indexOf(c, i + 1);
            if (close < 0)
                return css.size();
            i = close;
        } else if (c == u'{' || c == u'(') {
            ++depth;
        } else if ((c == u'}' || c == u')') && depth > 0) {
            --depth;
        }
    }
    return css.size();
}

// The open elements as the engine keeps them, with the running figures the depth bound needs.
class Chain
{
public:
    // Small: a hostile page opens hundreds of thousands of them.
    struct Open
    {
        int name; // its place in kElements
        Kind kind;
        Display display;
        bool kept;
        // Kept entries in the chain up to and including this one.
        qint16 depth;
        // Nearest entry at or below this one of a kind, -1 for none; block is a shown one.
        int block;
        int table;
        int tr;
        int cell;
        int list;
        int dl;
    };

    // Room for what most pages open, so that few grow it.
    Chain()
    {
        m_open.reserve(64);
    }

    bool empty() const { return m_open.empty(); }
    int size() const { return int(m_open.size()); }
    const Open& at(int i) const { return m_open[size_t(i)]; }

    Place place(Kind kind) const { return HtmlElements::place(*this, kind); }
    // An element the engine adds itself (a table or row around a stray cell) is shown even
    // within a hidden one.
    void push(int name, Kind kind, Display display, bool kept, bool added = false);
    void pop();
    void popTo(int size) { while (this->size() > size) pop(); }
    // The nearest open element of that name; -1 for none.
    int nearest(int name) const;
    bool hiddenAt(int i) const { return i >= 0 && at(i).display == kHidden; }

    // The depth a new element would add to, at that place.
    int depthAt(const Place& p) const { return (p.parent >= 0 ? at(p.parent).depth : 0) + p.added; }

private:
    std::vector<Open> m_open;
    std::vector<int> m_count = std::vector<int>(std::size(kElements)); // open elements by name
};

void Chain::push(int name, Kind kind, Display display, bool kept, bool added)
{
    const Open* p = m_open.empty() ? nullptr : &m_open.back();
    const int self = size();
    // Everything within a hidden element is hidden to the engine, and no block to a paragraph
    // that looks for the one it closes: it passes them to a shown paragraph around them, if any.
    if (p && p->display == kHidden && !added)
        display = kHidden;
    m_open.push_back({name, kind, display, kept, qint16((p ? p->depth : 0) + (kept ? 1 : 0)),
                      display == kBlock ? self : (p ? p->block : -1), kind == kTable ? self : (p ? p->table : -1),
                      kind == kTr ? self : (p ? p->tr : -1), kind == kTd || kind == kTh ? self : (p ? p->cell : -1),
                      kind == kUl || kind == kOl ? self : (p ? p->list : -1),
                      kind == kDl ? self : (p ? p->dl : -1)});
    ++m_count[size_t(name)];
}

void Chain::pop()
{
    --m_count[size_t(m_open.back().name)];
    m_open.pop_back();
}

int Chain::nearest(int name) const
{
    if (m_count[size_t(name)] == 0)
        return -1;
    int i = size() - 1;
    while (at(i).name != name)
        --i;
    return i;
}

// Bounds the nesting as the normalizer writes each tag. The elements are followed the way the
// engine opens and closes them (its own repairs of unclosed tags included); where the engine
// could read a page otherwise, the deeper reading is taken. Elements past the depth lose their
// tags and keep their text, rows and cells of a flattened table become line breaks and spaces.
class Nesting
{
public:
    explicit Nesting(QString& out) : m_text(out) {}

    // The text written from `from` on, up to the next tag.
    void text(qsizetype from);
    // A tag just written from `from` on, taken back when it is left out.
    void startTag(qsizetype from, int name, bool selfClosed);
    void endTag(qsizetype from, int name);

private:
    enum Separator { kNone, kSpace, kBreak };

    bool keeps(const Element& e, bool pushes, const Place& inPlace, const Chain& out, const Place& outPlace) const;
    void separate(Kind kind, Display display);
    void closeAbove(int index);
    const Chain& outChain() const { return m_rewriting ? m_out : m_in; }

    // The page's elements as the engine would open them from the page itself, each marked
    // kept or left out; and, once something is left out, the elements the engine opens from
    // what is written. Until then the two are the same.
    Chain m_in;
    Chain m_out;

    bool m_rewriting = false;
    QString& m_text;
    Separator m_pending = kNone;
    bool m_inlineContent = false;
};

void Nesting::text(qsizetype from)
{
    const QStringView t = QStringView(m_text).mid(from);
    const bool shown = std::any_of(t.begin(), t.end(), [](QChar c) { return !c.isSpace(); });
    // A style sheet is no text shown: a break there would be read as part of its rules.
    const Chain& c = outChain();
    if (shown && !(!c.empty() && c.at(c.size() - 1).name == kStyleId)) {
        if (m_rewriting && m_pending != kNone && m_inlineContent)
            m_text.insert(from, m_pending == kBreak ? QStringLiteral("<br>") : QStringLiteral(" "));
        m_pending = kNone;
        m_inlineContent = true;
    }
}

void Nesting::separate(Kind kind, Display display)
{
    if (kind == kTd || kind == kTh) {
        if (m_pending == kNone)
            m_pending = kSpace;
    } else if (display == kBlock || display == kTableDisplay) {
        m_pending = kBreak;
    }
}

// The page's elements above index close without a tag the engine sees: the kept ones among
// them get end tags, so what follows is not taken into them.
void Nesting::closeAbove(int index)
{
    for (int i = m_in.size() - 1; i > index; --i) {
        const Chain::Open& o = m_in.at(i);
        if (!o.kept) {
            separate(o.kind, o.display);
            continue;
        }
        const int outMatch = m_rewriting ? m_out.nearest(o.name) : -1;
        if (outMatch >= 0) {
            m_out.popTo(outMatch);
            m_text += QLatin1String("</");
            m_text += QLatin1String(kElements[o.name].name, kElements[o.name].size);
            m_text += QLatin1Char('>');
        }
    }
}

// Cells, rows and list items go with their table or list in the page; the bounds are checked
// where the engine would put the element in what is written.
bool Nesting::keeps(const Element& e, bool pushes, const Place& inPlace, const Chain& out, const Place& outPlace) const
{
    if (inPlace.added == 0 && inPlace.parent >= 0) {
        const Chain::Open& parent = m_in.at(inPlace.parent);
        if (isTablePart(e.kind) && parent.table >= 0 && !m_in.at(parent.table).kept)
            return false;
        if (e.kind == kLi && parent.list >= 0 && !m_in.at(parent.list).kept)
            return false;
        if ((e.kind == kDt || e.kind == kDd) && parent.dl >= 0 && !m_in.at(parent.dl).kept)
            return false;
    }
    // A table within a table but outside its cells, once the cells of the one around it are
    // all read, is closed by the engine with its cursor left in its last cell: what follows
    // nests in it, with no bound. Tables are kept within cells only.
    if ((outPlace.added || e.kind == kTable) && outPlace.parent >= 0) {
        const Chain::Open& parent = out.at(outPlace.parent);
        if (parent.table >= 0 && parent.cell < parent.table)
            return false;
    }
    // A hidden table is not built, but its end moves the engine's cursor out of the table shown
    // around it: later tables then nest in cells the page has closed. It shows nothing anyway.
    if (e.kind == kTable && out.hiddenAt(outPlace.parent))
        return false;
    const int depth = out.depthAt(outPlace);
    // A table keeps room for its row group, row and cell, one the engine adds too: a row group
    // can still come between it and its row.
    if (outPlace.added && depth - outPlace.added + 4 > kMaxDepth)
        return false;
    if (!pushes)
        return true;
    if (e.kind == kTable)
        return depth + 4 <= kMaxDepth;
    if (isTablePart(e.kind))
        return depth < kMaxDepth + 4;
    return depth < kMaxDepth;
}

void Nesting::startTag(qsizetype from, int name, bool selfClosed)
{
    const Element& e = kElements[name];
    const bool pushes = e.kind != kVoid && !selfClosed;
    const Place inPlace = m_in.place(e.kind);
    const Place outPlace = m_rewriting ? m_out.place(e.kind) : inPlace;
    const bool kept = keeps(e, pushes, inPlace, outChain(), outPlace);
    if (!kept) {
        m_text.truncate(from);
        if (!m_rewriting) {
            m_rewriting = true;
            m_out = m_in; // nothing was left out so far
        }
    }

    auto apply = [&](Chain& c, const Place& at) {
        c.popTo(at.parent + 1);
        if (at.added) {
            c.push(kTableId, kTable, kTableDisplay, kept, true);
            if (at.added > 1)
                c.push(kTrId, kTr, kTableDisplay, kept, true);
        }
        if (pushes)
            c.push(name, e.kind, e.display, kept);
    };
    if (kept) {
        for (int i = m_in.size() - 1; i > inPlace.parent; --i)
            if (!m_in.at(i).kept)
                separate(m_in.at(i).kind, m_in.at(i).display);
    } else {
        closeAbove(inPlace.parent);
    }
    apply(m_in, inPlace);
    if (kept) {
        if (m_rewriting)
            apply(m_out, outPlace);
        if (e.display == kBlock || e.display == kTableDisplay || name == kBrId) {
            m_pending = kNone;
            m_inlineContent = false;
        }
    } else {
        separate(e.kind, e.display);
    }
}

void Nesting::endTag(qsizetype from, int name)
{
    // Nothing of that name open (or never open, like <br>): the engine ignores it.
    const int match = m_in.nearest(name);
    if (match < 0) {
        if (m_rewriting)
            m_text.truncate(from);
        return;
    }
    const Chain::Open closed = m_in.at(match);
    if (closed.kept) {
        for (int i = m_in.size() - 1; i >= match; --i)
            if (!m_in.at(i).kept)
                separate(m_in.at(i).kind, m_in.at(i).display);
    } else {
        m_text.truncate(from);
        closeAbove(match - 1);
    }
    m_in.popTo(match);
    // The end tag of an element left out is left out too.
    if (!closed.kept)
        return;
    if (m_rewriting) {
        const int outMatch = m_out.nearest(name);
        if (outMatch >= 0)
            m_out.popTo(outMatch);
    }
    if (closed.display == kBlock || closed.display == kTableDisplay)
        m_inlineContent = false;
}

// One pass over a page's tags, writing them one way.
class Normalizer
{
public:
    Normalizer(const QString& html, int maxPictures) : m_t(html), m_maxPictures(maxPictures) {}

    QString write()
    {
        m_out.reserve(m_t.size());
        const qsizetype n = m_t.size();
        while (m_pos < n) {
            qsizetype lt = m_t.indexOf(QLatin1Char('<'), m_pos);
            if (lt < 0)
                lt = n;
            m_out += QStringView(m_t).mid(m_pos, lt - m_pos);
            m_pos = lt;
            if (m_pos < n) {
                ++m_pos;
                tag();
            }
        }
        endText();
        return m_out;
    }

    int m_dropped = 0; // pictures left out

private:
    void tag();
    // The text written since the last tag goes to the nesting bound before the next.
    void endText()
    {
        if (m_out.size() > m_textFrom)
            m_nesting.text(m_textFrom);
    }
    void writeEndTag(int id, const QString& name)
    {
        endText();
        const qsizetype from = m_out.size();
        m_out += QLatin1String("</") + name + QLatin1Char('>');
        m_nesting.endTag(from, id);
        m_textFrom = m_out.size();
    }
    void eatSpace()
    {
        while (m_pos < m_t.size() && m_t[m_pos].isSpace() && m_t[m_pos] != QChar::ParagraphSeparator)
            ++m_pos;
    }
    // Past the end tag of name (or to the end of the page); returns where it starts.
    qsizetype skipPast(QLatin1String name);

    const QString& m_t;
    qsizetype m_pos = 0;
    QString m_out;
    Nesting m_nesting{m_out};
    qsizetype m_textFrom = 0;
    const int m_maxPictures;
    int m_pictures = 0;
};

qsizetype Normalizer::skipPast(QLatin1String name)
{
    for (qsizetype i = m_t.indexOf(QLatin1String("</"), m_pos); i >= 0; i = m_t.indexOf(QLatin1String("</"), i + 2)) {
        qsizetype p = i + 2;
        while (p < m_t.size() && m_t[p].isSpace())
            ++p;
        if (QStringView(m_t).mid(p, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
            const qsizetype gt = m_t.indexOf(QLatin1Char('>'), p);
            m_pos = gt < 0 ? m_t.size() : gt + 1;
            return i;
        }
    }
    m_pos = m_t.size();
    return m_t.size();
}

void Normalizer::tag()
{
    const QStringView page(m_t);
    eatSpace();
    if (m_pos < m_t.size() && m_t[m_pos] == u'!') {
        // Comments and declarations show nothing.
        ++m_pos;
        if (page.mid(m_pos, 2) == u"--") {
            const qsizetype end = m_t.indexOf(QLatin1String("-->"), m_pos + 2);
            m_pos = end >= 0 ? end + 3 : m_t.size();
        } else {
            const qsizetype gt = m_t.indexOf(QLatin1Char('>'), m_pos);
            m_pos = gt < 0 ? m_t.size() : gt + 1;
        }
        return;
    }
    const bool endTag = m_pos < m_t.size() && m_t[m_pos] == u'/';
    if (endTag)
        ++m_pos;
    QString name = HtmlEntities::readWord(page, &m_pos).toLower();
    if (endTag) {
        name = name.trimmed();
        const qsizetype gt = m_t.indexOf(QLatin1Char('>'), m_pos);
        m_pos = gt < 0 ? m_t.size() : gt + 1;
        if (const int id = idOf(name); id < kElementCount)
            writeEndTag(id, name);
        return;
    }
    // The attributes as the engine reads them, the last of a name counting.
    QStringList names;
    QStringList values;
    QList<bool> valued;
    while (m_pos < m_t.size()) {
        eatSpace();
        if (m_pos >= m_t.size() || m_t[m_pos] == u'>' || m_t[m_pos] == u'/')
            break;
        const qsizetype before = m_pos;
        const QString key = HtmlEntities::readWord(page, &m_pos).toLower();
        if (m_pos == before)
            break;
        eatSpace();
        QString value;
        bool hasValue = false;
        if (m_pos < m_t.size() && m_t[m_pos] == u'=') {
            ++m_pos;
            eatSpace();
            value = HtmlEntities::readWord(page, &m_pos);
            hasValue = true;
        }
        const qsizetype seen = names.indexOf(key);
        if (seen >= 0) {
            names.removeAt(seen);
            values.removeAt(seen);
            valued.removeAt(seen);
        }
        names.append(key);
        values.append(value);
        valued.append(hasValue);
    }
    const qsizetype gt = m_t.indexOf(QLatin1Char('>'), m_pos);
    const qsizetype end = gt < 0 ? m_t.size() : gt;
    bool selfClosed = page.mid(m_pos, end - m_pos).contains(u'/');
    m_pos = gt < 0 ? m_t.size() : gt + 1;

    const int id = idOf(name);
    if (id == kElementCount)
        return;
    // A link never holds anything, but the engine hides all that follows one left open.
    if (id == kLinkId)
        selfClosed = true;
    // Scripts are left out with all they hold.
    if (id == kScriptId) {
        if (!selfClosed)
            skipPast(QLatin1String("script"));
        return;
    }
    if (id == kImgId && ++m_pictures > m_maxPictures) {
        ++m_dropped;
        return;
    }
    endText();
    const qsizetype from = m_out.size();
    m_out += QLatin1Char('<') + name;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Attribute* a = findAttribute(name, names.at(i));
        if (!a)
            continue;
        QString value = values.at(i);
        if (a->value == Value::Style) {
            value = normalizeDeclarations(value);
            if (value.isEmpty())
                continue;
        } else if (a->value != Value::Text) {
            value = attributeNumber(a->value, value);
            if (value.isEmpty())
                continue;
        } else if (!valued.at(i)) {
            m_out += QLatin1Char(' ') + names.at(i);
            continue;
        }
        m_out += QLatin1Char(' ') + names.at(i) + QLatin1String("=\"") + escaped(value) + QLatin1Char('"');
    }
    m_out += selfClosed ? QLatin1String(" />") : QLatin1String(">");
    m_nesting.startTag(from, id, selfClosed);
    m_textFrom = m_out.size();
    if (id == kStyleId && !selfClosed) {
        const qsizetype start = m_pos;
        const qsizetype close = skipPast(QLatin1String("style"));
        m_out += normalizeStyleSheet(page.mid(start, close - start));
        writeEndTag(kStyleId, name);
    }
}

} // namespace

const std::vector<Attribute>& attributes()
{
    return kAttributes;
}

const std::vector<Property>& properties()
{
    return kProperties;
}

const Limit& limit(Value value)
{
    for (const Limit& l : kLimits)
        if (l.value == value)
            return l;
    return kNoLimit;
}

QStringList dictionary()
{
    QStringList words;
    for (const Element& e : kElements)
        words << QString::fromLatin1(e.name);
    for (const Attribute& a : kAttributes)
        words << QString::fromLatin1(a.name);
    for (const Property& p : kProperties)
        words << QString::fromLatin1(p.name);
    words << QStringLiteral("px") << QStringLiteral("pt") << QStringLiteral("em") << QStringLiteral("ex") << QStringLiteral("%");
    for (const Limit& l : kLimits)
        for (const double v : {l.px, l.percent, l.plain})
            if (v > 0)
                words << plainNumber(v) << plainNumber(v + 1) << plainNumber(v * 1000);
    words << QStringLiteral("2147483648") << QStringLiteral("3000000") << QStringLiteral("60000");
    words.removeDuplicates();
    return words;
}

QString clampNumber(Value value, QStringView token)
{
    const qsizetype len = numberLength(token);
    if (len == 0)
        return {};
    bool ok = false;
    const double n = token.left(len).toDouble(&ok);
    if (!ok || !std::isfinite(n))
        return {};
    const QString unit = token.mid(len).toString().toLower();
    const Limit& l = limit(value);
    double max = 0;
    if (unit.isEmpty())
        max = l.plain;
    else if (unit == QLatin1String("%"))
        max = l.percent;
    else if (const double px = unitPixels(unit); px > 0 && l.px > 0)
        max = l.px / px;
    if (max <= 0)
        return {};
    // Whole numbers where a number counts something.
    const double v = std::clamp(n, l.negative ? -max : 0.0, max);
    const bool whole = value == Value::IndentLevel || value == Value::Weight;
    return plainNumber(whole ? std::floor(v) : v) + unit;
}

QString normalizeDeclarations(QStringView style)
{
    const QString text = withoutComments(style);
    const QStringView css(text);
    QStringList kept;
    for (qsizetype i = 0; i < css.size();) {
        const qsizetype end = cssEnd(css, i, u';');
        const QStringView decl = css.mid(i, end - i);
        i = end + 1;
        const qsizetype colon = decl.indexOf(u':');
        if (colon < 0)
            continue;
        const QString name = decl.left(colon).trimmed().toString().toLower();
        const Property* p = findProperty(name);
        if (!p)
            continue;
        QStringView raw = decl.mid(colon + 1).trimmed();
        QString important;
        const qsizetype bang = raw.lastIndexOf(u'!');
        if (bang >= 0 && raw.mid(bang + 1).trimmed().compare(QLatin1String("important"), Qt::CaseInsensitive) == 0) {
            important = QStringLiteral(" !important");
            raw = raw.left(bang).trimmed();
        }
        const QString value = declarationValue(p->value, raw);
        if (value.isEmpty())
            continue;
        kept << name + QLatin1String(": ") + value + important;
    }
    return kept.join(QLatin1String("; "));
}

QString normalizeStyleSheet(QStringView sheet)
{
    const QString text = withoutComments(sheet);
    const QStringView css(text);
    QString out;
    for (qsizetype i = 0; i < css.size();) {
        while (i < css.size() && (css[i].isSpace() || css[i] == u';' || css[i] == u'}'))
            ++i;
        if (i >= css.size())
            break;
        if (css[i] == u'@') {
            // At-rules (imports, media) are left out with their block.
            const qsizetype semi = cssEnd(css, i, u';');
            const qsizetype brace = css.indexOf(u'{', i);
            if (brace >= 0 && brace < semi) {
                const qsizetype close = cssEnd(css, brace + 1, u'}');
                i = close + 1;
            } else {
                i = semi + 1;
            }
            continue;
        }
        const qsizetype brace = cssEnd(css, i, u'{');
        if (brace >= css.size())
            break;
        const QString selector = css.mid(i, brace - i).trimmed().toString().simplified();
        const qsizetype close = cssEnd(css, brace + 1, u'}');
        const QString decls = normalizeDeclarations(css.mid(brace + 1, close - brace - 1));
        i = close + 1;
        if (selector.isEmpty() || selector.contains(QLatin1Char('<')) || selector.contains(QLatin1Char('{'))
            || selector.contains(QLatin1Char('}')) || selector.contains(QLatin1Char(';')) || decls.isEmpty())
            continue;
        out += selector + QLatin1String(" { ") + decls + QLatin1String(" }\n");
    }
    return out;
}

QString normalize(const QString& html, int maxPictures, int* droppedPictures)
{
    Normalizer n(html, maxPictures);
    QString out = n.write();
    if (droppedPictures)
        *droppedPictures = n.m_dropped;
    return out;
}

} // namespace RichTextSubset
