// The search palette on an application folder made by vesk-ftcorpus (VESK_SEARCH_APP, default
// build/bench-fulltext/c200/app) with its index built: from Search to the first results page
// shown, cold (first search after start) and loaded, and paging and re-sorting the results.
// VESK_SEARCH_QUERY names the query (default "laimchem", a word of every page).
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "DataSourcesManager.h"
#include "SearchPalette.h"
#include "SearchResultsBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Drops every Qt message, so warnings don't mix with the benchmark report.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The results page that setup() writes to a file: paired comments mark the paging links, the
// result row and the picture inside it, and double asterisks mark the values. A small fixed
// template keeps the page the same whichever corpus is searched.
const char* const kTemplate =
    "<html><body><!-- FIRST --><a href=\"vesk://action/searchResultsFirstPage\"><img src=\"First_18U.png\"></a><!-- /FIRST -->"
    "<!-- PREV --><a href=\"vesk://action/searchResultsPrevPage\"><img src=\"Prev_18U.png\"></a><!-- /PREV -->Page **PAGE**"
    "<!-- NEXT --><a href=\"vesk://action/searchResultsNextPage\"><img src=\"Next_18U.png\"></a><!-- /NEXT -->"
    "<!-- LAST --><a href=\"vesk://action/searchResultsLastPage\"><img src=\"Last_18U.png\"></a><!-- /LAST --><table>"
    "<!-- ITEM --><tr><td><!-- ITEM_IMAGE --><img src=\"**IMAGE_SRC**\" width=\"40\" height=\"30\"><!-- /ITEM_IMAGE --></td>"
    "<td><a href=\"**PATH**\"><b>**TITLE**</b></a><br>**REF****REF_SPACER****INDEX_NAME** (**FREQ**)</td></tr><!-- /ITEM -->"
    "</table></body></html>";

// State shared by the four benchmarks. Palettes get plain pointers to settings and sources, so
// both must outlive every palette.
struct Setup {
    QString app;
    QString query;
    QTemporaryDir dir;
    QString templatePath;
    std::unique_ptr<CSettingsManager> settings;
    std::unique_ptr<DataSourcesManager> sources;
};

// Built on the first call and returned as is afterwards, so a change to the environment variables
// after that has no effect.
Setup* setup()
{
    static Setup* s = [] {
        auto* s = new Setup;
        s->app = qEnvironmentVariable("VESK_SEARCH_APP", QStringLiteral("build/bench-fulltext/c200/app"));
        s->query = qEnvironmentVariable("VESK_SEARCH_QUERY", QStringLiteral("laimchem"));
        // Made absolute before setCurrent below; a relative path such as the default would
        // otherwise be resolved a second time, against the application folder itself, when
        // Vesk.ini is loaded.
        s->app = QDir(s->app).absolutePath();
        // The template must be on disk before its path is put into the settings below.
        s->templatePath = s->dir.filePath(QStringLiteral("SearchResults_Template.htm"));
        QFile t(s->templatePath);
        if (t.open(QIODevice::WriteOnly))
            t.write(kTemplate);
        t.close();
        QDir::setCurrent(s->app);
        s->settings = std::make_unique<CSettingsManager>();
        auto* ini = new CIniSettings;
        ini->Load(s->app + QStringLiteral("/Vesk.ini"), false);
        s->settings->append(QStringLiteral("ApplicationSettings"), ini);
        // In memory only: nothing is saved back into the corpus folder.
        ini->SetSetting(QStringLiteral("Search"), QStringLiteral("ResultsTemplate"), s->templatePath);
        ini->SetSetting(QStringLiteral("Search"), QStringLiteral("IndexesEnabled"), QStringLiteral("text"));
        // The two ids are the same codes that resortAndShow passes to SortSearchResults.
        ini->SetSetting(QStringLiteral("SearchResultsOrderOptions"), QStringLiteral("1"), QStringLiteral("<map id=\"freq\" name=\"Relevance\"/>"));
        ini->SetSetting(QStringLiteral("SearchResultsOrderOptions"), QStringLiteral("2"), QStringLiteral("<map id=\"titl\" name=\"Title\"/>"));
        s->sources = std::make_unique<DataSourcesManager>(s->settings.get());
        s->sources->LoadAndValidateDataPaths(nullptr, QString());
        return s;
    }();
    return s;
}

// The page laid out and painted, as the user sees it.
void paint(SearchPalette* palette)
{
    // repaint() paints before it returns, so the cost falls inside the timed pass; update() would
    // only queue the work for an event loop that these loops don't run themselves. It does nothing
    // on a hidden widget, hence the show() in makePalette.
    palette->resultsBrowser()->viewport()->repaint();
}

// Returns a shown palette with the query typed in but no search started. Settings and sources are
// handed over before Initialise and InitIndexes, and the fixed size gives each run the same width
// to lay out.
std::unique_ptr<SearchPalette> makePalette()
{
    Setup* s = setup();
    auto palette = std::make_unique<SearchPalette>();
    palette->setSettingsManager(s->settings.get());
    palette->setDataSourcesManager(s->sources.get());
    palette->Initialise();
    palette->InitIndexes(s->sources->getDataPathsList(true));
    palette->searchField()->setText(s->query);
    palette->resize(500, 800);
    palette->show();
    return palette;
}

// A new palette for each pass keeps the search a first one for that palette; building and
// destroying it stay outside the timing. The settings and sources from setup() are shared by the
// passes.
void searchCold(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto palette = makePalette();
        state.ResumeTiming();
        palette->GoSearch();
        // The result count and the painting rely on the search having its indexes, so the wait
        // belongs to the measured time.
        palette->waitForIndexes();
        paint(palette.get());
        state.PauseTiming();
        state.counters["results"] = double(palette->results().size());
        palette.reset();
        // The timer must be running again here, because the next pass starts with PauseTiming and
        // the library stops the timer itself after the last one.
        state.ResumeTiming();
    }
}

// One untimed search gets the index loading out of the way, so the loop measures only the search
// and painting on a palette already in use.
void searchLoaded(benchmark::State& state)
{
    auto palette = makePalette();
    palette->GoSearch();
    palette->waitForIndexes();
    for (auto _ : state) {
        palette->GoSearch();
        paint(palette.get());
    }
    state.counters["results"] = double(palette->results().size());
}

void nextPage(benchmark::State& state)
{
    auto palette = makePalette();
    palette->GoSearch();
    palette->waitForIndexes();
    const int pages = palette->GetResultsPageCount();
    // Guards the remainder below against division by zero when the query finds nothing.
    if (pages == 0) {
        state.SkipWithError("no results");
        return;
    }
    int page = 0;
    for (auto _ : state) {
        // Steps forward and wraps: with 3 pages the order is 1, 2, 0, 1. With a single page it
        // shows page 0 again each time.
        page = (page + 1) % pages;
        palette->DisplaySearchResults(page);
        paint(palette.get());
    }
    state.counters["results"] = double(palette->results().size());
}

void resortAndShow(benchmark::State& state)
{
    auto palette = makePalette();
    palette->GoSearch();
    palette->waitForIndexes();
    if (palette->results().isEmpty()) {
        state.SkipWithError("no results");
        return;
    }
    // Flipped before use, so the first pass sorts by title and the next by relevance. Alternating
    // makes each pass ask for a different order from the one before.
    bool title = false;
    for (auto _ : state) {
        title = !title;
        palette->SortSearchResults(title ? 'titl' : 'freq');
        palette->DisplaySearchResults(0);
        paint(palette.get());
    }
    state.counters["results"] = double(palette->results().size());
}

} // namespace

// The count is fixed because each pass also builds a palette off the clock, which the library
// would not see when choosing a count from measured time.
BENCHMARK(searchCold)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(searchLoaded)->Unit(benchmark::kMillisecond);
BENCHMARK(nextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(resortAndShow)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    // It overrides the caller's value, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
