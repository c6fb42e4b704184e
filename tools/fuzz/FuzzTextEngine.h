#pragma once
// What the rich-text engine built, for targets that check a bound against it.
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>

// Tables within tables below the given frame. A picture has a frame of its own, with no
// frames in it; a table made a plain frame by its style has them, but for the innermost.
inline int fuzzTableDepth(QTextFrame* frame)
{
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames()) {
        const bool table = qobject_cast<QTextTable*>(child) || !child->childFrames().isEmpty();
        deepest = std::max(deepest, (table ? 1 : 0) + fuzzTableDepth(child));
    }
    return deepest;
}
