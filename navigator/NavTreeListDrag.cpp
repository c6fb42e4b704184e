/*
 * Offers list items as clipboard and drag data, producing the bytes when a format is asked for. A
 * request arrives in retrieveData, which checks the name with hasFormat and passes it to
 * encodedData; that serializes m_docList or prefixes the text of toTextPlain with a byte order
 * mark. decode goes the other way and takes the XML text out of a QMimeData.
 */
#include "NavTreeListDrag.h"
#include "NavListFile.h"

#include <QWidget>

const char* const NavTreeListDrag::XmlFormat = "text/xml;charset=UTF-8";
const char* const NavTreeListDrag::PlainFormat = "text/plain;charset=utf16";

// QDomDocument copies are shallow, so m_docList shares its nodes with the caller's document and
// later changes there show up in the data.
NavTreeListDrag::NavTreeListDrag(const QDomDocument& doc, QWidget* dragSource, const char* name)
    : m_docList(doc)
    , m_pSource(dragSource)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

QString NavTreeListDrag::format(int n) const
{
    if (n == 0)
        return QString::fromLatin1(XmlFormat);
    if (n == 1)
        return QString::fromLatin1(PlainFormat);
    return QString();
}

QByteArray NavTreeListDrag::encodedData(const QString& format) const
{
    if (format == QLatin1String(XmlFormat))
        return NavListFile::toBytes(m_docList);
    if (format == QLatin1String(PlainFormat)) {
        const QString text = toTextPlain();
        const char16_t bom = 0xFEFF; // written in the machine's byte order, as the text is
        QByteArray bytes(reinterpret_cast<const char*>(&bom), sizeof bom);
        // size() counts UTF-16 units, so a text of 2 units gives 2 + 2 * 2 = 6 bytes with the
        // mark.
        bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
        return bytes;
    }
    return QByteArray();
}

QString NavTreeListDrag::toTextPlain() const
{
    QString text;
    // The tlist must be the root's very first child node; with anything else there the text stays
    // empty.
    const QDomElement tlist = m_docList.documentElement().firstChild().toElement();
    if (tlist.isNull() || tlist.tagName() != QLatin1String("tlist"))
        return text;
    for (QDomElement e = tlist.firstChildElement(QStringLiteral("taxon")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("taxon")))
        BuildTextPlainFromNode(e, text, 0);
    text.chop(1); // no line break after the last line
    return text;
}

void NavTreeListDrag::BuildTextPlainFromNode(const QDomElement& element, QString& text, int level)
{
    // One tab per level: a taxon "Birds" holding "Ducks" gives "Birds", then a tab and "Ducks" on
    // the next line.
    text += QString(level, QChar(u'\t'));
    text += element.attribute(QStringLiteral("title"));
    text += QChar(u'\n');
    for (QDomElement e = element.firstChildElement(QStringLiteral("taxon")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("taxon")))
        BuildTextPlainFromNode(e, text, level + 1);
}

bool NavTreeListDrag::decode(const QMimeData* src, QString& text)
{
    text.clear();
    if (!src || !src->hasFormat(QLatin1String(XmlFormat)))
        return false;
    text = QString::fromUtf8(src->data(QLatin1String(XmlFormat)));
    return !text.isEmpty();
}

QStringList NavTreeListDrag::formats() const
{
    return {format(0), format(1)};
}

bool NavTreeListDrag::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

QVariant NavTreeListDrag::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType))
        return QVariant();
    return encodedData(mimeType);
}
