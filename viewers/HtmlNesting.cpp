#include "HtmlNesting.h"

#include "HtmlElements.h"
#include "HtmlEntities.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

using namespace HtmlElements;

Element element(int id)
{
    return id >= 0 && id < int(std::size(kElements)) ? kElements[id] : Element{nullptr, kOther, kInline, 0};
}

const int kTableId = idOf(u"table");
const int kTrId = idOf(u"tr");
const int kBrId = idOf(u"br");
const int kStyleId = idOf(u"style");

// A name written back in an end tag reads as the same name.
bool plainName(QStringView name)
{
    for (const QChar c : name)
        if (c.isSpace() || c == u'<' || c == u'>' || c == u'=' || c == u'/' || c == u'&' || c == u'"' || c == u'\'')
            return false;
    return !name.isEmpty();
}

// The open elements as the engine keeps them, with the running figures the bounds need.
class Chain
{
public:
    // Small: a hostile page opens hundreds of thousands of them.
    struct Open
    {
        int name; // see Pass::nameId()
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
        m_count.resize(std::size(kElements) + 16);
    }

    bool empty() const { return m_open.empty(); }
    int size() const { return int(m_open.size()); }
    const Open& at(int i) const { return m_open[size_t(i)]; }
    bool isOpen(int name) const { return size_t(name) < m_count.size() && m_count[size_t(name)] > 0; }

    Place place(Kind kind) const;
    // An element the engine adds itself (a table or row around a stray cell) is shown even
    // within a hidden one.
    void push(int name, Kind kind, Display display, bool kept, bool added = false);
    void pop();
    void popTo(int size) { while (this->size() > size) pop(); }
    // The nearest open element of that name; -1 for none.
    int nearest(int name) const;
    bool hiddenAt(int i) const { return i >= 0 && at(i).display == kHidden; }
    bool topHidden() const { return hiddenAt(size() - 1); }

    // The engine reuses the node it made last, display included, while that node has neither
    // a name nor text: one made within a hidden element and reused outside it hides an unknown
    // element, or text, there. True when the last node may be such a hidden one.
    bool hiddenSpare() const { return m_hiddenSpare; }
    void setHiddenSpare(bool hidden) { m_hiddenSpare = hidden; }
    // A node the engine makes, without a name, in the open element on top.
    void spareMade() { m_hiddenSpare = m_hiddenSpare || topHidden(); }

    // The depth a new element would add to, at that place.
    int depthAt(const Place& p) const { return (p.parent >= 0 ? at(p.parent).depth : 0) + p.added; }

private:
    std::vector<Open> m_open;
    std::vector<int> m_count; // open elements by name
    bool m_hiddenSpare = false;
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
    if (size_t(name) >= m_count.size())
        m_count.resize(size_t(name) + 1);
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

    QString run(HtmlNesting::Stats* stats);

private:
    enum Separator { kNone, kSpace, kBreak };

    bool at(QChar c) const { return m_pos < m_len && m_t[m_pos] == c; }
    void eatSpace();
    // An end tag's name is trimmed, a start tag's is not.
    int tagName(bool endTag = false);
    void attributes();
    // Known elements are numbered by their place in kElements, other names after them.
    int nameId(QStringView name);
    // Known names are plain ASCII: no copy.
    QStringView nameOf(int id) const;

    void tag(qsizetype from);
    void startTag(qsizetype from, int name, bool selfClosed);
    void endTag(qsizetype from, int name);
    void text(qsizetype from, qsizetype to);

    bool keeps(const Element& e, bool pushes, const Chain& in, const Chain::Place& inPlace,
               const Chain& out, const Chain::Place& outPlace) const;
    void startRewrite(qsizetype upTo);
    void separate(Kind kind, Display display);
    void noteDepth(const Chain& c);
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
    // Views of the names in m_otherNames, whose text never changes: looked up without a copy.
    QHash<QStringView, int> m_otherIds;
    QStringList m_otherNames;

    bool m_rewriting = false;
    QString m_text; // what is handed on, once it differs from the page
    Separator m_pending = kNone;
    bool m_inlineContent = false;
    HtmlNesting::Stats m_stats;
};

void Pass::eatSpace()
{
    while (m_pos < m_len && m_t[m_pos].isSpace() && m_t[m_pos] != QChar::ParagraphSeparator)
        ++m_pos;
}

// A tag name in lower case, as an id; -1 for none. Most are plain ASCII words the engine
// knows: those need no copy.
int Pass::tagName(bool endTag)
{
    const QStringView page(m_t, m_len);
    if (!at(u'"') && !at(u'\'')) {
        unsigned flags = 0;
        const qsizetype end = HtmlEntities::wordEnd(page, m_pos, &flags);
        if (flags == 0) {
            const QStringView name(m_t + m_pos, end - m_pos);
            m_pos = end;
            return nameId(name);
        }
    }
    const QString name = HtmlEntities::readWord(page, &m_pos).toLower();
    return nameId(endTag ? name.trimmed() : name);
}

int Pass::nameId(QStringView name)
{
    if (name.isEmpty())
        return -1;
    if (const Element* known = find(name))
        return int(known - std::begin(kElements));
    auto it = m_otherIds.constFind(name);
    if (it == m_otherIds.cend()) {
        m_otherNames.append(name.toString());
        it = m_otherIds.insert(QStringView(m_otherNames.constLast()), int(std::size(kElements)) + int(m_otherNames.size()) - 1);
    }
    return it.value();
}

QStringView Pass::nameOf(int id) const
{
    const int known = int(std::size(kElements));
    if (id < known) {
        static const auto names = [] {
            std::vector<QString> all;
            for (const Element& e : kElements)
                all.push_back(QString::fromLatin1(e.name, e.size));
            return all;
        }();
        return names[size_t(id)];
    }
    return m_otherNames.at(id - known);
}

void Pass::attributes()
{
    const QStringView page(m_t, m_len);
    while (m_pos < m_len) {
        eatSpace();
        if (at(u'>') || at(u'/'))
            break;
        if (!HtmlEntities::skipWord(page, &m_pos))
            break;
        eatSpace();
        if (at(u'=')) {
            ++m_pos;
            eatSpace();
            HtmlEntities::skipWord(page, &m_pos);
        }
    }
}

QString Pass::run(HtmlNesting::Stats* stats)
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
    if (stats)
        *stats = m_stats;
    return m_rewriting ? m_text : m_html;
}

void Pass::text(qsizetype from, qsizetype to)
{
    if (from >= to)
        return;
    const QStringView t(m_t + from, to - from);
    const bool shown = std::any_of(t.begin(), t.end(), [](QChar c) { return !c.isSpace(); });
    // Text fills the last node, which is then no longer reused; a reference may be a space.
    const bool fills = shown && !t.contains(u'&');
    // A style sheet is no text shown: a break there would be read as part of its rules.
    const Chain& c = outChain();
    if (shown && !(!c.empty() && c.at(c.size() - 1).name == kStyleId)) {
        if (m_rewriting && m_pending != kNone && m_inlineContent) {
            m_text += m_pending == kBreak ? QStringLiteral("<br>") : QStringLiteral(" ");
            if (m_pending == kBreak)
                m_out.setHiddenSpare(m_out.topHidden());
        }
        m_pending = kNone;
        m_inlineContent = true;
    }
    if (fills) {
        m_in.setHiddenSpare(false);
        m_out.setHiddenSpare(false);
    }
    if (m_rewriting)
        m_text += t;
}

void Pass::tag(qsizetype from)
{
    eatSpace();
    if (at(u'!')) {
        ++m_pos;
        if (at(u'-') && m_pos + 1 < m_len && m_t[m_pos + 1] == u'-') {
            const qsizetype end = m_html.indexOf(QLatin1String("-->"), m_pos + 2);
            m_pos = end >= 0 ? end + 3 : m_len;
        } else {
            const qsizetype gt = m_html.indexOf(u'>', m_pos);
            m_pos = gt < 0 ? m_len : gt + 1;
        }
        if (m_rewriting)
            m_text += QStringView(m_t + from, m_pos - from);
        return;
    }
    if (at(u'/')) {
        ++m_pos;
        const int name = tagName(true);
        const qsizetype gt = m_html.indexOf(u'>', m_pos);
        m_pos = gt < 0 ? m_len : gt + 1;
        endTag(from, name);
        return;
    }
    const int name = tagName();
    if (m_pos < m_len && m_t[m_pos].isSpace())
        attributes();
    const qsizetype gt = m_html.indexOf(u'>', m_pos);
    const qsizetype end = gt < 0 ? m_len : gt;
    const bool selfClosed = QStringView(m_t + m_pos, end - m_pos).contains(u'/');
    m_pos = gt < 0 ? m_len : gt + 1;
    startTag(from, name, selfClosed);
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
        const QStringView name = nameOf(o.name);
        const int outMatch = m_rewriting && plainName(name) ? m_out.nearest(o.name) : -1;
        if (outMatch >= 0) {
            m_out.popTo(outMatch);
            m_out.spareMade();
            m_text += QLatin1String("</");
            m_text += name;
            m_text += QLatin1Char('>');
        }
    }
}

void Pass::noteDepth(const Chain& c)
{
    if (!c.empty())
        m_stats.depth = std::max<int>(m_stats.depth, c.at(c.size() - 1).depth);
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
    if (name < 0) {
        // The engine makes no element of it, only a node without a name.
        m_in.spareMade();
        if (m_rewriting) {
            m_out.spareMade();
            m_text += QStringView(m_t + from, m_pos - from);
        }
        return;
    }
    const Element e = element(name);
    const bool unknown = e.name == nullptr;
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
            c.push(name, e.kind, unknown && c.hiddenSpare() ? kHidden : e.display, kept);
        // Last made: the element itself, or a node without a name after one without children.
        c.setHiddenSpare(!pushes && c.topHidden());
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
        noteDepth(m_rewriting ? m_out : m_in);
        if (e.display == kBlock || e.display == kTableDisplay || name == kBrId) {
            m_pending = kNone;
            m_inlineContent = false;
        }
    } else {
        separate(e.kind, e.display);
        ++m_stats.dropped;
    }
}

void Pass::endTag(qsizetype from, int name)
{
    // Nothing of that name open (or never open, like <br>): the engine ignores it.
    const int match = name < 0 ? -1 : m_in.nearest(name);
    if (match < 0) {
        // The engine closes the node last made for an end tag without a name or of an element
        // without children; it ignores others.
        if (name < 0 || element(name).kind == kVoid)
            m_in.spareMade();
        return;
    }
    const Chain::Open closed = m_in.at(match);
    if (closed.kept) {
        for (int i = m_in.size() - 1; i >= match; --i)
            if (!m_in.at(i).kept)
                separate(m_in.at(i).kind, m_in.at(i).display);
    } else {
        closeAbove(match - 1);
    }
    m_in.popTo(match);
    m_in.spareMade();
    // The end tag of an element left out is left out too.
    if (!closed.kept)
        return;
    if (m_rewriting) {
        const int outMatch = m_out.nearest(name);
        if (outMatch >= 0) {
            m_out.popTo(outMatch);
            m_out.spareMade();
        }
        m_text += QStringView(m_t + from, m_pos - from);
    }
    if (closed.display == kBlock || closed.display == kTableDisplay)
        m_inlineContent = false;
}

} // namespace

QString HtmlNesting::bound(const QString& html, Stats* stats)
{
    return Pass(html).run(stats);
}
