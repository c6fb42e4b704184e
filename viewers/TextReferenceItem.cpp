/*
 * Holds one entry's title, type and rich text and streams them in the order type, title, text; the
 * table writes the key separately.
 */
#include "TextReferenceItem.h"

#include <QDataStream>

TextReferenceItem::TextReferenceItem()
    : QObject(nullptr)
{
}

TextReferenceItem::TextReferenceItem(const QString& title, OSType type, const QString& text)
    : QObject(nullptr)
    , m_title(title)
    , m_type(type)
    , m_text(text)
{
}

TextReferenceItem::~TextReferenceItem() = default;

QDataStream& operator<<(QDataStream& stream, const TextReferenceItem& item)
{
    stream << quint32(item.m_type) << item.m_title << item.m_text;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, TextReferenceItem& item)
{
    // Read through a 32-bit local, so four bytes are taken whatever type OSType is.
    quint32 type = 0;
    stream >> type >> item.m_title >> item.m_text;
    item.m_type = type;
    return stream;
}
