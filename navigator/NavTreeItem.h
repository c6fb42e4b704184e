#pragma once
#include <QDomElement>
#include <QString>
#include <QTreeWidgetItem>

// One taxon of a list outline: title (column 0), order (hidden column 1), path, notes and
// the list-file element it was made from.
class NavTreeItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 1 };

    NavTreeItem(QTreeWidget* view, QTreeWidgetItem* after, const QDomElement& element, int index);
    NavTreeItem(QTreeWidgetItem* parent, QTreeWidgetItem* after, const QDomElement& element, int index);
    // Not yet in a tree; NavTree places whole built branches at once.
    NavTreeItem(const QDomElement& element, int index);

    void Populate(const QDomElement& element, int index);

    QString getTitle() const { return text(0); }
    QString getOrder() const { return m_strOrder; }
    void setOrder(const QString& order);
    QString getPath() const { return m_strPath; }
    void setPath(const QString& path) { m_strPath = path; }
    QString getNotes() const { return m_strNotes; }
    void setNotes(const QString& notes) { m_strNotes = notes; }
    const QDomElement& getElement() const { return m_element; }

    // Attributes of the element the item was made from; null / false without one.
    QString attribute(const QString& name) const;
    bool hasAttribute(const QString& name) const;

    bool isDragOverMarked() const { return m_bDragOverMark; }
    // The marked title is drawn underlined.
    void setDragOverMark(bool bMark);

    static QString orderFromIndex(int index);

private:
    QString m_strOrder;
    QString m_strPath;
    QString m_strNotes;
    QDomElement m_element;
    bool m_bDragOverMark = false;
};
