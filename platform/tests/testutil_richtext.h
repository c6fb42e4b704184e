#pragma once
// What the rich-text engine built and laid out, measured in its own units rather than in time.
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <QTextBlock>

#include <ctime>

// The calling thread's processor time, in milliseconds: a busy machine does not lengthen it.
inline qint64 threadProcessorMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The page laid out at a pane's width: its height, in pixels.
inline qreal laidOutHeight(QTextDocument* doc, qreal width)
{
    doc->setTextWidth(width);
    return doc->documentLayout()->documentSize().height();
}

// Whether any of the document's text is bold: the mark a test's rich content carries, which no
// plain form of it has.
inline bool holdsBold(const QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                return true;
    return false;
}
