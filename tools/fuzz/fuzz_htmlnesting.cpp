// The bound checked against the rich-text engine: every input is page text (UTF-8; character
// sets are fuzz_htmlpage's), a part of which may stand repeated for a page of up to 64 KB (see
// fuzzExpanded), normalized and bounded as every page is, built and laid out at the pane's
// width in the viewer's confined document. The engine must build no more tables within tables,
// no deeper lists and quotes, no larger grids of cells and no longer lists than the bound allows,
// and bounding the bounded page once must change nothing.
#include "ConfinedRichText.h"
#include "EngineImport.h"
#include "HtmlNesting.h"
#include "RichTextSubset.h"

#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QGuiApplication>();
    fuzzWriteDictionary();
    const QString text = QString::fromUtf8(fuzzExpanded(fuzzBytes(data, size), 64 * 1024));

    // The bound leaves a page within it alone, what it hands on is within it, and bounding
    // that again changes nothing.
    const QString normalized = ConfinedRichText::boundPictures(RichTextSubset::normalize(text));
    HtmlNesting::Stats stats;
    const QString bounded = HtmlNesting::bound(normalized, &stats);
    if (stats.depth > HtmlNesting::kMaxDepth || stats.tableDepth > HtmlNesting::kMaxTableDepth
        || stats.cost > bounded.size() + HtmlNesting::kMaxExtraCost)
        std::abort();
    if ((stats.dropped == 0) != (bounded == normalized))
        std::abort();
    if (HtmlNesting::bound(bounded) != bounded)
        std::abort();
    // One pass of every stage is a fixed point: no stage's output moves another's count, and
    // what the import bound writes within tables is counted by the nesting bound.
    const QString page = ConfinedRichText::bound(text);
    HtmlNesting::Stats handedOn;
    if (ConfinedRichText::bound(page) != page || HtmlNesting::bound(page, &handedOn) != page
        || handedOn.cost > page.size() + HtmlNesting::kMaxExtraCost)
        std::abort();

    // One document for the run: setHtml() starts it afresh. Its loader opens no file.
    static QTextDocument* doc = [] {
        auto* d = new ConfinedRichText::Document;
        d->setTextWidth(kFuzzPaneWidth);
        return d;
    }();
    doc->setHtml(page);
    doc->documentLayout()->documentSize();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.textList() && b.textList()->count() > EngineImport::kMaxListItems)
            std::abort();
    if (fuzzTableDepth(doc->rootFrame()) > HtmlNesting::kMaxTableDepth)
        std::abort();
    if (!fuzzSetsIndents(text) && fuzzIndentDepth(doc) > HtmlNesting::kMaxIndentDepth)
        std::abort();
    // The grid the engine built is the one the bound counted: no more than the page's length
    // and the allowance, whatever the machine's load.
    if (HtmlNesting::kCellCost * fuzzGridCost(doc->rootFrame()) > page.size() + HtmlNesting::kMaxExtraCost)
        std::abort();
    return 0;
}
