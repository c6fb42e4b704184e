#include "CaseFold.h"

QString CaseFold::fold(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = fold(text[i]);
    return out;
}
