/*
 * Reads an XML template into a DOM and hands out its properties as plain structs. Load reads the
 * file and LoadFromBytes parses it; m_root is set only once both a properties and an alt element
 * are found, and isLoaded rests on that. The structs are built afresh from the DOM on each call of
 * notes or sections.
 */
#include "InspectorTemplate.h"

#include "RegularFile.h"

namespace {
// Searches all levels below e, in document order, not just its children. A null element gives a
// null one back, so calls can be nested without checks.
QDomElement firstBelow(const QDomElement& e, const QString& tag)
{
    return e.isNull() ? QDomElement() : e.elementsByTagName(tag).item(0).toElement();
}
} // namespace

bool InspectorTemplate::Load(const QString& path)
{
    QByteArray bytes;
    QString why;
    // A file that cannot be read also drops the template loaded before, so isLoaded turns false.
    if (!RegularFile::ReadOwn(path, RegularFile::kSmallFileMax, &bytes, &why)) {
        RegularFile::LogRefusal("InspectorTemplate::Load", path, why);
        m_document = QDomDocument(QStringLiteral("template"));
        m_root = QDomElement();
        m_languages = QDomNodeList();
        return false;
    }
    return LoadFromBytes(bytes);
}

bool InspectorTemplate::LoadFromBytes(const QByteArray& bytes)
{
    // Cleared before parsing, so that every failure below leaves the template not loaded.
    m_root = QDomElement();
    m_languages = QDomNodeList();
    if (!m_document.setContent(bytes, false)) {
        m_document = QDomDocument(QStringLiteral("template"));
        return false;
    }
    QDomElement root = m_document.elementsByTagName(QStringLiteral("properties")).item(0).toElement();
    const QDomElement alt = firstBelow(root, QStringLiteral("alt"));
    // Well-formed XML without an alt element counts as a failure too.
    if (alt.isNull())
        return false;
    m_root = root;
    m_languages = alt.elementsByTagName(QStringLiteral("li"));
    return true;
}

bool InspectorTemplate::splitName(const QString& text, QString* prefix, QString* name)
{
    // On failure the outputs are left untouched; parts after the second are ignored.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return false;
    *prefix = parts.at(0);
    *name = parts.at(1);
    return true;
}

bool InspectorTemplate::readProperty(const QDomElement& e, InspectorTemplateProperty* out)
{
    // Filled in a local copy, so the caller's struct changes only on success.
    InspectorTemplateProperty p;
    p.element = e;
    if (!splitName(e.attribute(QStringLiteral("name")), &p.prefix, &p.name))
        return false;
    p.caption = e.attribute(QStringLiteral("caption"));
    // Without the attribute lang stays null, which the header gives a meaning of its own.
    if (e.hasAttribute(QStringLiteral("lang")))
        p.lang = e.attribute(QStringLiteral("lang"));
    p.editable = e.attribute(QStringLiteral("editable")) == QLatin1String("1");
    *out = p;
    return true;
}

InspectorTemplateProperty InspectorTemplate::notes() const
{
    InspectorTemplateProperty p;
    const QDomElement e = firstBelow(firstBelow(m_root, QStringLiteral("notes")), QStringLiteral("property"));
    if (e.isNull())
        return p;
    if (!readProperty(e, &p)) {
        // The field still takes its caption; it just has no property behind it.
        p = InspectorTemplateProperty();
        p.element = e;
        p.caption = e.attribute(QStringLiteral("caption"));
        p.editable = e.attribute(QStringLiteral("editable")) == QLatin1String("1");
    }
    return p;
}

QList<InspectorTemplateSection> InspectorTemplate::sections() const
{
    QList<InspectorTemplateSection> out;
    if (m_root.isNull())
        return out;
    // Finds sections at any depth, so a property in a nested section is listed under the outer one
    // as well.
    const QDomNodeList list = m_root.elementsByTagName(QStringLiteral("section"));
    for (int i = 0; i < list.count(); ++i) {
        InspectorTemplateSection s;
        s.element = list.item(i).toElement();
        s.name = s.element.attribute(QStringLiteral("name"));
        const QDomNodeList props = s.element.elementsByTagName(QStringLiteral("property"));
        for (int j = 0; j < props.count(); ++j) {
            InspectorTemplateProperty p;
            // A property without a usable name is skipped, but its section is kept even if it ends
            // up empty.
            if (readProperty(props.item(j).toElement(), &p))
                s.properties.append(p);
        }
        out.append(s);
    }
    return out;
}
