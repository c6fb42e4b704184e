/*
 * Turns a parsed list node into a tree row, taking over its strings and unbuilt children, and
 * looks up the row's attributes.
 */
#include "NavTreeItem.h"

#include <QFont>

NavTreeItem::NavTreeItem()
    : QTreeWidgetItem(Type)
{
}

NavTreeItem::NavTreeItem(NavListNode&& node)
    : QTreeWidgetItem(Type)
{
    Populate(std::move(node));
}

void NavTreeItem::Populate(NavListNode&& node)
{
    setDragOverMark(false);
    setText(0, node.title);
    m_strPath = std::move(node.path);
    m_strNotes = std::move(node.notes);
    // Goes through setOrder so that m_strOrder and the text of column 1 stay equal.
    setOrder(node.order);
    m_attributes = std::move(node.attributes);
    m_pending = std::move(node.children);
    m_bFromFile = true;
    // The policy looks at m_pending because childCount() does not count children that have no
    // items yet.
    setChildIndicatorPolicy(m_pending.empty() ? QTreeWidgetItem::DontShowIndicatorWhenChildless
                                              : QTreeWidgetItem::ShowIndicator);
}

void NavTreeItem::setOrder(const QString& order)
{
    m_strOrder = order;
    setText(1, order);
}

QString NavTreeItem::attribute(const QString& name) const
{
    const qsizetype at = NavListNode::findAttribute(m_attributes, name);
    // findAttribute gives the index of the value, not of its name.
    return at < 0 ? QString() : m_attributes.at(at);
}

bool NavTreeItem::hasAttribute(const QString& name) const
{
    return NavListNode::findAttribute(m_attributes, name) >= 0;
}

void NavTreeItem::setDragOverMark(bool bMark)
{
    if (m_bDragOverMark == bMark)
        return;
    m_bDragOverMark = bMark;
    QFont f = font(0);
    f.setUnderline(bMark);
    setFont(0, f);
}
