/*
 * Finds the XMP packet in the raw bytes of an HTML page and carries its text to and from the
 * page's encoding. locate and isLatin1Page look at the head alone, cut off by headLimit, through a
 * raw-data view that copies nothing and so is used only while page stands. The answer of
 * isLatin1Page serves as the latin1 flag of decode and encode, and that of lineEnd as encode's
 * line end. Nothing is kept between calls.
 */
#include "XmpHtmlPacket.h"

#include <QList>
#include <QStringDecoder>

#include <cstring>

namespace {

// needle in lower case. Pages are read whole for it: the first letter is looked for alone,
// through raw bytes.
qsizetype indexOfNoCase(const QByteArray& hay, const char* needle)
{
    const qsizetype n = qsizetype(strlen(needle));
    if (n == 0)
        return 0;
    const char* h = hay.constData();
    const char first = needle[0];
    const char upper = first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first;
    // Negative when hay is shorter than needle: the loop then does not run and the answer is -1.
    const qsizetype last = hay.size() - n;
    for (qsizetype i = 0; i <= last; ++i) {
        if (h[i] != first && h[i] != upper)
            continue;
        qsizetype k = 1;
        for (; k < n; ++k) {
            char c = h[i + k];
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            if (c != needle[k])
                break;
        }
        if (k == n)
            return i;
    }
    return -1;
}

qsizetype headLimit(const QByteArray& page)
{
    const qsizetype head = indexOfNoCase(page, "</head>");
    if (head < 0)
        return page.size();
    // 7 is the length of the tag; going on to the line's end takes in a packet that follows it
    // there.
    qsizetype i = head + 7;
    while (i < page.size() && page.at(i) != '\n' && page.at(i) != '\r')
        ++i;
    return i;
}

// The declared name in lower case, or empty when none is found; the first "charset=" in the head
// decides.
QByteArray charsetName(const QByteArray& head)
{
    qsizetype at = indexOfNoCase(head, "charset=");
    qsizetype start = at + 8;
    if (at < 0) {
        // An XHTML page may say it only in its XML declaration.
        if (!head.startsWith("<?xml"))
            return QByteArray();
        at = head.indexOf("encoding=");
        // An "encoding=" after the first "?>" lies outside the declaration and does not count.
        const qsizetype close = head.indexOf("?>");
        if (at < 0 || (close >= 0 && at > close))
            return QByteArray();
        start = at + 9;
    }
    while (start < head.size() && (head.at(start) == '"' || head.at(start) == '\'' || head.at(start) == ' '))
        ++start;
    qsizetype stop = start;
    while (stop < head.size()) {
        const char c = head.at(stop);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
              || c == '.' || c == ':'))
            break;
        ++stop;
    }
    return head.mid(start, stop - start).toLower();
}

} // namespace

bool XmpHtmlPacket::locate(const QByteArray& page, qsizetype* begin, qsizetype* end)
{
    const QByteArray head = QByteArray::fromRawData(page.constData(), headLimit(page));
    const qsizetype b = head.indexOf("<?xpacket begin");
    if (b < 0)
        return false;
    // Searched from b on, so an end mark standing before the packet is not paired with it.
    const qsizetype e = head.indexOf("<?xpacket end", b);
    if (e < 0)
        return false;
    const qsizetype gt = head.indexOf('>', e);
    if (gt < 0)
        return false;
    *begin = b;
    *end = gt + 1;
    return true;
}

bool XmpHtmlPacket::isLatin1Page(const QByteArray& page)
{
    static const QList<QByteArray> latin1 = {"iso-8859-1", "iso8859-1", "latin1", "latin-1", "l1", "iso_8859-1",
                                             "windows-1252", "cp1252", "us-ascii", "ascii"};
    const QByteArray head = QByteArray::fromRawData(page.constData(), headLimit(page));
    return latin1.contains(charsetName(head));
}

QString XmpHtmlPacket::decode(const QByteArray& bytes, bool latin1)
{
    if (!latin1)
        return QString::fromUtf8(bytes);
    // A packet is UTF-8 by its own rules; Latin-1 bytes rarely form valid UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs as the QString is made, so hasError has to be asked after it.
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QByteArray XmpHtmlPacket::encode(const QString& text, bool latin1, const QByteArray& lineEnd)
{
    QByteArray out;
    if (!latin1) {
        out = text.toUtf8();
    } else {
        out.reserve(text.size());
        // Taken by code point, so a surrogate pair gives one reference: U+1F600 becomes &#128512;
        // while U+00E9 stays the single byte E9.
        for (char32_t c : text.toUcs4()) {
            if (c < 0x100)
                out.append(char(c));
            else
                out.append("&#" + QByteArray::number(uint(c)) + ';');
        }
    }
    // text is expected with bare line feeds; a return already standing before one would be doubled
    // by "\r\n".
    if (lineEnd != "\n")
        out.replace('\n', lineEnd);
    return out;
}

QByteArray XmpHtmlPacket::lineEnd(const QByteArray& page)
{
    // The first line feed speaks for the whole page.
    const qsizetype lf = page.indexOf('\n');
    if (lf > 0 && page.at(lf - 1) == '\r')
        return "\r\n";
    if (lf < 0 && page.contains('\r'))
        return "\r";
    return "\n";
}
