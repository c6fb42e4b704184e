/*
 * Finds an element by name through a hash table built on the first call, and holds the nesting
 * rules that place() in the header applies while it looks for a parent.
 */
#include "HtmlElements.h"

#include <QString>

#include <array>

namespace HtmlElements {

namespace {
// Known names by a hash of their letters: a lookup costs one comparison of names, where a
// search through the sorted list cost several.
constexpr size_t kNameSlots = 256;
// Both string types must give the same hash for the same letters: "p" gives 1 * 33 + 112 = 145 in
// either.
template <typename Chars>
size_t nameHash(const Chars& name)
{
    size_t h = size_t(name.size());
    for (const auto c : name)
        h = h * 33 + QChar(c).unicode();
    return h % kNameSlots;
}
} // namespace

const Element* find(QStringView name)
{
    static const auto table = [] {
        std::array<qint8, kNameSlots> t;
        t.fill(-1);
        for (size_t i = 0; i < std::size(kElements); ++i) {
            size_t h = nameHash(QLatin1String(kElements[i].name, kElements[i].size));
            while (t[h] >= 0)
                h = (h + 1) % kNameSlots;
            t[h] = qint8(i);
        }
        return t;
    }();
    // The search ends at the first free slot, so the table must never fill up. The qint8 entries
    // also limit kElements to 128 names.
    for (size_t h = nameHash(name);; h = (h + 1) % kNameSlots) {
        const int id = table[h];
        if (id < 0)
            return nullptr;
        const Element& e = kElements[id];
        if (name == QLatin1String(e.name, e.size))
            return &e;
    }
}

// With table, tr and td open, a new td is refused by the td and lands in the tr.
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

} // namespace HtmlElements
