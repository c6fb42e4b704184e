#include "RDFParser.h"

#include <QXmlStreamReader>

RDFParser::RDFParser(const QStringList& tags, const QStringList& titleTags, const QStringList& referenceTags,
                     const QString& language)
    : m_tags(tags), m_titleTags(titleTags), m_referenceTags(referenceTags), m_language(language)
{
}

bool RDFParser::parse(const QByteArray& data)
{
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            startElement(reader);
            break;
        case QXmlStreamReader::EndElement:
            if (reader.qualifiedName() == QLatin1String("rdf:Alt"))
                m_bInAlt = false;
            break;
        case QXmlStreamReader::Characters:
            characters(reader.text().toString());
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

void RDFParser::startElement(QXmlStreamReader& reader)
{
    const QStringView qName = reader.qualifiedName();
    m_bActive = true;
    if (qName != QLatin1String("rdf:li")) {
        m_bInAlt = qName == QLatin1String("rdf:Alt");
        m_altTitles.clear();
    }
    if (qName == QLatin1String("rdf:Alt") || qName == QLatin1String("rdf:Bag") || qName == QLatin1String("rdf:Seq"))
        return;
    if (qName == QLatin1String("rdf:li")) {
        if (m_language.isEmpty())
            return;
        const QStringView lang = reader.attributes().value(QLatin1String("xml:lang"));
        if (!lang.isEmpty())
            m_bActive = lang == QLatin1String("x-default") || lang == m_language;
        return;
    }
    if (qName == QLatin1String("rdf:Description")) {
        for (const QXmlStreamAttribute& a : reader.attributes()) {
            const QString name = a.qualifiedName().toString();
            const QString value = a.value().toString();
            if (name.startsWith(QLatin1String("xmlns")) || value.isEmpty())
                continue;
            if (name == QLatin1String("about") || name == QLatin1String("rdf:about"))
                m_about = value;
            if (m_titleTags.contains(name))
                append(m_title, value);
            if (m_referenceTags.contains(name))
                append(m_reference, value);
            if (m_tags.contains(name))
                append(m_text, value);
        }
    }
    m_currentTag = qName.toString();
}

void RDFParser::characters(const QString& text)
{
    const QString s = text.trimmed();
    if (s.isEmpty() || !m_bActive)
        return;
    if (m_titleTags.contains(m_currentTag)) {
        // The default entry and the chosen language's entry often carry the same title.
        if (!m_bInAlt)
            append(m_title, s);
        else if (!m_altTitles.contains(s)) {
            m_altTitles << s;
            append(m_title, s);
        }
    }
    if (m_referenceTags.contains(m_currentTag))
        append(m_reference, s);
    if (m_tags.contains(m_currentTag))
        append(m_text, s);
}

void RDFParser::append(QString& target, const QString& s)
{
    if (target.isEmpty())
        target = s;
    else
        target += QLatin1Char(' ') + s;
}
