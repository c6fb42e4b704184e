#pragma once
#include <QString>

// The length of the character at i of text (2 for a surrogate pair), or 0 when XML 1.0 cannot
// hold it: control characters other than tab, line feed and return, lone surrogates, U+FFFE, U+FFFF.
inline qsizetype xmlCharLengthAt(const QString& text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (QChar::isHighSurrogate(c))
        return i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 0;
    if (QChar::isLowSurrogate(c))
        return 0;
    return (c >= 0x20 ? c < 0xFFFE : c == u'\t' || c == u'\n' || c == u'\r') ? 1 : 0;
}
