#pragma once
#include <QString>
#include <QStringList>

class QXmlStreamReader;

// Picks the indexed text, title, reference and about out of XMP metadata. Element and
// attribute names are compared as written, prefix included. Of a language alternative only
// the "x-default" entry and the entry of the chosen language are taken (every entry when the
// language is null). A title entry equal to one already taken from the same alternative is
// left out.
class RDFParser
{
public:
    RDFParser(const QStringList& tags, const QStringList& titleTags, const QStringList& referenceTags,
              const QString& language);

    // False when the data is not well-formed XML; what was collected up to there stays.
    bool parse(const QByteArray& data);

    QString m_text;
    QString m_title;
    QString m_reference;
    QString m_about;

private:
    void startElement(QXmlStreamReader& reader);
    void characters(QStringView text);
    static void append(QString& target, QStringView s);

    QStringList m_tags;
    QStringList m_titleTags;
    QStringList m_referenceTags;
    QString m_language;
    bool m_currentTitle = false;
    bool m_currentReference = false;
    bool m_currentText = false;
    bool m_bActive = false;
    bool m_bInAlt = false;
    QStringList m_altTitles;
};
