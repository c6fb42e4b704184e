// The nesting bound checked against the rich-text engine: every input is page text (UTF-8;
// character sets are fuzz_htmlpage's), bounded, and built by the engine, which must build no
// more tables within tables than the bound allows.
#include "HtmlNesting.h"

#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QGuiApplication>();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    // The bound leaves a page within it alone, and what it hands on is within it.
    HtmlNesting::Stats stats;
    const QString bounded = HtmlNesting::bound(text, &stats);
    if (stats.depth > HtmlNesting::kMaxDepth || stats.tableDepth > HtmlNesting::kMaxTableDepth)
        std::abort();
    if ((stats.dropped == 0) != (bounded == text) || (stats.dropped > 0 && HtmlNesting::bound(bounded) != bounded))
        std::abort();

    // Nor does the engine build deeper than the bound allows.
    // One document for the run: setHtml() starts it afresh.
    static QTextDocument* doc = new QTextDocument;
    doc->setHtml(bounded);
    if (fuzzTableDepth(doc->rootFrame()) > HtmlNesting::kMaxTableDepth)
        std::abort();
    return 0;
}
