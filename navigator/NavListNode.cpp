/*
 * Looks up extra attributes, sorts siblings and counts subtrees. Attributes sit in one flat list
 * of alternating names and values, which both lookups search through findAttribute().
 */
#include "NavListNode.h"

#include <algorithm>

qsizetype NavListNode::findAttribute(const QStringList& attributes, const QString& name)
{
    // In {open, 1, layout, x} the name layout is at 2, so 3 is returned. A last name without a
    // value is not looked at.
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2)
        if (attributes.at(i) == name)
            return i + 1;
    return -1;
}

QString NavListNode::attribute(const QString& name) const
{
    const qsizetype at = findAttribute(attributes, name);
    return at < 0 ? QString() : attributes.at(at);
}

bool NavListNode::hasAttribute(const QString& name) const
{
    return findAttribute(attributes, name) >= 0;
}

void NavListNode::sortSiblings(std::vector<NavListNode>& nodes, int column)
{
    if (column < 0 || nodes.size() < 2)
        return;
    std::stable_sort(nodes.begin(), nodes.end(), [column](const NavListNode& a, const NavListNode& b) {
        return column == 1 ? a.order.compare(b.order) < 0 : a.title.compare(b.title) < 0;
    });
}

int NavListNode::count() const
{
    int n = 1;
    for (const NavListNode& child : children)
        n += child.count();
    return n;
}

QString NavListNode::orderFromIndex(int index)
{
    // 42 becomes 000042; the padding lets text comparison follow the numbers up to 999999.
    return QString::asprintf("%06d", index);
}
