// The nesting bound checked against the rich-text engine: every input is page text (UTF-8;
// character sets are fuzz_htmlpage's), a part of which may stand repeated for a page of up to
// 64 KB (see fuzzExpanded), normalized and bounded as every page is, and built in the viewer's
// confined document, not laid out (what that costs is the layout worker's trial). The engine must
// build no deeper tables within tables than the depth allows, and bounding the bounded page once
// must change nothing.
#include "ConfinedRichText.h"
#include "RichTextSubset.h"

#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <QTextFrame>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzApplication<QGuiApplication>();
    fuzzWriteDictionary();
    const QString text = QString::fromUtf8(fuzzExpanded(fuzzBytes(data, size), 64 * 1024));

    // One pass is a fixed point: what the bound hands on is within it.
    const QString page = ConfinedRichText::bound(text);
    if (ConfinedRichText::bound(page) != page)
        std::abort();

    // One document for the run: setHtml() starts it afresh. Its loader opens no file.
    static QTextDocument* doc = new ConfinedRichText::Document;
    doc->setHtml(page);
    // A table within a table is in a cell of a row of it.
    if (fuzzTableDepth(doc->rootFrame()) * 3 > RichTextSubset::kMaxDepth)
        std::abort();
    return 0;
}
