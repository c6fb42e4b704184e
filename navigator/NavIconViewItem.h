#pragma once
#include <QListWidgetItem>
#include <QString>

class NavIconView;

// One asset in the icon view: its caption, its icon and its absolute path.
class NavIconViewItem : public QListWidgetItem
{
public:
    enum { Type = QListWidgetItem::UserType + 1 };

    NavIconViewItem(NavIconView* view, const QString& text, const QString& path);
    ~NavIconViewItem() override;

    QString getPath() const { return m_strPath; }

private:
    QString m_strPath;
};
