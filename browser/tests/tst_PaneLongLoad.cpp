// A long load of the pane behind its progress window: cancelled before the view changes it
// leaves view and history as they were; cancelled while tiles are made it keeps those made,
// as recorded; an import asked for meanwhile is refused with a message and never done later.
#include "testutil_pane.h"

#include "AssetImporter.h"
#include "BrowserSnapshot.h"
#include "CAssetList.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "ProgressPump.h"
#include "ProgressWindow.h"
#include "VeskViewer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace PaneTest;

namespace {

// The addresses stand in tile order, so comparing two of these lists notices a tile swapped or
// replaced as well as a changed count.
QStringList urlsOf(CPresenter* pane)
{
    QStringList out;
    for (VeskViewer* v : pane->viewers())
        out << v->getUrl();
    return out;
}

// Runs during(window) at every turn of the event loop while a progress window is active.
class DuringLoad
{
public:
    // The lambda holds this and the connection ends with m_turn, so the object must stay where it
    // was built and outlive the load it watches. The callback may use locals by reference as long
    // as they are declared before it.
    explicit DuringLoad(std::function<void(ProgressWindow*)> during)
        : m_during(std::move(during))
    {
        // A zero interval fires whenever the event loop has nothing else waiting. LoadFromSnapshot
        // runs on the same thread, so these turns come during a load only when the load itself
        // lets events run.
        m_turn.setInterval(0);
        QObject::connect(&m_turn, &QTimer::timeout, [this] {
            auto* w = qobject_cast<ProgressWindow*>(QApplication::activeModalWidget());
            // A click or key sent to a window that is not yet active, or to a disabled button,
            // could be lost, so the callback waits until both conditions hold. Another modal
            // window gives null from the cast and is passed over.
            if (w && w->isActiveWindow() && w->cancelButton()->isEnabled()) {
                ++turns;
                m_during(w);
            }
        });
        m_turn.start();
    }

    int turns = 0;

private:
    std::function<void(ProgressWindow*)> m_during;
    QTimer m_turn;
};

// The click goes to the native window at the button's centre in window coordinates, so it passes
// through the window's own event delivery and not straight into the button.
void clickCancel(ProgressWindow* w)
{
    QPushButton* cancel = w->cancelButton();
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(w, cancel->rect().center()));
}

// Stands in for the real importer and records each file list it is given, so an empty calls list
// means that no request got as far as an import.
struct Importer : AssetImporter {
    void importAssets(CPresenter*, const QStringList& files, const QString&, const QString&) override { calls.append(files); }
    QList<QStringList> calls;
};

} // namespace

class tst_PaneLongLoad : public QObject
{
    Q_OBJECT
private slots:
    // QTest runs init and cleanup around every data row, even one that failed. The interval is a
    // static default shared by the whole process, so cleanup has to put 100 back.
    void init() { ProgressPump::setDefaultInterval(0); }
    void cleanup() { ProgressPump::setDefaultInterval(100); }
    void cancelBeforeTheViewChangesKeepsIt_data();
    void cancelBeforeTheViewChangesKeepsIt();
    void cancelWhileTilesAreMadeKeepsThoseMade();
    void oneWindowStandsForTheWholeOpen_data();
    void oneWindowStandsForTheWholeOpen();
    void cancelledBackOrForwardRecordsWhatIsShown_data();
    void cancelledBackOrForwardRecordsWhatIsShown();
    void importDuringALoadIsRefused();

private:
    // A pane showing two pictures in the quad view, and a snapshot file of many beside it.
    std::unique_ptr<CPresenter> paneWithTaxon(Content& c);
    QString manyFile(Content& c, OSType layout);
};

// The list and the taxon are destroyed when this returns, while the tests go on reading
// pane->m_taxon and pane->m_allAssets, so those must not point at these two. The pane is shown
// because a tile's isVisible() is false under a hidden parent.
std::unique_ptr<CPresenter> tst_PaneLongLoad::paneWithTaxon(Content& c)
{
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    pane->show();
    std::unique_ptr<CAssetList> list(c.makeList({{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}));
    std::unique_ptr<CTaxon> taxon(c.makeTaxon());
    pane->SetTaxon(taxon.get(), list.get(), 'quad');
    return pane;
}

// All 3000 entries name the same picture but carry their own index from 0 to 2999; the number is
// what makes reading, checking and tile making long enough to be interrupted. A failed save gives
// an empty string, because QVERIFY returns without a value and cannot stand in a function like
// this one.
QString tst_PaneLongLoad::manyFile(Content& c, OSType layout)
{
    BrowserSnapshot s;
    s.m_template = layout;
    s.m_title = QStringLiteral("Many");
    for (int i = 0; i < 3000; ++i)
        s.appendItem(i, c.src1 + "/Birds/Gull/GULL01_000.jpg");
    const QString file = c.dir.path() + "/Many.lxt";
    return s.SaveAs(file) ? file : QString();
}

void tst_PaneLongLoad::cancelBeforeTheViewChangesKeepsIt_data()
{
    // The column "how" picks the road into the load and "stage" is the start of the progress line
    // at which Cancel is clicked. A snapshot handed over in memory has been read already, so its
    // row waits for the checking stage.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("stage");
    QTest::newRow("file, while read") << "file" << "Reading snapshot";
    QTest::newRow("file, while checked") << "file" << "Loading snapshot";
    QTest::newRow("search results") << "snapshot" << "Loading snapshot";
    QTest::newRow("Forward") << "forward" << "Loading snapshot";
}

// Notes tiles, layout, taxon and history, cancels once at the given stage, and then expects each
// of them unchanged. The file asks for 'thum' while the pane shows 'quad', so a view that had been
// replaced would show up in the layout too.
void tst_PaneLongLoad::cancelBeforeTheViewChangesKeepsIt()
{
    QFETCH(QString, how);
    QFETCH(QString, stage);
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane = paneWithTaxon(c);
    const QString file = manyFile(c, 'thum');
    QVERIFY(!file.isEmpty());
    if (how == "forward") {
        // Many, then back to the taxon: Forward shows Many again.
        QVERIFY(pane->LoadFromSnapshot(file));
        // The taxon is entry 0 and Many entry 1, so going back leaves one entry ahead for
        // GoForward.
        pane->GoBack();
        QCOMPARE(pane->historyIndex(), 0);
    }
    const QStringList shown = urlsOf(pane.get());
    const int index = pane->historyIndex();
    const int count = pane->historyCount();
    const QString taxonDir = pane->m_taxon->m_dir;
    // Guards the later comparisons: two empty lists would also be equal.
    QCOMPARE(shown.size(), 2);

    bool cancelled = false;
    DuringLoad during([&](ProgressWindow* w) {
        // The timer goes on firing after the click, so the flag keeps it to one. The line goes on
        // after the stage name with dots and a percentage, hence startsWith.
        if (!cancelled && w->label()->text().startsWith(stage)) {
            // Nothing of the view has changed yet.
            QCOMPARE(urlsOf(pane.get()), shown);
            // A failed comparison above returns from this lambda only, so the click is left out
            // and the load runs on; cancelled then stays false and the check after the load fails
            // as well.
            clickCancel(w);
            cancelled = true;
        }
    });
    QString error;
    // Starts as true so that the file and snapshot roads have to report the cancel themselves.
    bool result = true;
    if (how == "file") {
        result = pane->LoadFromSnapshot(file, &error);
    } else if (how == "snapshot") {
        BrowserSnapshot s;
        QVERIFY(s.LoadChosen(file));
        result = pane->setSnapshot(&s, true);
    } else {
        // This road's outcome is not taken from a return value; result is set by hand and the
        // comparisons of view and history below decide the row.
        pane->GoForward();
        result = false;
    }
    QVERIFY(cancelled);
    QVERIFY(!result);
    // An empty text sets a cancel apart from a load that failed for a reason worth telling.
    QCOMPARE(error, QString());
    QVERIFY(!pane->isLoading());
    QCOMPARE(pane->m_layoutTemplate, OSType('quad'));
    QCOMPARE(urlsOf(pane.get()), shown);
    QCOMPARE(pane->m_allAssets->count(), 2);
    QCOMPARE(pane->m_taxon->m_dir, taxonDir);
    QCOMPARE(pane->historyIndex(), index);
    QCOMPARE(pane->historyCount(), count);
    // And the pane goes on as before.
    pane->OnPresenterAction('sngl');
    QCOMPARE(pane->viewers().size(), 1);
}

// Cancels once ten or more thumbnails stand and expects the load to count as done: it returns
// true, and tiles, shown assets and the new history entry all agree on the shorter number.
void tst_PaneLongLoad::cancelWhileTilesAreMadeKeepsThoseMade()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane = paneWithTaxon(c);
    const QString file = manyFile(c, 'thum');
    const int count = pane->historyCount();
    int madeAtCancel = -1;
    DuringLoad during([&](ProgressWindow* w) {
        // The earlier quad view has two tiles and stands until the new one replaces it, so layout
        // and count together show that the tiles seen belong to the new view.
        if (madeAtCancel < 0 && pane->m_layoutTemplate == 'thum' && pane->viewers().size() >= 10) {
            madeAtCancel = int(pane->viewers().size());
            clickCancel(w);
        }
    });
    QVERIFY(pane->LoadFromSnapshot(file));
    QVERIFY(madeAtCancel >= 10);
    const int made = int(pane->viewers().size());
    // A tile or more may still be finished between the click and the stop, so made may exceed
    // madeAtCancel. A full thumbnail view of this file has 300 tiles, so fewer than 300 shows that
    // the making was cut short.
    QVERIFY2(made >= madeAtCancel && made < 300, qPrintable(QString::number(made)));
    // The asset list is cut to the tiles made; otherwise positions in it would have no tile to
    // match.
    QCOMPARE(pane->m_shownAssets->count(), made);
    for (int i = 0; i < made; ++i) {
        QCOMPARE(pane->viewers().at(i)->getIndex(), long(i));
        QVERIFY(pane->viewers().at(i)->isVisible());
    }
    QCOMPARE(pane->getHeading(), QStringLiteral("Many"));
    // The history records the view as it stands.
    QCOMPARE(pane->historyCount(), count + 1);
    // With one entry before, count is 1: the new entry has index 1 and the history holds 2.
    QCOMPARE(pane->historyIndex(), count);
    QCOMPARE(pane->history().at(count).m_urls.size(), made);
    pane->GoBack();
    QCOMPARE(pane->m_layoutTemplate, OSType('quad'));
    QCOMPARE(pane->viewers().size(), 2);
}

void tst_PaneLongLoad::oneWindowStandsForTheWholeOpen_data()
{
    QTest::addColumn<bool>("escWhileRead");
    QTest::newRow("opened") << false;
    QTest::newRow("Esc while read") << true;
}

// Follows the progress windows through a whole open. Reading and checking must share one window,
// and that window must be hidden once, after the last turn counted.
void tst_PaneLongLoad::oneWindowStandsForTheWholeOpen()
{
    QFETCH(bool, escWhileRead);
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane = paneWithTaxon(c);
    const QString file = manyFile(c, 'thum');
    const QStringList shown = urlsOf(pane.get());
    const int count = pane->historyCount();

    // Every window that stood, the turns at which one was hidden, and the lines shown.
    QList<ProgressWindow*> windows;
    QList<int> hiddenAt;
    QStringList stages;
    int turns = 0;
    // Notes the turn number at each hide. It holds pointers to the test's locals, which are set
    // before the filter is installed on a window.
    struct HideWatch : QObject {
        QList<int>* hiddenAt;
        int* turns;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Hide)
                hiddenAt->append(*turns);
            // False lets the window handle the event itself; true would swallow it.
            return false;
        }
    } watch;
    watch.hiddenAt = &hiddenAt;
    watch.turns = &turns;
    DuringLoad during([&](ProgressWindow* w) {
        ++turns;
        // Windows are told apart by address, and the filter goes on once for each, since a second
        // window would add its own entry to the list.
        if (!windows.contains(w)) {
            windows << w;
            w->installEventFilter(&watch);
        }
        // Keeps what stands before the first dot, so "Reading snapshot... 12%" becomes "Reading
        // snapshot" and a changing percentage adds no new stage.
        const QString stage = w->label()->text().section(QLatin1Char('.'), 0, 0);
        if (stages.isEmpty() || stages.last() != stage)
            stages << stage;
        if (escWhileRead && stage == QStringLiteral("Reading snapshot"))
            QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
    });
    const bool result = pane->LoadFromSnapshot(file);
    // One window, hidden once, when the open was over.
    QCOMPARE(windows.size(), 1);
    // If the load took 40 turns the list must be {40}. A window hidden between the stages and
    // shown again would leave an earlier number in front of it.
    QCOMPARE(hiddenAt, QList<int>({turns}));
    if (escWhileRead) {
        QVERIFY(!result);
        // Cancelled at once: the second stage never began.
        QCOMPARE(stages, QStringList({"Reading snapshot"}));
        QCOMPARE(pane->historyCount(), count);
        QCOMPARE(urlsOf(pane.get()), shown);
    } else {
        QVERIFY(result);
        QCOMPARE(stages, QStringList({"Reading snapshot", "Loading snapshot"}));
        QCOMPARE(pane->getHeading(), QStringLiteral("Many"));
        QCOMPARE(pane->historyCount(), count + 1);
    }
}

void tst_PaneLongLoad::cancelledBackOrForwardRecordsWhatIsShown_data()
{
    QTest::addColumn<bool>("back");
    QTest::newRow("Back") << true;
    QTest::newRow("Forward") << false;
}

// Moves through the history onto the long entry and cancels while its tiles are made. The pane
// must stand on that entry, and the entry itself is rewritten to the tiles made, with no entry
// added.
void tst_PaneLongLoad::cancelledBackOrForwardRecordsWhatIsShown()
{
    QFETCH(bool, back);
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane = paneWithTaxon(c);
    const QString file = manyFile(c, 'thum');
    // The taxon, then Many; for Back a view after it, for Forward back to the taxon.
    QVERIFY(pane->LoadFromSnapshot(file));
    const int many = pane->historyIndex();
    if (back) {
        pane->OnPresenterAction('sngl');
        // The single view is recorded as an entry after Many, so GoBack from it leads to Many.
        QCOMPARE(pane->historyIndex(), many + 1);
    } else {
        pane->GoBack();
        QCOMPARE(pane->historyIndex(), many - 1);
    }
    // Taken after the preparation: three entries for Back (taxon, Many, single view) and two for
    // Forward.
    const int count = pane->historyCount();
    bool cancelled = false;
    DuringLoad during([&](ProgressWindow* w) {
        if (!cancelled && pane->m_layoutTemplate == 'thum' && pane->viewers().size() >= 10) {
            cancelled = true;
            clickCancel(w);
        }
    });
    if (back)
        pane->GoBack();
    else
        pane->GoForward();
    QVERIFY(cancelled);
    const int made = int(pane->viewers().size());
    QVERIFY2(made >= 10 && made < 3000, qPrintable(QString::number(made)));
    QCOMPARE(pane->historyIndex(), many);
    QCOMPARE(pane->historyCount(), count);
    QCOMPARE(pane->history().at(many).m_urls.size(), made);
    QCOMPARE(pane->history().at(many).m_title, QStringLiteral("Many"));
    // Shown again, the entry gives the same view.
    pane->GoBack();
    pane->GoForward();
    // The flag is still true, so this showing is not cancelled and runs to its end; an equal count
    // therefore comes from the shortened entry.
    QCOMPARE(pane->viewers().size(), made);
}

// Asks for the same import twice in the middle of a load, then once after it. The last request
// must reach the importer, which shows that the load was the cause of the refusals and not the
// arguments.
void tst_PaneLongLoad::importDuringALoadIsRefused()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane = paneWithTaxon(c);
    Importer importer;
    pane->setAssetImporter(&importer);
    nameTaxon(pane.get(), QStringLiteral("Gull"));
    const QString gull = c.src1 + "/Birds/Gull";
    const QStringList files{gull + "/GULL01_001.jpg"};
    const QString file = manyFile(c, 'thum');
    QSignalSpy messages(pane.get(), &CPresenter::message);

    // Both ways in: the navigator's drop (straight to the import) and File > Import (as a
    // drop from outside ends).
    bool asked = false;
    DuringLoad during([&](ProgressWindow*) {
        if (asked || pane->m_layoutTemplate != 'thum')
            return;
        // Set before the two requests, so a turn of the event loop inside them could not ask
        // again.
        asked = true;
        pane->ImportAssets(files, QStringLiteral("Gull"), gull);
        pane->OnUrlListDropped(files, 'extn');
    });
    QVERIFY(pane->LoadFromSnapshot(file));
    QVERIFY(asked);
    QStringList texts;
    for (const QList<QVariant>& m : std::as_const(messages))
        texts << m.at(0).toString();
    // Other messages of the load are in the list too, so the refusal is counted by its text: one
    // for each way in.
    QCOMPARE(texts.count(QStringLiteral("Not imported: wait until the loading has finished")), 2);
    // Nothing of it comes back once the load is over.
    QTest::qWait(300);
    // The wait before this gives a queued call or a short timer the chance to run, so a request
    // that was merely put off would be seen here.
    QVERIFY(importer.calls.isEmpty());
    pane->ImportAssets(files, QStringLiteral("Gull"), gull);
    QCOMPARE(importer.calls, QList<QStringList>{files});
}

QTEST_MAIN(tst_PaneLongLoad)
#include "tst_PaneLongLoad.moc"
