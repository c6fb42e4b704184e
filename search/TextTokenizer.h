#pragma once
#include "CaseFold.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// Splits text into index words: letters, digits (any script, beyond U+FFFF too) and "_",
// lower-cased, at most 63 to a word (a 64th word character in a row ends the word and is
// dropped). Characters are code points: a surrogate pair is one letter. Only words of two
// characters or more come out; each takes the next position.
// Page text is HTML: tags, comments, scripts and styles are skipped and character entities
// decoded; a "<" or "&" that starts no markup is an ordinary separator.
class TextTokenizer
{
public:
    enum Mode { Html, Plain };
    static const int MaxWordLength = 63;

    // sink(const QChar* word, int length) for every word, in text order.
    template <class Sink>
    static void tokenize(QStringView text, Mode mode, Sink&& sink);

    static QStringList words(QStringView text, Mode mode);

    // Lower case as the index keeps it: the words' one case rule (CaseFold).
    static QChar foldCase(QChar c) { return CaseFold::fold(c); }
    static QString foldCase(QStringView text) { return CaseFold::fold(text); }
    static char32_t foldCase(char32_t c) { return CaseFold::fold(c); }
    static bool isWordChar(char32_t c) { return QChar::isLetterOrNumber(c) || c == U'_'; }
    // The code point at text[i] (a surrogate pair whole) and its length in UTF-16 units; a lone
    // surrogate is itself, and no letter.
    static char32_t codePointAt(QStringView text, qsizetype i, int* units)
    {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            *units = 2;
            return QChar::surrogateToUcs4(c, text[i + 1]);
        }
        *units = 1;
        return c.unicode();
    }
    // The number of characters of a word (a surrogate pair counts once).
    static qsizetype characters(QStringView word);

    // The page's text in the character set it declares (Latin-1 family or else UTF-8;
    // a UTF-16 byte-order mark wins).
    static QString decodePage(const QByteArray& bytes);
    // The text of the first title element (any case, attributes allowed) up to the first
    // "</title>" after it; empty when there is no such pair. Known character references are
    // decoded.
    static QString htmlTitle(const QString& page);

    // How much markup starts at text[i] ("<" or "&"): the length to skip, or 0 when it is
    // no markup. For an entity, *decoded is its character (0 when unknown).
    static qsizetype markupLength(QStringView text, qsizetype i, char32_t* decoded);
};

template <class Sink>
void TextTokenizer::tokenize(QStringView text, Mode mode, Sink&& sink)
{
    // Up to 63 characters, each one or two UTF-16 units.
    QChar buffer[2 * MaxWordLength];
    int length = 0;
    int chars = 0;
    auto finish = [&] {
        if (chars >= 2)
            sink(static_cast<const QChar*>(buffer), length);
        length = 0;
        chars = 0;
    };
    auto take = [&](char32_t c) {
        if (isWordChar(c) && chars < MaxWordLength) {
            const char32_t lower = foldCase(c);
            if (QChar::requiresSurrogates(lower)) {
                buffer[length++] = QChar(QChar::highSurrogate(lower));
                buffer[length++] = QChar(QChar::lowSurrogate(lower));
            } else {
                buffer[length++] = QChar(char16_t(lower));
            }
            ++chars;
            return;
        }
        finish();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.unicode() < 128) {
            const char a = char(c.unicode());
            if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '_') {
                if (chars < MaxWordLength) {
                    buffer[length++] = c;
                    ++chars;
                    continue;
                }
                finish();
                continue;
            }
            if (a >= 'A' && a <= 'Z') {
                if (chars < MaxWordLength) {
                    buffer[length++] = QChar(a + 32);
                    ++chars;
                    continue;
                }
                finish();
                continue;
            }
            if (mode == Html && (a == '<' || a == '&')) {
                char32_t decoded = 0;
                const qsizetype skip = markupLength(text, i, &decoded);
                if (skip > 0) {
                    i += skip - 1;
                    if (decoded == 0)
                        finish();
                    else
                        take(decoded);
                    continue;
                }
            }
            finish();
            continue;
        }
        int units = 1;
        const char32_t code = codePointAt(text, i, &units);
        i += units - 1;
        take(code);
    }
    finish();
}
