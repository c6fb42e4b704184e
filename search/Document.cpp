/*
 * Streams a posting as two 16-bit numbers, docNumber first and then frequency.
 */
#include "Document.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const Document& doc)
{
    return out << doc.docNumber << doc.frequency;
}

QDataStream& operator>>(QDataStream& in, Document& doc)
{
    return in >> doc.docNumber >> doc.frequency;
}
