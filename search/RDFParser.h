#pragma once
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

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

    // Quick reads a packet as sidecars write it (UTF-8, no document type, no CDATA, no carriage
    // return) by itself, and hands any other document, damaged ones included, to the full reader;
    // Full is the full reader alone. Both give the same for every document.
    enum class Reader { Quick, Full };

    // False when the data is not well-formed XML; what was collected up to there stays.
    bool parse(const QByteArray& data, Reader reader = Reader::Quick);

    QString m_text;
    QString m_title;
    QString m_reference;
    QString m_about;

private:
    struct Attribute
    {
        QStringView name;
        QStringView value;
    };
    using Attributes = QVarLengthArray<Attribute, 8>;
    class QuickReader;

    void startElement(QStringView qName, const Attributes& attributes);
    void endElement(QStringView qName);
    void characters(QStringView text);
    bool parseFull(const QByteArray& data);
    void clear();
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
