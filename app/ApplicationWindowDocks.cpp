/*
 * Saves where the main window's toolbars and dock widgets stand, and puts them back. Saving sorts
 * docked windows into one map per window edge and floating ones into a TornOff map, with one text
 * entry per object name, then hands the maps to the settings manager. Restoring reads the same
 * maps, edges first and TornOff last, adds the windows to their edge in the saved order and
 * applies break, size or floating rectangle. Object names tie both halves together, so a window
 * needs its name before either runs.
 */
#include "ApplicationWindow.h"

#include "CSettingsManager.h"
#include "DockLayoutEntry.h"
#include "WindowGeometry.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QToolBar>

#include <algorithm>

namespace {

const char* const kSection = "DockWindowPositions";

// Ties the settings key of one window edge to the two separate Qt enums that name this edge for
// dock widgets and for toolbars.
struct Place {
    const char* key;
    Qt::DockWidgetArea dockArea;
    Qt::ToolBarArea toolBarArea;
};

// Save and restore both walk this table, so a layout stored under a key is no longer found once
// that key is changed here.
const Place kAreas[] = {
    {"Left", Qt::LeftDockWidgetArea, Qt::LeftToolBarArea},
    {"Right", Qt::RightDockWidgetArea, Qt::RightToolBarArea},
    {"Top", Qt::TopDockWidgetArea, Qt::TopToolBarArea},
    {"Bottom", Qt::BottomDockWidgetArea, Qt::BottomToolBarArea},
};

// Puts the primary screen first and the others after it in Qt's order. With no screen at all the
// list is empty, so users of it must cope with that.
QList<QRect> availableScreens()
{
    QList<QRect> rects;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        rects.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            rects.append(screen->availableGeometry());
    }
    return rects;
}

} // namespace

QList<QWidget*> ApplicationWindow::dockWindows() const
{
    QList<QWidget*> docks;
    // Only direct children are looked at, so a toolbar placed inside another widget is not part of
    // the layout. Floating windows are still children and are found too.
    for (QObject* child : children()) {
        if (qobject_cast<QDockWidget*>(child) || qobject_cast<QToolBar*>(child))
            docks.append(static_cast<QWidget*>(child));
    }
    return docks;
}

// The four numbers of an entry change their meaning with bDocked. The second toolbar of an area,
// starting a new line and 300 by 40 in size, gives 1, 1, 300, 40; a window floating at 50, 80
// gives 50, 80 and its size. Reading an entry with the wrong flag would take an order number for a
// position.
void ApplicationWindow::SaveDockWindowsLayout(const QList<QWidget*>& docks, SettingsMap* map, bool bDocked)
{
    if (!map)
        return;
    map->clear();
    for (int i = 0; i < docks.size(); ++i) {
        QWidget* dock = docks.at(i);
        DockLayoutEntry entry;
        // isHidden tells whether the window itself was put away. isVisible would also be false for
        // a window that is merely waiting for the main window to be shown.
        entry.visible = dock->isHidden() ? 0 : 1;
        if (bDocked) {
            entry.field2 = i;
            auto* tb = qobject_cast<QToolBar*>(dock);
            entry.field3 = tb && toolBarBreak(tb) ? 1 : 0;
            entry.field4 = dock->width();
            entry.field5 = dock->height();
        } else {
            // A floating window is a top-level window, so this rectangle is in screen coordinates,
            // as the restore expects.
            const QRect g = dock->geometry();
            entry.field2 = g.x();
            entry.field3 = g.y();
            entry.field4 = g.width();
            entry.field5 = g.height();
        }
        const QString text = entry.toString();
        map->SetSetting(dock->objectName(), text);
        qDebug("ApplicationWindow::SaveDockWindowsLayout : [%d] [%s] => [%s]", int(bDocked),
               qUtf8Printable(dock->objectName()), qUtf8Printable(text));
    }
}

void ApplicationWindow::SaveDockWindowsLayout()
{
    if (!m_settingsManager)
        return;
    const QString section = QLatin1String(kSection);
    const QList<QWidget*> all = dockWindows();
    QSet<QString> existing;
    for (QWidget* dock : all)
        existing.insert(dock->objectName());

    // Carries over stored entries of dock windows that do not exist right now, so saving does not
    // forget their place. Windows that do exist are not carried over: one dragged from Left to
    // Right would otherwise stay listed under Left as well.
    auto mergeAndStore = [&](const QString& key, SettingsMap* fresh) {
        SettingsMap stored;
        if (m_settingsManager->GetSettingsMap(section, key, &stored)) {
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
                if (!existing.contains(it.key()) && !fresh->contains(it.key()))
                    fresh->insert(it.key(), it.value());
            }
        }
        m_settingsManager->SetSettingsMap(section, key, fresh);
    };

    for (const Place& place : kAreas) {
        QList<QWidget*> inArea;
        for (QWidget* dock : all) {
            if (auto* tb = qobject_cast<QToolBar*>(dock)) {
                // A floating window can still report the area it came from, so floating is ruled
                // out first.
                if (!tb->isFloating() && toolBarArea(tb) == place.toolBarArea)
                    inArea.append(dock);
            } else if (auto* dw = qobject_cast<QDockWidget*>(dock)) {
                if (!dw->isFloating() && dockWidgetArea(dw) == place.dockArea)
                    inArea.append(dock);
            }
        }
        // The order of a dock window in its area stands for the offset Qt no longer has: lines
        // from the window's edge inwards, then along the line, as Qt itself orders them.
        const bool bVertical = place.dockArea == Qt::LeftDockWidgetArea || place.dockArea == Qt::RightDockWidgetArea;
        const bool bFromFar = place.dockArea == Qt::RightDockWidgetArea || place.dockArea == Qt::BottomDockWidgetArea;
        std::stable_sort(inArea.begin(), inArea.end(), [bVertical, bFromFar](QWidget* a, QWidget* b) {
            int lineA = bVertical ? a->x() : a->y();
            int lineB = bVertical ? b->x() : b->y();
            if (bFromFar) {
                // Turning the sign round makes the line nearest the far edge come first. In the
                // right area, windows at x 900 and 700 compare as -900 and -700, so the one at 900
                // gets order number 0.
                lineA = -lineA;
                lineB = -lineB;
            }
            if (lineA != lineB)
                return lineA < lineB;
            return bVertical ? a->y() < b->y() : a->x() < b->x();
        });
        SettingsMap fresh;
        SaveDockWindowsLayout(inArea, &fresh, true);
        mergeAndStore(QLatin1String(place.key), &fresh);
    }

    QList<QWidget*> tornOff;
    for (QWidget* dock : all) {
        auto* tb = qobject_cast<QToolBar*>(dock);
        auto* dw = qobject_cast<QDockWidget*>(dock);
        if ((tb && tb->isFloating()) || (dw && dw->isFloating()))
            tornOff.append(dock);
    }
    SettingsMap fresh;
    SaveDockWindowsLayout(tornOff, &fresh, false);
    mergeAndStore(QStringLiteral("TornOff"), &fresh);
}

// In the docked case the caller must already have added the window to its area, because breaks and
// resizeDocks act on its place in the layout. Returns false when there is no entry, when it cannot
// be parsed, or when a floating size is below 1.
bool ApplicationWindow::RestoreDockWindowLayout(QWidget* dock, SettingsMap* map, bool bDocked)
{
    if (!dock || !map)
        return false;
    const QString text = map->value(dock->objectName());
    if (text.isEmpty())
        return false;
    DockLayoutEntry entry;
    if (!DockLayoutEntry::parse(text, &entry))
        return false;

    auto* tb = qobject_cast<QToolBar*>(dock);
    auto* dw = qobject_cast<QDockWidget*>(dock);
    if (bDocked) {
        if (tb) {
            if (entry.field3 != 0)
                insertToolBarBreak(tb);
            else
                removeToolBarBreak(tb);
        } else if (dw) {
            if (entry.field4 > 0)
                resizeDocks({dw}, {entry.field4}, Qt::Horizontal);
            if (entry.field5 > 0)
                resizeDocks({dw}, {entry.field5}, Qt::Vertical);
        }
    } else {
        if (entry.field4 < 1 || entry.field5 < 1)
            return false;
        // Qt offers no way to tear a toolbar off from code; it stays where it is.
        if (!dw)
            return false;
        // The rectangle may have been saved while other screens were attached, so it is worked out
        // again with the screens present now.
        const QRect r = WindowGeometry::tornOffRect(QRect(entry.field2, entry.field3, entry.field4, entry.field5),
                                                    availableScreens());
        if (dockWidgetArea(dw) == Qt::NoDockWidgetArea && !dw->isFloating())
            addDockWidget(Qt::LeftDockWidgetArea, dw);
        // Floating comes before the geometry: while docked, the window is placed by the main
        // window's layout, and a screen rectangle would not hold.
        dw->setFloating(true);
        dw->setGeometry(r);
    }
    qDebug("ApplicationWindow::RestoreDockWindowLayout : [%d] [%s] => [%s]", int(bDocked),
           qUtf8Printable(dock->objectName()), qUtf8Printable(text));
    return true;
}

// Expects a dock that already floats and has its wanted size, because that size goes into the
// search and the result is a screen rectangle.
void ApplicationWindow::placeNewFloatingDock(QDockWidget* dock)
{
    QWidget* central = centralWidget();
    if (!dock || !central)
        return;
    const QRect free(central->mapToGlobal(QPoint(0, 0)), central->size());
    dock->setGeometry(WindowGeometry::firstFloatingRect(free, dock->size(), availableScreens()));
}

// With an empty name all dock windows are restored. With a name, the first edge that lists the
// window ends the search, and TornOff is read only if no edge did. In a full run TornOff comes
// last, so its entry has the final say over an edge entry.
void ApplicationWindow::RestoreDockWindowsLayout(const QString& name)
{
    if (!m_settingsManager)
        return;
    const QString section = QLatin1String(kSection);
    const QList<QWidget*> all = dockWindows();

    // The dock windows to go through: all, or only the first of that name.
    QList<QWidget*> candidates;
    for (QWidget* dock : all) {
        if (name.isEmpty()) {
            candidates.append(dock);
        } else if (dock->objectName() == name) {
            candidates.append(dock);
            break;
        }
    }

    for (const Place& place : kAreas) {
        SettingsMap map;
        if (!m_settingsManager->GetSettingsMap(section, QLatin1String(place.key), &map))
            continue;
        QList<QPair<int, QWidget*>> placed;
        for (QWidget* dock : candidates) {
            DockLayoutEntry entry;
            const QString text = map.value(dock->objectName());
            if (text.isEmpty())
                continue;
            DockLayoutEntry::parse(text, &entry);
            placed.append({entry.field2, dock});
        }
        // Qt puts a newly added window after those already in the area, so adding must follow the
        // saved order: 2, 0, 1 is added as 0, 1, 2. Equal numbers keep the order of the
        // candidates.
        std::stable_sort(placed.begin(), placed.end(),
                         [](const QPair<int, QWidget*>& a, const QPair<int, QWidget*>& b) { return a.first < b.first; });
        bool bFound = false;
        for (const auto& item : std::as_const(placed)) {
            QWidget* dock = item.second;
            if (auto* tb = qobject_cast<QToolBar*>(dock)) {
                addToolBar(place.toolBarArea, tb);
            } else if (auto* dw = qobject_cast<QDockWidget*>(dock)) {
                dw->setFloating(false);
                addDockWidget(place.dockArea, dw);
            }
            RestoreDockWindowLayout(dock, &map, true);
            if (!name.isEmpty())
                bFound = true;
        }
        if (bFound) {
            qDebug("ApplicationWindow::RestoreDockWindowsLayout FOUND : [%s]", qUtf8Printable(name));
            return;
        }
    }

    SettingsMap map;
    if (!m_settingsManager->GetSettingsMap(section, QStringLiteral("TornOff"), &map))
        return;
    bool bFound = false;
    for (QWidget* dock : candidates) {
        if (map.value(dock->objectName()).isEmpty())
            continue;
        RestoreDockWindowLayout(dock, &map, false);
        if (!name.isEmpty())
            bFound = true;
    }
    if (bFound)
        qDebug("ApplicationWindow::RestoreDockWindowsLayout FOUND : [%s]", qUtf8Printable(name));
}
