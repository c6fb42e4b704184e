// Property lookup, reading and writing of XMP_Metadata.
#include "XMP_Metadata.h"
#include "XmlChars.h"

namespace {

const QString kRdfAlt = QStringLiteral("rdf:Alt");
const QString kRdfBag = QStringLiteral("rdf:Bag");
const QString kRdfSeq = QStringLiteral("rdf:Seq");
const QString kRdfLi = QStringLiteral("rdf:li");
const QString kXmlLang = QStringLiteral("xml:lang");
const QString kXDefault = QStringLiteral("x-default");
const QString kEn = QStringLiteral("en");

// Keeps a present but empty value apart from a missing one: getPropertyValue returns a null string
// when neither an element nor an attribute is found, so an empty text has to come back empty and
// not null.
QString nonNull(const QString& s)
{
    return s.isNull() ? QLatin1String("") : s;
}

} // namespace

// The search covers one rdf:Description per prefix, the last in document order that declares it,
// because collectDescriptions overwrites earlier entries. Only its direct children count, so a tag
// of the same name nested inside another property is not found.
QDomElement XMP_Metadata::getPropertyElement(const QString& prefix, const QString& name) const
{
    if (m_rdfDescriptions.isEmpty())
        return QDomElement();
    const QDomElement desc = m_rdfDescriptions.value(prefix);
    if (desc.isNull())
        return QDomElement();
    const QString tag = prefix + QLatin1Char(':') + name;
    QDomElement found;
    // The loop runs on to the end, so the last of several elements with the same tag wins.
    for (QDomElement e = desc.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
        found = e;
    return found;
}

QDomAttr XMP_Metadata::getPropertyAttribute(const QString& prefix, const QString& name) const
{
    QDomElement desc = m_rdfDescriptions.value(prefix);
    if (desc.isNull())
        return QDomAttr();
    return desc.attributeNode(prefix + QLatin1Char(':') + name);
}

// Finds a property in either form XMP allows, as an attribute of the description or as a child
// element.
QDomNode XMP_Metadata::getPropertyNode(const QString& prefix, const QString& name) const
{
    QDomElement desc = m_rdfDescriptions.value(prefix);
    if (desc.isNull())
        return QDomNode();
    const QString tag = prefix + QLatin1Char(':') + name;
    // The attribute form wins here when both exist, while getPropertyValue asks for the element
    // first.
    if (desc.hasAttribute(tag))
        return desc.attributeNode(tag);
    return desc.namedItem(tag);
}

int XMP_Metadata::getPropertyType(const QDomElement& property) const
{
    if (property.isNull())
        return kPropertyNone;
    // A property without element children yields an empty tag name and so counts as simple, as
    // does one whose first child element is something other than the three containers.
    const QString first = property.firstChildElement().tagName();
    if (first == kRdfAlt)
        return kPropertyAlt;
    if (first == kRdfBag)
        return kPropertyBag;
    if (first == kRdfSeq)
        return kPropertySeq;
    return kPropertySimple;
}

// The search goes through all descendants in document order, not just direct children, and gives
// the first match or a null element.
QDomElement XMP_Metadata::getNamedChildElement(QDomElement* parent, const QString& name) const
{
    if (!parent || parent->isNull())
        return QDomElement();
    return parent->elementsByTagName(name).item(0).toElement();
}

// The empty string for a kind without a container is what callers test to leave early.
static QString containerTag(int type)
{
    switch (type) {
    case XMP_Metadata::kPropertyAlt: return kRdfAlt;
    case XMP_Metadata::kPropertyBag: return kRdfBag;
    case XMP_Metadata::kPropertySeq: return kRdfSeq;
    default: return QString();
    }
}

// For an alternative the language must match exactly: "en" does not find an item marked "en-US".
// An item without xml:lang reads as empty and so matches a null or empty language. A simple
// property has no items and gives a null element.
QDomElement XMP_Metadata::getContainerValueElement(const QDomElement& property, const QString& language) const
{
    const int type = getPropertyType(property);
    const QString tag = containerTag(type);
    if (tag.isEmpty())
        return QDomElement();
    QDomElement prop = property;
    const QDomElement container = getNamedChildElement(&prop, tag);
    if (container.isNull())
        return QDomElement();
    const QDomNodeList items = container.elementsByTagName(kRdfLi);
    // The items of a bag or sequence carry no choice of language, so the first one answers for
    // whichever language was asked, and an empty container gives a null element.
    if (type != kPropertyAlt)
        return items.item(0).toElement();
    for (int i = 0; i < items.count(); ++i) {
        const QDomElement item = items.item(i).toElement();
        if (item.attribute(kXmlLang) == language)
            return item;
    }
    return QDomElement();
}

QDomNodeList XMP_Metadata::getContainerOptions(const QDomElement& property) const
{
    const QString tag = containerTag(getPropertyType(property));
    if (tag.isEmpty())
        return QDomNodeList();
    QDomElement prop = property;
    const QDomElement container = getNamedChildElement(&prop, tag);
    if (container.isNull())
        return QDomNodeList();
    // Items of containers nested deeper are in this list too, since the search is not limited to
    // direct children.
    return container.elementsByTagName(kRdfLi);
}

bool XMP_Metadata::containsRDFNamespace(const QString& prefix) const
{
    return !m_rdfDescriptions.value(prefix).isNull();
}

// Tries the requested language, then the object's own, then "en", then "x-default", and last gives
// the property element itself. With "de" asked, m_language "fr" and items for "en" and
// "x-default", the "en" item is returned; with fallback false the result is null.
QDomElement XMP_Metadata::getPropertyLocalizedElement(const QString& prefix, const QString& name,
                                                      const QString& language, bool fallback) const
{
    const QDomElement property = getPropertyElement(prefix, name);
    if (property.isNull())
        return QDomElement();
    if (!language.isNull()) {
        const QDomElement value = getContainerValueElement(property, language);
        if (!value.isNull() || !fallback)
            return value;
    }
    for (const QString& lang : {m_language, kEn, kXDefault}) {
        const QDomElement value = getContainerValueElement(property, lang);
        if (!value.isNull())
            return value;
    }
    // Reached by simple properties, whose text sits directly in the element, and by containers
    // where none of the languages gave an item.
    return property;
}

QDomNode XMP_Metadata::getPropertyLocalizedNode(const QString& prefix, const QString& name,
                                                const QString& language) const
{
    const QDomNode node = getPropertyNode(prefix, name);
    if (node.isNull())
        return QDomNode();
    // An attribute holds a single value, so the language is ignored for it.
    if (node.isAttr())
        return node;
    if (!node.isElement())
        return QDomNode();
    const QDomElement property = node.toElement();
    // Unlike getPropertyLocalizedElement, a language given here has no fallback: a missing item
    // gives a null node.
    if (!language.isNull())
        return getContainerValueElement(property, language);
    for (const QString& lang : {m_language, kEn, kXDefault}) {
        const QDomElement value = getContainerValueElement(property, lang);
        if (!value.isNull())
            return value;
    }
    return property;
}

QString XMP_Metadata::getPropertyValue(const QString& prefix, const QString& name, const QString& language,
                                       bool fallback) const
{
    const QDomElement value = getPropertyLocalizedElement(prefix, name, language, fallback);
    if (!value.isNull())
        return nonNull(value.text());
    // The attribute form is tried when no element value was found, even if a language was given
    // with fallback off.
    const QDomAttr attr = getPropertyAttribute(prefix, name);
    if (!attr.isNull())
        return nonNull(attr.value());
    return QString();
}

QStringList XMP_Metadata::getContainerPropertyOptionsAsList(const QString& prefix, const QString& name) const
{
    QStringList result;
    const QDomNodeList items = getContainerOptions(getPropertyElement(prefix, name));
    for (int i = 0; i < items.count(); ++i) {
        const QDomNode first = items.item(i).firstChild();
        // Items that are empty or begin with an element are skipped, so a position in the result
        // need not equal the item's position in the container.
        if (first.isText())
            result.append(first.toText().data());
    }
    return result;
}

// Takes a list such as "dc:title,dc:creator". Without a format it returns the first value that is
// not empty; with one, the values fill %1 to %4 in order. Entries are not trimmed, so a blank
// after a comma becomes part of the prefix and the lookup finds nothing.
QString XMP_Metadata::getFormattedProperties(const QString& properties, const QString& format,
                                             const QString& language, bool bEscapeValues) const
{
    QStringList values;
    const QStringList entries = properties.split(QLatin1Char(','));
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        // An entry without a colon takes up no placeholder, so the values after it move forward by
        // one.
        if (parts.size() < 2)
            continue;
        QString value = getPropertyValue(parts.at(0), parts.at(1), language, true);
        // Escaping each value before it goes into the format leaves the format's own markup
        // intact.
        if (bEscapeValues)
            value = value.toHtmlEscaped();
        if (format.isEmpty()) {
            if (!value.isEmpty())
                return value;
            continue;
        }
        // A property that was not found still adds its empty value, which keeps the later values
        // at their placeholders.
        values.append(value);
    }
    if (format.isEmpty())
        return QString();
    switch (values.size()) {
    case 1: return format.arg(values.at(0));
    // The call with several arguments replaces all placeholders in one pass, so a value that
    // itself contains "%2" is not expanded again, as it would be with chained calls.
    case 2: return format.arg(values.at(0), values.at(1));
    case 3: return format.arg(values.at(0), values.at(1), values.at(2));
    case 4: return format.arg(values.at(0), values.at(1), values.at(2), values.at(3));
    // No values, or more than four, give a null string.
    default: return QString();
    }
}

// The element that receives a value: the item for the language, or for no language the
// object's language, "en" or "x-default". An alternative without that item gets one (and
// an empty bag or sequence its first item) instead of text beside its container.
QDomElement XMP_Metadata::valueTarget(const QDomElement& property, const QString& language, bool create)
{
    // A language names an item that exists; none is ever added for it.
    if (!language.isNull())
        return getContainerValueElement(property, language);
    const int type = getPropertyType(property);
    for (const QString& lang : {m_language, kEn, kXDefault}) {
        const QDomElement value = getContainerValueElement(property, lang);
        if (!value.isNull())
            return value;
    }
    // A simple property takes the text itself.
    if (type == kPropertySimple || !create)
        return property;
    QDomElement prop = property;
    QDomElement container = getNamedChildElement(&prop, containerTag(type));
    if (container.isNull())
        return QDomElement();
    // The new item has to be created by the document that owns the property, which need not be
    // this object's.
    QDomDocument doc = property.ownerDocument();
    QDomElement item = doc.createElement(kRdfLi);
    if (type == kPropertyAlt) {
        // With m_language "en" and an alternative holding just a "de" item, the value goes into a
        // new x-default item. The next call finds that item in the loop above and reuses it.
        item.setAttribute(kXmlLang, kXDefault);
        // x-default leads an alternative by convention.
        container.insertBefore(item, QDomNode());
    } else {
        if (!container.elementsByTagName(kRdfLi).isEmpty())
            return property;
        container.appendChild(item);
    }
    return item;
}

// Writes into the element valueTarget picks, changing its text and leaving its child elements
// alone. False means there was no property or no item for the given language, and nothing was
// changed.
bool XMP_Metadata::setPropertyValue(const QDomElement& property, const QString& value, const QString& language)
{
    if (property.isNull())
        return false;
    QDomElement target = valueTarget(property, language, true);
    if (target.isNull())
        return false;
    QDomText first;
    for (QDomNode n = target.firstChild(); !n.isNull();) {
        // The next sibling is taken before n may be removed, since a removed node no longer leads
        // to one.
        const QDomNode next = n.nextSibling();
        if (n.isText()) {
            // Further text pieces would otherwise be read back joined to the new value.
            if (first.isNull())
                first = n.toText();
            else
                target.removeChild(n);
        }
        n = next;
    }
    // Characters XML cannot hold are dropped without notice: the result is still true.
    const QString text = validXmlText(value);
    if (!first.isNull())
        first.setData(text);
    else
        target.appendChild(target.ownerDocument().createTextNode(text));
    return true;
}

// Reaches properties in element form alone. One that is stored as an attribute, or is absent,
// gives false; addPropertyElement creates the element first.
bool XMP_Metadata::setPropertyValue(const QString& prefix, const QString& name, const QString& value,
                                    const QString& language)
{
    const QDomElement property = getPropertyElement(prefix, name);
    if (property.isNull())
        return false;
    return setPropertyValue(property, value, language);
}

// Appends without looking for an existing element of that name. After a second call there are two,
// and getPropertyElement answers with the newer one. The prefix must already be declared on an
// rdf:Description; control names a further attribute to set to "1".
bool XMP_Metadata::addPropertyElement(const QString& prefix, const QString& name, const QString& control)
{
    if (m_rdfDescriptions.isEmpty() || !m_document)
        return false;
    QDomElement desc = m_rdfDescriptions.value(prefix);
    if (desc.isNull())
        return false;
    QDomElement e = m_document->createElement(prefix + QLatin1Char(':') + name);
    e.setAttribute(QStringLiteral("added"), QStringLiteral("1"));
    if (!control.isEmpty())
        e.setAttribute(control, QStringLiteral("1"));
    // The empty text node gives setElementWithDeepCopy a first child to replace; without one it
    // would refuse the new element.
    e.appendChild(m_document->createTextNode(QLatin1String("")));
    // The map's elements are handles into m_document's tree, so this changes the document itself.
    desc.appendChild(e);
    return true;
}

void XMP_Metadata::setRDFDescriptionsAbout(const QString& about)
{
    if (!m_document)
        return;
    // Covers each rdf:Description of the document, including those that declare no prefix and so
    // are not in m_rdfDescriptions.
    const QDomNodeList list = m_document->elementsByTagName(QStringLiteral("rdf:Description"));
    for (int i = 0; i < list.count(); ++i)
        list.item(i).toElement().setAttribute(QStringLiteral("about"), validXmlText(about));
}

// Replaces the target's first child with a deep copy of the source's first child, typically the
// container or the text; further children on either side are not touched. Both elements need a
// first child, otherwise nothing changes and the result is false.
bool XMP_Metadata::setElementWithDeepCopy(const QDomElement& source, QDomElement& target)
{
    if (source.isNull() || target.isNull())
        return false;
    const QDomNode from = source.firstChild();
    const QDomNode old = target.firstChild();
    if (from.isNull() || old.isNull())
        return false;
    // Importing makes a copy that belongs to the target's document, so the source keeps its own
    // node.
    const QDomNode copy = target.ownerDocument().importNode(from, true);
    return !target.replaceChild(copy, old).isNull();
}

QDomText XMP_Metadata::createTextNode(const QString& text)
{
    // The node is owned by m_document but not yet placed in the tree; the caller inserts it.
    // Without a document it is null.
    return m_document ? m_document->createTextNode(validXmlText(text)) : QDomText();
}

QString XMP_Metadata::validXmlText(const QString& text, int* removed)
{
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    const auto validAt = [&text](qsizetype i) { return xmlCharLengthAt(text, i); };
    // Reset before the early return, so that clean text reports 0.
    if (removed)
        *removed = 0;
    qsizetype i = 0;
    // Measures the valid start of the text. When that is all of it, the string is returned as it
    // is and no new one is built.
    for (qsizetype w; i < n && (w = validAt(i)) > 0;)
        i += w;
    if (i == n)
        return text;
    // For "a", U+0001, "b" the scan stops at 1 and out starts as "a". The loop then counts one
    // removal, steps to 2 and appends "b", giving "ab" with removed at 1.
    QString out = text.left(i);
    while (i < n) {
        const qsizetype w = validAt(i);
        if (w > 0)
            out.append(s + i, w);
        else if (removed)
            ++*removed;
        // An invalid unit has no width to advance by, so the step of 1 keeps the loop moving.
        i += w > 0 ? w : 1;
    }
    return out;
}
