// A 4 MB page (one paragraph of styled spans), and 4 MB of text in one line, pasted at the end of
// a notes page shown in a view: the paste itself, then the view's layout of what went in.
#include "BenchApp.h"
#include "ConfinedRichText.h"
#include "VeskTextBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString s_pasted;
QString s_text;

void setUp()
{
    s_pasted = QStringLiteral("<html><body><p style=\"line-height:400%\">");
    // The shift binds before the comparison, so the limit is 4,194,304 characters. Each span is
    // padded to 190, which takes about 22,000 of them; the number in the colour differs from span
    // to span, so neighbours never share a format.
    for (int i = 0; s_pasted.size() < 4 << 20; ++i)
        s_pasted += QStringLiteral("<span style=\"font-size:60px; margin:9px; color:#%1\">Corvus %2 </span>")
                        .arg(i % 0xffffff, 6, 16, QLatin1Char('0'))
                        .arg(i)
                        .leftJustified(190, QLatin1Char(' '));
    s_pasted += QStringLiteral("</p></body></html>");
    // The phrase has 13 characters; 322,638 copies make 4,194,294 without a line break.
    s_text = QStringLiteral("Corvus corax ").repeated((4 << 20) / 13);
}

// Nothing to free, as the two strings are plain globals; main still needs a function to pass.
void tearDown() {}

void pasteIntoNotes(benchmark::State& state, bool html)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A new view for each iteration, so that a paste does not land on top of the last one. All
        // of this preparation is untimed.
        auto notes = std::make_unique<VeskTextBrowser>();
        notes->m_bNotes = true;
        notes->setHtml(QStringLiteral("<h2 style=\"margin-top:20px\">My own notes</h2><p>Seen on 3 May.</p>"));
        notes->setReadOnly(false);
        notes->resize(590, 400);
        notes->show();
        notes->moveCursor(QTextCursor::End);
        // The clipboard takes ownership of the object, so it is not deleted here and each
        // iteration needs a new one.
        auto* mime = new QMimeData;
        if (html)
            mime->setHtml(s_pasted);
        else
            mime->setText(s_text);
        QGuiApplication::clipboard()->setMimeData(mime);
        // Lets the view show and lay out its short page before the clock starts.
        QCoreApplication::processEvents();
        state.ResumeTiming();

        notes->paste();
        // A large paste goes in from the event loop.
        while (ConfinedRichText::pastePending(notes.get()))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // Asking for the document's size makes Qt finish a layout it otherwise does piece by
        // piece, so the whole layout is timed.
        benchmark::DoNotOptimize(notes->document()->documentLayout()->documentSize());

        // Counting the characters and destroying the large document stay out of the time.
        state.PauseTiming();
        state.counters["chars"] = double(notes->document()->characterCount());
        notes.reset();
        state.ResumeTiming();
    }
}
void BM_NotesPasteFourMegabytes(benchmark::State& state)
{
    pasteIntoNotes(state, true);
}
BENCHMARK(BM_NotesPasteFourMegabytes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_NotesPasteFourMegabytesOfText(benchmark::State& state)
{
    pasteIntoNotes(state, false);
}
BENCHMARK(BM_NotesPasteFourMegabytesOfText)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv, setUp, tearDown);
}
