// A text tile on a 1 MB page with 2,000 links and 500 cited references: opening it, colouring
// five search terms, and printing it to PDF. And a table of two-cell rows, flat or within five
// tables, opened and laid out as the pane does, against the same page handed to the engine as it
// is (what the nesting bound let through while it bounded only the depth).
#include "BenchApp.h"
#include "LayoutBackstop.h"
#include "TextReferenceManager.h"
#include "BookmarkListView.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "XMP_Metadata.h"

#include <QAbstractTextDocumentLayout>
#include <QTextTable>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Shared by all benchmarks here: filled by setUp() once the QApplication exists, and released by
// tearDown(). The viewers borrow s_refs and don't own it.
QTemporaryDir* s_dir = nullptr;
QString s_page;
TextReferenceManager* s_refs = nullptr;


void setUp()
{
    s_dir = new QTemporaryDir();
    // The reference manager below is constructed without a path, so the current directory is moved
    // here, and TextRefs/References.xml written, before it is made.
    QDir::setCurrent(s_dir->path());
    QByteArray refs = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<textrefs name=\"References\">\n";
    for (int i = 0; i < 500; ++i)
        refs += "<ref key=\"R" + QByteArray::number(i) + "\" type=\"refn\" title=\"t\">Author " + QByteArray::number(i)
            + " (1990). <i>A paper</i>.</ref>\n";
    benchWriteFile(s_dir->path() + "/TextRefs/References.xml", refs + "</textrefs>\n");

    QByteArray page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
                      "<title>Monograph</title>"
                      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:asset=\"http://ns.vesk.app/asset/1.0/\"><asset:type>html</asset:type><asset:textrefs><rdf:Bag>"
                      "<rdf:li>refn=References</rdf:li></rdf:Bag></asset:textrefs></rdf:Description></rdf:RDF></x:xmpmeta>"
                      "<?xpacket end=\"w\"?></head><body>\n";
    int links = 0, section = 0;
    // Grows the page to about a million bytes. Links stop at 2,000, well before that size, and the
    // remaining paragraphs are plain filler.
    while (page.size() < 1000 * 1000) {
        // The 2,000 linked paragraphs alone give 2000 / 40 = 50 headings, above the 40 contents
        // entries that BM_HtmlViewerOpenPage demands.
        if (links % 40 == 0) {
            ++section;
            page += "<h3><a name=\"s" + QByteArray::number(section) + "\">Section " + QByteArray::number(section) + "</a></h3>\n";
        }
        // The escapes are single windows-1252 bytes, F6 for an o with umlaut and 93 and 94 for
        // curly quotes, in line with the charset the head declares. The words include the five
        // terms the highlighting benchmark looks for.
        page += "<p>The raven keeps to open woodland and the edges of fields, feeding on the ground and in low shrubs; "
                "its wing is long, its tail wedge-shaped, and pairs call to each other at dawn over the cliffs "
                "where they nest. M\xF6we and \x93gull\x94 are other birds of the coast. ";
        if (links < 2000) {
            // One link in four cites a reference: link 8 cites R2 and link 1996 cites R499, so the
            // 500 keys written above are each cited once. The other 1,500 point to pictures.
            page += links % 4 == 0 ? "<a href=\"vesk://refn/R" + QByteArray::number(links / 4) + "\">[ref]</a>"
                                   : "<a href=\"vesk://asset/Taxa/x" + QByteArray::number(links) + ".jpg\">picture</a>";
            ++links;
        }
        page += "</p>\n";
    }
    page += "</body></html>\n";
    // Src1 is the data path makeViewer() gives to the viewers, so the page has to lie below it.
    s_page = s_dir->path() + "/Src1/Taxa/page.htm";
    benchWriteFile(s_page, page);
    s_refs = new TextReferenceManager();
    // The program must be set before the wait. Waiting here keeps the worker's start-up out of the
    // first timed load.
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    LayoutBackstop::waitUntilReady(60000);
}

// Opened as the pane opens it: tried by the layout worker, and shown once the verdict is in.
int load(VeskHTMLViewer* v, const QString& path)
{
    const int rc = v->Load(path, 'html', 0);
    // Load() can return while the trial or the pictures are still outstanding, so events are
    // processed until both are done. Without this a benchmark would measure or inspect an
    // unfinished page.
    while (v->browser()->trialPending() || v->browser()->picturesPending())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The result of Load() itself, taken before the wait.
    return rc;
}

// The caller deletes the viewer, which has no parent. Metadata is read from s_page's header even
// when another page is loaded afterwards.
VeskHTMLViewer* makeViewer()
{
    auto* v = new VeskHTMLViewer('std ', nullptr, "VeskHTMLViewer");
    v->m_textReferenceManager = s_refs;
    v->m_dataPaths = QStringList{s_dir->path() + "/Src1"};
    v->getMetadata()->LoadFromHTMLHeader(s_page);
    v->resize(800, 600);
    return v;
}

void BM_HtmlViewerOpenPage(benchmark::State& state)
{
    for (auto _ : state) {
        // Building the viewer and applying the metadata count towards the time; deleting it
        // doesn't.
        VeskHTMLViewer* v = makeViewer();
        if (load(v, s_page) != 0 || v->contentsList()->topLevelItemCount() < 40)
            state.SkipWithError("page not loaded");
        v->ApplyMetadata();
        state.PauseTiming();
        delete v;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HtmlViewerOpenPage)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_HtmlViewerHighlightFiveTerms(benchmark::State& state)
{
    // Made and loaded outside the loop, so that just the colouring is timed. From the second
    // iteration on, the document already carries the colours of the one before.
    VeskHTMLViewer* v = makeViewer();
    load(v, s_page);
    const QStringList terms{"raven", "wing", "tail", "dawn", "gull"};
    for (auto _ : state) {
        v->HighlightSearchTerms(terms);
        if (v->browser()->extraSelections().isEmpty())
            state.SkipWithError("nothing coloured");
    }
    state.counters["selections"] = double(v->browser()->extraSelections().size());
    delete v;
}
BENCHMARK(BM_HtmlViewerHighlightFiveTerms)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_HtmlViewerPrintToPdf(benchmark::State& state)
{
    VeskHTMLViewer* v = makeViewer();
    load(v, s_page);
    int pages = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFileName(s_dir->path() + "/page.pdf");
        if (!v->PrintTo(&printer))
            state.SkipWithError("not printed");
        // The page count is wanted for the counter alone, so the clock is stopped while it is
        // worked out.
        state.PauseTiming();
        pages = v->PrintPageCount(&printer);
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
    delete v;
}
BENCHMARK(BM_HtmlViewerPrintToPdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// Gives the largest number of tables on one path down from frame, not counting frame itself. Other
// frames add 0 but are still searched, and a frame without children gives 0.
int tableDepth(QTextFrame* frame)
{
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames())
        deepest = std::max(deepest, (qobject_cast<QTextTable*>(child) ? 1 : 0) + tableDepth(child));
    return deepest;
}

// Arguments: rows, tables in all (1 is flat), and 1 to open the page through the viewer, 0 to
// hand it to the engine unchanged. Rows as "<tr><td>a<td>b</tr>": 105,000 of them are 1.99 MB.
void BM_HtmlViewerTableLayout(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const int depth = int(state.range(1));
    const bool throughViewer = state.range(2) != 0;
    // depth - 1 one-cell tables wrap the table with the rows: depth 6 gives five around it, and
    // depth 1 repeats the wrapper zero times, which leaves the flat table.
    const QByteArray page = QByteArray("<table><tr><td>").repeated(depth - 1) + "<table>"
        + QByteArray("<tr><td>a<td>b</tr>").repeated(rows) + "</table>" + QByteArray("</td></tr></table>").repeated(depth - 1);
    const QString path = s_dir->path() + QStringLiteral("/Src1/Taxa/rows%1_%2.htm").arg(rows).arg(depth);
    benchWriteFile(path, page);
    int built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The viewer is built and shown with the clock stopped, so the time covers opening and
        // layout.
        VeskHTMLViewer* v = makeViewer();
        v->show();
        state.ResumeTiming();
        if (throughViewer)
            load(v, path);
        else
            v->browser()->setHtml(QString::fromLatin1(page));
        // Qt lays long documents out in steps; asking for the size forces the layout to the end,
        // so both ways of opening are charged for all of it.
        v->browser()->document()->documentLayout()->documentSize();
        state.PauseTiming();
        // Counted in the finished document, so the counter reports the nesting that was really
        // built, which can differ from the depth asked for.
        built = tableDepth(v->browser()->document()->rootFrame());
        delete v;
        state.ResumeTiming();
    }
    state.counters["tables"] = built;
}
// Each row count runs three ways: flat through the viewer, six tables straight into the engine,
// and six tables through the viewer.
BENCHMARK(BM_HtmlViewerTableLayout)
    ->Args({2000, 1, 1})->Args({2000, 6, 0})->Args({2000, 6, 1})
    ->Args({26000, 1, 1})->Args({26000, 6, 0})->Args({26000, 6, 1})
    ->Args({105000, 1, 1})->Args({105000, 6, 0})->Args({105000, 6, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// Pages whose layout the engine's grid and lengths made cost minutes or never end, opened as the
// pane opens them (1) or handed to the engine as they are (0), against a flat table of the same
// length (case 0).
QByteArray hostilePage(int which, int* length)
{
    const QByteArray rows = QByteArray("<tr><td>b</td></tr>").repeated(50);
    QByteArray page;
    // Cases 1 to 3 ask for huge grids: in case 1 one cell spans 20,000 columns above 50 rows,
    // about 51 x 20,000 = 1,020,000 positions. Cases 4 to 7 ask for huge lengths: the eight
    // margins of case 4 add up to 16,000,000 pixels. Other numbers give an empty page.
    switch (which) {
    case 1: page = "<table><tr><td colspan=20000>a</td></tr>" + rows; break;
    case 2: page = "<table><tr>" + QByteArray("<td>").repeated(5000) + rows; break;
    case 3: page = QByteArray("<table><tr><td colspan=\"60000\">a</td></tr></table>").repeated(300); break;
    case 4: page = QByteArray("<p style=\"margin-top:2000000px\">x</p>").repeated(8); break;
    case 5: page = QByteArray("<h2 style=\"margin-bottom:2000000px\">x</h2><ul><li style=\"line-height:2000000px\">y</li></ul>").repeated(4); break;
    case 6: page = QByteArray("<img src=\"a.png\" height=\"3000000\">").repeated(6); break;
    case 7: page = QByteArray("<table cellpadding=2000000 cellspacing=2000000 border=2000000><tr><td>x</td></tr></table>").repeated(8); break;
    default: break;
    }
    if (length)
        *length = int(page.size());
    return page;
}

void BM_HtmlViewerHostilePage(benchmark::State& state)
{
    const int which = int(state.range(0));
    const bool throughViewer = state.range(1) != 0;
    int length = int(state.range(2));
    // Cases 1 to 7 overwrite length with the size of their page. Case 0 passes null to keep the
    // length from its third argument, and its empty page is replaced below.
    QByteArray page = hostilePage(which, which ? &length : nullptr);
    // A row is 19 bytes, so 21,000 gives 1,105 rows. That is close to case 2's 20,961 bytes, as
    // 1,000 is to case 1's 990.
    if (which == 0)
        page = "<table>" + QByteArray("<tr><td>a</td></tr>").repeated(length / 19) + "</table>";
    // The length in the name gives the three runs of case 0 a file each.
    const QString path = s_dir->path() + QStringLiteral("/Src1/Taxa/hostile%1_%2.htm").arg(which).arg(length);
    benchWriteFile(path, page);
    for (auto _ : state) {
        state.PauseTiming();
        VeskHTMLViewer* v = makeViewer();
        v->resize(800, 600);
        v->show();
        state.ResumeTiming();
        if (throughViewer)
            load(v, path);
        else
            v->browser()->setHtml(QString::fromLatin1(page));
        v->browser()->document()->documentLayout()->documentSize();
        // repaint() paints at once instead of queueing an update, so drawing the visible part
        // falls inside the timed stretch.
        v->browser()->viewport()->repaint();
        state.PauseTiming();
        delete v;
        state.ResumeTiming();
    }
    state.counters["bytes"] = page.size();
}
// The third argument matters to case 0 alone; the 0 in the other rows is replaced by the page's
// own size.
BENCHMARK(BM_HtmlViewerHostilePage)
    ->Args({0, 1, 1000})->Args({0, 1, 21000})->Args({0, 1, 17700})
    ->Args({1, 1, 0})->Args({2, 1, 0})->Args({3, 1, 0})->Args({4, 1, 0})->Args({5, 1, 0})->Args({6, 1, 0})->Args({7, 1, 0})
    ->Args({1, 0, 0})->Args({2, 0, 0})->Args({3, 0, 0})->Args({4, 0, 0})->Args({5, 0, 0})->Args({6, 0, 0})->Args({7, 0, 0})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// Runs after the last benchmark, when the viewers that borrowed s_refs are gone. Deleting s_dir
// also removes the pages and the PDF from disk.
void tearDown()
{
    delete s_refs;
    delete s_dir;
}

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv, &setUp, &tearDown);
}
