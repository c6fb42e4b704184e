#include "EngineImport.h"

#include "HtmlElements.h"
#include "HtmlEntities.h"

#include <QHash>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace EngineImport {

namespace {

// What a style rule is matched against on the page: its elements, those of each name, and
// what a combinator walks: the deepest nesting and the most children of one element.
struct RuleReach
{
    qint64 elements = 0;
    QHash<QString, qint64> named;
    qint64 depth = 1;
    qint64 siblings = 1;
};

// What one rule line of a normalized sheet costs matched against the page's elements.
qint64 ruleWeight(QStringView rule, const RuleReach& reach)
{
    const qsizetype brace = rule.indexOf(u'{');
    if (brace < 0)
        return 0;
    // Normalized: "; " between declarations.
    const qint64 declarations = 1 + rule.mid(brace + 1).count(u"; ");
    const qint64 cap = qint64(1) << 40;
    const qint64 siblings = std::min(reach.siblings, qint64(1) << 20);
    const qint64 steps[] = {std::min(reach.depth, cap), 1, siblings, siblings * siblings};
    qint64 weight = 0;
    qint64 walk = 0;
    bool compound = false;
    bool space = false;
    int nested = 0;
    qsizetype subject = 0; // where the last part of the selector starts
    const QStringView selectors = rule.left(brace);
    auto selectorEnd = [&](qsizetype end) {
        // The elements its last part may match: those of its name, or all.
        qsizetype n = subject;
        while (n < end && (selectors[n].isLetterOrNumber() || selectors[n] == u'-' || selectors[n] == u'_'))
            ++n;
        const qint64 matched = n == subject ? reach.elements : reach.named.value(selectors.mid(subject, n - subject).toString().toLower());
        const qint64 each = std::min(cap, walk + declarations - 1);
        weight = std::min(cap, weight + std::max<qint64>(1, reach.elements) + std::min(cap, matched * each));
        walk = 0;
        compound = space = false;
    };
    for (qsizetype i = 0; i < selectors.size(); ++i) {
        const QChar c = selectors[i];
        if (nested > 0) {
            if (c == u'[' || c == u'(')
                ++nested;
            else if (c == u']' || c == u')')
                --nested;
            continue;
        }
        if (c == u',') {
            selectorEnd(i);
            subject = i + 1;
            while (subject < selectors.size() && selectors[subject].isSpace())
                ++subject;
        } else if (c.isSpace()) {
            space = compound;
        } else if (c == u'>' || c == u'+' || c == u'~') {
            walk = std::min(cap, walk + steps[c == u'>' ? 1 : c == u'+' ? 2 : 3]);
            compound = space = false;
        } else {
            if (space)
                walk = std::min(cap, walk + steps[0]);
            if (!compound)
                subject = i;
            space = false;
            compound = true;
            if (c == u'[' || c == u'(')
                ++nested;
        }
    }
    selectorEnd(selectors.size());
    return weight;
}

// Elements the engine starts a block for: a picture after one is in a new paragraph.
bool startsBlock(QStringView name)
{
    static const QStringView blocks[] = {u"p",  u"div", u"li", u"ul", u"ol", u"dl", u"dt", u"dd", u"h1",
                                         u"h2", u"h3",  u"h4", u"h5", u"h6", u"pre", u"hr", u"center", u"blockquote",
                                         u"table", u"tr", u"td", u"th", u"thead", u"tbody", u"tfoot", u"caption", u"body",
                                         u"qt"};
    return std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks);
}

// A table and its row groups start no block of their own: a table without cells is not built,
// and what follows it goes on in the paragraph before it. Nor does a list: its items do.
bool tablePart(QStringView name)
{
    return name == u"table" || name == u"tr" || name == u"thead" || name == u"tbody" || name == u"tfoot";
}
bool opensNoBlock(QStringView name)
{
    return tablePart(name) || name == u"ul" || name == u"ol";
}

// A break opportunity the engine finds in text.
bool breaksRun(uint code)
{
    return code == u' ' || code == u'\t' || code == u'\n' || code == u'\r' || code == 0x200B;
}

// No mark comes before U+0300.
bool isMark(uint code)
{
    return code >= 0x300 && QChar::isMark(char32_t(code));
}

// The code point at *at of text, a character reference read as what it stands for when references
// is set; *units is what it is handed on to the engine as, in UTF-16 units; *at moves past it.
uint referenceAt(QStringView text, qsizetype* at, int* units)
{
    qsizetype p = *at + 1;
    const QString c = HtmlEntities::readReference(text, &p);
    *at = p;
    *units = c.isEmpty() ? 1 : int(c.size());
    return c.isEmpty() ? uint(u'&') : QStringView(c).toUcs4().value(0);
}
inline uint codeAt(QStringView text, qsizetype* at, qsizetype to, bool references, int* units)
{
    const qsizetype i = *at;
    if (references && text[i] == u'&')
        return referenceAt(text, at, units);
    if (text[i].isHighSurrogate() && i + 1 < to && text[i + 1].isLowSurrogate()) {
        *at = i + 2;
        *units = 2;
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    }
    *at = i + 1;
    *units = 1;
    return text[i].unicode();
}

// A letter of letterUnits with the marks it keeps from at on: the engine breaks no line within
// it. Where its text ends at to, the marks after the tags that follow are still its own.
qint64 clusterUnits(QStringView text, qsizetype at, qsizetype to, bool references, int letterUnits)
{
    qint64 units = letterUnits;
    int marks = 0;
    while (marks < kMaxMarks && at < to) {
        int n = 0;
        if (!isMark(codeAt(text, &at, to, references, &n)))
            return units;
        units += n;
        ++marks;
    }
    if (marks == kMaxMarks)
        return units;
    // A normalized tag holds no '>' but its own end.
    while (at < text.size() && text[at] == u'<') {
        const qsizetype end = text.indexOf(u'>', at);
        at = end < 0 ? text.size() : end + 1;
    }
    int n = 0;
    if (at < text.size() && isMark(codeAt(text, &at, text.size(), references, &n)))
        units += 2 * (kMaxMarks - marks);
    return units;
}

// A tag of a normalized page: names in lower case, values in double quotes with no '>' in them.
struct Tag
{
    qsizetype from = 0;
    qsizetype to = 0; // past '>'
    QStringView name;
    QStringView attributes; // between the name and the end
    bool end = false;
    bool selfClosed = false;
    bool comment = false;
};

Tag readTag(QStringView page, qsizetype lt)
{
    Tag t;
    t.from = lt;
    qsizetype i = lt + 1;
    if (page.mid(i, 3) == u"!--") {
        const qsizetype close = page.indexOf(u"-->", i + 3);
        t.to = close < 0 ? page.size() : close + 3;
        t.comment = true;
        return t;
    }
    const qsizetype gt = page.indexOf(u'>', i);
    t.to = gt < 0 ? page.size() : gt + 1;
    const qsizetype stop = gt < 0 ? page.size() : gt;
    if (i < stop && page[i] == u'/') {
        t.end = true;
        ++i;
    }
    qsizetype e = i;
    while (e < stop && !page[e].isSpace() && page[e] != u'/')
        ++e;
    t.name = page.mid(i, e - i).trimmed();
    t.attributes = page.mid(e, stop - e);
    t.selfClosed = !t.end && t.attributes.trimmed().endsWith(u'/');
    if (t.selfClosed)
        t.attributes = t.attributes.trimmed().chopped(1);
    return t;
}

// The value of a quoted attribute of a normalized tag; null when it has none.
QString attribute(QStringView attributes, QStringView name)
{
    for (qsizetype i = attributes.indexOf(name); i >= 0; i = attributes.indexOf(name, i + 1)) {
        const qsizetype after = i + name.size();
        if ((i > 0 && !attributes[i - 1].isSpace()) || attributes.mid(after, 2) != u"=\"")
            continue;
        const qsizetype close = attributes.indexOf(u'"', after + 2);
        return attributes.mid(after + 2, (close < 0 ? attributes.size() : close) - after - 2).toString();
    }
    return {};
}

// A normalized declaration's value ("name: value; ..."); null when it is not there. The last counts.
QString declaration(const QString& style, QStringView name)
{
    QString value;
    for (const QString& d : style.split(QLatin1String("; "))) {
        const qsizetype colon = d.indexOf(QLatin1String(": "));
        if (colon >= 0 && QStringView(d).left(colon) == name)
            value = d.mid(colon + 2);
    }
    return value;
}

struct List
{
    QString tag;    // the start tag, for another list that goes on from it
    QString name;   // "ol" or "ul"
    QString style;  // the numbers' style; empty when they are not written out
    QString prefix; // before and after each number
    QString suffix;
    int items = 0;
    int first = 0; // the number before its first item
    int whole = 0; // the list it goes on from, continuations counted together
    bool split = false; // goes on as another list: its items write their numbers out
};

List listOf(const Tag& t, QStringView page)
{
    List l;
    l.tag = page.mid(t.from, t.to - t.from).toString();
    l.name = t.name.toString();
    if (t.name != u"ol")
        return l;
    const QString style = attribute(t.attributes, u"style");
    const QString type = attribute(t.attributes, u"type");
    l.style = type == QLatin1String("a")   ? QStringLiteral("lower-alpha")
              : type == QLatin1String("A") ? QStringLiteral("upper-alpha")
              : type == QLatin1String("i") ? QStringLiteral("lower-roman")
              : type == QLatin1String("I") ? QStringLiteral("upper-roman")
                                            : QStringLiteral("decimal");
    for (const QStringView p : {QStringView(u"list-style"), QStringView(u"list-style-type")}) {
        const QString v = declaration(style, p);
        if (!v.isNull())
            l.style = v.trimmed();
    }
    l.prefix = declaration(style, u"-qt-list-number-prefix");
    l.suffix = declaration(style, u"-qt-list-number-suffix");
    for (QString* s : {&l.prefix, &l.suffix}) {
        if (s->size() >= 2 && (s->startsWith(QLatin1Char('"')) || s->startsWith(QLatin1Char('\''))) && s->back() == s->front())
            *s = s->mid(1, s->size() - 2);
    }
    if (declaration(style, u"-qt-list-number-suffix").isNull())
        l.suffix = QStringLiteral(".");
    return l;
}

// The start tag of a part of a list that goes on as others (l): its items write their numbers
// out, the engine writes none (no type, no style, no prefix or suffix), so that every number
// stands in the same place; the parts are spaced as one list. Its other attributes are kept.
QString partTag(const List& l, bool firstPart, bool lastPart)
{
    const bool numbered = !itemNumber(1, l.style).isEmpty();
    QString own = numbered ? QStringLiteral("list-style-type: none; -qt-list-number-prefix: ''; -qt-list-number-suffix: ''") : QString();
    for (const auto& [needed, margin] : {std::pair(!firstPart, "margin-top: 0"), std::pair(!lastPart, "margin-bottom: 0")}) {
        if (!needed)
            continue;
        if (!own.isEmpty())
            own += QLatin1String("; ");
        own += QLatin1String(margin);
    }
    if (own.isEmpty())
        return l.tag;
    QString tag = l.tag;
    const qsizetype type = numbered ? tag.indexOf(QLatin1String(" type=\"")) : -1;
    if (type >= 0)
        tag.remove(type, tag.indexOf(QLatin1Char('"'), type + 7) + 1 - type);
    const qsizetype style = tag.indexOf(QLatin1String(" style=\""));
    if (style < 0)
        tag.insert(l.name.size() + 1, QLatin1String(" style=\"") + own + QLatin1Char('"'));
    else
        tag.insert(tag.indexOf(QLatin1Char('"'), style + 8), QLatin1String("; ") + own);
    return tag;
}

// A style element as handed on: where it starts, its sheet starts and ends, and it ends.
struct Sheet
{
    qsizetype from;
    qsizetype sheet;
    qsizetype sheetEnd;
    qsizetype to;
};

// An element on the way in, with the nearest list at or below it: its entry here and in the lists.
struct Open
{
    QStringView name;
    int listEntry;
    int list;
    // Where the engine puts what follows (HtmlElements::place): the nearest table, row and
    // shown block at or below, -1 for none.
    HtmlElements::Kind kind;
    HtmlElements::Display display;
    int table;
    int tr;
    int block;
    // The list and its entry, hidden elements passed through.
    int shownEntry = -1;
    int shownList = -1;
    // An item read but not handed on (no tag written): its end tag is not handed on either.
    bool unwritten = false;
};

// What the engine is to get, read in one pass and written in a second.
class Reader
{
public:
    // wholeLengths: the items of each list as a first reading found them, so that a list that is
    // to go on as others is written as one from its start; none on a first reading.
    Reader(const QString& html, int listItems, const std::vector<int>* wholeLengths = nullptr)
        : m_page(html), m_listItems(listItems), m_wholeLengths(wholeLengths)
    {
    }
    // The page as the engine is to get it, its style sheets whole (see cutSheets).
    QString run(Stats* stats);
    // The items of each list as read, continuations apart.
    const std::vector<int>& listLengths() const { return m_lengths; }
    const std::vector<Sheet>& sheets() const { return m_sheets; }
    // What no reading of what this hands on counts again: the marks left out, and each item's
    // tag past the four characters of "<li>" (an item may be handed on as a line of its cell).
    qsizetype uncounted() const { return m_uncounted; }

private:
    void startTag(const Tag& t);
    void text(qsizetype from, qsizetype to);
    // An item's number written out as its text.
    void writeNumber(const QString& number)
    {
        // Read again as text: weighed so, and split where its text would be.
        const bool shown = m_open.empty() || m_open.back().display != HtmlElements::kHidden;
        for (qsizetype i = 0; i < number.size();) {
            const qsizetype at = i;
            int units = 0;
            const uint code = codeAt(number, &i, number.size(), false, &units);
            const bool mark = isMark(code);
            if (shown && !mark)
                beforeLetter(code, clusterUnits(number, i, number.size(), false, units));
            const QString text = number.mid(at, i - at).toHtmlEscaped();
            m_out += text;
            m_blockChars += text.size();
            if (mark)
                m_runUnits += units;
            else
                weigh(code, units, shown);
        }
    }
    void blockBoundary()
    {
        m_blockChars = 0;
        m_blockPictures = 0;
        m_blockWeight = 0;
        m_direction = 0;
        m_afterSpace = false;
        m_runUnits = 0;
        m_lineEnded = false;
    }
    // A tag handed on within a paragraph: an inline element starts or ends a format run.
    void formatRun(QStringView name)
    {
        // Within a hidden element the engine makes nothing, a line break included.
        if (!m_open.empty() && m_open.back().display == HtmlElements::kHidden)
            return;
        if (name == u"br") {
            m_afterSpace = true;
            m_runUnits = 0;
            m_lineEnded = true;
            return;
        }
        const HtmlElements::Element* e = HtmlElements::find(name);
        if (!e || e->display == HtmlElements::kInline)
            m_blockWeight += kFormatCost;
    }
    // A code point of units UTF-16 units, as handed on. stray: text in a table outside its cells,
    // where the engine joins it to the paragraph before and drops its spaces, so that only a
    // zero-width space breaks its run.
    void weigh(uint code, int units, bool shown = true, bool stray = false);
    bool strayInTable() const
    {
        using namespace HtmlElements;
        for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
            if (it->kind == kTd || it->kind == kTh || it->kind == kCaption)
                return false;
            if (it->kind == kTable || it->kind == kTr || it->kind == kThead || it->kind == kTbody || it->kind == kTfoot)
                return true;
        }
        return false;
    }
    // Past its cost a paragraph goes on as another before the next letter: after a space, or
    // where none came for a while.
    bool cutsParagraph() const
    {
        return m_blockWeight >= kParagraphCost && (m_afterSpace || m_blockWeight >= kParagraphCost + kParagraphSlack);
    }
    // A break opportunity where the run has none.
    void breakRun()
    {
        m_out += QChar(0x200B);
        m_runUnits = 0;
        m_afterSpace = true;
        ++m_stats.breaksAdded;
    }
    // Before the next letter of a paragraph, cluster units long with its marks: a break
    // opportunity where the run would pass kMaxRun without one, and another paragraph past the
    // paragraph's cost.
    void beforeLetter(uint code, qint64 cluster, bool stray = false)
    {
        if (m_runUnits + cluster > kMaxRun && !(stray ? code == 0x200B : breaksRun(code)))
            breakRun();
        if (cutsParagraph()) {
            m_out += QLatin1String("<div />");
            blockBoundary();
            ++m_stats.paragraphsCut;
        }
    }
    // The tag as handed on: anchor names and font families past kMaxNames distinct ones, and
    // floats past kMaxFloats, left out.
    QString capped(const Tag& t, QStringView tag);
    void push(QStringView name, bool list, bool added = false)
    {
        using namespace HtmlElements;
        const Open* below = m_open.empty() ? nullptr : &m_open.back();
        const int self = int(m_open.size());
        const Element* e = find(name);
        const Kind kind = e ? e->kind : kOther;
        // Within a hidden element all is hidden, but for what the engine adds itself.
        const Display display = below && below->display == kHidden && !added ? kHidden : e ? e->display : kInline;
        Open o{name, below ? below->listEntry : -1, below ? below->list : -1, kind, display,
               kind == kTable ? self : (below ? below->table : -1), kind == kTr ? self : (below ? below->tr : -1),
               display == kBlock ? self : (below ? below->block : -1)};
        // The engine builds no list, and no item, within a hidden element; but the table and row
        // it adds there are shown, and an item in them is one of the list around the hidden element.
        o.shownEntry = below ? below->shownEntry : -1;
        o.shownList = below ? below->shownList : -1;
        if (list && display != kHidden) {
            o.shownEntry = self;
            o.shownList = int(m_lists.size()) - 1;
        }
        o.listEntry = display == kHidden ? -1 : o.shownEntry;
        o.list = display == kHidden ? -1 : o.shownList;
        m_open.push_back(o);
        ++m_openByName[name];
    }
    // What the engine closes before the element it reads, and the table and row it adds around
    // a stray cell or row, as every stage reads them.
    void place(QStringView name)
    {
        const HtmlElements::Element* e = HtmlElements::find(name);
        const HtmlElements::Place at = HtmlElements::place(m_open, e ? e->kind : HtmlElements::kOther);
        popTo(size_t(at.parent + 1));
        if (at.added) {
            push(u"table", false, true);
            if (at.added > 1)
                push(u"tr", false, true);
        }
    }
    void popTo(size_t size, bool written = false)
    {
        while (m_open.size() > size) {
            // What the engine would leave open is closed where the page closes it.
            if (written && !m_open.back().unwritten) {
                m_out += QLatin1String("</") + m_open.back().name.toString() + QLatin1Char('>');
                formatRun(m_open.back().name);
            }
            --m_openByName[m_open.back().name];
            m_open.pop_back();
        }
    }
    bool endTag(const Tag& t);

    QStringView m_page;
    const int m_listItems; // a list goes on as another past these
    const std::vector<int>* m_wholeLengths;
    QString m_out;
    Stats m_stats;

    std::vector<Open> m_open;
    QHash<QStringView, int> m_openByName;
    std::vector<List> m_lists;
    std::vector<int> m_lengths; // items of each list as the page gives it

    qsizetype m_blockChars = 0;
    int m_blockPictures = 0;
    int m_marks = 0; // combining marks on the letter read last
    // The paragraph's cost as handed on (see kParagraphCost), its last strong direction (1 left
    // to right, 2 right to left) and whether its last character was a space.
    qint64 m_blockWeight = 0;
    int m_direction = 0;
    bool m_afterSpace = false;
    qint64 m_runUnits = 0; // UTF-16 units since the paragraph's last break opportunity
    // The end tags since the last element or text closed a block: the engine starts another only
    // if text comes next; an element there (empty, a table without cells, a line break) leaves
    // the text after it in the paragraph before. Ending a table starts none, nor does a div ended
    // by a line break.
    bool m_blockClosed = false;
    bool m_endTagsOnly = false; // nothing but end tags since the last element or text
    bool m_lineEnded = false; // the last shown thing handed on was a line break
    // Right after the start of a table or row: the engine drops the text there.
    bool m_textDropped = false;
    QSet<QString> m_names;
    QSet<QString> m_families;
    int m_floats = 0;

    std::vector<Sheet> m_sheets;
    qsizetype m_uncounted = 0;
};
// Weights past this are all too much: sums stop here rather than overflow.
constexpr qint64 kHugeWeight = qint64(1) << 50;

// The selectors of a normalized sheet: one rule a line, a comma between its selectors.
qint64 selectors(QStringView sheet)
{
    qint64 n = 0;
    for (qsizetype i = 0; i < sheet.size();) {
        const qsizetype brace = sheet.indexOf(u'{', i);
        if (brace < 0)
            break;
        n += sheet.mid(i, brace - i).count(u',') + 1;
        const qsizetype line = sheet.indexOf(u'\n', brace);
        i = line < 0 ? sheet.size() : line + 1;
    }
    return n;
}

// What the page's style rules are matched against, counted on the page as handed on, so that
// reading it again finds the same: its elements (each with the text in it) and its length, its
// style elements left out of both, how deep and how wide its elements stand as the engine places
// them, and the weight of the rules of its sheets, each sheet counting as one.
struct RuleCount
{
    qint64 elements = 0;
    qint64 length = 0;
    qint64 rules = 0;
    RuleReach reach;
};

// An element as the rule count places it.
struct Node
{
    QStringView name;
    HtmlElements::Kind kind;
    int table;
    int tr;
    int block;
    qint64 children;
};

RuleCount countRules(QStringView page)
{
    RuleCount c;
    c.length = page.size();
    std::vector<Node> open;
    QHash<QStringView, int> openByName;
    qint64 rootChildren = 0;
    qint64 widest = 0;
    qint64 deepest = 0;
    std::vector<QStringView> sheets;
    auto popTo = [&](size_t size) {
        while (open.size() > size) {
            --openByName[open.back().name];
            open.pop_back();
        }
    };
    auto push = [&](QStringView name, HtmlElements::Kind kind, HtmlElements::Display display) {
        qint64& children = open.empty() ? rootChildren : open.back().children;
        widest = std::max(widest, ++children);
        const int self = int(open.size());
        const Node* below = open.empty() ? nullptr : &open.back();
        open.push_back({name, kind, kind == HtmlElements::kTable ? self : (below ? below->table : -1),
                        kind == HtmlElements::kTr ? self : (below ? below->tr : -1),
                        display == HtmlElements::kBlock ? self : (below ? below->block : -1), 0});
        ++openByName[name];
        deepest = std::max<qint64>(deepest, qint64(open.size()));
    };
    for (qsizetype lt = page.indexOf(u'<'); lt >= 0;) {
        const Tag t = readTag(page, lt);
        if (t.comment) {
            lt = page.indexOf(u'<', t.to);
            continue;
        }
        if (t.end) {
            if (openByName.value(t.name) > 0) {
                size_t i = open.size();
                while (open[i - 1].name != t.name)
                    --i;
                popTo(i - 1);
            }
            lt = page.indexOf(u'<', t.to);
            continue;
        }
        if (t.name == u"style" && !t.selfClosed) {
            const qsizetype close = page.indexOf(u"</style", t.to);
            const qsizetype end = close < 0 ? page.size() : close;
            sheets.push_back(page.mid(t.to, end - t.to));
            const qsizetype after = close < 0 ? page.size() : readTag(page, close).to;
            c.length -= after - t.from;
            lt = page.indexOf(u'<', after);
            continue;
        }
        ++c.elements;
        ++c.reach.named[t.name.toString()];
        const HtmlElements::Element* e = HtmlElements::find(t.name);
        const HtmlElements::Kind kind = e ? e->kind : HtmlElements::kOther;
        const HtmlElements::Place at = HtmlElements::place(open, kind);
        popTo(size_t(at.parent + 1));
        if (at.added) {
            push(u"table", HtmlElements::kTable, HtmlElements::kTableDisplay);
            if (at.added > 1)
                push(u"tr", HtmlElements::kTr, HtmlElements::kTableDisplay);
        }
        push(t.name, kind, e ? e->display : HtmlElements::kInline);
        if (t.selfClosed || kind == HtmlElements::kVoid)
            popTo(open.size() - 1);
        lt = page.indexOf(u'<', t.to);
    }
    c.elements *= 2;
    for (qint64& n : c.reach.named)
        n *= 2;
    c.reach.elements = c.elements;
    // Text between the elements makes nodes of its own among their siblings.
    c.reach.depth = std::max<qint64>(1, deepest);
    c.reach.siblings = std::max<qint64>(1, 2 * widest);
    for (const QStringView sheet : sheets) {
        c.rules = std::min(kHugeWeight, c.rules + std::max<qint64>(1, c.elements));
        for (qsizetype i = 0; i < sheet.size();) {
            const qsizetype line = sheet.indexOf(u'\n', i);
            const qsizetype end = line < 0 ? sheet.size() : line + 1;
            c.rules = std::min(kHugeWeight, c.rules + ruleWeight(sheet.mid(i, end - i), c.reach));
            i = end;
        }
    }
    return c;
}

QString Reader::run(Stats* stats)
{
    m_out.reserve(m_page.size() + 64);
    qsizetype pos = 0;
    while (pos < m_page.size()) {
        qsizetype lt = m_page.indexOf(u'<', pos);
        if (lt < 0)
            lt = m_page.size();
        text(pos, lt);
        if (lt >= m_page.size())
            break;
        const Tag t = readTag(m_page, lt);
        pos = t.to;
        if (t.comment) {
            m_out += m_page.mid(t.from, t.to - t.from);
            continue;
        }
        m_textDropped = false;
        if (!t.end) {
            m_blockClosed = false;
            m_endTagsOnly = false;
        }
        if (t.end) {
            if (endTag(t)) {
                m_out += m_page.mid(t.from, t.to - t.from);
                formatRun(t.name);
            }
            continue;
        }
        if (t.name == u"style" && !t.selfClosed) {
            // Handed on whole for now; which rules stay is counted on the page as handed on.
            qsizetype close = m_page.indexOf(u"</style", pos);
            if (close < 0)
                close = m_page.size();
            const qsizetype end = close < m_page.size() ? readTag(m_page, close).to : close;
            Sheet sheet{m_out.size(), 0, 0, 0};
            m_out += m_page.mid(t.from, t.to - t.from);
            sheet.sheet = m_out.size();
            m_out += m_page.mid(t.to, close - t.to);
            sheet.sheetEnd = m_out.size();
            m_out += m_page.mid(close, end - close);
            sheet.to = m_out.size();
            m_sheets.push_back(sheet);
            pos = end;
            continue;
        }
        startTag(t);
    }
    if (stats)
        *stats = m_stats;
    return m_out;
}

void Reader::startTag(const Tag& t)
{
    const QStringView tag = m_page.mid(t.from, t.to - t.from);
    // An item past its list's size within another element of the list (a table, a quote): closing
    // the list there would close that element too, and what the page closes later would close
    // other elements. It is handed on as a line of its own with its number, in no list; what the
    // engine would close for it is closed here.
    if (t.name == u"li") {
        m_uncounted += std::max<qsizetype>(0, t.to - t.from - 4);
        const int parent = HtmlElements::place(m_open, HtmlElements::kLi).parent;
        const Open* in = parent >= 0 ? &m_open[size_t(parent)] : nullptr;
        if (in && in->list >= 0 && m_lists[size_t(in->list)].items >= m_listItems && in->listEntry != parent) {
            popTo(size_t(parent + 1), true);
            List& l = m_lists[size_t(m_open.back().list)];
            ++l.items;
            ++m_lengths[size_t(l.whole)];
            m_out += QLatin1String("<br />");
            formatRun(u"br");
            const QString n = itemNumber(l.first + l.items, l.style);
            if (!n.isEmpty())
                writeNumber(l.prefix + n + l.suffix + QLatin1Char(' '));
            ++m_stats.itemsUnlisted;
            push(t.name, false);
            m_open.back().unwritten = true;
            return;
        }
    }
    place(t.name);
    if (t.name == u"img") {
        if (m_blockPictures > 0 && m_blockChars >= kPictureBlock) {
            m_out += QLatin1String("<div />");
            blockBoundary();
            ++m_stats.paragraphsSplit;
        }
        m_stats.pictureCost += m_blockChars;
        ++m_blockPictures;
        m_lineEnded = false;
        // A character of the run to the engine, which breaks no line before the marks after it.
        const bool shown = m_open.empty() || m_open.back().display != HtmlElements::kHidden;
        if (shown && m_runUnits + clusterUnits(m_page, t.to, t.to, true, 1) > kMaxRun)
            breakRun();
        ++m_runUnits;
        m_out += capped(t, tag);
        formatRun(t.name);
        return;
    }
    const bool hidden = !m_open.empty() && m_open.back().display == HtmlElements::kHidden;
    if (startsBlock(t.name) && !opensNoBlock(t.name) && !hidden)
        blockBoundary();
    QString number;
    if (t.name == u"li" && !m_open.empty() && m_open.back().list >= 0) {
        const Open at = m_open.back();
        if (m_lists[size_t(at.list)].items >= m_listItems) {
            // Closed here, and another list goes on from it in the same place.
            List next = m_lists[size_t(at.list)];
            next.first += next.items;
            next.items = 0;
            const int left = (next.split ? (*m_wholeLengths)[size_t(next.whole)] : 0) - m_lengths[size_t(next.whole)];
            m_out += QLatin1String("</") + next.name + QLatin1Char('>') + partTag(next, false, left <= m_listItems);
            const QStringView name = next.name == QLatin1String("ol") ? QStringView(u"ol") : QStringView(u"ul");
            popTo(size_t(at.listEntry));
            m_lists.push_back(std::move(next));
            push(name, true);
            ++m_stats.listsSplit;
        }
        List& l = m_lists[size_t(m_open.back().list)];
        m_stats.listCost += l.items;
        ++l.items;
        ++m_lengths[size_t(l.whole)];
        if (l.first > 0 || l.split)
            number = l.prefix + itemNumber(l.first + l.items, l.style) + l.suffix + QLatin1Char(' ');
    }
    const bool list = (t.name == u"ol" || t.name == u"ul") && !t.selfClosed;
    if (list) {
        List l = listOf(t, m_page);
        l.whole = int(m_lengths.size());
        m_lengths.push_back(0);
        l.split = m_wholeLengths && size_t(l.whole) < m_wholeLengths->size() && (*m_wholeLengths)[size_t(l.whole)] > m_listItems;
        m_out += l.split ? partTag(l, true, false) : tag;
        m_lists.push_back(std::move(l));
    } else {
        m_out += capped(t, tag);
        formatRun(t.name);
    }
    if (!itemNumber(1, number.isEmpty() ? QString() : m_lists[size_t(m_open.back().list)].style).isEmpty())
        writeNumber(number);
    if (t.selfClosed || t.name == u"br" || t.name == u"hr" || t.name == u"meta")
        return;
    push(t.name, list);
    m_textDropped = t.name == u"table" || t.name == u"tr";
}

void Reader::weigh(uint code, int units, bool shown, bool stray)
{
    // Text the engine does not show breaks no run of the paragraph.
    const bool breaks = stray ? code == 0x200B : breaksRun(code);
    if (shown) {
        m_afterSpace = breaks;
        m_runUnits = breaks ? 0 : m_runUnits + units;
    } else if (!breaks) {
        m_runUnits += units;
    }
    int direction = 0;
    if (code < 0x80) {
        direction = (code | 0x20) >= u'a' && (code | 0x20) <= u'z' ? 1 : 0;
    } else {
        switch (QChar::direction(char32_t(code))) {
        case QChar::DirL:
            direction = 1;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            direction = 2;
            break;
        case QChar::DirLRE:
        case QChar::DirRLE:
        case QChar::DirLRO:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
            m_blockWeight += kDirectionCost;
            break;
        default:
            break;
        }
    }
    if (direction == 0)
        return;
    if (m_direction != 0 && m_direction != direction)
        m_blockWeight += kDirectionCost;
    m_direction = direction;
}

void Reader::text(qsizetype from, qsizetype to)
{
    const qsizetype before = m_out.size();
    qsizetype counted = before;
    // Text the engine shows only: hidden text makes no paragraph.
    const bool shown = (m_open.empty() || m_open.back().display != HtmlElements::kHidden) && !m_textDropped;
    const bool stray = shown && strayInTable();
    qsizetype copied = from;
    bool dropped = false;
    for (qsizetype i = from; i < to;) {
        const qsizetype at = i;
        int units = 0;
        const uint code = codeAt(m_page, &i, to, true, &units);
        if (shown) {
            // The block closed before starts with the first text that is not all spaces.
            if (m_blockClosed && (!QChar::isSpace(code) || code == 0x2028)) {
                m_out += m_page.mid(copied, at - copied);
                copied = at;
                m_blockClosed = false;
                blockBoundary();
                counted = m_out.size();
            }
            m_lineEnded = code == 0x2028;
        }
        if (!isMark(code)) {
            m_marks = 0;
            // The letter with its marks, looked at only where it could pass the run's bound.
            const qint64 cluster = m_runUnits + units + 2 * kMaxMarks > kMaxRun ? clusterUnits(m_page, i, to, true, units) : units;
            if (shown && (m_runUnits + cluster > kMaxRun || cutsParagraph())) {
                m_out += m_page.mid(copied, at - copied);
                copied = at;
                const int cuts = m_stats.paragraphsCut;
                beforeLetter(code, cluster, stray);
                // A paragraph's length counts from its start; a break opportunity is text of it.
                if (m_stats.paragraphsCut != cuts)
                    counted = m_out.size();
            }
            weigh(code, units, shown, stray);
            continue;
        }
        // A kept mark lengthens the run; the engine breaks no line before it.
        if (++m_marks <= kMaxMarks) {
            m_runUnits += units;
            continue;
        }
        m_out += m_page.mid(copied, at - copied);
        copied = i;
        m_uncounted += i - at;
        dropped = true;
        ++m_stats.marksDropped;
    }
    m_out += m_page.mid(copied, to - copied);
    if (from < to) {
        m_blockClosed = false;
        m_endTagsOnly = false;
        m_textDropped = false;
    }
    // Text is never left out whole: where it was marks only, a letter without width stands.
    if (dropped && m_out.size() == before) {
        m_out += QChar(0x200B);
        m_marks = 0;
    }
    // As handed on: a paragraph's length is what the next reading finds in it.
    m_blockChars += m_out.size() - counted;
}

namespace {
// The tag without the attribute that starts at at (its leading space included).
void removeAttribute(QString* tag, qsizetype at)
{
    const qsizetype open = tag->indexOf(QLatin1Char('"'), at);
    const qsizetype close = open < 0 ? -1 : tag->indexOf(QLatin1Char('"'), open + 1);
    if (close > 0)
        tag->remove(at, close + 1 - at);
}

// The value of the declaration name within the tag's style attribute; where it stands in *at and
// *end (the declaration and its separator).
QString styleDeclaration(const QString& tag, QLatin1String name, qsizetype* at, qsizetype* end)
{
    const qsizetype style = tag.indexOf(QLatin1String(" style=\""));
    if (style < 0)
        return {};
    const qsizetype from = style + 8;
    const qsizetype close = tag.indexOf(QLatin1Char('"'), from);
    for (qsizetype d = from; d < close;) {
        qsizetype next = tag.indexOf(QLatin1String("; "), d);
        if (next < 0 || next > close)
            next = close;
        if (QStringView(tag).mid(d, next - d).startsWith(name) && QStringView(tag).mid(d + name.size(), 2) == u": ") {
            *at = d;
            *end = next;
            return tag.mid(d + name.size() + 2, next - d - name.size() - 2);
        }
        d = next + 2;
    }
    return {};
}

// The tag without the declaration of its style attribute at [at, end), or without the attribute
// when it held that only.
void removeDeclaration(QString* tag, qsizetype at, qsizetype end)
{
    const qsizetype style = tag->indexOf(QLatin1String(" style=\""));
    const qsizetype close = tag->indexOf(QLatin1Char('"'), style + 8);
    if (at == style + 8 && end == close)
        tag->remove(style, close + 1 - style);
    else if (end < close)
        tag->remove(at, end + 2 - at);
    else
        tag->remove(at - 2, end - at + 2);
}
} // namespace

QString Reader::capped(const Tag& t, QStringView tagText)
{
    const bool anchor = (t.name == u"a" && tagText.contains(u" name=\"")) || tagText.contains(u" id=\"");
    const bool face = t.name == u"font" && tagText.contains(u" face=\"");
    const bool styled = tagText.contains(u" style=\"");
    // A picture aligned left or right floats as a floating table does.
    const bool aligned = t.name == u"img" && tagText.contains(u" align=\"");
    if (!anchor && !face && !styled && !aligned)
        return tagText.toString();
    QString tag = tagText.toString();
    // Each attribute holding a name: kept while it is one of the first kMaxNames distinct ones.
    auto keep = [&](QSet<QString>& seen, const QString& value) {
        if (seen.contains(value))
            return true;
        if (seen.size() >= kMaxNames)
            return false;
        seen.insert(value);
        return true;
    };
    for (const QLatin1String attr : {QLatin1String(" name=\""), QLatin1String(" id=\""), QLatin1String(" face=\"")}) {
        if (attr == QLatin1String(" name=\"") && t.name != u"a")
            continue;
        if (attr == QLatin1String(" face=\"") && !face)
            continue;
        const qsizetype at = tag.indexOf(attr);
        if (at < 0)
            continue;
        const qsizetype close = tag.indexOf(QLatin1Char('"'), at + attr.size());
        const QString value = tag.mid(at + attr.size(), (close < 0 ? tag.size() : close) - at - attr.size());
        if (!keep(attr == QLatin1String(" face=\"") ? m_families : m_names, value)) {
            removeAttribute(&tag, at);
            ++m_stats.namesDropped;
        }
    }
    qsizetype at = 0;
    qsizetype end = 0;
    if (styled) {
        const QString family = styleDeclaration(tag, QLatin1String("font-family"), &at, &end);
        if (!family.isNull() && !keep(m_families, family)) {
            removeDeclaration(&tag, at, end);
            ++m_stats.namesDropped;
        }
    }
    if (t.name != u"table" && t.name != u"img")
        return tag;
    const auto side = [](const QString& v) {
        return v.compare(QLatin1String("left"), Qt::CaseInsensitive) == 0 || v.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0;
    };
    const QString floating = styled ? styleDeclaration(tag, QLatin1String("float"), &at, &end) : QString();
    const bool byStyle = side(floating.trimmed());
    const bool byAlign = aligned && side(attribute(QStringView(tag).mid(t.name.size() + 1), u"align").trimmed());
    if ((byStyle || byAlign) && ++m_floats > kMaxFloats) {
        if (byStyle)
            removeDeclaration(&tag, at, end);
        if (byAlign) {
            const qsizetype a = tag.indexOf(QLatin1String(" align=\""));
            if (a >= 0)
                removeAttribute(&tag, a);
        }
        ++m_stats.floatsDropped;
    }
    return tag;
}

// The rules of a normalized sheet kept while *left allows, the later ones left out first.
void keepRules(QStringView sheet, const RuleReach& reach, qint64* left, QString* out, Stats* stats)
{
    for (qsizetype i = 0; i < sheet.size();) {
        const qsizetype line = sheet.indexOf(u'\n', i);
        const qsizetype end = line < 0 ? sheet.size() : line + 1;
        const QStringView rule = sheet.mid(i, end - i);
        i = end;
        const qint64 weight = ruleWeight(rule, reach);
        if (weight <= *left) {
            *left -= weight;
            *out += rule;
        } else {
            *left = 0;
            stats->rulesDropped += int(selectors(rule));
        }
    }
}

bool Reader::endTag(const Tag& t)
{
    // The engine passes over an end tag that closes nothing: the paragraph goes on.
    const auto it = m_openByName.constFind(t.name);
    if (it == m_openByName.cend() || *it == 0)
        return true;
    size_t i = m_open.size();
    while (i > 0 && m_open[i - 1].name != t.name)
        --i;
    if (m_open[i - 1].unwritten) {
        m_blockClosed = false;
        popTo(i, true);
        popTo(i - 1);
        return false;
    }
    if (!m_endTagsOnly)
        m_blockClosed = false;
    m_endTagsOnly = true;
    const Open& closed = m_open[i - 1];
    if (tablePart(t.name) || t.name == u"body" || t.name == u"qt" || closed.display == HtmlElements::kHidden)
        m_blockClosed = false;
    else if (startsBlock(t.name) && t.name != u"ul" && t.name != u"ol" && !(t.name == u"div" && m_lineEnded))
        m_blockClosed = true;
    popTo(i - 1);
    return true;
}

} // namespace

QString itemNumber(int number, const QString& style)
{
    if (style == QLatin1String("decimal"))
        return QString::number(number);
    const bool upper = style.startsWith(QLatin1String("upper"));
    QString out;
    if (style.endsWith(QLatin1String("-alpha"))) {
        // a to z, then aa, ab, ...
        for (int n = number; n > 0; n = (n - 1) / 26)
            out.prepend(QChar(u'a' + (n - 1) % 26));
    } else if (style.endsWith(QLatin1String("-roman"))) {
        // As the engine writes them: past 4999 the number in digits.
        if (number >= 5000)
            return QString::number(number);
        static const std::pair<int, const char*> kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                                                             {90, "xc"},  {50, "l"},   {40, "xl"},  {10, "x"},   {9, "ix"},
                                                             {5, "v"},    {4, "iv"},   {1, "i"}};
        for (const auto& [value, letters] : kRoman)
            for (; number >= value; number -= value)
                out += QLatin1String(letters);
    } else {
        return {};
    }
    return upper ? out.toUpper() : out;
}

namespace {

// Items times the items before them in their list, the lists split every chunk items.
qint64 listPairs(const std::vector<int>& lengths, qint64 chunk)
{
    qint64 pairs = 0;
    for (const qint64 n : lengths) {
        const qint64 rest = n % chunk;
        pairs += n / chunk * (chunk * (chunk - 1) / 2) + rest * (rest - 1) / 2;
    }
    return pairs;
}

// The most items a list of the page keeps before it goes on as another, so that the page's
// lists cost within its budget: the longest list, kMaxListItems or less.
template <typename Length>
int listChunk(const std::vector<int>& lengths, const Length& pageLength)
{
    const int longest = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());
    int high = std::min(longest, kMaxListItems);
    const qint64 pairs = high <= kMinListItems ? 0 : listPairs(lengths, high);
    // The page is measured only when its lists pass what any page allows.
    if (pairs <= kListPairsAllowance)
        return std::max(high, 1);
    const qint64 budget = kListPairsPerChar * pageLength() + kListPairsAllowance;
    if (pairs <= budget)
        return high;
    int low = kMinListItems; // within the budget, or the least kept
    while (high - low > 1) {
        const int mid = low + (high - low) / 2;
        (listPairs(lengths, mid) <= budget ? low : high) = mid;
    }
    return low;
}

} // namespace

namespace {

// The page's sheets with their rules kept while the rules times the elements they are matched
// against stay within the budget, the later ones left out first; a sheet with none left goes
// whole, its tags with it.
QString cutSheets(const QString& page, const std::vector<Sheet>& sheets, Stats* stats)
{
    const RuleCount c = countRules(page);
    const qint64 budget = kRuleElementsPerChar * c.length + kRuleElementsAllowance;
    const qint64 sheetCost = std::max<qint64>(1, c.elements);
    if (c.rules <= budget) {
        stats->ruleCost = c.rules;
        return page;
    }
    qint64 left = budget;
    QString out;
    out.reserve(page.size());
    qsizetype copied = 0;
    for (const Sheet& sheet : sheets) {
        const QStringView rules = QStringView(page).mid(sheet.sheet, sheet.sheetEnd - sheet.sheet);
        out += QStringView(page).mid(copied, sheet.from - copied);
        copied = sheet.to;
        if (left < sheetCost) {
            left = 0;
            stats->rulesDropped += int(selectors(rules));
            continue;
        }
        left -= sheetCost;
        out += QStringView(page).mid(sheet.from, sheet.sheet - sheet.from);
        keepRules(rules, c.reach, &left, &out, stats);
        out += QStringView(page).mid(sheet.sheetEnd, sheet.to - sheet.sheetEnd);
    }
    stats->ruleCost = budget - left;
    out += QStringView(page).mid(copied);
    return out;
}

} // namespace

QString bound(const QString& html, Stats* stats)
{
    // Read once with lists as long as they may be at most, then again with the chunk their
    // sum allows when that is shorter than some list. Their budget is counted on no more of the
    // page than bounding what this hands on counts again.
    Stats s;
    Reader first(html, kMaxListItems);
    QString out = first.run(&s);
    std::vector<Sheet> sheets = first.sheets();
    const std::vector<int> lengths = first.listLengths();
    const int chunk = listChunk(lengths, [&] { return countRules(html).length - first.uncounted(); });
    if (std::any_of(lengths.begin(), lengths.end(), [chunk](int n) { return n > chunk; })) {
        Reader again(html, chunk, &lengths);
        out = again.run(&s);
        sheets = again.sheets();
    }
    out = cutSheets(out, sheets, &s);
    if (stats)
        *stats = s;
    return out == html ? html : out;
}

} // namespace EngineImport
