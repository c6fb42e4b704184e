#pragma once
// What the rich-text engine built, for targets that check a bound against it, and how long it took.
#include "FuzzDictionary.h"
#include "FuzzExpanded.h"

#include <QByteArray>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>

// Checks of what the engine built are no coverage: counted, their loops would reward the fuzzer
// for ever deeper and longer documents, the costliest to lay out, and not for reaching new code.
#if defined(__clang__)
#define FUZZ_CHECK __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_CHECK
#endif

// The width the pane gives a page.
constexpr int kFuzzPaneWidth = 600;

// Tables within tables below the given frame. A picture has a frame of its own, with no
// frames in it; a table made a plain frame by its style has them, but for the innermost.
FUZZ_CHECK inline int fuzzTableDepth(QTextFrame* frame)
{
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames()) {
        const bool table = qobject_cast<QTextTable*>(child) || !child->childFrames().isEmpty();
        deepest = std::max(deepest, (table ? 1 : 0) + fuzzTableDepth(child));
    }
    return deepest;
}

// What the engine laid out: the lines of every block, in tables too, and the blocks.
struct FuzzLayoutWork
{
    qint64 lines = 0;
    qint64 blocks = 0;
};

FUZZ_CHECK inline FuzzLayoutWork fuzzLayoutWork(const QTextDocument* doc)
{
    FuzzLayoutWork work;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        ++work.blocks;
        if (const QTextLayout* layout = b.layout())
            work.lines += layout->lineCount();
    }
    return work;
}

// The most a line or a block may take of a page's height with every length clamped: the highest
// picture on a line four times its height (the largest proportional line height), with the
// largest margins and paddings above and below it and the borders and spacing of the tables
// around it.
constexpr double kFuzzMaxLineHeight = 20000;
