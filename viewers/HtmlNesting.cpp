#include "HtmlNesting.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

enum Kind : quint8 {
    kOther,
    kVoid, // never has children: img, hr, br, meta
    kP,
    kLi,
    kDl,
    kDt,
    kDd,
    kUl,
    kOl,
    kBlockquote,
    kTable,
    kTr,
    kTd,
    kTh,
    kThead,
    kTbody,
    kTfoot,
    kCaption,
    kBody,
    kHead
};

enum Display : quint8 { kInline, kBlock, kTableDisplay, kHidden };

struct Element
{
    const char* name;
    Kind kind;
    Display display;
};

// The elements the text engine knows, sorted by name, with the display it gives them; any
// other name is an inline element to it.
const Element kElements[] = {
    {"a", kOther, kInline},         {"address", kOther, kInline}, {"b", kOther, kInline},
    {"big", kOther, kInline},       {"blockquote", kBlockquote, kBlock},
    {"body", kBody, kBlock},        {"br", kVoid, kInline},       {"caption", kCaption, kBlock},
    {"center", kOther, kBlock},     {"cite", kOther, kInline},    {"code", kOther, kInline},
    {"dd", kDd, kBlock},            {"dfn", kOther, kInline},     {"div", kOther, kBlock},
    {"dl", kDl, kBlock},            {"dt", kDt, kBlock},          {"em", kOther, kInline},
    {"font", kOther, kInline},      {"h1", kOther, kBlock},       {"h2", kOther, kBlock},
    {"h3", kOther, kBlock},         {"h4", kOther, kBlock},       {"h5", kOther, kBlock},
    {"h6", kOther, kBlock},         {"head", kHead, kHidden},     {"hr", kVoid, kBlock},
    {"html", kOther, kInline},      {"i", kOther, kInline},       {"img", kVoid, kInline},
    {"kbd", kOther, kInline},       {"li", kLi, kBlock},          {"link", kOther, kHidden},
    {"meta", kVoid, kHidden},       {"nobr", kOther, kInline},    {"ol", kOl, kBlock},
    {"p", kP, kBlock},              {"pre", kOther, kBlock},      {"qt", kBody, kBlock},
    {"s", kOther, kInline},         {"samp", kOther, kInline},    {"script", kOther, kHidden},
    {"small", kOther, kInline},     {"span", kOther, kInline},    {"strong", kOther, kInline},
    {"style", kOther, kHidden},     {"sub", kOther, kInline},     {"sup", kOther, kInline},
    {"table", kTable, kTableDisplay}, {"tbody", kTbody, kTableDisplay}, {"td", kTd, kBlock},
    {"tfoot", kTfoot, kTableDisplay}, {"th", kTh, kBlock},        {"thead", kThead, kTableDisplay},
    {"title", kOther, kHidden},     {"tr", kTr, kTableDisplay},   {"tt", kOther, kInline},
    {"u", kOther, kInline},         {"ul", kUl, kBlock},          {"var", kOther, kInline},
};

const Element* find(QStringView name)
{
    const auto* end = std::end(kElements);
    const auto* it = std::lower_bound(std::begin(kElements), end, name,
                                      [](const Element& e, QStringView n) { return n.compare(QLatin1String(e.name)) > 0; });
    return it != end && name == QLatin1String(it->name) ? it : nullptr;
}

Element element(int id)
{
    return id >= 0 && id < int(std::size(kElements)) ? kElements[id] : Element{nullptr, kOther, kInline};
}

int idOf(QStringView name)
{
    return int(find(name) - std::begin(kElements));
}

bool isTablePart(Kind k)
{
    return k == kTr || k == kTd || k == kTh || k == kThead || k == kTbody || k == kTfoot || k == kCaption;
}

bool isIndenting(Kind k)
{
    return k == kUl || k == kOl || k == kDl || k == kBlockquote;
}

// Where the engine lets an element be a child; it closes open elements until one fits.
bool allowedIn(Kind child, Kind parent)
{
    switch (child) {
    case kDd:
    case kDt:
        return parent == kDl;
    case kTr:
        return parent == kTable || parent == kThead || parent == kTbody || parent == kTfoot;
    case kTd:
    case kTh:
        return parent == kTr;
    case kThead:
    case kTbody:
    case kTfoot:
    case kCaption:
        return parent == kTable;
    case kBody:
        return parent != kHead;
    default:
        return true;
    }
}

// A name written back in an end tag reads as the same name.
bool plainName(const QString& name)
{
    for (const QChar c : name)
        if (c.isSpace() || c == u'<' || c == u'>' || c == u'=' || c == u'/' || c == u'&' || c == u'"' || c == u'\'')
            return false;
    return !name.isEmpty();
}

class Pass
{
public:
    explicit Pass(const QString& html) : m_html(html), m_t(html.constData()), m_len(html.size()) {}

    QString run(HtmlNesting::Stats* stats);

private:
    // Small: a hostile page opens hundreds of thousands of them.
    struct Open
    {
        int name; // see nameId()
        Kind kind;
        Display display;
        bool kept;
        // Running figures of the chain up to and including this entry.
        qint16 keptDepth;
        qint16 keptTables;
        qint16 keptIndent;
        // Nearest entry at or below this one of a kind, -1 for none.
        int block;
        int table;
        int tr;
        int list;
        int dl;
    };
    enum Separator { kNone, kSpace, kBreak };

    bool at(QChar c) const { return m_pos < m_len && m_t[m_pos] == c; }
    void eatSpace();
    QString word();
    bool skipWord();
    int tagName();
    QString entity();
    void attributes();
    // Known elements are numbered by their place in kElements, other names after them.
    int nameId(const QString& name);
    QString nameOf(int id) const;

    void tag(qsizetype from);
    void startTag(qsizetype from, int name, bool selfClosed);
    void endTag(qsizetype from, int name);
    void text(qsizetype from, qsizetype to);

    const Open* top() const { return m_open.empty() ? nullptr : &m_open.back(); }
    void push(int name, Kind kind, Display display, bool kept);
    void pop(bool writeClose);
    bool keeps(const Element& e, bool pushes) const;
    void startRewrite(qsizetype upTo);
    void flushCloses();
    void separate(Kind kind, Display display);

    const QString& m_html;
    const QChar* m_t;
    qsizetype m_len;
    qsizetype m_pos = 0;

    std::vector<Open> m_open;
    std::vector<int> m_openCount; // open elements by name
    QHash<QString, int> m_otherIds;
    QStringList m_otherNames;
    std::vector<int> m_closes; // end tags owed for kept elements closed by the repairs

    bool m_rewriting = false;
    QString m_out;
    Separator m_pending = kNone;
    bool m_inlineContent = false;
    HtmlNesting::Stats m_stats;
};

void Pass::eatSpace()
{
    while (m_pos < m_len && m_t[m_pos].isSpace() && m_t[m_pos] != QChar::ParagraphSeparator)
        ++m_pos;
}

// A character reference as the engine reads it inside a word; "&" alone when it reads none.
// Only numeric ones can spell a name; named ones are kept as written.
QString Pass::entity()
{
    const qsizetype recover = m_pos;
    qsizetype n = 0;
    bool ok = true;
    while (m_pos < m_len) {
        const QChar c = m_t[m_pos++];
        if (c.isSpace() || m_pos - recover > 9) {
            ok = false;
            break;
        }
        if (c == u';')
            break;
        ++n;
    }
    if (ok && n > 1 && m_t[recover] == u'#') {
        QStringView digits(m_t + recover + 1, n - 1);
        int base = 10;
        if (digits.at(0).toLower() == u'x') {
            digits = digits.mid(1);
            base = 16;
        }
        bool number = false;
        const uint code = digits.toUInt(&number, base);
        if (number)
            return code > 0 && code < 0x80 ? QString(QChar(char16_t(code))) : QStringView(m_t + recover - 1, m_pos - recover + 1).toString();
    }
    m_pos = recover;
    return QStringLiteral("&");
}

// A tag name in lower case, as an id. Most are plain ASCII words the engine knows: those
// need no copy.
int Pass::tagName()
{
    const qsizetype start = m_pos;
    bool plain = !at(u'"') && !at(u'\'');
    qsizetype end = start;
    while (plain && end < m_len) {
        const QChar c = m_t[end];
        if (c == u'>' || (c == u'/' && end + 1 < m_len && m_t[end + 1] == u'>') || c == u'<' || c == u'=' || c.isSpace())
            break;
        if (c.unicode() >= 0x80 || c == u'&' || (c >= u'A' && c <= u'Z'))
            plain = false;
        ++end;
    }
    if (!plain)
        return nameId(word().toLower());
    m_pos = end;
    const QStringView n(m_t + start, end - start);
    const Element* known = find(n);
    return known ? int(known - std::begin(kElements)) : nameId(n.toString());
}

int Pass::nameId(const QString& name)
{
    if (name.isEmpty())
        return -1;
    if (const Element* known = find(name))
        return int(known - std::begin(kElements));
    auto it = m_otherIds.constFind(name);
    if (it == m_otherIds.cend()) {
        it = m_otherIds.insert(name, int(std::size(kElements)) + int(m_otherNames.size()));
        m_otherNames.append(name);
    }
    return it.value();
}

QString Pass::nameOf(int id) const
{
    const int known = int(std::size(kElements));
    return id < known ? QString::fromLatin1(kElements[id].name) : m_otherNames.at(id - known);
}

// One word, quoted or not, as the engine reads tag names and attributes.
QString Pass::word()
{
    QString w;
    if (at(u'"')) {
        ++m_pos;
        while (m_pos < m_len) {
            const QChar c = m_t[m_pos++];
            if (c == u'"')
                break;
            if (c == u'&')
                w += entity();
            else
                w += c;
        }
    } else if (at(u'\'')) {
        ++m_pos;
        while (m_pos < m_len) {
            const QChar c = m_t[m_pos++];
            if (c == u'\'' && m_t[m_pos - 2] != u'\\')
                break;
            w += c;
        }
    } else {
        while (m_pos < m_len) {
            const QChar c = m_t[m_pos++];
            if (c == u'>' || (c == u'/' && at(u'>')) || c == u'<' || c == u'=' || c.isSpace()) {
                --m_pos;
                break;
            }
            if (c == u'&')
                w += entity();
            else
                w += c;
        }
    }
    return w;
}

// As word(), without keeping it: a character reference never moves where a word ends.
bool Pass::skipWord()
{
    const qsizetype start = m_pos;
    if (at(u'"') || at(u'\'')) {
        const QChar quote = m_t[m_pos++];
        while (m_pos < m_len) {
            const QChar c = m_t[m_pos++];
            if (c == quote && (quote == u'"' || m_t[m_pos - 2] != u'\\'))
                return m_pos - start > 2;
        }
        return m_pos - start > 1;
    }
    while (m_pos < m_len) {
        const QChar c = m_t[m_pos];
        if (c == u'>' || (c == u'/' && m_pos + 1 < m_len && m_t[m_pos + 1] == u'>') || c == u'<' || c == u'=' || c.isSpace())
            break;
        ++m_pos;
    }
    return m_pos > start;
}

void Pass::attributes()
{
    while (m_pos < m_len) {
        eatSpace();
        if (at(u'>') || at(u'/'))
            break;
        if (!skipWord())
            break;
        eatSpace();
        if (at(u'=')) {
            ++m_pos;
            eatSpace();
            skipWord();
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
    return m_rewriting ? m_out : m_html;
}

void Pass::text(qsizetype from, qsizetype to)
{
    if (from >= to)
        return;
    const QStringView t(m_t + from, to - from);
    if (std::any_of(t.begin(), t.end(), [](QChar c) { return !c.isSpace(); })) {
        if (m_rewriting && m_pending != kNone && m_inlineContent)
            m_out += m_pending == kBreak ? QStringLiteral("<br>") : QStringLiteral(" ");
        m_pending = kNone;
        m_inlineContent = true;
    }
    if (m_rewriting)
        m_out += t;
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
            while (m_pos < m_len && m_t[m_pos++] != u'>') {
            }
        }
        if (m_rewriting)
            m_out += QStringView(m_t + from, m_pos - from);
        return;
    }
    if (at(u'/')) {
        ++m_pos;
        const QString name = word().toLower().trimmed();
        while (m_pos < m_len && m_t[m_pos++] != u'>') {
        }
        endTag(from, name.isEmpty() ? -1 : nameId(name));
        return;
    }
    const int name = tagName();
    if (m_pos < m_len && m_t[m_pos].isSpace())
        attributes();
    bool selfClosed = false;
    while (m_pos < m_len && m_t[m_pos] != u'>') {
        if (m_t[m_pos] == u'/')
            selfClosed = true;
        ++m_pos;
    }
    if (m_pos < m_len)
        ++m_pos;
    startTag(from, name, selfClosed);
}

void Pass::push(int name, Kind kind, Display display, bool kept)
{
    const Open* p = top();
    const int self = int(m_open.size());
    Open o{name,
           kind,
           display,
           kept,
           qint16((p ? p->keptDepth : 0) + (kept ? 1 : 0)),
           qint16((p ? p->keptTables : 0) + (kept && kind == kTable ? 1 : 0)),
           qint16((p ? p->keptIndent : 0) + (kept && isIndenting(kind) ? 1 : 0)),
           display == kBlock ? self : (p ? p->block : -1),
           kind == kTable ? self : (p ? p->table : -1),
           kind == kTr ? self : (p ? p->tr : -1),
           kind == kUl || kind == kOl ? self : (p ? p->list : -1),
           kind == kDl ? self : (p ? p->dl : -1)};
    if (kept) {
        m_stats.depth = std::max<int>(m_stats.depth, o.keptDepth);
        m_stats.tableDepth = std::max<int>(m_stats.tableDepth, o.keptTables);
    }
    m_open.push_back(o);
    if (size_t(name) >= m_openCount.size())
        m_openCount.resize(size_t(name) + 1);
    ++m_openCount[size_t(name)];
}

void Pass::pop(bool writeClose)
{
    const Open& o = m_open.back();
    --m_openCount[size_t(o.name)];
    if (!o.kept)
        separate(o.kind, o.display);
    else if (writeClose)
        m_closes.push_back(o.name);
    m_open.pop_back();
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

void Pass::flushCloses()
{
    if (m_rewriting)
        for (const int name : m_closes)
            m_out += QStringLiteral("</") + nameOf(name) + QLatin1Char('>');
    m_closes.clear();
}

void Pass::startRewrite(qsizetype upTo)
{
    m_rewriting = true;
    m_out.reserve(m_len + 256);
    m_out.append(QStringView(m_t, upTo));
}

bool Pass::keeps(const Element& e, bool pushes) const
{
    const Open* p = top();
    const int depth = p ? p->keptDepth : 0;
    if (isTablePart(e.kind) && p && p->table >= 0)
        return m_open[size_t(p->table)].kept;
    if (e.kind == kLi && p && p->list >= 0 && !m_open[size_t(p->list)].kept)
        return false;
    if ((e.kind == kDt || e.kind == kDd) && p && p->dl >= 0 && !m_open[size_t(p->dl)].kept)
        return false;
    if (!pushes)
        return true;
    // A table keeps room for its row, cell and row group.
    if (e.kind == kTable)
        return (p ? p->keptTables : 0) < HtmlNesting::kMaxTableDepth && depth + 4 <= HtmlNesting::kMaxDepth;
    if (isIndenting(e.kind) && (p ? p->keptIndent : 0) >= HtmlNesting::kMaxIndentDepth)
        return false;
    return depth < HtmlNesting::kMaxDepth;
}

void Pass::startTag(qsizetype from, int name, bool selfClosed)
{
    if (name < 0) {
        // The engine makes no element of it.
        if (m_rewriting)
            m_out += QStringView(m_t + from, m_pos - from);
        return;
    }
    const Element e = element(name);
    const bool pushes = e.kind != kVoid && !selfClosed;

    // The engine's repairs: a cell or row outside a table gets one.
    if (e.kind == kTd && !(top() && top()->tr >= 0)) {
        const bool kept = keeps({"table", kTable, kTableDisplay}, true);
        push(idOf(u"table"), kTable, kTableDisplay, kept);
        push(idOf(u"tr"), kTr, kTableDisplay, kept);
    } else if (e.kind == kTr && !(top() && top()->table >= 0)) {
        push(idOf(u"table"), kTable, kTableDisplay, keeps({"table", kTable, kTableDisplay}, true));
    }
    // A paragraph closes the one it is in (through inline elements), a list item the one
    // it directly follows, and a child closes elements until it is allowed in one.
    int parent = int(m_open.size()) - 1;
    if (e.kind == kP && parent >= 0) {
        const int block = m_open[size_t(parent)].block;
        if (block >= 0 && m_open[size_t(block)].kind == kP)
            parent = block;
    }
    if ((e.kind == kP || e.kind == kLi) && parent >= 0 && m_open[size_t(parent)].kind == e.kind)
        --parent;
    while (parent >= 0 && !allowedIn(e.kind, m_open[size_t(parent)].kind))
        --parent;
    while (int(m_open.size()) > parent + 1)
        pop(true);

    bool kept = keeps(e, pushes);
    if (!kept && !m_rewriting)
        startRewrite(from);
    if (m_rewriting && kept && pushes && e.name == nullptr && !plainName(nameOf(name)))
        kept = false; // it could not be closed again by name
    flushCloses();
    if (kept) {
        if (e.display == kBlock || e.display == kTableDisplay || name == idOf(u"br")) {
            m_pending = kNone;
            m_inlineContent = false;
        }
        if (m_rewriting)
            m_out += QStringView(m_t + from, m_pos - from);
    } else {
        separate(e.kind, e.display);
        ++m_stats.dropped;
    }
    if (pushes)
        push(name, e.kind, e.display, kept);
}

void Pass::endTag(qsizetype from, int name)
{
    const Element e = element(name);
    // Unknown to the open elements (or never open, like <br>): the engine ignores it.
    if (name < 0 || e.kind == kVoid || size_t(name) >= m_openCount.size() || m_openCount[size_t(name)] == 0)
        return;
    qsizetype match = qsizetype(m_open.size()) - 1;
    while (m_open[size_t(match)].name != name)
        --match;
    const bool kept = m_open[size_t(match)].kept;
    // A kept element's own end tag closes what is open inside it; a left-out one's is not
    // written, so the kept elements inside it are closed one by one.
    while (qsizetype(m_open.size()) > match + 1)
        pop(!kept);
    pop(false);
    flushCloses();
    if (kept) {
        if (e.display == kBlock || e.display == kTableDisplay)
            m_inlineContent = false;
        if (m_rewriting)
            m_out += QStringView(m_t + from, m_pos - from);
    }
}

} // namespace

QString HtmlNesting::bound(const QString& html, Stats* stats)
{
    return Pass(html).run(stats);
}
