#pragma once
#include <QString>
#include <QTreeWidgetItem>

class NavListView;
class QLabel;

// One asset in the list view: its caption, its type picture and its absolute path.
class NavListViewItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 2 };

    // Placed after the given item, or first without one.
    NavListViewItem(NavListView* view, QTreeWidgetItem* after, const QString& path);
    ~NavListViewItem() override;

    QString getPath() const { return m_strPath; }
    QLabel* label() const { return m_pLabel; }

private:
    QString m_strPath;
    QLabel* m_pLabel = nullptr;
};
