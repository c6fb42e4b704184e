/*
 * Keeps the entries in one list in the order they were added, several of a type allowed, and finds
 * them by scanning from the front. text() is GetUserDataText() with index 1.
 */
#include "UserData.h"

#include "MediaError.h"

#include <QSet>

void UserData::add(OSType type, const QString& text, quint16 language)
{
    m_entries.append(Entry{type, text, language});
}

int UserData::count(OSType type) const
{
    int n = 0;
    for (const Entry& e : m_entries)
        n += e.type == type ? 1 : 0;
    return n;
}

short UserData::GetUserDataText(OSType type, int index, QString* text) const
{
    int seen = 0;
    for (const Entry& e : m_entries) {
        // The || leaves seen alone for other types, so it counts matches from 1; an index of 0 or
        // less finds nothing.
        if (e.type != type || ++seen != index)
            continue;
        if (text)
            *text = e.text;
        return MediaError::NoError;
    }
    return MediaError::NoUserDataEntry;
}

QString UserData::text(OSType type) const
{
    QString out;
    GetUserDataText(type, 1, &out);
    return out;
}

void UserData::CopyUserData(const UserData& from, bool replace)
{
    if (replace) {
        QSet<OSType> incoming;
        for (const Entry& e : from.m_entries)
            incoming.insert(e.type);
        // Only old entries go; several of one type in `from` are all appended below.
        m_entries.removeIf([&](const Entry& e) { return incoming.contains(e.type); });
    }
    m_entries.append(from.m_entries);
}
