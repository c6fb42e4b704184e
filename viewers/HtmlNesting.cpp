#include "HtmlNesting.h"

#include "HtmlElements.h"

#include <QStringView>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using namespace HtmlElements;

const int kTableId = idOf(u"table");
const int kTrId = idOf(u"tr");
const int kBrId = idOf(u"br");
const int kStyleId = idOf(u"style");

// The open elements as the engine keeps them, with the running figures the bounds need.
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

    // Where the engine puts an element (HtmlElements::place).
    using Place = HtmlElements::Place;

    // Room for what most pages open, so that few grow it.
    Chain()
    {
        m_open.reserve(64);
    }

    bool empty() const { return m_open.empty(); }
    int size() const { return int(m_open.size()); }
    const Open& at(int i) const { return m_open[size_t(i)]; }
    bool isOpen(int name) const { return m_count[size_t(name)] > 0; }

    Place place(Kind kind) const;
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

Chain::Place Chain::place(Kind kind) const
{
    return HtmlElements::place(*this, kind);
}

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
    if (!isOpen(name))
        return -1;
    int i = size() - 1;
    while (at(i).name != name)
        --i;
    return i;
}

class Pass
{
public:
    explicit Pass(const QString& html)
        : m_html(html), m_t(html.constData()), m_len(html.size())
    {
    }

    QString run();

private:
    enum Separator { kNone, kSpace, kBreak };

    // The element's place in kElements; -1 for a name the engine does not know.
    int tagName();
    static QLatin1String nameOf(int id);

    void tag(qsizetype from);
    void startTag(qsizetype from, int name, bool selfClosed);
    void endTag(qsizetype from, int name);
    void text(qsizetype from, qsizetype to);

    bool keeps(const Element& e, bool pushes, const Chain& in, const Chain::Place& inPlace,
               const Chain& out, const Chain::Place& outPlace) const;
    void startRewrite(qsizetype upTo);
    void separate(Kind kind, Display display);
    void closeAbove(int index);
    const Chain& outChain() const { return m_rewriting ? m_out : m_in; }

    const QString& m_html;
    const QChar* m_t;
    qsizetype m_len;
    qsizetype m_pos = 0;

    // The page's elements as the engine would open them from the page itself, each marked
    // kept or left out; and, once something is left out, the elements the engine opens from
    // what is handed on. Until then the two are the same.
    Chain m_in;
    Chain m_out;

    bool m_rewriting = false;
    QString m_text; // what is handed on, once it differs from the page
    Separator m_pending = kNone;
    bool m_inlineContent = false;
};

int Pass::tagName()
{
    const qsizetype from = m_pos;
    while (m_pos < m_len && m_t[m_pos].isLetterOrNumber())
        ++m_pos;
    const Element* known = find(QStringView(m_t + from, m_pos - from));
    return known ? int(known - std::begin(kElements)) : -1;
}

QLatin1String Pass::nameOf(int id)
{
    return QLatin1String(kElements[id].name, kElements[id].size);
}

QString Pass::run()
{
    while (m_pos < m_len) {
        const qsizetype from = m_pos;
        qsizetype lt = m_html.indexOf(u'<', m_pos);
        if (lt < 0)
            lt = m_len;
        text(from, lt);
        m_pos = lt;
        if (m_pos < m_len) {
            ++m_pos;
            tag(lt);
        }
    }
    return m_rewriting ? m_text : m_html;
}

void Pass::text(qsizetype from, qsizetype to)
{
    if (from >= to)
        return;
    const QStringView t(m_t + from, to - from);
    const bool shown = std::any_of(t.begin(), t.end(), [](QChar c) { return !c.isSpace(); });
    // A style sheet is no text shown: a break there would be read as part of its rules.
    const Chain& c = outChain();
    if (shown && !(!c.empty() && c.at(c.size() - 1).name == kStyleId)) {
        if (m_rewriting && m_pending != kNone && m_inlineContent)
            m_text += m_pending == kBreak ? QStringLiteral("<br>") : QStringLiteral(" ");
        m_pending = kNone;
        m_inlineContent = true;
    }
    if (m_rewriting)
        m_text += t;
}

// Written one way: a known name, quoted values that hold no '>', and " />" closing a tag at once.
void Pass::tag(qsizetype from)
{
    const bool closing = m_pos < m_len && m_t[m_pos] == u'/';
    if (closing)
        ++m_pos;
    const int name = tagName();
    const qsizetype gt = m_html.indexOf(u'>', m_pos);
    m_pos = gt < 0 ? m_len : gt + 1;
    if (name < 0) {
        if (m_rewriting)
            m_text += QStringView(m_t + from, m_pos - from);
    } else if (closing) {
        endTag(from, name);
    } else {
        startTag(from, name, gt > 0 && m_t[gt - 1] == u'/');
    }
}

void Pass::separate(Kind kind, Display display)
{
    if (kind == kTd || kind == kTh) {
        if (m_pending == kNone)
            m_pending = kSpace;
    } else if (display == kBlock || display == kTableDisplay) {
        m_pending = kBreak;
    }
}

void Pass::startRewrite(qsizetype upTo)
{
    m_rewriting = true;
    m_out = m_in; // nothing was left out so far
    m_text.reserve(m_len + 256);
    m_text.append(QStringView(m_t, upTo));
}

// The page's elements above index close without a tag the engine sees: the kept ones among
// them get end tags, so what follows is not taken into them.
void Pass::closeAbove(int index)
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
            m_text += nameOf(o.name);
            m_text += QLatin1Char('>');
        }
    }
}

// Cells, rows and list items go with their table or list in the page; the bounds are checked
// where the engine would put the element in what it is handed.
bool Pass::keeps(const Element& e, bool pushes, const Chain& in, const Chain::Place& inPlace, const Chain& out,
                 const Chain::Place& outPlace) const
{
    if (inPlace.added == 0 && inPlace.parent >= 0) {
        const Chain::Open& parent = in.at(inPlace.parent);
        if (isTablePart(e.kind) && parent.table >= 0 && !in.at(parent.table).kept)
            return false;
        if (e.kind == kLi && parent.list >= 0 && !in.at(parent.list).kept)
            return false;
        if ((e.kind == kDt || e.kind == kDd) && parent.dl >= 0 && !in.at(parent.dl).kept)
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
    if (outPlace.added && depth - outPlace.added + 4 > HtmlNesting::kMaxDepth)
        return false;
    if (!pushes)
        return true;
    if (e.kind == kTable)
        return depth + 4 <= HtmlNesting::kMaxDepth;
    if (isTablePart(e.kind))
        return depth < HtmlNesting::kMaxDepth + 4;
    return depth < HtmlNesting::kMaxDepth;
}

void Pass::startTag(qsizetype from, int name, bool selfClosed)
{
    const Element& e = kElements[name];
    const bool pushes = e.kind != kVoid && !selfClosed;
    const Chain::Place inPlace = m_in.place(e.kind);
    const Chain::Place outPlace = m_rewriting ? m_out.place(e.kind) : inPlace;
    const bool kept = keeps(e, pushes, m_in, inPlace, m_rewriting ? m_out : m_in, outPlace);
    if (!kept && !m_rewriting)
        startRewrite(from);

    auto apply = [&](Chain& c, const Chain::Place& at) {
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
        if (m_rewriting) {
            apply(m_out, outPlace);
            m_text += QStringView(m_t + from, m_pos - from);
        }
        if (e.display == kBlock || e.display == kTableDisplay || name == kBrId) {
            m_pending = kNone;
            m_inlineContent = false;
        }
    } else {
        separate(e.kind, e.display);
    }
}

void Pass::endTag(qsizetype from, int name)
{
    // Nothing of that name open (or never open, like <br>): the engine ignores it.
    const int match = m_in.nearest(name);
    if (match < 0)
        return;
    const Chain::Open closed = m_in.at(match);
    if (closed.kept) {
        for (int i = m_in.size() - 1; i >= match; --i)
            if (!m_in.at(i).kept)
                separate(m_in.at(i).kind, m_in.at(i).display);
    } else {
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
        m_text += QStringView(m_t + from, m_pos - from);
    }
    if (closed.display == kBlock || closed.display == kTableDisplay)
        m_inlineContent = false;
}

} // namespace

QString HtmlNesting::bound(const QString& html)
{
    return Pass(html).run();
}
