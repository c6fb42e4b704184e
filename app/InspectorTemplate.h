#pragma once
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QList>
#include <QString>

// One property of an inspector template: the XMP property it shows and how.
struct InspectorTemplateProperty
{
    QDomElement element;
    QString prefix;
    QString name;
    QString caption;
    QString lang; // null when absent: the metadata's fallback chain applies
    bool editable = false;
};

// One section of an inspector template with its usable properties in document order.
struct InspectorTemplateSection
{
    QDomElement element;
    QString name;
    QList<InspectorTemplateProperty> properties;
};

// The XML file that decides which properties the metadata inspector shows, under which
// captions and sections, and which may be edited. Parsed without namespace processing.
class InspectorTemplate
{
public:
    bool Load(const QString& path);
    bool LoadFromBytes(const QByteArray& bytes);

    bool isLoaded() const { return !m_root.isNull(); }
    QDomElement root() const { return m_root; }
    // The li elements of the template's alt element.
    QDomNodeList languages() const { return m_languages; }
    // The notes field's property; its element is null without a notes element.
    InspectorTemplateProperty notes() const;
    QList<InspectorTemplateSection> sections() const;

    // "prefix:name[:more]" into its first two parts; false without a colon.
    static bool splitName(const QString& text, QString* prefix, QString* name);
    static bool readProperty(const QDomElement& e, InspectorTemplateProperty* out);

private:
    QDomDocument m_document{QStringLiteral("template")};
    QDomElement m_root;
    QDomNodeList m_languages;
};
