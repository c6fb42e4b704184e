#include "HeadingTextEdit.h"

#include <QTextDocument>

HeadingTextEdit::HeadingTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    setObjectName(QStringLiteral("HeadingTextEdit"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int HeadingTextEdit::heightForWidth(int width) const
{
    QTextDocument* doc = document()->clone();
    const int frame = 2 * frameWidth();
    doc->setTextWidth(qMax(0, width - frame));
    const int h = int(doc->size().height() + 0.5) + frame;
    delete doc;
    return qMax(minimumHeight(), h);
}
