// The nesting bound checked against the rich-text engine: every input is page text (UTF-8;
// character sets are fuzz_htmlpage's), a part of which may stand repeated for a page of up to
// 64 KB (see fuzzExpanded), bounded, built and laid out at the pane's width. The engine must
// build no more tables within tables and no deeper lists and quotes than the bound allows, and
// take no longer than a flat page of the same length and the bound's allowance for nesting.
#include "HtmlNesting.h"

#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QGuiApplication>();
    const QString text = QString::fromUtf8(fuzzExpanded(fuzzBytes(data, size), 64 * 1024));

    // The bound leaves a page within it alone, and what it hands on is within it.
    HtmlNesting::Stats stats;
    const QString bounded = HtmlNesting::bound(text, &stats);
    if (stats.depth > HtmlNesting::kMaxDepth || stats.tableDepth > HtmlNesting::kMaxTableDepth
        || stats.cost > text.size() + HtmlNesting::kMaxExtraCost)
        std::abort();
    if ((stats.dropped == 0) != (bounded == text) || (stats.dropped > 0 && HtmlNesting::bound(bounded) != bounded))
        std::abort();

    // Nor does the engine build deeper than the bound allows, or take longer than the page's
    // length and that allowance warrant (four times, and a tenth of a second for the unexpected).
    const double warranted = 4 * fuzzFlatMsPerChar() * double(text.size() + HtmlNesting::kMaxExtraCost) + 100;
    // One document for the run: setHtml() starts it afresh.
    static QTextDocument* doc = [] {
        auto* d = new QTextDocument;
        d->setTextWidth(kFuzzPaneWidth);
        return d;
    }();
    const double start = fuzzCpuMs();
    doc->setHtml(bounded);
    doc->documentLayout()->documentSize();
    if (fuzzCpuMs() - start > warranted)
        std::abort();
    if (fuzzTableDepth(doc->rootFrame()) > HtmlNesting::kMaxTableDepth)
        std::abort();
    if (!fuzzSetsIndents(text) && fuzzIndentDepth(doc) > HtmlNesting::kMaxIndentDepth)
        std::abort();
    return 0;
}
