/*
 * Finds the body content in the stored bytes and in the edited text, and sets the edited content
 * between the stored page's own surroundings. The same templates scan both forms, since unitAt
 * turns a byte or a UTF-16 unit into one type. A splice takes the content from the edit, then the
 * offsets in the page, then the codec from the page's head, and encodes with it. Nothing is kept
 * between calls, and the output is written only on success.
 */
#include "HtmlBodySplice.h"
#include "HtmlPageHead.h"

#include <QTextCodec>

namespace {

inline char16_t lower(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

// Through uchar, so a byte such as 0xE9 becomes 0x00E9; a signed char would be widened to 0xFFE9.
inline char16_t unitAt(const QByteArray& t, qsizetype i)
{
    return uchar(t[i]);
}

inline char16_t unitAt(const QString& t, qsizetype i)
{
    return t[i].unicode();
}

// Only the text is lowered, so the needle must be given in lower case. A match that would run past
// the end is none.
template <class Text>
bool matchCi(const Text& text, qsizetype at, const char* needle)
{
    const qsizetype n = qsizetype(qstrlen(needle));
    if (at < 0 || at + n > text.size())
        return false;
    for (qsizetype k = 0; k < n; ++k)
        if (lower(unitAt(text, at + k)) != char16_t(needle[k]))
            return false;
    return true;
}

// The end of a comment that opens at i ("<!--"), just after its "-->"; the text's end when
// it is not closed. -1 when no comment opens at i.
template <class Text>
qsizetype commentEnd(const Text& text, qsizetype i)
{
    if (!matchCi(text, i, "<!--"))
        return -1;
    for (qsizetype k = i + 4; k + 3 <= text.size(); ++k)
        if (unitAt(text, k) == '-' && unitAt(text, k + 1) == '-' && unitAt(text, k + 2) == '>')
            return k + 3;
    return text.size();
}

// Tags inside comments are text, not markup: a head holding "<!-- <body> -->" has no body there.
template <class Text>
bool locateIn(const Text& text, qsizetype* begin, qsizetype* end)
{
    const qsizetype size = text.size();
    qsizetype open = -1;
    for (qsizetype i = 0; i + 5 <= size; ++i) {
        if (unitAt(text, i) != '<')
            continue;
        if (const qsizetype skip = commentEnd(text, i); skip >= 0) {
            // The loop's own ++i then lands on the first unit after the comment. One left open
            // ends the scan, as its end is the text's size.
            i = skip - 1;
            continue;
        }
        if (!matchCi(text, i, "<body"))
            continue;
        // The name must end here, or "<bodyguard>" would pass for a body. The 0 at the end of the
        // text fails the test below.
        const char16_t next = i + 5 < size ? unitAt(text, i + 5) : 0;
        if (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '\f') {
            open = i;
            break;
        }
    }
    if (open < 0)
        return false;
    qsizetype gt = -1;
    for (qsizetype i = open + 5; i < size; ++i)
        if (unitAt(text, i) == '>') {
            gt = i;
            break;
        }
    if (gt < 0)
        return false;
    qsizetype close = -1;
    for (qsizetype i = gt + 1; i + 6 <= size; ++i) {
        if (unitAt(text, i) != '<')
            continue;
        if (const qsizetype skip = commentEnd(text, i); skip >= 0) {
            i = skip - 1;
            continue;
        }
        // No break: a later match replaces an earlier one, so the last "</body" outside comments
        // wins.
        if (matchCi(text, i, "</body"))
            close = i;
    }
    if (close < 0)
        return false;
    *begin = gt + 1;
    *end = close;
    return true;
}

bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair is stepped over whole, or its low half would be taken for a lone one.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// What the codec can write is written as it is, the rest as character references. A stretch
// the codec takes whole is encoded whole; a character at a time costs a converter each.
void encodeInto(QStringView body, QTextCodec* codec, QByteArray* out)
{
    if (body.isEmpty())
        return;
    const bool pair = body.size() == 2 && body[0].isHighSurrogate() && body[1].isLowSurrogate();
    // Half a pair names no character, so a reference to U+FFFD (65533) stands in for it.
    if (body.size() == 1 && body[0].isSurrogate()) {
        *out += "&#65533;";
        return;
    }
    if (!hasLoneSurrogate(body) && codec->canEncode(body)) {
        *out += codec->fromUnicode(body);
        return;
    }
    // The smallest stretch, one character, cannot be written: U+1F600 arrives as two units and
    // becomes "&#128512;".
    if (body.size() == 1 || pair) {
        const uint code = pair ? QChar::surrogateToUcs4(body[0], body[1]) : body[0].unicode();
        *out += QByteArray("&#") + QByteArray::number(code) + ';';
        return;
    }
    qsizetype half = body.size() / 2;
    // A pair is never cut in two. At least three units are left here, so the right part keeps one
    // or more and the recursion ends.
    if (body[half - 1].isHighSurrogate() && body[half].isLowSurrogate())
        ++half;
    encodeInto(body.left(half), codec, out);
    encodeInto(body.mid(half), codec, out);
}

QByteArray encodeBody(const QString& body, QTextCodec* codec)
{
    if (codec->canEncode(body))
        return codec->fromUnicode(body);
    QByteArray out;
    out.reserve(body.size());
    // With a set that holds "a" but not the euro sign, the two are halved into "a" and "&#8364;".
    encodeInto(body, codec, &out);
    return out;
}

} // namespace

bool HtmlBodySplice::locate(const QByteArray& page, qsizetype* begin, qsizetype* end)
{
    return locateIn(page, begin, end);
}

bool HtmlBodySplice::locate(const QString& html, qsizetype* begin, qsizetype* end)
{
    return locateIn(html, begin, end);
}

bool HtmlBodySplice::editedBody(const QString& html, QString* body)
{
    qsizetype b = 0, e = 0;
    if (!locate(html, &b, &e))
        return false;
    *body = html.mid(b, e - b);
    return true;
}

HtmlBodySplice::Result HtmlBodySplice::splice(const QByteArray& page, const QString& editedHtml, QByteArray* out)
{
    QString body;
    // Checked before the page, so this is the result when both lack a body.
    if (!editedBody(editedHtml, &body))
        return kNoBodyInEdit;
    qsizetype begin = 0, end = 0;
    if (!locate(page, &begin, &end))
        return kNoBodyInPage;

    const HtmlPageHead head(page);
    // A copy of its own: a declared name of another length can be replaced in it without moving
    // the offset that page.mid(end) uses.
    QByteArray prefix = page.left(begin);
    // A declared set we cannot write is rewritten to the UTF-8 the page was read with.
    if (!head.isDeclaredKnown() && head.charsetOffset() >= 0
        && head.charsetOffset() + head.declaredCharset().size() <= begin)
        prefix.replace(head.charsetOffset(), head.declaredCharset().size(), "utf-8");

    *out = prefix + encodeBody(body, head.codec()) + page.mid(end);
    return kOK;
}
