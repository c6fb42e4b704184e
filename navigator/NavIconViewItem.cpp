/*
 * Creates an item already inserted in its view, with its path kept.
 */
#include "NavIconViewItem.h"

#include "NavIconView.h"

NavIconViewItem::NavIconViewItem(NavIconView* view, const QString& text, const QString& path)
    : QListWidgetItem(text, view, Type)
    , m_strPath(path)
{
}

NavIconViewItem::~NavIconViewItem() = default;
