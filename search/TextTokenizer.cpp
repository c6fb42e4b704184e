/*
 * Turns page bytes into text and measures the markup that the tokenize template has to step over.
 * In Html mode tokenize calls markupLength when it meets a "<" or "&", and gets either a length to
 * skip, perhaps with a decoded character, or 0 for an ordinary separator. htmlTitle reads its
 * character references through the same function, so titles and index words decode them alike. No
 * state is kept between calls.
 */
#include "TextTokenizer.h"

#include "HtmlEntities.h"
#include "XmpHtmlPacket.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

bool isAsciiAlpha(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiAlpha(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}

// From a "<" that opens a tag: the index just past its ">", or -1 when it is never closed.
qsizetype tagEnd(QStringView text, qsizetype i)
{
    // The open quote, null outside one. A quote counts only right after "=", so in <a title="x >
    // y"> the inner ">" is passed over, while a stray apostrophe opens nothing.
    QChar quote;
    for (qsizetype k = i + 1; k < text.size(); ++k) {
        const QChar c = text[k];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('>')) {
            return k + 1;
        } else if ((c == QLatin1Char('"') || c == QLatin1Char('\'')) && k > 0 && text[k - 1] == QLatin1Char('=')) {
            quote = c;
        }
    }
    // An unbalanced quote: fall back to the first ">".
    const qsizetype gt = text.indexOf(QLatin1Char('>'), i + 1);
    return gt < 0 ? -1 : gt + 1;
}

bool nameIs(QStringView text, qsizetype at, QLatin1String name)
{
    if (at + name.size() > text.size())
        return false;
    if (text.mid(at, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    // The name must end here: "script" fits "<script>" and "<script src", not "<scripts>".
    return at + name.size() == text.size() || !isAsciiAlnum(text[at + name.size()]);
}

} // namespace

qsizetype TextTokenizer::characters(QStringView word)
{
    qsizetype n = 0;
    // A surrogate pair moves i twice but n once; a lone surrogate counts as one.
    for (qsizetype i = 0; i < word.size(); ++i, ++n)
        if (word[i].isHighSurrogate() && i + 1 < word.size() && word[i + 1].isLowSurrogate())
            ++i;
    return n;
}

qsizetype TextTokenizer::markupLength(QStringView text, qsizetype i, char32_t* decoded)
{
    *decoded = 0;
    const qsizetype n = text.size();
    if (text[i] == QLatin1Char('<')) {
        if (i + 1 >= n)
            return 0;
        const QChar next = text[i + 1];
        if (text.mid(i, 4) == QLatin1String("<!--")) {
            // Searching from i + 4 keeps "<!-->" from closing itself. A comment that is never
            // closed takes the rest of the text.
            const qsizetype close = text.indexOf(QLatin1String("-->"), i + 4);
            return close < 0 ? n - i : close + 3 - i;
        }
        if (!isAsciiAlpha(next) && next != QLatin1Char('/') && next != QLatin1Char('!') && next != QLatin1Char('?'))
            return 0;
        const qsizetype end = tagEnd(text, i);
        // With no ">" anywhere after it, only the "<" is dropped and the text behind it is still
        // read.
        if (end < 0)
            return 0;
        // The content of these two elements is no page text, so the skip runs through the closing
        // tag, or to the end of the text without one. A stray "</script>" has "/" at i + 1 and is
        // skipped as a plain tag.
        for (QLatin1String raw : {QLatin1String("script"), QLatin1String("style")}) {
            if (!nameIs(text, i + 1, raw))
                continue;
            const QString closing = QLatin1String("</") + raw;
            const qsizetype close = text.indexOf(closing, end, Qt::CaseInsensitive);
            if (close < 0)
                return n - i;
            const qsizetype closeEnd = tagEnd(text, close);
            return (closeEnd < 0 ? n : closeEnd) - i;
        }
        return end - i;
    }
    // "&name;", "&#123;" or "&#x1F;"
    qsizetype k = i + 1;
    if (k < n && text[k] == QLatin1Char('#')) {
        ++k;
        int base = 10;
        if (k < n && (text[k] == QLatin1Char('x') || text[k] == QLatin1Char('X'))) {
            base = 16;
            ++k;
        }
        const qsizetype start = k;
        // Eight digits fit a uint even in base 16. Letters are let through for decimal too, and
        // toUInt then refuses them: "&#12a;" is no markup.
        while (k < n && k - start < 8 && isAsciiAlnum(text[k]))
            ++k;
        if (k == start || k >= n || text[k] != QLatin1Char(';'))
            return 0;
        bool ok = false;
        const uint code = HtmlEntities::windows1252(text.mid(start, k - start).toUInt(&ok, base));
        if (!ok)
            return 0;
        // Zero, surrogates and values past U+10FFFF leave *decoded at 0, yet the reference is
        // still skipped: "&#xD800;" returns 8 and, in tokenize, ends the word.
        if ((code > 0 && code < 0xD800) || (code >= 0xE000 && code <= 0x10FFFF))
            *decoded = code;
        return k + 1 - i;
    }
    const qsizetype start = k;
    while (k < n && k - start < 10 && isAsciiAlnum(text[k]))
        ++k;
    // "R&D lab" has no ";" after the name, so the "&" is a separator and "D" is read as text.
    if (k == start || k >= n || text[k] != QLatin1Char(';'))
        return 0;
    *decoded = HtmlEntities::named(text.mid(start, k - start));
    return k + 1 - i;
}

QStringList TextTokenizer::words(QStringView text, Mode mode)
{
    QStringList out;
    // The sink's pointer leads into a buffer that the next word overwrites, so each word is copied
    // here.
    tokenize(text, mode, [&](const QChar* w, int len) { out.append(QString(w, len)); });
    return out;
}

QString TextTokenizer::decodePage(const QByteArray& bytes)
{
    // The byte-order mark is tested before the declared character set, and also tells the decoder
    // which byte order to use.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16);
        return utf16.decode(bytes);
    }
    if (XmpHtmlPacket::isLatin1Page(bytes)) {
        // Pages labelled Latin-1 are read as Windows-1252, as browsers read them: bytes 0x80 to
        // 0x9F are dashes, quotes and a few letters, never control characters.
        QString text = QString::fromLatin1(bytes);
        for (QChar& c : text)
            c = QChar(HtmlEntities::windows1252(c.unicode()));
        return text;
    }
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

QString TextTokenizer::htmlTitle(const QString& page)
{
    // "<title>" or "<title" with attributes, as in <title xmlns:d="...">, not <titles>.
    qsizetype open = -1, start = -1;
    for (qsizetype at = page.indexOf(QLatin1String("<title"), 0, Qt::CaseInsensitive); at >= 0;
         at = page.indexOf(QLatin1String("<title"), at + 6, Qt::CaseInsensitive)) {
        // At the end of the page next is a null character, which is neither ">" nor a space, so a
        // bare "<title" there does not match.
        const QChar next = at + 6 < page.size() ? page[at + 6] : QChar();
        if (next == QLatin1Char('>') || next.isSpace()) {
            open = at;
            start = tagEnd(page, at);
            break;
        }
    }
    if (open < 0 || start < 0)
        return QString(QLatin1String(""));
    const qsizetype close = page.indexOf(QLatin1String("</title>"), start, Qt::CaseInsensitive);
    if (close < 0)
        return QString(QLatin1String(""));
    // A title is text with character references; results show it as plain text.
    const QStringView raw = QStringView(page).mid(start, close - start);
    QString title;
    title.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        char32_t decoded = 0;
        // Only "&" is tried as markup, so a "<" inside the title stays in it as text.
        const qsizetype skip = raw[i] == QLatin1Char('&') ? markupLength(raw, i, &decoded) : 0;
        // An unknown reference is kept as written, "&" first and the rest in the following rounds,
        // whereas tokenize skips it.
        if (skip > 0 && decoded != 0) {
            title += QString::fromUcs4(&decoded, 1);
            // The loop adds the last step: for "&amp;" skip is 5, i moves on by 4 and then by 1.
            i += skip - 1;
        } else {
            title += raw[i];
        }
    }
    return title;
}
