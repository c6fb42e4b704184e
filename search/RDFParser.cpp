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
            characters(reader.text());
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
        const QXmlStreamAttributes attributes = reader.attributes();
        for (const QXmlStreamAttribute& a : attributes) {
            const QStringView name = a.qualifiedName();
            const QStringView value = a.value();
            if (name.startsWith(QLatin1String("xmlns")) || value.isEmpty())
                continue;
            if (name == QLatin1String("about") || name == QLatin1String("rdf:about"))
                m_about = value.toString();
            if (m_titleTags.contains(name))
                append(m_title, value);
            if (m_referenceTags.contains(name))
                append(m_reference, value);
            if (m_tags.contains(name))
                append(m_text, value);
        }
    }
    // Which lists the element's text goes to, decided once for all its text.
    m_currentTitle = m_titleTags.contains(qName);
    m_currentReference = m_referenceTags.contains(qName);
    m_currentText = m_tags.contains(qName);
}

void RDFParser::characters(QStringView text)
{
    if (!m_bActive || !(m_currentTitle || m_currentReference || m_currentText))
        return;
    const QStringView s = text.trimmed();
    if (s.isEmpty())
        return;
    if (m_currentTitle) {
        // The default entry and the chosen language's entry often carry the same title.
        if (!m_bInAlt)
            append(m_title, s);
        else if (!m_altTitles.contains(s)) {
            m_altTitles << s.toString();
            append(m_title, s);
        }
    }
    if (m_currentReference)
        append(m_reference, s);
    if (m_currentText)
        append(m_text, s);
}

void RDFParser::append(QString& target, QStringView s)
{
    if (!target.isEmpty())
        target += QLatin1Char(' ');
    target += s;
}
