#pragma once
#include <QString>
#include <QXmlStreamAttributes>

class TextReference;
class TextReferenceItem;

// Builds entries from the "ref" elements of a text-reference XML source, fed event by event
// from a stream reader.
class TextReferenceXMLHandler
{
public:
    explicit TextReferenceXMLHandler(TextReference* table);
    ~TextReferenceXMLHandler();

    TextReferenceXMLHandler(const TextReferenceXMLHandler&) = delete;
    TextReferenceXMLHandler& operator=(const TextReferenceXMLHandler&) = delete;

    bool startDocument();
    bool startElement(const QString& qName, const QXmlStreamAttributes& attributes);
    bool characters(const QString& text);
    bool endElement(const QString& qName);

private:
    TextReferenceItem* m_item = nullptr; // owned until inserted
    TextReference* m_table;              // borrowed
    QString m_key;
    QString m_text;
    bool m_bInRef = false;
};
