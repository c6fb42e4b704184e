#pragma once
#include "BrowserSnapshot.h"

#include <QList>
#include <QString>

// The bounded list of views a pane showed, oldest first, with the position of the view on show.
// A bound of 0 or less counts as 1.
class PaneHistory
{
public:
    // Drops what lies after the current entry, then the oldest ones until there is room, and
    // appends the snapshot as the current entry, with the folder of the taxon shown with it.
    void add(const BrowserSnapshot& snapshot, int maxSize, const QString& taxonFolder = QString());
    // Makes entry index current; false (and nothing changes) when there is none.
    bool moveTo(int index);
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index >= 0 && m_index < count() - 1; }
    void clear();
    int index() const { return m_index; }
    int count() const { return int(m_entries.size()); }
    const BrowserSnapshot& at(int i) const { return m_entries.at(i).snapshot; }
    // The folder of the taxon the pane showed with entry i; empty when it showed none.
    QString taxonFolderAt(int i) const { return i >= 0 && i < count() ? m_entries.at(i).taxonFolder : QString(); }
    // Renames the current entry; nothing when there is none.
    void setCurrentTitle(const QString& title);
    // The current entry becomes snapshot (its taxon folder stays); nothing when there is none.
    void replaceCurrent(const BrowserSnapshot& snapshot);

private:
    struct Entry {
        BrowserSnapshot snapshot;
        QString taxonFolder;
    };
    QList<Entry> m_entries;
    int m_index = -1;
};
