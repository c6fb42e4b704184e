/*
 * Creates the row of one asset and places it in the view.
 */
#include "NavListViewItem.h"

#include "NavListView.h"

NavListViewItem::NavListViewItem(NavListView* view, QTreeWidgetItem* after, const QString& path)
    : QTreeWidgetItem(Type)
    , m_strPath(path)
{
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    // An item not at the top level gives -1, hence row 0.
    if (view)
        view->insertTopLevelItem(after ? view->indexOfTopLevelItem(after) + 1 : 0, this);
}

NavListViewItem::~NavListViewItem() = default;
