#pragma once
#include "OSType.h"

#include <QList>
#include <QString>

// Text entries embedded in a picture or a clip, by four-character type ('©nam', '©cmt'...).
// Texts are held already decoded from the entry's own encoding.
class UserData
{
public:
    struct Entry {
        OSType type = 0;
        QString text;
        quint16 language = 0; // classic movie items: Mac language code or packed ISO 639-2; else 0
    };

    void add(OSType type, const QString& text, quint16 language = 0);
    bool isEmpty() const { return m_entries.isEmpty(); }
    int count() const { return int(m_entries.size()); }
    int count(OSType type) const;
    const QList<Entry>& entries() const { return m_entries; }
    void clear() { m_entries.clear(); }

    // Text of the index-th entry (1-based) of the type: 0, or NoUserDataEntry with `text` untouched.
    short GetUserDataText(OSType type, int index, QString* text) const;
    // First entry's text of the type, empty when there is none.
    QString text(OSType type) const;

    // Copies every entry of `from`; with `replace` ('rplc') entries of a type already present are
    // dropped first, so the copy holds only `from`'s entries of that type.
    void CopyUserData(const UserData& from, bool replace = true);

    // '©' is 0xA9 in the high byte of a type: the code of "©nam" is 0xA96E616D.
    static constexpr OSType copyright(char a, char b, char c)
    {
        return (OSType(0xA9) << 24) | (OSType(uchar(a)) << 16) | (OSType(uchar(b)) << 8) | OSType(uchar(c));
    }

private:
    QList<Entry> m_entries;
};
