/*
 * Keeps a pane's back and forward list as entries plus an index, which add leaves on the newest
 * entry and clear sets to -1.
 */
#include "PaneHistory.h"

void PaneHistory::add(const BrowserSnapshot& snapshot, int maxSize, const QString& taxonFolder)
{
    const int bound = qMax(1, maxSize);
    while (count() > m_index + 1)
        m_entries.removeLast();
    // Trimming before the append keeps the bound: 25 entries with a bound of 25 drop to 24, then
    // the new one makes 25.
    while (count() >= bound)
        m_entries.removeFirst();
    m_entries.append({snapshot, taxonFolder});
    m_index = count() - 1;
}

bool PaneHistory::moveTo(int index)
{
    if (index < 0 || index >= count())
        return false;
    m_index = index;
    return true;
}

void PaneHistory::clear()
{
    m_entries.clear();
    m_index = -1;
}

void PaneHistory::setCurrentTitle(const QString& title)
{
    if (m_index >= 0 && m_index < count())
        m_entries[m_index].snapshot.m_title = title;
}

void PaneHistory::replaceCurrent(const BrowserSnapshot& snapshot)
{
    if (m_index >= 0 && m_index < count())
        m_entries[m_index].snapshot = snapshot;
}
