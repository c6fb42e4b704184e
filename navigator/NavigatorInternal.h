#pragma once
#include "NavTreeItem.h"

#include <QApplication>

// Helpers shared by the files that define Navigator's members.
namespace NavigatorInternal {

// The wait cursor for as long as the object lives.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

inline NavTreeItem* asNavItem(QTreeWidgetItem* item)
{
    return item && item->type() == NavTreeItem::Type ? static_cast<NavTreeItem*>(item) : nullptr;
}

} // namespace NavigatorInternal
