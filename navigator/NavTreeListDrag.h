#pragma once
#include <QDomDocument>
#include <QMimeData>
#include <QPointer>
#include <QStringList>

class QWidget;

// List items on the clipboard and in drags: the list-item XML and an indented plain text of the titles.
class NavTreeListDrag : public QMimeData
{
    Q_OBJECT
public:
    static const char* const XmlFormat;   // "text/xml;charset=UTF-8"
    static const char* const PlainFormat; // "text/plain;charset=utf16"

    NavTreeListDrag(const QDomDocument& doc, QWidget* dragSource = nullptr, const char* name = nullptr);

    // The format names in order (0: XML, 1: plain text); null for any other n.
    QString format(int n) const;
    // The bytes of a format; empty for any other name.
    QByteArray encodedData(const QString& format) const;

    QWidget* source() const { return m_pSource; }
    const QDomDocument& document() const { return m_docList; }

    QString toTextPlain() const;
    static void BuildTextPlainFromNode(const QDomElement& element, QString& text, int level);

    // Reads the XML data of src as UTF-8; true when the text is not empty.
    static bool decode(const QMimeData* src, QString& text);

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QDomDocument m_docList;
    QPointer<QWidget> m_pSource;
};
