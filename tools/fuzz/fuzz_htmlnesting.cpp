// The bound checked against the rich-text engine: every input is page text (UTF-8; character
// sets are fuzz_htmlpage's), a part of which may stand repeated for a page of up to 64 KB (see
// fuzzExpanded), normalized and bounded as every page is, built and laid out at the pane's
// width in the viewer's confined document. The engine must build no more tables within tables,
// no deeper lists and quotes, no larger grids of cells, no longer lists, no costlier paragraphs,
// no more distinct anchor names and font families and no more floats than the bound allows, and
// bounding the bounded page once must change nothing. The document is then flattened under a
// height these pages pass, and must lay out within what the flattening measured.
#include "ConfinedRichText.h"
#include "EngineImport.h"
#include "HtmlNesting.h"
#include "LayoutBound.h"
#include "RichTextSubset.h"

#include "FuzzSupport.h"
#include "FuzzTextEngine.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>

#include <cstdlib>

namespace {

// A height the expanded pages pass: the flattening is reached, and its measure checked.
constexpr qreal kFuzzFlattenHeight = 20000;

// A paragraph as the engine built it: its format runs and changes of direction, weighed as the
// import bound weighs them, and its longest run without a break opportunity.
void checkParagraph(const QTextBlock& b)
{
    int fragments = 0;
    for (auto it = b.begin(); !it.atEnd(); ++it)
        ++fragments;
    qint64 weight = EngineImport::kFormatCost * std::max(0, fragments - 1);
    int direction = 0;
    qint64 run = 0;
    for (const QChar c : b.text()) {
        run = c.isSpace() || c == QChar(0x200B) ? 0 : run + 1;
        if (run > EngineImport::kMaxRun)
            std::abort();
        const QChar::Direction d = c.direction();
        const int now = d == QChar::DirL ? 1 : (d == QChar::DirR || d == QChar::DirAL) ? 2 : 0;
        if (now && direction && now != direction)
            weight += EngineImport::kDirectionCost;
        if (now)
            direction = now;
    }
    // Runs the engine makes of what the bound read as one (a reference, a style) count twice.
    if (weight > 2 * (EngineImport::kParagraphCost + EngineImport::kParagraphSlack))
        std::abort();
}

} // namespace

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
    QHash<const QTextList*, qint64> items;
    qint64 pairs = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.textList() && b.textList()->count() > EngineImport::kMaxListItems)
            std::abort();
        if (b.textList())
            pairs += items[b.textList()]++;
        checkParagraph(b);
    }
    // The lists' budget is the page's length as the import bound read it, which its numbers
    // written out lengthen.
    if (pairs > EngineImport::kListPairsPerChar * 2 * page.size() + EngineImport::kListPairsAllowance)
        std::abort();
    QSet<QString> names;
    QSet<QStringList> families;
    for (const QTextFormat& f : doc->allFormats()) {
        for (const QString& n : f.toCharFormat().anchorNames())
            names.insert(n);
        if (f.hasProperty(QTextFormat::FontFamilies))
            families.insert(f.toCharFormat().fontFamilies().toStringList());
    }
    if (names.size() > EngineImport::kMaxNames || families.size() > EngineImport::kMaxNames + 1)
        std::abort();
    int floats = 0;
    for (QTextFrame* f : doc->rootFrame()->childFrames())
        floats += f->frameFormat().position() != QTextFrameFormat::InFlow ? 1 : 0;
    if (floats > EngineImport::kMaxFloats)
        std::abort();
    if (fuzzTableDepth(doc->rootFrame()) > HtmlNesting::kMaxTableDepth)
        std::abort();
    if (!fuzzSetsIndents(text) && fuzzIndentDepth(doc) > HtmlNesting::kMaxIndentDepth)
        std::abort();
    // The grid the engine built is the one the bound counted: no more than the page's length
    // and the allowance, whatever the machine's load.
    if (HtmlNesting::kCellCost * fuzzGridCost(doc->rootFrame()) > page.size() + HtmlNesting::kMaxExtraCost)
        std::abort();

    // Flattened under a height the page passes, it lays out within what the flattening measured,
    // and fits unless every step was taken; flattening it again takes no step.
    const int steps = LayoutBound::flatten(doc, LayoutBound::kNarrowest, kFuzzFlattenHeight);
    const qreal measured = LayoutBound::height(doc);
    if (!(steps & LayoutBound::kUnbounded) && measured > kFuzzFlattenHeight)
        std::abort();
    if (doc->documentLayout()->documentSize().height() > measured)
        std::abort();
    if (steps && !(steps & LayoutBound::kUnbounded) && LayoutBound::flatten(doc, LayoutBound::kNarrowest, kFuzzFlattenHeight) != 0)
        std::abort();
    return 0;
}
