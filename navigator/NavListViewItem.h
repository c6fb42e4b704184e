#pragma once
#include <QString>
#include <QTreeWidgetItem>

class NavListView;

// One asset in the list view: its caption, its type picture and its absolute path.
class NavListViewItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 2 };
    // The caption as rich text, when the view draws captions so: the caption template with
    // the metadata's values escaped.
    static constexpr int kRichCaptionRole = Qt::UserRole + 1;

    // Placed after the given item, or first without one.
    NavListViewItem(NavListView* view, QTreeWidgetItem* after, const QString& path);
    ~NavListViewItem() override;

    QString getPath() const { return m_strPath; }

private:
    QString m_strPath;
};
