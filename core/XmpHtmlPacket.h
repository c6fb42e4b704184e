#pragma once
#include <QByteArray>
#include <QString>

// Where the XMP packet sits in the bytes of an HTML page, and how its text is decoded from
// and encoded back into the page's own character set and line ends.
class XmpHtmlPacket
{
public:
    // Finds the packet ("<?xpacket begin" up to the ">" closing "<?xpacket end") within the
    // head: the page up to the end of the line that holds "</head>" (any case), or the whole
    // page when it has no such tag. False when no complete packet lies there.
    static bool locate(const QByteArray& page, qsizetype* begin, qsizetype* end);

    // True when the page declares a Latin-1 family character set; otherwise it is UTF-8.
    static bool isLatin1Page(const QByteArray& page);
    // Packet bytes in a Latin-1 page are still taken as UTF-8 when they are valid UTF-8.

    static QString decode(const QByteArray& bytes, bool latin1);
    // Latin-1 pages get characters beyond Latin-1 as character references, so the packet
    // stays readable in the page's own character set. Line ends follow the page's.
    static QByteArray encode(const QString& text, bool latin1, const QByteArray& lineEnd);
    static QByteArray lineEnd(const QByteArray& page);
};
