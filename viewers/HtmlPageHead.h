#pragma once
#include <QByteArray>
#include <QString>

class QTextCodec;
namespace RegularFile {
class Handle;
}

// What the head of a stored page says about the page: the character set it declares and its
// title. The head is the page up to and including the first "</head>" (any case), or the whole
// page when it has none. Names are read after "charset=" whether quoted with double quotes,
// single quotes or not at all, so HTML5's <meta charset> is found too; a name Qt does not know,
// or none at all, means UTF-8.
class HtmlPageHead
{
public:
    explicit HtmlPageHead(const QByteArray& page = QByteArray());

    // Reads only as much of the file as the head needs; false when it cannot be opened or is
    // no regular file of at most a page's size. A path is opened within the content roots.
    static bool readHead(const QString& path, QByteArray* head, QString* error = nullptr);
    // The same from a file already opened and checked, from its start.
    static bool readHead(const RegularFile::Handle& file, QByteArray* head, QString* error = nullptr);
    static qsizetype headLength(const QByteArray& page);

    // The name as the page spells it, empty when there is none.
    QByteArray declaredCharset() const { return m_declared; }
    // Byte offset of the declared name in the page, -1 when there is none.
    qsizetype charsetOffset() const { return m_charsetOffset; }
    // True when the page declares a name that Qt knows.
    bool isDeclaredKnown() const { return m_known; }
    // Qt's own name of the codec the page is decoded with ("UTF-8" by default).
    QByteArray codecName() const;
    QTextCodec* codec() const { return m_codec; }
    // The title decoded with the page's codec, character references resolved, trimmed.
    QString title() const { return m_title; }

    // &amp; &lt; &gt; &quot; &apos; &nbsp; and numeric references.
    static QString decodeEntities(const QString& text);
    // Qt's name for a declared name, or null when Qt knows none.
    static QTextCodec* codecForDeclared(const QByteArray& name);

private:
    QByteArray m_declared;
    qsizetype m_charsetOffset = -1;
    bool m_known = false;
    QTextCodec* m_codec = nullptr;
    QString m_title;
};
