#include "TextTokenizer.h"

#include "XmpHtmlPacket.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// Named character entities: HTML 4's Latin-1 set and its common special characters, sorted by name.
struct NamedEntity { const char* name; char16_t code; };
const NamedEntity kEntities[] = {
    {"AElig", 0x00C6}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2}, {"Agrave", 0x00C0}, {"Aring", 0x00C5},
    {"Atilde", 0x00C3}, {"Auml", 0x00C4}, {"Ccedil", 0x00C7}, {"Dagger", 0x2021}, {"ETH", 0x00D0},
    {"Eacute", 0x00C9}, {"Ecirc", 0x00CA}, {"Egrave", 0x00C8}, {"Euml", 0x00CB}, {"Iacute", 0x00CD},
    {"Icirc", 0x00CE}, {"Igrave", 0x00CC}, {"Iuml", 0x00CF}, {"Ntilde", 0x00D1}, {"OElig", 0x0152},
    {"Oacute", 0x00D3}, {"Ocirc", 0x00D4}, {"Ograve", 0x00D2}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5},
    {"Ouml", 0x00D6}, {"Prime", 0x2033}, {"Scaron", 0x0160}, {"THORN", 0x00DE}, {"Uacute", 0x00DA},
    {"Ucirc", 0x00DB}, {"Ugrave", 0x00D9}, {"Uuml", 0x00DC}, {"Yacute", 0x00DD}, {"Yuml", 0x0178},
    {"aacute", 0x00E1}, {"acirc", 0x00E2}, {"acute", 0x00B4}, {"aelig", 0x00E6}, {"agrave", 0x00E0},
    {"amp", 0x0026}, {"aring", 0x00E5}, {"atilde", 0x00E3}, {"auml", 0x00E4}, {"bdquo", 0x201E},
    {"brvbar", 0x00A6}, {"bull", 0x2022}, {"ccedil", 0x00E7}, {"cedil", 0x00B8}, {"cent", 0x00A2},
    {"circ", 0x02C6}, {"copy", 0x00A9}, {"curren", 0x00A4}, {"dagger", 0x2020}, {"deg", 0x00B0},
    {"divide", 0x00F7}, {"eacute", 0x00E9}, {"ecirc", 0x00EA}, {"egrave", 0x00E8}, {"emsp", 0x2003},
    {"ensp", 0x2002}, {"eth", 0x00F0}, {"euml", 0x00EB}, {"euro", 0x20AC}, {"fnof", 0x0192},
    {"frac12", 0x00BD}, {"frac14", 0x00BC}, {"frac34", 0x00BE}, {"gt", 0x003E}, {"hellip", 0x2026},
    {"iacute", 0x00ED}, {"icirc", 0x00EE}, {"iexcl", 0x00A1}, {"igrave", 0x00EC}, {"iquest", 0x00BF},
    {"iuml", 0x00EF}, {"laquo", 0x00AB}, {"ldquo", 0x201C}, {"lrm", 0x200E}, {"lsaquo", 0x2039},
    {"lsquo", 0x2018}, {"lt", 0x003C}, {"macr", 0x00AF}, {"mdash", 0x2014}, {"micro", 0x00B5},
    {"middot", 0x00B7}, {"minus", 0x2212}, {"nbsp", 0x00A0}, {"ndash", 0x2013}, {"not", 0x00AC},
    {"ntilde", 0x00F1}, {"oacute", 0x00F3}, {"ocirc", 0x00F4}, {"oelig", 0x0153}, {"ograve", 0x00F2},
    {"ordf", 0x00AA}, {"ordm", 0x00BA}, {"oslash", 0x00F8}, {"otilde", 0x00F5}, {"ouml", 0x00F6},
    {"para", 0x00B6}, {"permil", 0x2030}, {"plusmn", 0x00B1}, {"pound", 0x00A3}, {"prime", 0x2032},
    {"quot", 0x0022}, {"raquo", 0x00BB}, {"rdquo", 0x201D}, {"reg", 0x00AE}, {"rlm", 0x200F},
    {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"scaron", 0x0161}, {"sect", 0x00A7},
    {"shy", 0x00AD}, {"sup1", 0x00B9}, {"sup2", 0x00B2}, {"sup3", 0x00B3}, {"szlig", 0x00DF},
    {"thinsp", 0x2009}, {"thorn", 0x00FE}, {"tilde", 0x02DC}, {"times", 0x00D7}, {"trade", 0x2122},
    {"uacute", 0x00FA}, {"ucirc", 0x00FB}, {"ugrave", 0x00F9}, {"uml", 0x00A8}, {"uuml", 0x00FC},
    {"yacute", 0x00FD}, {"yen", 0x00A5}, {"yuml", 0x00FF}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};

char16_t lookupEntity(QStringView name)
{
    char key[16];
    if (name.size() >= qsizetype(sizeof key))
        return 0;
    for (qsizetype i = 0; i < name.size(); ++i)
        key[i] = char(name[i].unicode());
    key[name.size()] = 0;
    const auto end = std::end(kEntities);
    const auto it = std::lower_bound(std::begin(kEntities), end, key,
                                     [](const NamedEntity& e, const char* k) { return std::strcmp(e.name, k) < 0; });
    return (it != end && std::strcmp(it->name, key) == 0) ? it->code : 0;
}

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
    return at + name.size() == text.size() || !isAsciiAlnum(text[at + name.size()]);
}

} // namespace

qsizetype TextTokenizer::markupLength(QStringView text, qsizetype i, QChar* decoded)
{
    *decoded = QChar();
    const qsizetype n = text.size();
    if (text[i] == QLatin1Char('<')) {
        if (i + 1 >= n)
            return 0;
        const QChar next = text[i + 1];
        if (text.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype close = text.indexOf(QLatin1String("-->"), i + 4);
            return close < 0 ? n - i : close + 3 - i;
        }
        if (!isAsciiAlpha(next) && next != QLatin1Char('/') && next != QLatin1Char('!') && next != QLatin1Char('?'))
            return 0;
        const qsizetype end = tagEnd(text, i);
        if (end < 0)
            return 0;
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
        while (k < n && k - start < 8 && isAsciiAlnum(text[k]))
            ++k;
        if (k == start || k >= n || text[k] != QLatin1Char(';'))
            return 0;
        bool ok = false;
        const uint code = text.mid(start, k - start).toUInt(&ok, base);
        if (!ok)
            return 0;
        if (code > 0 && code < 0xD800)
            *decoded = QChar(char16_t(code));
        else if (code >= 0xE000 && code <= 0xFFFF)
            *decoded = QChar(char16_t(code));
        return k + 1 - i;
    }
    const qsizetype start = k;
    while (k < n && k - start < 10 && isAsciiAlnum(text[k]))
        ++k;
    if (k == start || k >= n || text[k] != QLatin1Char(';'))
        return 0;
    const char16_t code = lookupEntity(text.mid(start, k - start));
    if (code)
        *decoded = QChar(code);
    return k + 1 - i;
}

QStringList TextTokenizer::words(QStringView text, Mode mode)
{
    QStringList out;
    tokenize(text, mode, [&](const QChar* w, int len) { out.append(QString(w, len)); });
    return out;
}

QString TextTokenizer::foldCase(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = foldCase(text[i]);
    return out;
}

QString TextTokenizer::decodePage(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(QStringDecoder::Utf16);
        return utf16.decode(bytes);
    }
    if (XmpHtmlPacket::isLatin1Page(bytes)) {
        // Pages labelled Latin-1 are read as Windows-1252, as browsers read them: bytes 0x80 to
        // 0x9F are dashes, quotes and a few letters, never control characters.
        static const char16_t cp1252[32] = {
            0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
            0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
        QString text = QString::fromLatin1(bytes);
        for (QChar& c : text)
            if (c.unicode() >= 0x80 && c.unicode() < 0xA0)
                c = QChar(cp1252[c.unicode() - 0x80]);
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
        QChar decoded;
        const qsizetype skip = raw[i] == QLatin1Char('&') ? markupLength(raw, i, &decoded) : 0;
        if (skip > 0 && !decoded.isNull()) {
            title += decoded;
            i += skip - 1;
        } else {
            title += raw[i];
        }
    }
    return title;
}
