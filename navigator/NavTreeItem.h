#pragma once
#include "NavListNode.h"

#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

#include <vector>

// One taxon of a list outline: title (column 0), order (hidden column 1), path, notes and
// the other attributes it was read with. Its children wait as compact nodes until the tree first
// shows or reaches them (NavTree builds them).
class NavTreeItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 1 };

    // An item of no list file ("New List", "Add Item").
    NavTreeItem();
    // Takes the node's fields; its children become the item's pending children.
    explicit NavTreeItem(NavListNode&& node);

    void Populate(NavListNode&& node);

    QString getTitle() const { return text(0); }
    QString getOrder() const { return m_strOrder; }
    void setOrder(const QString& order);
    QString getPath() const { return m_strPath; }
    void setPath(const QString& path) { m_strPath = path; }
    QString getNotes() const { return m_strNotes; }
    void setNotes(const QString& notes) { m_strNotes = notes; }
    // The other attributes the item was read with (name, value, ...), such as open and layout;
    // empty for an item of no file.
    const QStringList& getAttributes() const { return m_attributes; }
    bool isFromFile() const { return m_bFromFile; }

    // One of those attributes; null / false for an item of no file.
    QString attribute(const QString& name) const;
    bool hasAttribute(const QString& name) const;

    // Children not yet made into items.
    std::vector<NavListNode>& pendingChildren() { return m_pending; }
    const std::vector<NavListNode>& pendingChildren() const { return m_pending; }
    bool hasPendingChildren() const { return !m_pending.empty(); }
    bool hasAnyChildren() const { return childCount() > 0 || !m_pending.empty(); }

    bool isDragOverMarked() const { return m_bDragOverMark; }
    // The marked title is drawn underlined.
    void setDragOverMark(bool bMark);

    static QString orderFromIndex(int index) { return NavListNode::orderFromIndex(index); }

private:
    QString m_strOrder;
    QString m_strPath;
    QString m_strNotes;
    QStringList m_attributes;
    std::vector<NavListNode> m_pending;
    bool m_bFromFile = false;
    bool m_bDragOverMark = false;
};
