#pragma once
#include "CaseFold.h"

#include <QString>
#include <QStringList>
#include <QStringView>

// Splits text into index words: letters, digits (any script) and "_", lower-cased, at most
// 63 to a word (a 64th word character in a row ends the word and is dropped). Only words of
// two characters or more come out; each takes the next position.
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

    // The page's text in the character set it declares (Latin-1 family or else UTF-8;
    // a UTF-16 byte-order mark wins).
    static QString decodePage(const QByteArray& bytes);
    // The text of the first title element (any case, attributes allowed) up to the first
    // "</title>" after it; empty when there is no such pair. Known character references are
    // decoded.
    static QString htmlTitle(const QString& page);

    // How much markup starts at text[i] ("<" or "&"): the length to skip, or 0 when it is
    // no markup. For an entity, *decoded is its character (a null QChar when unknown).
    static qsizetype markupLength(QStringView text, qsizetype i, QChar* decoded);

private:
    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
};

template <class Sink>
void TextTokenizer::tokenize(QStringView text, Mode mode, Sink&& sink)
{
    QChar buffer[MaxWordLength];
    int length = 0;
    auto finish = [&] {
        if (length >= 2)
            sink(static_cast<const QChar*>(buffer), length);
        length = 0;
    };
    auto take = [&](QChar c) {
        if (isWordChar(c)) {
            if (length < MaxWordLength) {
                buffer[length++] = foldCase(c);
                return;
            }
        }
        finish();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.unicode() < 128) {
            const char a = char(c.unicode());
            if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '_') {
                if (length < MaxWordLength) {
                    buffer[length++] = c;
                    continue;
                }
                finish();
                continue;
            }
            if (a >= 'A' && a <= 'Z') {
                if (length < MaxWordLength) {
                    buffer[length++] = QChar(a + 32);
                    continue;
                }
                finish();
                continue;
            }
            if (mode == Html && (a == '<' || a == '&')) {
                QChar decoded;
                const qsizetype skip = markupLength(text, i, &decoded);
                if (skip > 0) {
                    i += skip - 1;
                    if (decoded.isNull())
                        finish();
                    else
                        take(decoded);
                    continue;
                }
            }
            finish();
            continue;
        }
        take(c);
    }
    finish();
}
