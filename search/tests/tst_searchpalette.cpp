// The search palette over a small generated library: settings, the index load on a worker
// thread, searches, pages, links and the copy to the browser.
#include "BrowserSnapshot.h"
#include "CSettingsManager.h"
#include "ConfinedRichText.h"
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "LayoutBackstop.h"
#include "Prompter.h"
#include "SearchPalette.h"
#include "SearchResultsBrowser.h"
#include "SearchResultsPage.h"
#include "testutil_fifo.h"
#include "testutil_index.h"
#include "testutil_richtext.h"
#include "testutil_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <sys/stat.h>

// Stands at global scope, ahead of the unnamed namespace, as the macro specialises a template of
// Qt's own. It lets a snapshot be carried in a QVariant.
Q_DECLARE_METATYPE(BrowserSnapshot)

namespace {

// Takes the place of the real message boxes, which would wait for a user and hang the test. It
// keeps every text as "caption: text", so tests compare the caption along with the message.
class RecordingPrompter : public Prompter
{
public:
    void warning(QWidget*, const QString& caption, const QString& text) override { warnings << caption + ": " + text; }
    // The buttons on offer and the default button are ignored: the reply is whatever the test has
    // put in the answer field, and that is Yes until it is changed.
    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString& text, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        questions << caption + ": " + text;
        return answer;
    }
    void beep() override { ++beeps; }
    QStringList warnings;
    QStringList questions;
    int beeps = 0;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// A section runs from its opening comment to the closing one with a slash, and the names between
// double stars are filled in. Two tests edit this text by searching for "<!-- /LAST -->" and
// "<body>"; if either is reworded, that edit does nothing and the test no longer checks its case.
const char* const kTemplate =
    "<html><body>"
    "<!-- FIRST --><a href=\"vesk://action/searchResultsFirstPage\">F</a><!-- /FIRST -->"
    "<!-- PREV --><a href=\"vesk://action/searchResultsPrevPage\">P</a><!-- /PREV -->"
    "[Page **PAGE**]"
    "<!-- NEXT --><a href=\"vesk://action/searchResultsNextPage\">N</a><!-- /NEXT -->"
    "<!-- LAST --><a href=\"vesk://action/searchResultsLastPage\">L</a><!-- /LAST -->"
    "<!-- ITEM --><p><!-- ITEM_IMAGE --><img src=\"**IMAGE_SRC**\"><!-- /ITEM_IMAGE -->"
    "<a href=\"**PATH**\">**TITLE**</a></p><!-- /ITEM -->"
    "</body></html>";

// Results pages shown as written once the layout worker has tried them, with wall caps far
// beyond what a loaded machine adds.
bool useLayoutWorker()
{
    // The program's path comes from the build as a macro. Program and allowance hold for the whole
    // process, so cleanup() sets both back for the next test.
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    LayoutBackstop::setLoadAllowanceMs(10 * 60 * 1000);
    // False after a minute without a ready worker, so callers wrap the call in QVERIFY and stop
    // there instead of failing later on a plain page.
    return LayoutBackstop::waitUntilReady(60000);
}

// Title and body go into the markup unescaped, so callers must pass text without "<" or "&". The
// title is what the results page shows for the document.
QByteArray page(const QString& title, const QString& body)
{
    return ("<html><head><title>" + title + "</title></head><body><p>" + body + "</p></body></html>").toUtf8();
}

} // namespace

// Each test works in a temporary folder of its own with a fresh prompter. The usual order in a
// test is writeLibrary(), writeIni(), makePalette() and then search(): the palette takes a pointer
// to the settings that writeIni() creates, and the first search builds the index from the pages
// found on disk.
class TestSearchPalette : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initialiseFromSettings();
    void saveStateRoundTrip();
    void settingsLinkTogglesBoxes();
    void textsFitAtDockWidth();
    void searchBuildsIndexOnWorker();
    void damagedIndexIsRebuiltOnWorker();
    void changeSinceBuildIsAnsweredAgain_data();
    void changeSinceBuildIsAnsweredAgain();
    void busyPageIsLeftOutWhileItChanges();
    void stoppedBuildIsNotWaitedFor_data();
    void stoppedBuildIsNotWaitedFor();
    void stoplistThatIsNoFileIsEmpty();
    void rejectedQueryKeepsPreviousSearch_data();
    void rejectedQueryKeepsPreviousSearch();
    void pagingLinks();
    void pagesCoverEveryVolume();
    void assetLinkHandsOverDecodedPath();
    void copyToBrowser_data();
    void copyToBrowser();
    void templateWithoutSectionIsReported();
    void templateThatIsNoFileIsRefused_data();
    void templateThatIsNoFileIsRefused();
    void thumbnailsAreDocumentResources();
    void findInDocumentToggle();
    void resultsAreTriedAsTheyOpen_data();
    void resultsAreTriedAsTheyOpen();

private:
    void writeLibrary(int owls);
    void writeIni(const QString& extra = QString());
    std::unique_ptr<SearchPalette> makePalette();
    void search(SearchPalette& palette, const QString& query);

    // A pointer rather than a plain member, because one test object serves all the tests and each
    // of them needs an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCurrent;
    // The palettes get this as a raw pointer. They are locals of the tests and so are gone before
    // cleanup() releases it.
    std::unique_ptr<CSettingsManager> m_settings;
    std::unique_ptr<DataSourcesManager> m_sources;
    RecordingPrompter m_prompter;
    Prompter* m_previousPrompter = nullptr;
    QString m_src;
};

// Runs before every test and every data row. The current folder is moved into the temporary one,
// so a relative path such as the template's can't reach files outside the test's own.
void TestSearchPalette::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_oldCurrent = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    m_src = m_dir->path() + "/src1";
    // Clears the warnings, questions, beeps and answer left by the test before. It comes ahead of
    // install(), so nothing new can be lost by it.
    m_prompter = RecordingPrompter();
    m_previousPrompter = Prompter::install(&m_prompter);
    writeFile(m_dir->path() + "/Templates/SearchResults_Template.htm", kTemplate);
    // The blanks around "the" and the empty line are deliberate: a correct reading gives two
    // words, and searchBuildsIndexOnWorker() counts them.
    writeFile(m_dir->path() + "/idx/stoplist.dat", "  the \n\nand\n");
    // The 40 x 30 size is what thumbnailsAreDocumentResources() looks for to tell this icon from
    // another picture.
    QImage icon(40, 30, QImage::Format_RGB32);
    icon.fill(Qt::red);
    QDir().mkpath(m_dir->path() + "/Images");
    icon.save(m_dir->path() + "/Images/TypeIcon40x30_html.png");
    QDir::setSearchPaths("images", {m_dir->path() + "/Images"});
    // Result paths are relative to this source folder, as in "Aves/Strix/tawny.htm".
    m_sources = makeSources({"1=" + m_src});
}

// QtTest calls this after a failed test too, so whatever is global to the process is undone here
// and not at the end of a test.
void TestSearchPalette::cleanup()
{
    // Results pages shown plain, as without the layout worker beside the tests.
    LayoutBackstop::setWorkerProgram(QString());
    LayoutBackstop::setLoadAllowanceMs(0);
    Prompter::install(m_previousPrompter);
    m_settings.reset();
    // The process leaves the folder before it is deleted, as some systems refuse to remove a
    // current folder, and a later relative path would have nothing to start from.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

// Writes three bird pages and then as many numbered pages as asked for. "owl" is in two of the
// bird pages and in none of the numbered ones, so a search for it finds 2 however large the
// library is. The first path holds a blank, "#" and "%", which only survive a link if they are
// encoded and decoded properly.
void TestSearchPalette::writeLibrary(int owls)
{
    writeFile(m_src + "/Aves/Tyto alba/barn owl #1 100%.htm", page("Barn Owl", "The barn owl hunts voles at night."));
    writeFile(m_src + "/Aves/Strix/tawny.htm", page("Tawny Owl", "The tawny owl calls in the wood."));
    writeFile(m_src + "/Aves/Milvus/kite.htm", page("Red Kite", "A kite soars over fields."));
    // Page 7 becomes m007.htm, so the order by name is the order by number. Every page has its own
    // "plenty" word, the first 5 have "five" and the first 300 have "three". With 301 pages,
    // "plenty*" finds 301, "three" 300 and "five" 5, which are the counts copyToBrowser() relies
    // on.
    for (int i = 0; i < owls; ++i)
        writeFile(m_src + QString("/Many/m%1.htm").arg(i, 3, 10, QChar('0')),
                  page(QString("Many %1").arg(i), QString("plenty%1 %2 %3").arg(i).arg(i < 5 ? "five" : "")
                                                                     .arg(i < 300 ? "three" : "")));
}

// The extra lines land in the [Search] section, because they are put in before the next section
// header; keys of other sections can't be passed this way. Each call replaces the settings object,
// so it must not be made while a palette still uses the old one.
void TestSearchPalette::writeIni(const QString& extra)
{
    m_settings = settingsFrom(m_dir->path(),
                              "[Search]\nPageLength=2\nResultsTemplate=Templates/SearchResults_Template.htm\n" + extra
                                  + "\n[Indexing]\nEnabled=text\nIndexDefaults=<map relative=\"1\" unique=\"1\"/>\n"
                                    "[FullTextIndexes]\n"
                                    "1=<map id=\"text\" type=\"html\" name=\"Text Pages\" filter=\"*.htm\"/>\n"
                                    "2=<map id=\"bad/id\" type=\"html\" name=\"Bad\"/>\n"
                                    "3=<map id=\"textx\" type=\"html\" name=\"Other\" filter=\"*.html\"/>\n"
                                    "[SearchResultsOrderOptions]\n"
                                    "1=<map id=\"freq\" name=\"Relevance\"/>\n2=<map id=\"filA\" name=\"File name\"/>\n");
}

// The two managers are set before Initialise() and InitIndexes(). No index is loaded or built
// here: that starts with the first GoSearch(). A second palette made in the same test finds the
// index files the first one left in the folder.
std::unique_ptr<SearchPalette> TestSearchPalette::makePalette()
{
    auto palette = std::make_unique<SearchPalette>();
    palette->setSettingsManager(m_settings.get());
    palette->setDataSourcesManager(m_sources.get());
    palette->Initialise();
    palette->InitIndexes(m_sources->getDataPathsList(true));
    return palette;
}

// GoSearch() returns before a build is done, so the wait is needed before results are read. A load
// that starts later, as after damage is found, is not covered for certain; tests of that case wait
// again with QTRY_VERIFY.
void TestSearchPalette::search(SearchPalette& palette, const QString& query)
{
    palette.searchField()->setText(query);
    palette.GoSearch();
    palette.waitForIndexes();
}

void TestSearchPalette::initialiseFromSettings()
{
    writeIni("IndexesEnabled=textx\nAdvanced=1\nSortOrder=1");
    auto palette = makePalette();
    // Three definitions, three boxes in two columns; the one with a bad id makes no index.
    QList<QCheckBox*> boxes;
    // Each box carries the id from the settings as its object name, even the id that is refused
    // for an index.
    for (const char* id : {"text", "bad/id", "textx"})
        boxes << palette->scopeBox()->findChild<QCheckBox*>(id);
    QVERIFY(boxes[0] && boxes[1] && boxes[2]);
    // The boxes fill the first column and then the second: with three of them, two stand at x =
    // 10, 20 pixels apart, and the third starts the column at x = 230.
    QCOMPARE(boxes[0]->pos(), QPoint(10, 20));
    QCOMPARE(boxes[1]->pos(), QPoint(10, 40));
    QCOMPARE(boxes[2]->pos(), QPoint(230, 20));
    // "text" is part of "textx" but not ticked by it.
    QVERIFY(!boxes[0]->isChecked());
    QVERIFY(boxes[2]->isChecked());
    // The refused definition leaves no gap in this list, so indexes()[1] belongs to the third box
    // and not to the second.
    QCOMPARE(int(palette->indexes().size()), 2);
    QVERIFY(!palette->indexes()[0]->m_bEnabled);
    QVERIFY(palette->indexes()[1]->m_bEnabled);
    QCOMPARE(palette->indexes()[0]->dictionaryFile(), m_dir->path() + "/idx/text.dict");
    QCOMPARE(palette->indexes()[0]->m_filter, QString("*.htm"));
    // The definition of "text" doesn't say unique; the value comes from IndexDefaults.
    QVERIFY(palette->indexes()[0]->m_bUnique);

    // The palette is never shown in this test, so isVisible() would be false for all its children.
    // isVisibleTo() tells whether the box would appear along with the palette.
    QVERIFY(palette->scopeBox()->isVisibleTo(palette.get()));
    QVERIFY(palette->advancedButton()->isChecked());
    QCOMPARE(palette->sortCombo()->count(), 2);
    QCOMPARE(palette->sortCombo()->currentIndex(), 1);
    QCOMPARE(palette->pageLength(), 2);
    QCOMPARE(palette->statusBar()->currentMessage(), QString("Indexes initialised."));
}

// The first palette is destroyed at the end of the inner block, before the second one is made, so
// the state can only have passed through the settings object.
void TestSearchPalette::saveStateRoundTrip()
{
    writeIni();
    {
        auto palette = makePalette();
        // Without an Advanced key the boxes start out hidden, so the toggle in the next line opens
        // them.
        QVERIFY(!palette->scopeBox()->isVisibleTo(palette.get()));
        palette->ToggleAdvanced();
        palette->searchField()->setText("barn \"owl\"");
        palette->scopeBox()->findChild<QCheckBox*>("textx")->setChecked(true);
        palette->showThumbnailsBox()->setChecked(true);
        palette->findInDocumentBox()->setChecked(true);
        palette->sortCombo()->setCurrentIndex(1);
        // The dock closes before the palettes save: the open boxes are still saved.
        palette->hide();
        palette->SaveState();
    }
    // "text" was never ticked by the test. It is ticked at the start because [Indexing] enables
    // it, and it is saved next to the one added by hand.
    QCOMPARE(m_settings->GetSetting("Search", "IndexesEnabled"), QString("text,textx"));
    QCOMPARE(m_settings->GetSetting("Search", "Advanced"), QString("1"));
    auto again = makePalette();
    QCOMPARE(again->searchField()->text(), QString("barn \"owl\""));
    QVERIFY(again->scopeBox()->isVisibleTo(again.get()));
    QVERIFY(again->scopeBox()->findChild<QCheckBox*>("textx")->isChecked());
    QVERIFY(again->showThumbnailsBox()->isChecked());
    QVERIFY(again->findInDocumentBox()->isChecked());
    QCOMPARE(again->sortCombo()->currentIndex(), 1);
}

void TestSearchPalette::settingsLinkTogglesBoxes()
{
    writeIni();
    auto palette = makePalette();
    palette->show();
    QVERIFY(QTest::qWaitForWindowExposed(palette.get()));
    auto* label = palette->findChild<QLabel*>("m_label3");
    // A real click on the label, and not a call of ToggleAdvanced(), so the connection between the
    // two is tested as well. The same click closes the boxes again further down.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(palette->scopeBox()->isVisible() && palette->optionsBox()->isVisible());
    QVERIFY(palette->advancedButton()->isChecked());
    QCOMPARE(m_settings->GetSetting("Search", "Advanced"), QString("1"));
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!palette->scopeBox()->isVisible());
}

// At the dock's 500 pixels every option and the Settings link show their whole text.
void TestSearchPalette::textsFitAtDockWidth()
{
    writeIni("Advanced=1\n");
    auto palette = makePalette();
    palette->resize(500 - 2, 800);
    palette->show();
    QVERIFY(QTest::qWaitForWindowExposed(palette.get()));
    // A window can't be made narrower than its layout allows. If some text forced the palette
    // wider, the checks below would pass at the wrong width, so the width is confirmed first.
    QCOMPARE(palette->width(), 500 - 2);
    const QList<QWidget*> texts{palette->showThumbnailsBox(), palette->findInDocumentBox(),
                                palette->findChild<QLabel*>("m_labelSortResultsBy"), palette->findChild<QLabel*>("m_label3")};
    for (QWidget* w : texts) {
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
        QVERIFY2(w->width() >= w->sizeHint().width() && w->height() >= w->sizeHint().height(), qPrintable(w->objectName()));
        // The widget's own geometry is relative to its parent, so it is mapped to the palette
        // before the two rectangles are compared.
        const QRect inPalette(w->mapTo(palette.get(), QPoint(0, 0)), w->size());
        QVERIFY2(palette->rect().contains(inPalette), qPrintable(w->objectName()));
        // A parent clips its children: a widget can lie inside the palette and still be cut off by
        // the group box around it.
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
}

// Follows one palette from no index at all to a loaded one. The first search returns while the
// worker builds and is answered later by the event loop; the following searches are answered
// before GoSearch() returns, so they are checked without any wait.
void TestSearchPalette::searchBuildsIndexOnWorker()
{
    writeLibrary(0);
    writeIni();
    auto palette = makePalette();
    palette->searchField()->setText("owl");
    palette->GoSearch();
    QVERIFY(palette->isLoadingIndexes());
    // The event loop runs meanwhile; the search follows the build.
    QTRY_VERIFY(!palette->isLoadingIndexes());
    QCOMPARE(palette->results().size(), 2);
    QVERIFY(QFile::exists(m_dir->path() + "/idx/text.dict"));
    // The stop list has been read from stoplist.dat by the time the index is built, with the blank
    // line left out.
    QCOMPARE(palette->indexes()[0]->m_mapStopList.size(), 2);
    QCOMPARE(palette->statusBar()->currentMessage(), QString("2 results found."));
    const QString html = palette->resultsBrowser()->toHtml();
    QVERIFY(html.contains("Barn Owl") && html.contains("Tawny Owl"));

    // Loaded now: the next search runs at once.
    palette->searchField()->setText("kite");
    palette->GoSearch();
    QVERIFY(!palette->isLoadingIndexes());
    QCOMPARE(palette->results().size(), 1);

    palette->searchField()->setText("nothing-here");
    // Only the difference is compared, so beeps from the searches above don't matter.
    const int beeps = m_prompter.beeps;
    palette->GoSearch();
    QCOMPARE(m_prompter.beeps, beeps + 1);
    QCOMPARE(palette->statusBar()->currentMessage(), QString("No results found!"));
    QVERIFY(palette->resultsBrowser()->toPlainText().contains("Sorry! No results found searching for 'nothing-here'."));
}

// Postings found out of order by a search: the index is rebuilt on the worker thread and the
// search answers from the rebuilt index.
void TestSearchPalette::damagedIndexIsRebuiltOnWorker()
{
    writeLibrary(0);
    writeIni();
    {
        // This palette only builds the index files. It must be gone before they are altered, so
        // that the next one has to read them from disk.
        auto first = makePalette();
        search(*first, "owl");
        QCOMPARE(first->results().size(), 2);
    }
    const QString dict = m_dir->path() + "/idx/text.dict";
    QByteArray bytes = readFile(dict);
    // The pattern is 4 + 4 + 2 + 4 = 14 bytes long, so the offset points at the first byte after
    // it.
    const qsizetype at = bytes.indexOf(fromHex("00000006 006f0077 006c 00000002")) + 14;
    // indexOf() gives -1 when the pattern is absent, and -1 + 14 is 13; any real match gives 14 or
    // more.
    QVERIFY(at >= 14);
    // Swaps the two 4-byte groups that follow the pattern. The file keeps its length and all its
    // bytes, so the damage shows only in the order of the values.
    writeFile(dict, bytes.left(at) + bytes.mid(at + 4, 4) + bytes.mid(at, 4) + bytes.mid(at + 8));

    auto palette = makePalette();
    search(*palette, "owl");
    QTRY_VERIFY(!palette->isLoadingIndexes());
    QCOMPARE(palette->results().size(), 2);
    QCOMPARE(palette->statusBar()->currentMessage(), QString("2 results found."));
    // The local copy was never changed, so this asks for the original 8 bytes back at their old
    // place: the file itself has been rewritten, not just the copy in memory.
    QCOMPARE(readFile(dict).indexOf(bytes.mid(at, 8)), at);
}

// The two numbers are the results found by the index as it was built and those found after the
// change. The names in the first column steer the test by their wording: one that starts with
// "many" takes the path of the rebuild, and one that ends with "added" writes a new page. "many
// added" does both.
void TestSearchPalette::changeSinceBuildIsAnsweredAgain_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("a new word in a page replaced after the build") << "new word" << "strigiformes" << 0 << 1;
    QTest::newRow("a page deleted") << "deleted" << "owl" << 2 << 1;
    QTest::newRow("a page changed while the index is opened") << "while opened" << "owl" << 2 << 1;
    QTest::newRow("many pages changed: built again in the background") << "many" << "strigiformes" << 0 << 1;
    QTest::newRow("a page added after the build, in a new folder") << "added" << "strigiformes" << 0 << 1;
    QTest::newRow("many pages added: built again in the background") << "many added" << "strigiformes" << 0 << 1;
}

// A search made before the look at the documents has ended answers from the index; when the
// look finds a change, the search is answered again from the documents as they are, and the
// status line says so. No search waits for the look or for a rebuild.
void TestSearchPalette::changeSinceBuildIsAnsweredAgain()
{
    QFETCH(QString, change);
    QFETCH(QString, query);
    QFETCH(int, before);
    QFETCH(int, after);
    writeLibrary(0);
    writeIni();
    {
        auto first = makePalette();
        search(*first, "owl");
        QCOMPARE(first->results().size(), 2);
    }
    const QString tawny = m_src + "/Aves/Strix/tawny.htm";
    const QString dict = m_dir->path() + "/idx/text.dict";
    // Kept to show later that a small change leaves the index files untouched.
    const QDateTime built = QFileInfo(dict).lastModified();
    // A clock tick apart from the build's read, so that a change time tells a save.
    QThread::msleep(20);
    auto palette = makePalette();
    FullTextIndex* index = palette->indexes()[0].get();
    // Shortens the time a page must have held still, so that the second answer comes soon.
    index->m_quietMs = 50;
    const bool many = change.startsWith("many");
    // With a limit of 0, a single changed page already counts as many, so the rebuild in the
    // background is tested without a large library.
    if (many)
        index->m_rebuildAbove = 0;
    // "while opened" matches none of these branches; its change is made further down, in the slot
    // on the status line.
    if (change == "new word" || change == "many")
        writeFile(tawny, page("Tawny Owl", "Strigiformes of the wood."));
    else if (change.endsWith("added"))
        writeFile(m_src + "/Aves/Strix/Ural/ural.htm", page("Ural Owl", "Strigiformes of the taiga."));
    else if (change == "deleted")
        QVERIFY(QFile::remove(tawny));
    QStringList statuses;
    // The slot runs at once in the window's thread, whenever the status line changes. For "while
    // opened" it rewrites the page at the very moment the index starts to load, after the search
    // has been asked. The new text has no "owl", so the count drops from 2 to 1.
    connect(palette->statusBar(), &QStatusBar::messageChanged, this, [&](const QString& text) {
        statuses << text;
        if (change == "while opened" && text == "Loading index : Text Pages")
            writeFile(tawny, page("Tawny", "The tawny bird calls in the wood."));
    });
    search(*palette, query);
    // The first answer still comes from the old index: a deleted page is listed, and a new word is
    // not yet found.
    QCOMPARE(palette->results().size(), before);
    // As a busy window would: the news is taken only once the rebuild has ended, and what it said
    // on its way does not follow the answer.
    if (many)
        index->waitForChangeLook();
    QTRY_VERIFY_WITH_TIMEOUT(palette->statusBar()->currentMessage().contains("answered again"), VESK_TEST_WAIT_MS);
    QCOMPARE(palette->results().size(), after);
    // The full line for "deleted" reads "1 results found. Text Pages: answered again, 1 document
    // changed since it was built."
    const QString said = many ? "Text Pages: answered again from the index built anew."
                              : "Text Pages: answered again, 1 document changed since it was built.";
    QCOMPARE(palette->statusBar()->currentMessage(),
             (after ? QString("%1 results found. ").arg(after) : QString("No results found! ")) + said);
    // Built again only when many changed, and then in the background: the search never waited.
    QCOMPARE(statuses.filter("Rebuilding index : ").size(), 0);
    // Its start is said unless it ended before the window took the news.
    QVERIFY(statuses.filter("it is built again meanwhile").size() <= (many ? 1 : 0));
    // One changed document is answered beside the index, without writing the files again.
    if (!many)
        QCOMPARE(QFileInfo(dict).lastModified(), built);
    if (change.endsWith("added"))
        QCOMPARE(palette->results().first().path, QString("Aves/Strix/Ural/ural.htm"));
    QVERIFY(!palette->isLoadingIndexes());
    // The next search answers the same at once, and says nothing more.
    search(*palette, query);
    QCOMPARE(palette->results().size(), after);
    QCOMPARE(palette->statusBar()->currentMessage(), after ? QString("%1 results found.").arg(after) : QString("No results found!"));
}

// A page appended to all the time (a log, a page being synced) costs no rebuild: the search
// answers every other document at once, leaves the page out while it changes and names it on
// the status line; once it holds still it is read again and answered.
void TestSearchPalette::busyPageIsLeftOutWhileItChanges()
{
    writeLibrary(0);
    writeIni();
    {
        auto first = makePalette();
        search(*first, "owl");
        QCOMPARE(first->results().size(), 2);
    }
    const QString dict = m_dir->path() + "/idx/text.dict";
    const QDateTime built = QFileInfo(dict).lastModified();
    const QString busy = m_src + "/Aves/Tyto alba/barn owl #1 100%.htm";
    // Written by the test and read by the appender on its own thread, hence atomic.
    std::atomic<bool> appending{true};
    // The file is opened, extended and closed on every round, some 10 ms apart, so its size and
    // its time keep moving, as with a log. Each added paragraph contains "owl", which matters for
    // the count at the end.
    std::thread appender([&] {
        while (appending) {
            QFile file(busy);
            if (file.open(QIODevice::Append))
                file.write("<p>The owl again.</p>\n");
            file.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // A failed check returns from the function at once, and destroying a std::thread that is still
    // joinable ends the whole process. The guard stops and joins the thread on every such way out.
    auto stopAppending = qScopeGuard([&] {
        appending = false;
        appender.join();
    });
    auto palette = makePalette();
    FullTextIndex* index = palette->indexes()[0].get();
    // Far beyond the appender's pace, however busy the machine.
    index->m_quietMs = 1500;
    QStringList statuses;
    connect(palette->statusBar(), &QStatusBar::messageChanged, this, [&](const QString& text) { statuses << text; });
    search(*palette, "owl");
    // The index still knows the busy page from the build, so the first answer has both. Only when
    // the page is seen to be changing does the count fall to 1.
    QCOMPARE(palette->results().size(), 2);
    const QString leftOut = "Text Pages: left out while it changes: Aves/Tyto alba/barn owl #1 100%.htm.";
    QTRY_VERIFY_WITH_TIMEOUT(palette->statusBar()->currentMessage().contains(leftOut), VESK_TEST_WAIT_MS);
    QCOMPARE(palette->statusBar()->currentMessage(), "1 results found. " + leftOut);
    QCOMPARE(palette->results().size(), 1);
    QCOMPARE(palette->results().first().path, QString("Aves/Strix/tawny.htm"));
    // Another search while the page is still busy: the status line must name it again, even though
    // this search finds its only result elsewhere.
    search(*palette, "tawny");
    QCOMPARE(palette->statusBar()->currentMessage(), "1 results found. " + leftOut);
    QCOMPARE(statuses.filter("Rebuilding").size(), 0);
    QCOMPARE(QFileInfo(dict).lastModified(), built);

    // Dismissed before the thread is joined by hand, since joining it a second time in the guard
    // would throw.
    stopAppending.dismiss();
    appending = false;
    appender.join();
    // The page now holds still and still contains "owl", so after the new reading the count
    // returns to 2, still without a rebuild.
    search(*palette, "owl");
    QTRY_VERIFY_WITH_TIMEOUT(palette->statusBar()->currentMessage().contains("answered again"), VESK_TEST_WAIT_MS);
    QCOMPARE(palette->statusBar()->currentMessage(),
             QString("2 results found. Text Pages: answered again, 1 document changed since it was built."));
    QCOMPARE(palette->results().size(), 2);
    QCOMPARE(statuses.filter("Rebuilding").size(), 0);
    QCOMPARE(QFileInfo(dict).lastModified(), built);
}

void TestSearchPalette::stoppedBuildIsNotWaitedFor_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("palette deleted") << "delete";
    QTest::newRow("window closed") << "close";
    QTest::newRow("data sources changed") << "sources";
}

// Deleting the palette, closing the window or changing the data sources in the middle of a
// build asks it to stop and waits only for that: no index files are left, and the next search
// builds the index again.
void TestSearchPalette::stoppedBuildIsNotWaitedFor()
{
    QFETCH(QString, how);
    // With the three bird pages this makes 303 documents, so a build stopped at the tenth is far
    // from its end.
    writeLibrary(300);
    writeIni();
    auto palette = makePalette();
    FullTextIndex* index = palette->indexes()[0].get();
    std::atomic<int> read{0};
    std::atomic<bool> reached{false};
    // The build waits at its tenth document until it is asked to stop, or for half a minute:
    // whoever waits for the whole build waits that long and finds the index written.
    const QMetaObject::Connection hook = connect(
        index, &FullTextIndex::message, index,
        [&read, &reached, index](const QString& text) {
            // Only messages with a percent sign count as progress. The counter goes up once for
            // each of them, and the wait happens at exactly the tenth.
            if (!text.contains('%') || ++read != 10)
                return;
            reached = true;
            QDeadlineTimer deadline(30000);
            while (!index->buildStop().isRequested() && !deadline.hasExpired())
                std::this_thread::yield();
        },
        Qt::DirectConnection);
    palette->searchField()->setText("owl");
    palette->GoSearch();
    QVERIFY(palette->isLoadingIndexes());
    QTRY_VERIFY_WITH_TIMEOUT(reached.load(), VESK_TEST_WAIT_MS);
    // In the first two cases the index is destroyed with its palette, so the raw pointer must not
    // be used after them. ReloadIndexes() keeps the object, and its flag can be read.
    if (how == "delete") {
        palette.reset();
    } else if (how == "close") {
        palette->SaveState();
        palette->Clear();
        palette.reset();
    } else {
        palette->ReloadIndexes();
        QVERIFY(!palette->isLoadingIndexes());
        QVERIFY(!index->m_bLoaded);
    }
    // The build may send one more message before it sees the request, hence 11 and not 10. A build
    // that ran on would have sent many more.
    QVERIFY2(read <= 11, qPrintable(QString::number(read)));
    QVERIFY(!QFile::exists(m_dir->path() + "/idx/text.dict"));
    QVERIFY(!QFile::exists(m_dir->path() + "/idx/text.docs"));

    // Only the case of the changed data sources still has its palette. The search is repeated
    // there with the text left in the field; the other two cases start over with a new palette.
    if (palette) {
        disconnect(hook);
        // As the main window does after the preferences.
        palette->GoSearch();
        QVERIFY(palette->isLoadingIndexes());
        palette->waitForIndexes();
    } else {
        palette = makePalette();
        search(*palette, "owl");
    }
    QCOMPARE(palette->results().size(), 2);
    QVERIFY(QFile::exists(m_dir->path() + "/idx/text.dict"));
}

void TestSearchPalette::stoplistThatIsNoFileIsEmpty()
{
    writeIni();
    auto palette = makePalette();
    const QString path = m_dir->path() + "/idx/stoplist.dat";
    QVERIFY(palette->LoadStoplist(path));
    QFile::remove(path);
    // Opening a FIFO to read blocks until someone writes to it, and nobody does here, so a plain
    // open would hang the test.
    QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QVERIFY(!palette->LoadStoplist(path));
    // The words read by the first call are dropped: a refused file leaves an empty list, not the
    // former one.
    QVERIFY(palette->stopList().isEmpty());
}

// Double and single quotes both mark a phrase, and each row uses one of them.
void TestSearchPalette::rejectedQueryKeepsPreviousSearch_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("warning");
    QTest::newRow("odd quotes") << "\"barn owl" << "Full Text Search: The closing quotation mark is missing.";
    QTest::newRow("wildcard in a phrase") << "'barn ow*'" << "Full Text Search: Using a wildcard within phrases is not allowed.";
}

void TestSearchPalette::rejectedQueryKeepsPreviousSearch()
{
    QFETCH(QString, query);
    writeLibrary(0);
    writeIni();
    auto palette = makePalette();
    // An apostrophe inside a word opens no phrase, so this query is accepted, and the term is kept
    // just as it was typed.
    search(*palette, "owl's");
    QCOMPARE(palette->results().size(), 2);
    QCOMPARE(palette->getSearchTerms(), QStringList{"owl's"});
    // Asked without search() and its wait: a bad query is refused inside GoSearch(), so the
    // warning is there when the call returns.
    palette->searchField()->setText(query);
    palette->GoSearch();
    QTEST(m_prompter.warnings.value(0), "warning");
    // searchText() stays with the last accepted query, although the field already shows the
    // refused one. Paging and sorting thus go on with a search that has results.
    QCOMPARE(palette->searchText(), QString("owl's"));
    QCOMPARE(palette->getSearchTerms(), QStringList{"owl's"});
    QCOMPARE(palette->results().size(), 2);
    QCOMPARE(m_settings->GetSetting("Search", "LastTerm"), QString("owl's"));
}

// Five results at two per page make three pages, numbered 0 to 2 by currentPage() and 1 to 3 in
// the text of the page. Going back from the first or on from the last changes nothing.
void TestSearchPalette::pagingLinks()
{
    writeLibrary(5);
    writeIni();
    auto palette = makePalette();
    search(*palette, "five");
    QCOMPARE(palette->results().size(), 5);
    QCOMPARE(palette->GetResultsPageCount(), 3);
    SearchResultsBrowser* browser = palette->resultsBrowser();
    auto click = [&](const char* action) { emit browser->linkClicked(QString("vesk://action/") + action); };
    QVERIFY(browser->toPlainText().contains("[Page 1]"));
    click("searchResultsPrevPage");
    QCOMPARE(palette->currentPage(), 0);
    click("searchResultsNextPage");
    QCOMPARE(palette->currentPage(), 1);
    QVERIFY(browser->toPlainText().contains("[Page 2]"));
    click("searchResultsLastPage");
    QCOMPARE(palette->currentPage(), 2);
    click("searchResultsNextPage");
    QCOMPARE(palette->currentPage(), 2);
    // Action names are compared with their capitals: this spelling is ignored, and the last page
    // stays.
    click("searchresultsfirstpage");
    QCOMPARE(palette->currentPage(), 2);
    click("searchResultsFirstPage");
    QCOMPARE(palette->currentPage(), 0);

    // Sorting by file name keeps all five and shows page 1.
    palette->sortCombo()->setCurrentIndex(1);
    // setCurrentIndex() doesn't emit activated(), which Qt sends only for a user's choice, so the
    // test sends it itself.
    emit palette->sortCombo()->activated(1);
    QCOMPARE(palette->results().size(), 5);
    QCOMPARE(palette->results().first().path, QString("Many/m000.htm"));
    QCOMPARE(palette->results().last().path, QString("Many/m004.htm"));
}

// An index in volumes of two documents: every result is paged, sorted and shown, and a damaged
// volume is rebuilt before anything is shown.
void TestSearchPalette::pagesCoverEveryVolume()
{
    writeLibrary(5);
    writeIni();
    // Checks the results, the last page and the order by name. A failed check inside leaves only
    // the lambda; QtTest still marks the whole test as failed.
    auto expectAll = [&](SearchPalette& palette) {
        QCOMPARE(palette.results().size(), 5);
        QCOMPARE(palette.GetResultsPageCount(), 3);
        QCOMPARE(palette.statusBar()->currentMessage(), QString("5 results found."));
        emit palette.resultsBrowser()->linkClicked("vesk://action/searchResultsLastPage");
        QVERIFY(palette.resultsBrowser()->toPlainText().contains("Many 4"));
        palette.sortCombo()->setCurrentIndex(1);
        emit palette.sortCombo()->activated(1);
        QStringList paths;
        for (const DocListEntry& e : palette.results().toList())
            paths << e.path;
        QCOMPARE(paths, (QStringList{"Many/m000.htm", "Many/m001.htm", "Many/m002.htm", "Many/m003.htm", "Many/m004.htm"}));
    };
    {
        auto palette = makePalette();
        // Must be set before the first search, which builds the index. Five numbered pages and
        // three bird pages are 8 documents, at two per volume 4 volumes.
        palette->indexes()[0]->m_maxDocuments = 2;
        search(*palette, "five");
        QCOMPARE(palette->indexes()[0]->volumeCount(), 4);
        expectAll(*palette);
    }
    const QString second = m_dir->path() + "/idx/text.2.dict";
    // Cuts the last two bytes off the second volume and leaves the others whole, so the damage
    // isn't in the first file that is read.
    writeFile(second, readFile(second).chopped(2));
    auto palette = makePalette();
    // The limit belongs to the index object and isn't carried over from the first palette, so it
    // is set again for the rebuild to make volumes of the same size.
    palette->indexes()[0]->m_maxDocuments = 2;
    search(*palette, "five");
    QTRY_VERIFY(!palette->isLoadingIndexes());
    expectAll(*palette);
    // Reads the files once more, to show that the volume on disk was repaired too.
    QVERIFY(palette->indexes()[0]->readDict());
}

void TestSearchPalette::assetLinkHandsOverDecodedPath()
{
    // Without the worker the page would be shown as plain text, and the HTML checked below would
    // hold no link.
    QVERIFY(useLayoutWorker());
    writeLibrary(0);
    writeIni();
    auto palette = makePalette();
    search(*palette, "voles");
    QCOMPARE(palette->results().size(), 1);
    QVERIFY(QTest::qWaitFor([&palette] { return !palette->resultsBrowser()->pending(); }, 10 * 60 * 1000));
    QSignalSpy selected(palette.get(), &SearchPalette::AssetSelected);
    // The link as the page holds it, through the browser's own click handling.
    const QString html = palette->resultsBrowser()->toHtml();
    const QString link = SearchResultsPage::assetLink("Aves/Tyto alba/barn owl #1 100%.htm");
    QVERIFY2(html.contains(link), qPrintable(html));
    // Sent to the browser with the encoded address. The palette must then report the path with its
    // blank, "#" and "%" restored, as it stands in the index.
    emit palette->resultsBrowser()->anchorClicked(QUrl(link));
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0][0].toString(), QString("Aves/Tyto alba/barn owl #1 100%.htm"));
    QCOMPARE(selected[0][1].value<OSType>(), OSType('srch'));
    QCOMPARE(selected[0][2].value<OSType>(), OSType('dclk'));
}

// The title says "first 300 only" from 300 results on, but the note in the question appears only
// when there are more than 300; the first two rows hold that border from both sides.
void TestSearchPalette::copyToBrowser_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("copied");
    QTest::addColumn<bool>("note");
    QTest::addColumn<QString>("title");
    QTest::newRow("301") << "plenty*" << 300 << true << "Search Results for 'plenty*' - (first 300 only)";
    QTest::newRow("300") << "three" << 300 << false << "Search Results for 'three' - (first 300 only)";
    QTest::newRow("5") << "five" << 5 << false << "Search Results for 'five'";
}

void TestSearchPalette::copyToBrowser()
{
    QFETCH(QString, query);
    QFETCH(int, copied);
    writeLibrary(301);
    writeIni();
    auto palette = makePalette();
    search(*palette, query);
    QList<BrowserSnapshot> received;
    connect(palette.get(), &SearchPalette::SearchResultsToSnapshot, this,
            [&](BrowserSnapshot s) { received << s; });
    // Answering No must leave the browser without a snapshot; the same link is then followed again
    // with Yes.
    m_prompter.answer = QMessageBox::No;
    emit palette->resultsBrowser()->linkClicked("vesk://action/searchResultsToSnapshot");
    QVERIFY(received.isEmpty());
    m_prompter.answer = QMessageBox::Yes;
    emit palette->resultsBrowser()->linkClicked("vesk://action/searchResultsToSnapshot");
    QCOMPARE(received.size(), 1);
    QTEST(m_prompter.questions.last().contains("NOTE: Only the first 300 results will be copied."), "note");
    QCOMPARE(received[0].m_urls.size(), copied);
    // The ids count from 0, so with 300 copied results the last one is 299.
    QCOMPARE(received[0].m_ids.last(), copied - 1);
    QCOMPARE(received[0].m_template, OSType('thum'));
    QTEST(received[0].m_title, "title");
    QCOMPARE(palette->statusBar()->currentMessage(), QString("%1 results copied to Browser.").arg(copied));
}

void TestSearchPalette::templateWithoutSectionIsReported()
{
    writeLibrary(0);
    writeIni();
    auto palette = makePalette();
    search(*palette, "owl");
    const QString before = palette->resultsBrowser()->toHtml();
    // Only the closing mark is taken out, so the section has a start and no end. The paging link
    // makes the palette read the template from disk again, which is why the change takes effect
    // without a new search.
    writeFile(m_dir->path() + "/Templates/SearchResults_Template.htm", QString(kTemplate).remove("<!-- /LAST -->").toUtf8());
    emit palette->resultsBrowser()->linkClicked("vesk://action/searchResultsLastPage");
    QVERIFY2(palette->statusBar()->currentMessage().contains("<!-- LAST -->"), qPrintable(palette->statusBar()->currentMessage()));
    QCOMPARE(palette->resultsBrowser()->toHtml(), before);
    QFile::remove(m_dir->path() + "/Templates/SearchResults_Template.htm");
    emit palette->resultsBrowser()->linkClicked("vesk://action/searchResultsLastPage");
    QVERIFY(palette->statusBar()->currentMessage().contains("missing"));
}

// The template is read once through the checked door: in place of a file, a FIFO or a link to a
// device is refused at once with the reason, and the page on show stays.
void TestSearchPalette::templateThatIsNoFileIsRefused_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("FIFO") << true;
    QTest::newRow("link to /dev/zero") << false;
}

void TestSearchPalette::templateThatIsNoFileIsRefused()
{
    QFETCH(bool, fifo);
    writeLibrary(0);
    writeIni();
    auto palette = makePalette();
    search(*palette, "owl");
    const QString before = palette->resultsBrowser()->toHtml();
    const QString file = m_dir->path() + "/Templates/SearchResults_Template.htm";
    // The file has to go first, as neither a FIFO nor a link can be made under a name that exists.
    QVERIFY(QFile::remove(file));
    // Held outside the branch so that the FIFO lives to the end and can be asked about its
    // readers.
    std::unique_ptr<WatchedFifo> pipe;
    if (fifo)
        pipe = std::make_unique<WatchedFifo>(file);
    else
        QVERIFY(QFile::link("/dev/zero", file));
    QElapsedTimer timer;
    timer.start();
    emit palette->resultsBrowser()->linkClicked("vesk://action/searchResultsLastPage");
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    QCOMPARE(palette->statusBar()->currentMessage(),
             "The results template cannot be read: " + file + " (not a regular file)");
    QCOMPARE(palette->resultsBrowser()->toHtml(), before);
    // Nobody may have opened the pipe to read: the file's kind has to be found out without such an
    // open.
    if (pipe)
        QCOMPARE(pipe->readers(), 0);
}

void TestSearchPalette::thumbnailsAreDocumentResources()
{
    writeLibrary(0);
    writeIni("ShowThumbnails=1");
    auto palette = makePalette();
    search(*palette, "voles");
    // Without a thumbnail cache the type icon stands in; the result is not left off.
    const QString path = "Aves/Tyto alba/barn owl #1 100%.htm";
    QTextDocument* doc = palette->resultsBrowser()->document();
    // Asks the document for the picture under the same address that the results page writes into
    // its image tag.
    const QVariant picture = doc->resource(QTextDocument::ImageResource, QUrl(SearchResultsPage::imageSource(path)));
    QVERIFY(picture.isValid());
    QCOMPARE(picture.value<QPixmap>().size(), QSize(40, 30));
    QVERIFY(palette->resultsBrowser()->toHtml().contains("Barn Owl"));
    // Any other picture is the placeholder, never a file the engine opens by itself.
    QImage big(300, 200, QImage::Format_RGB32);
    // 300 x 200 pixels, so that the size alone would show if the real file had been loaded in
    // place of the placeholder.
    big.fill(Qt::red);
    QVERIFY(big.save(m_src + "/big.png"));
    const QVariant other = doc->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(m_src + "/big.png"));
    QCOMPARE(other.value<QImage>().size(), ConfinedRichText::placeholder().size());
}

void TestSearchPalette::findInDocumentToggle()
{
    writeLibrary(0);
    writeIni("FindInDocument=1");
    auto palette = makePalette();
    QSignalSpy completed(palette.get(), &SearchPalette::searchCompleted);
    // Unticking sends searchCompleted with a null string, which tells listeners that there is
    // nothing to look for in the document.
    palette->findInDocumentBox()->setChecked(false);
    QCOMPARE(completed.size(), 1);
    QVERIFY(completed[0][0].toString().isNull());
    palette->findInDocumentBox()->setChecked(true);
    search(*palette, "\"Barn Owl\" hunts");
    // One signal for unticking, one for ticking again and one for the search make three, so the
    // last has index 2.
    QCOMPARE(completed.size(), 3);
    QCOMPARE(completed[2][0].toString(), QString("Barn Owl hunts"));
    // The quoted phrase stays together as one entry, while the text in the first argument merely
    // loses its quotation marks.
    QCOMPARE(completed[2][1].toStringList(), (QStringList{"Barn Owl", "hunts"}));
}

void TestSearchPalette::resultsAreTriedAsTheyOpen_data()
{
    QTest::addColumn<QString>("paragraph"); // of the results template, after a bold heading
    QTest::addColumn<bool>("costly");
    QTest::newRow("2,000,000 letters without a break") << QString(2000000, QLatin1Char('a')) << true;
    QTest::newRow("a line of text") << QStringLiteral("Owls and their kin.") << false;
}

// A results page holds its rich text only once the layout worker has laid it out as the browser
// does: its plain text until then, the window answering meanwhile; then as written, or plain
// under the notice. The same page again answers at once.
void TestSearchPalette::resultsAreTriedAsTheyOpen()
{
    QFETCH(QString, paragraph);
    QFETCH(bool, costly);
    QVERIFY(useLayoutWorker());
    QString tmpl = QString::fromLatin1(kTemplate);
    // The bold heading is there as a probe: bold text in the document means the rich text is on
    // show, and its absence means the plain text is.
    tmpl.replace("<body>", "<body><p><b>Results</b></p><p>" + paragraph + "</p>");
    writeFile(m_dir->path() + "/Templates/SearchResults_Template.htm", tmpl.toUtf8());
    writeLibrary(0);
    writeIni();
    auto palette = makePalette();
    SearchResultsBrowser* results = palette->resultsBrowser();
    int ticks = 0;
    // Ticks only while the event loop runs, so a rising count shows that the window wasn't blocked
    // by the worker's trial.
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    search(*palette, "owl");
    // A cheap one may be answered before the window looks.
    QVERIFY(results->pending() || !costly);
    // As long as the verdict is open, the rich text must not be in the document.
    QVERIFY(!results->pending() || !holdsBold(results->document()));
    QVERIFY(results->toPlainText().startsWith("Results"));
    // Taken after search(), so that ticks during the build of the index don't count as a sign of
    // life during the trial.
    const int ticksBefore = ticks;
    QVERIFY(QTest::qWaitFor([results] { return !results->pending(); }, 10 * 60 * 1000));
    if (costly)
        QVERIFY2(ticks > ticksBefore, "the window's timer never fired while the worker tried the results");
    QCOMPARE(holdsBold(results->document()), !costly);
    QCOMPARE(results->toPlainText().startsWith(LayoutBackstop::plainNotice()), costly);

    // The verdict on this page is kept, for the costly page as well: nothing is pending after the
    // second search, and the outcome is the same.
    search(*palette, "owl");
    QVERIFY(!results->pending());
    QCOMPARE(holdsBold(results->document()), !costly);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestSearchPalette)
#include "tst_searchpalette.moc"
