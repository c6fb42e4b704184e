/*
 * Folds a whole text at its own length: a surrogate pair is joined, folded as one character and
 * split again, while a lone surrogate is folded as it stands.
 */
#include "CaseFold.h"

QString CaseFold::fold(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t lower = fold(QChar::surrogateToUcs4(c, text[i + 1]));
            out[i] = QChar::highSurrogate(lower);
            out[++i] = QChar::lowSurrogate(lower);
        } else {
            out[i] = fold(c);
        }
    }
    return out;
}
