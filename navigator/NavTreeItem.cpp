#include "NavTreeItem.h"

#include <QFont>

namespace {
int indexAfter(QTreeWidgetItem* parent, QTreeWidgetItem* after)
{
    return after ? parent->indexOfChild(after) + 1 : 0;
}
} // namespace

NavTreeItem::NavTreeItem(QTreeWidget* view, QTreeWidgetItem* after, const QDomElement& element, int index)
    : QTreeWidgetItem(Type)
{
    Populate(element, index);
    if (view)
        view->insertTopLevelItem(after ? view->indexOfTopLevelItem(after) + 1 : 0, this);
}

NavTreeItem::NavTreeItem(QTreeWidgetItem* parent, QTreeWidgetItem* after, const QDomElement& element, int index)
    : QTreeWidgetItem(Type)
{
    Populate(element, index);
    if (parent)
        parent->insertChild(indexAfter(parent, after), this);
}

NavTreeItem::NavTreeItem(const QDomElement& element, int index)
    : QTreeWidgetItem(Type)
{
    Populate(element, index);
}

void NavTreeItem::Populate(const QDomElement& element, int index)
{
    setDragOverMark(false);
    setText(0, element.attribute(QStringLiteral("title")));
    m_strPath = element.attribute(QStringLiteral("path"));
    m_strNotes = element.attribute(QStringLiteral("notes"));
    setOrder(element.hasAttribute(QStringLiteral("order")) ? element.attribute(QStringLiteral("order"))
                                                            : orderFromIndex(index));
    m_element = element;
    // A branch not yet in a tree is opened by NavTree once it is placed.
    if (treeWidget() && element.attribute(QStringLiteral("open")) == QLatin1String("1"))
        setExpanded(true);
}

void NavTreeItem::setOrder(const QString& order)
{
    m_strOrder = order;
    setText(1, order);
}

QString NavTreeItem::attribute(const QString& name) const
{
    if (m_element.isNull())
        return QString();
    return m_element.attribute(name);
}

bool NavTreeItem::hasAttribute(const QString& name) const
{
    return !m_element.isNull() && m_element.hasAttribute(name);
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

QString NavTreeItem::orderFromIndex(int index)
{
    return QString::asprintf("%06d", index);
}
