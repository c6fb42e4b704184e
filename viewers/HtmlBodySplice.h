#pragma once
#include <QByteArray>
#include <QString>

// Puts an edited body back into a stored page. Only the bytes between the end of the body's
// opening tag and its last closing tag change: the head, an XMP packet, the doctype and the
// body tag itself stay byte for byte. The body is written in the character set the page's
// head declares; a character that set cannot hold becomes a numeric character reference. A
// page that declares a set Qt does not know is read as UTF-8, so the body is written as UTF-8
// and the declaration is rewritten to say so.
class HtmlBodySplice
{
public:
    enum Result { kOK = 0, kNoBodyInEdit, kNoBodyInPage };

    // Offsets of the body's content: just after the opening tag's ">" up to the last
    // "</body" (any case). False when there is no complete body element.
    static bool locate(const QByteArray& page, qsizetype* begin, qsizetype* end);
    static bool locate(const QString& html, qsizetype* begin, qsizetype* end);

    // The body's content of an edited page, as the editor writes it.
    static bool editedBody(const QString& html, QString* body);

    static Result splice(const QByteArray& page, const QString& editedHtml, QByteArray* out);
};
