// The pane's heading as the user edits it, and the tile captions written, shown and hidden.
#include "testutil_fifo.h"
#include "testutil_pane.h"
#include "testutil_richtext.h"

#include "BrowserSnapshot.h"
#include "CAssetList.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "ConfinedRichText.h"
#include "HeadingTextEdit.h"
#include "LayoutBackstop.h"
#include "XMP_Metadata.h"

#include <QElapsedTimer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace PaneTest;

namespace {
void showTaxon(Content& c, CPresenter* pane, const QList<QPair<QString, OSType>>& assets, OSType layout)
{
    std::unique_ptr<CAssetList> list(c.makeList(assets));
    std::unique_ptr<CTaxon> taxon(c.makeTaxon());
    pane->SetTaxon(taxon.get(), list.get(), layout);
}

// A sidecar with an English title and description for an asset of the Gull folder.
void writeSidecar(const Content& c, const QString& base, const QString& title, const QString& description)
{
    QFile f(c.src1 + "/Birds/Gull/" + base + ".xmp");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
             "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
             "xmlns:asset=\"http://ns.example.org/asset/\"><asset:taxon>GULL01</asset:taxon>"
             "<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">"
             + title + "</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt><rdf:li xml:lang=\"en\">" + description
             + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>")
                .toUtf8());
}
} // namespace

class tst_PresenterHeading : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void editedTitleRenamesTheCurrentEntry();
    void captionsShownAndHiddenPerTemplate();
    void appliedChangesKeepTheCaptionRule();
    void hostileSnapshotTitlesShowQuickly_data();
    void hostileSnapshotTitlesShowQuickly();
    void pastesAndDropsIntoTheTitleAreBounded_data();
    void pastesAndDropsIntoTheTitleAreBounded();
    void headingIsTriedAsItOpens_data();
    void headingIsTriedAsItOpens();
};

namespace {
// The layout worker, with wall caps far beyond what a loaded machine adds.
bool useLayoutWorker(const QString& program = QStringLiteral(VESK_LAYOUT_WORKER), int loadAllowanceMs = 10 * 60 * 1000)
{
    LayoutBackstop::setWorkerProgram(program);
    LayoutBackstop::setLoadAllowanceMs(loadAllowanceMs);
    return LayoutBackstop::waitUntilReady(60000);
}
} // namespace

void tst_PresenterHeading::initTestCase()
{
    QVERIFY(useLayoutWorker());
}

void tst_PresenterHeading::editedTitleRenamesTheCurrentEntry()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    showTaxon(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'quad');
    pane->OnPresenterAction('sngl');
    QCOMPARE(pane->historyCount(), 2);
    const QString before = pane->history().at(0).m_title;

    HeadingTextEdit* heading = pane->heading();
    QVERIFY(heading->isReadOnly());
    QSignalSpy edited(heading, &HeadingTextEdit::headingChanged);
    pane->setHeading("<b>written by the pane</b>");
    QCOMPARE(edited.count(), 0);

    std::unique_ptr<QMenu> menu(heading->createPopupMenu(QPoint()));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QString("Edit Title"));
    QVERIFY(!menu->actions().first()->isChecked());
    menu->actions().first()->trigger();
    QVERIFY(!heading->isReadOnly());
    QVERIFY(heading->textCursor().hasSelection());

    // Typing replaces the selected heading; Return adds no second line.
    QTest::keyClicks(heading, "Gulls & Terns");
    QTest::keyClick(heading, Qt::Key_Return);
    QTest::keyClick(heading, Qt::Key_Enter);
    QCOMPARE(heading->document()->blockCount(), 1);
    QCOMPARE(heading->toPlainText(), QString("Gulls & Terns"));
    QVERIFY(edited.count() >= 13);
    QCOMPARE(pane->history().at(1).m_title, QString("Gulls &amp; Terns"));
    QCOMPARE(pane->history().at(0).m_title, before);

    std::unique_ptr<QMenu> again(heading->createPopupMenu(QPoint()));
    QVERIFY(again->actions().first()->isChecked());
    again->actions().first()->trigger();
    QVERIFY(heading->isReadOnly());
    QVERIFY(!heading->textCursor().hasSelection());

    // Back and Forward show the renamed entry's title as it was typed.
    pane->GoBack();
    pane->GoForward();
    QCOMPARE(heading->toPlainText(), QString("Gulls & Terns"));
    BrowserSnapshot s;
    QVERIFY(pane->getSnapshot(&s, true));
    QCOMPARE(s.m_title, QString("Gulls &amp; Terns"));
}

void tst_PresenterHeading::hostileSnapshotTitlesShowQuickly_data()
{
    QTest::addColumn<QString>("title"); // {root}: the test's folder, outside the data sources
    QTest::addColumn<QString>("text");  // the start of what the heading shows

    QTest::newRow("5,000 nested tables") << "Gull" + QString("<table><tr><td>").repeated(5000) + "x" << "Gull";
    QTest::newRow("100,000 nested divs") << "Gull" + QString("<div>").repeated(100000) + "x" << "Gull";
    QTest::newRow("5 MB") << QString("Gull ").repeated(1000000) << "Gull Gull";
    QTest::newRow("an outside picture") << "<b>Gull</b><img src=\"{root}/outside.png\">" << "Gull\uFFFC";
    QTest::newRow("a FIFO picture") << "<b>Gull</b><img src=\"{root}/fifo.png\">" << "Gull\uFFFC";
    QTest::newRow("a style sheet") << "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"{root}/fifo.png\"></head>"
                                      "<body><b>Gull</b></body></html>" << "Gull";
    // 997 characters: the span alone made the engine build a million cells.
    QTest::newRow("a wide span") << "Gull<table><tr><td colspan=20000>a</td></tr>" + QString("<tr><td>b</td></tr>").repeated(50)
                                        + "<tr><td style=\"margin-top:2000000px\">c</td></tr>"
                                 << "Gull";
}

// A snapshot's title is handed to the engine as any content is: bounded, and reading no file.
void tst_PresenterHeading::hostileSnapshotTitlesShowQuickly()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    QImage big(300, 200, QImage::Format_RGB32);
    big.fill(Qt::red);
    QVERIFY(big.save(c.dir.path() + "/outside.png"));
    WatchedFifo fifo(c.dir.path() + "/fifo.png");
    QVERIFY(fifo.isValid());
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    BrowserSnapshot s;
    s.m_template = 'quad';
    s.m_title = title.replace("{root}", c.dir.path());
    s.appendItem(0, c.src1 + "/Birds/Gull/GULL01_000.jpg");
    QVERIFY(s.SaveAs(c.dir.path() + "/Title.lxt"));

    QElapsedTimer timer;
    timer.start();
    QVERIFY(pane->LoadFromSnapshot(c.dir.path() + "/Title.lxt"));
    HeadingTextEdit* heading = pane->heading();
    QVERIFY(QTest::qWaitFor([heading] { return !heading->pending(); }, 10 * 60 * 1000));
    const int height = heading->heightForWidth(600);
    qInfo("shown in %lld ms", qint64(timer.elapsed()));
    // A hang guard: what it catches takes minutes or never ends; 60 s is far beyond a sanitized
    // build on a loaded two-core machine.
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(heading->toPlainText().startsWith(text), qPrintable(heading->toPlainText().left(40)));
    QVERIFY(pane->getHeading().size() <= HeadingTextEdit::kMaxLength);
    // The lengths the engine laid out are what the title's text needs. Laid out as heightForWidth() lays it out, asking the heading for resources.
    std::unique_ptr<QTextDocument> laid(heading->document()->clone(heading));
    laidOutHeight(laid.get(), 600);
    int lines = 0;
    for (QTextBlock b = laid->begin(); b.isValid(); b = b.next())
        lines += b.layout() ? b.layout()->lineCount() : 0;
    QVERIFY2(height < 100 * (lines + 1), qPrintable(QString::number(height)));
    // Neither the outside picture nor the style sheet's font reached the heading.
    if (title.size() < 1000 && !title.contains(QLatin1String("<table")))
        QVERIFY2(height < 100, qPrintable(QString::number(height)));
    QCOMPARE(fifo.readers(), 0);
}

void tst_PresenterHeading::captionsShownAndHiddenPerTemplate()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c("[PresenterTemplates]\nspec=<map Scale=\"4\"/>\nthum=<map Scale=\"4\"/>\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    writeSidecar(c, "GULL01_000", "Gull", "On the shore");
    writeSidecar(c, "GULL01_001", "Gull", "");
    showTaxon(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}, {"GULL01_002.htm", 'html'}}, 'spec');
    QList<VeskViewer*> tiles = pane->viewers();
    QCOMPARE(tiles.size(), 3);
    // A taxon without metadata is no species page: title and description, less a dangling " - ".
    QCOMPARE(tiles.at(0)->caption(), QString("Gull - On the shore"));
    QCOMPARE(tiles.at(1)->caption(), QString("Gull"));

    QSignalSpy arranged(pane.get(), &CPresenter::LayoutChanged);
    pane->HideViewerCaptions(true);
    QCOMPARE(arranged.count(), 1);
    QVERIFY(!tiles.at(0)->isCaptionVisible());
    QVERIFY(!tiles.at(1)->isCaptionVisible());
    QVERIFY(tiles.at(2)->isCaptionVisible()); // a text page keeps its strip
    pane->HideViewerCaptions(true);
    QCOMPARE(arranged.count(), 1);

    // Each template keeps its own flag.
    pane->OnPresenterAction('thum');
    QVERIFY(pane->m_bCaptionsVisible);
    pane->OnPresenterAction('spec');
    QVERIFY(!pane->m_bCaptionsVisible);
    QVERIFY(!pane->viewers().at(0)->isCaptionVisible());

    pane->HideViewerCaptions(false);
    for (VeskViewer* v : pane->viewers())
        QVERIFY(v->isCaptionVisible());
}

// An edit applied in the inspector refreshes the caption by the pane's rule, not as the bare
// description the tile writes on its own.
void tst_PresenterHeading::appliedChangesKeepTheCaptionRule()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c("[PresenterTemplates]\nspec=<map Scale=\"4\"/>\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    writeSidecar(c, "GULL01_000", "Gull", "On the shore");
    writeSidecar(c, "GULL01_001", "Gull", "In flight");
    showTaxon(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'spec');
    QList<VeskViewer*> tiles = pane->viewers();
    QCOMPARE(tiles.size(), 2);
    XMP_Metadata* md = tiles.at(0)->getMetadata();
    QVERIFY(md);
    QVERIFY(md->setPropertyValue("dc", "title", "Herring Gull", "en"));
    pane->ApplyMetadataChanges(tiles.at(0)->m_url);
    QCOMPARE(tiles.at(0)->caption(), QString("Herring Gull - On the shore"));
    QCOMPARE(tiles.at(1)->caption(), QString("Gull - In flight"));

    pane->ApplyMetadataChanges(c.src1 + "/Birds/Gull/GULL01_009.jpg"); // shown by no tile
    QCOMPARE(tiles.at(0)->caption(), QString("Herring Gull - On the shore"));
}

void tst_PresenterHeading::pastesAndDropsIntoTheTitleAreBounded_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("drop"); // a drop, else the paste key

    const QString margins = QStringLiteral("<p style=\"margin-top:2000000px\">x</p>").repeated(8);
    QTest::newRow("huge margins pasted") << "text/html" << margins << false;
    QTest::newRow("huge margins dropped") << "text/html" << margins << true;
    QTest::newRow("100,000 characters of text pasted") << "text/plain" << QString("Gull ").repeated(20000) << false;
    QTest::newRow("100,000 characters of markup dropped") << "text/html" << QString("<b>Gull</b> ").repeated(8000) << true;
}

// What is pasted or dropped in Edit Title reaches the engine bounded, and the title stays within
// the heading's length.
void tst_PresenterHeading::pastesAndDropsIntoTheTitleAreBounded()
{
    QFETCH(QString, format);
    QFETCH(QString, data);
    QFETCH(bool, drop);
    HeadingTextEdit heading;
    heading.resize(600, 40);
    heading.show();
    heading.showHeading(QStringLiteral("Gull"));
    heading.OnPopupMenuSelected(1);
    heading.moveCursor(QTextCursor::End);
    auto* mime = new QMimeData;
    mime->setData(format, data.toUtf8());

    const qint64 start = threadProcessorMs();
    if (drop) {
        // The toolkit hands a drop to the widget that took the drag's entry.
        const QPoint at(heading.viewport()->width() - 2, 5);
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(heading.viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent e(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(heading.viewport(), &e);
        delete mime;
    } else {
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(&heading, Qt::Key_V, Qt::ControlModifier);
    }
    QVERIFY(QTest::qWaitFor([&heading] { return !ConfinedRichText::pastePending(&heading); }, 10 * 60 * 1000));
    const int height = heading.heightForWidth(600);
    const qint64 ms = threadProcessorMs() - start;
    qInfo("%lld ms of processor time", ms);
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    const QString text = heading.toPlainText();
    QVERIFY2(text.startsWith("Gull") && text.size() > 4, qPrintable(text.left(40)));
    QVERIFY2(text.size() <= HeadingTextEdit::kMaxLength, qPrintable(QString::number(text.size())));
    QVERIFY2(height < 20000, qPrintable(QString::number(height)));
}

QTEST_MAIN(tst_PresenterHeading)
#include "tst_PresenterHeading.moc"

void tst_PresenterHeading::headingIsTriedAsItOpens_data()
{
    QTest::addColumn<QString>("standIn"); // how the worker misbehaves; none: the worker itself
    QTest::addColumn<bool>("shown");      // as written in the end
    // Cut and bounded, no heading costs the worker its deadline: one that says nothing stands for it.
    QTest::newRow("a worker that says nothing") << "stall" << false;
    QTest::newRow("the worker") << "" << true;
}

// The heading holds its rich text only once the layout worker has laid it out: its plain text
// until then, the window answering meanwhile; then as written, or still plain. The pane is
// arranged again for what it ends showing.
void tst_PresenterHeading::headingIsTriedAsItOpens()
{
    QFETCH(QString, standIn);
    QFETCH(bool, shown);
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    showTaxon(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'quad');
    if (!standIn.isEmpty()) {
        qputenv("VESK_STANDIN", standIn.toLatin1());
        QVERIFY(useLayoutWorker(QStringLiteral(VESK_LAYOUT_STANDIN), 0));
    }
    HeadingTextEdit* heading = pane->heading();
    QSignalSpy arranged(heading, &HeadingTextEdit::headingShown);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    const QString title = QStringLiteral("<b>Gulls</b> of the <i>northern</i> coasts ") + standIn;
    pane->setHeading(title);
    // A cheap one may be answered before the window looks.
    const bool pending = heading->pending();
    QVERIFY(pending || shown);
    QVERIFY(!heading->pending() || !holdsBold(heading->document()));
    QCOMPARE(heading->toPlainText(), QStringLiteral("Gulls of the northern coasts %1").arg(standIn).trimmed());
    QCOMPARE(pane->getHeading(), title);
    const int ticksBefore = ticks;
    QVERIFY(QTest::qWaitFor([heading] { return !heading->pending(); }, 10 * 60 * 1000));
    QVERIFY2(ticks > ticksBefore || shown, "the window's timer never fired while the worker tried the heading");
    QCOMPARE(holdsBold(heading->document()), shown);
    QCOMPARE(arranged.size(), pending ? 1 : 0);
    qunsetenv("VESK_STANDIN");
    QVERIFY(useLayoutWorker());
}
