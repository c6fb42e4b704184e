/*
 * Turns the event stream of a text-reference XML into table items. A ref start tag opens an item
 * and takes its key, title and type from the attributes; text and inner tags then gather in m_text
 * until the end tag hands the item to the table. Events outside a ref add nothing.
 */
#include "TextReferenceXMLHandler.h"

#include "CommonUtils.h"
#include "TextReference.h"
#include "TextReferenceItem.h"

namespace {
const QString kRef = QStringLiteral("ref");

// The type is brought to exactly four characters: "ab" becomes "ab" and two spaces, "abcde"
// becomes "abcd", and a missing attribute gives four spaces.
OSType typeFromAttribute(const QXmlStreamAttributes& attributes)
{
    const QString text = attributes.value(QStringLiteral("type")).toString().left(4);
    return CommonUtils::OSTypeFromQString(text.leftJustified(4, QLatin1Char(' ')));
}

QString attributeOrNull(const QXmlStreamAttributes& attributes, const QString& name)
{
    // A missing attribute stays a null string, an empty one an empty string: the ".dat"
    // file tells the two apart.
    if (!attributes.hasAttribute(name))
        return QString();
    const QString value = attributes.value(name).toString();
    return value.isNull() ? QString(QLatin1String("")) : value;
}
} // namespace

TextReferenceXMLHandler::TextReferenceXMLHandler(TextReference* table)
    : m_table(table)
{
}

TextReferenceXMLHandler::~TextReferenceXMLHandler()
{
    delete m_item;
}

bool TextReferenceXMLHandler::startDocument()
{
    delete m_item;
    m_item = nullptr;
    m_key.clear();
    m_text = QString();
    m_bInRef = false;
    return true;
}

bool TextReferenceXMLHandler::startElement(const QString& qName, const QXmlStreamAttributes& attributes)
{
    if (qName == kRef) {
        delete m_item; // a ref inside an open one replaces it
        m_key = attributes.value(QStringLiteral("key")).toString();
        m_item = new TextReferenceItem(attributeOrNull(attributes, QStringLiteral("title")),
                                       typeFromAttribute(attributes), QString());
        m_text = QString();
        m_bInRef = true;
    } else if (m_bInRef) {
        // Inner tags go back into the text by name, without their attributes.
        m_text += QLatin1Char('<') + qName + QLatin1Char('>');
    }
    return true;
}

bool TextReferenceXMLHandler::characters(const QString& text)
{
    if (m_bInRef)
        m_text += text;
    return true;
}

bool TextReferenceXMLHandler::endElement(const QString& qName)
{
    if (qName == kRef) {
        // The table takes the item over on insert, so m_item is nulled below in either branch, or
        // the destructor would delete it again. A ref without a key is dropped.
        if (m_item && m_table && !m_key.isEmpty()) {
            m_item->m_text = m_text;
            m_table->insert(m_key, m_item);
        } else {
            delete m_item;
        }
        m_item = nullptr;
        m_key.clear();
        m_text = QString();
        m_bInRef = false;
    } else if (m_bInRef) {
        m_text += QStringLiteral("</") + qName + QLatin1Char('>');
    }
    return true;
}
