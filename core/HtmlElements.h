#pragma once
#include <QStringView>

#include <iterator>

// The elements the rich-text engine knows and where it puts each one it reads: the nesting bound
// follows a page's structure as the engine builds it, so that what it hands on, read again, is
// built the same way.
namespace HtmlElements {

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
    qsizetype size;
};

constexpr Element el(const char* name, Kind kind, Display display)
{
    qsizetype size = 0;
    while (name[size])
        ++size;
    return {name, kind, display, size};
}

// Sorted by name, with the display the engine gives each; any other name is an inline element to it.
inline constexpr Element kElements[] = {
    el("a", kOther, kInline),         el("address", kOther, kInline), el("b", kOther, kInline),
    el("big", kOther, kInline),       el("blockquote", kBlockquote, kBlock),
    el("body", kBody, kBlock),        el("br", kVoid, kInline),       el("caption", kCaption, kBlock),
    el("center", kOther, kBlock),     el("cite", kOther, kInline),    el("code", kOther, kInline),
    el("dd", kDd, kBlock),            el("dfn", kOther, kInline),     el("div", kOther, kBlock),
    el("dl", kDl, kBlock),            el("dt", kDt, kBlock),          el("em", kOther, kInline),
    el("font", kOther, kInline),      el("h1", kOther, kBlock),       el("h2", kOther, kBlock),
    el("h3", kOther, kBlock),         el("h4", kOther, kBlock),       el("h5", kOther, kBlock),
    el("h6", kOther, kBlock),         el("head", kHead, kHidden),     el("hr", kVoid, kBlock),
    el("html", kOther, kInline),      el("i", kOther, kInline),       el("img", kVoid, kInline),
    el("kbd", kOther, kInline),       el("li", kLi, kBlock),          el("link", kOther, kHidden),
    el("meta", kVoid, kHidden),       el("nobr", kOther, kInline),    el("ol", kOl, kBlock),
    el("p", kP, kBlock),              el("pre", kOther, kBlock),      el("qt", kBody, kBlock),
    el("s", kOther, kInline),         el("samp", kOther, kInline),    el("script", kOther, kHidden),
    el("small", kOther, kInline),     el("span", kOther, kInline),    el("strong", kOther, kInline),
    el("style", kOther, kHidden),     el("sub", kOther, kInline),     el("sup", kOther, kInline),
    el("table", kTable, kTableDisplay), el("tbody", kTbody, kTableDisplay), el("td", kTd, kBlock),
    el("tfoot", kTfoot, kTableDisplay), el("th", kTh, kBlock),        el("thead", kThead, kTableDisplay),
    el("title", kOther, kHidden),     el("tr", kTr, kTableDisplay),   el("tt", kOther, kInline),
    el("u", kOther, kInline),         el("ul", kUl, kBlock),          el("var", kOther, kInline),
};
constexpr int kElementCount = int(std::size(kElements));

// The element of that name (lower case); nullptr for one the engine does not know.
const Element* find(QStringView name);
// Its place in kElements; kElementCount for one the engine does not know.
inline int idOf(QStringView name)
{
    const Element* e = find(name);
    return e ? int(e - kElements) : kElementCount;
}

inline bool isTablePart(Kind k)
{
    return k == kTr || k == kTd || k == kTh || k == kThead || k == kTbody || k == kTfoot || k == kCaption;
}

// Where the engine lets an element be a child; it closes open elements until one fits.
bool allowedIn(Kind child, Kind parent);

// Where the engine puts an element: the index of its parent among those open (-1 for the root)
// after it has closed what it closes, and how many elements it adds first (a table, or a table
// and a row, around a cell or row outside any).
struct Place
{
    int parent;
    int added;
};

// The open elements are open.at(0) (outermost) to open.at(open.size() - 1), each with its kind
// and the index of the nearest open entry at or below it that is a table (table), a row (tr) and
// a shown block (block), -1 for none.
template <typename Open>
Place place(const Open& open, Kind kind)
{
    const int top = int(open.size()) - 1;
    if (kind == kTd && !(top >= 0 && open.at(top).tr >= 0))
        return {top, 2};
    if (kind == kTr && !(top >= 0 && open.at(top).table >= 0))
        return {top, 1};
    // A paragraph closes the one it is in (through inline elements), a list item the one
    // it directly follows, and a child closes elements until it is allowed in one.
    int parent = top;
    if (kind == kP && parent >= 0 && open.at(parent).block >= 0 && open.at(open.at(parent).block).kind == kP)
        parent = open.at(parent).block;
    if ((kind == kP || kind == kLi) && parent >= 0 && open.at(parent).kind == kind)
        --parent;
    while (parent >= 0 && !allowedIn(kind, open.at(parent).kind))
        --parent;
    return {parent, 0};
}

} // namespace HtmlElements
