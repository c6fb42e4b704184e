#pragma once
#include "OSType.h"

#include <QObject>
#include <QString>

class QDataStream;

// One entry of a text-reference table. Its key is the key it is stored under in its table.
class TextReferenceItem : public QObject
{
    Q_OBJECT
public:
    TextReferenceItem();
    TextReferenceItem(const QString& title, OSType type, const QString& text);
    ~TextReferenceItem() override;

    QString m_title;
    OSType m_type = 0;
    QString m_text; // rich text
};

// ".dat" record body: type (4 bytes), title, text.
QDataStream& operator<<(QDataStream& stream, const TextReferenceItem& item);
QDataStream& operator>>(QDataStream& stream, TextReferenceItem& item);
