// Leaving a tile that holds unsaved edits (a notes page's text, a picture's new annotation):
// the pane asks before anything changes, and Cancel or a save that fails (a file-size limit
// stands in for a full disk) keeps the pane, the tile and the edits as they were. Closing the
// window is refused the same way.
#include "ApplicationWindow.h"
#include "CAnnotations.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "Navigator.h"
#include "VeskHTMLViewer.h"
#include "VeskImageViewer.h"
#include "VeskMovieViewer.h"
#include "VeskTextBrowser.h"
#include "testutil_AppFolder.h"
#include "testutil_MainWindow.h"

#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QToolButton>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

// The notes page as first put on disk. Tests compare the file byte for byte with this after a
// refused or failed save, which also catches a file that was cut short or rewritten without the
// typed text.
const QByteArray kNotes = "<html><head><title>Notes</title></head><body><p>old notes</p></body></html>\n";

// Builds the picture's XMP sidecar. The description goes into the XML as it stands, without
// escaping, so callers must pass text free of markup characters such as < and &.
QByteArray sidecar(const QByteArray& description)
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
           " xmlns:asset=\"http://ns.vesk.app/asset/1.0/\"><asset:type>foto</asset:type>"
           "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">"
        + description + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>\n"
                        "<?xpacket end=\"w\"?>";
}

// Presses Escape in the next modal box, as a user would, and keeps what the box offered.
class EscapeAtNextBox
{
public:
    // Make this object before the call that opens the box: that call blocks until the box closes,
    // and the timer then fires inside the box's own event loop. The lambda holds this, so the
    // object must stay in place; destroying it destroys the timer and with it the connection.
    EscapeAtNextBox()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped first, so that one object answers one box. The texts are copied before the
            // key goes out, because Escape closes the box and its buttons may not outlive that.
            m_timer.stop();
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        m_timer.start();
    }
    // These stay empty if no message box came up, so a test that compares the caption also proves
    // that the question was asked.
    QString caption;
    QString text;
    QStringList buttons;

private:
    QTimer m_timer;
};

// Counts the questions with this exact caption since the prompter was made. The count runs on
// across several moves, so a second attempt in the same test is checked against the running total.
int questions(const RecordingPrompter& prompter, const QString& caption)
{
    int n = 0;
    for (const RecordingPrompter::Box& box : prompter.boxes)
        n += box.kind == "question" && box.caption == caption;
    return n;
}

// Joins each warning as caption|text. With the bar included, a test can pin the whole caption
// through startsWith and look for the reason in the rest.
QStringList warnings(const RecordingPrompter& prompter)
{
    QStringList out;
    for (const RecordingPrompter::Box& box : prompter.boxes)
        if (box.kind == "warning")
            out << box.caption + '|' + box.text;
    return out;
}

// A configured window over two taxa: Gull (a notes page, a picture with its sidecar) and Kite
// (a page). The left pane shows Kite, then Gull's notes page in the single view.
struct Library {
    // The settings file and the content are written before the settings are loaded and the window
    // is made. Kite is shown here so that the pane has an earlier view to go back to once a test
    // moves on to Gull.
    explicit Library(bool bAutoSave)
    {
        // Both page types, html and note, are given to the HTML viewer, so Kite's page and Gull's
        // notes open in the same kind of tile. The AutoSave value decides whether leaving saves at
        // once (1) or asks first (0).
        folder.makeStandard("[Viewer]\nBaseSettings=<map MoveTo=\"0\"/>\n[HTMLViewer]\nAssetTypes=html,note\nSettings=<map AutoSave=\""
                            + QByteArray(bAutoSave ? "1" : "0") + "\"/>\n");
        folder.write("Content/Birds/Gull/GULL01_notes.htm", kNotes);
        folder.write("Content/Birds/Kite/kite.htm", "<html><head><title>Kite</title></head><body><p>kite</p></body></html>\n");
        // With 3000 characters of description the sidecar is far above the 1024 bytes that the
        // annotation test allows, so a rewrite that keeps the description cannot fit.
        folder.write("Content/Birds/Gull/gull.xmp", sidecar(QByteArray(3000, 'd')));
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor(200, 200, 200));
        picture.save(folder.file("Content/Birds/Gull/gull.png"));
        notes = folder.file("Content/Birds/Gull/GULL01_notes.htm");
        other = folder.file("Content/Birds/Kite/kite.htm");
        settings = folder.loadSettings();
        window = makeMainWindow(settings.get());
        guard = window;
        pane = window->getPresenter(0);
        show("KITE01", "Birds/Kite", {{other, 'html'}});
    }
    // Passes the guard and not the raw pointer: some tests close the window successfully, and it
    // is deleted before the Library goes. The guard is null by then, while the raw pointer would
    // dangle.
    ~Library() { closeLettingGo(guard); }

    // Shows the assets in the single layout. This is itself a move away from whatever the pane
    // held, so the pane may ask or refuse; nothing is returned, and callers look at the pane to
    // learn the outcome.
    void show(const char* id, const char* dir, const QList<QPair<QString, OSType>>& assets)
    {
        CTaxon taxon;
        taxon.m_id = id;
        taxon.m_type = "species";
        taxon.m_dir = folder.file(QStringLiteral("Content/") + dir);
        CAssetList list;
        for (const auto& [path, type] : assets) {
            auto* item = new CAssetListItem;
            item->setFilename(path);
            item->m_type = type;
            list.append(item);
        }
        pane->SetTaxon(&taxon, &list, 'sngl');
    }

    // Gull's notes page, editable, with text typed into it.
    VeskHTMLViewer* editNotes(const QString& typed)
    {
        // Yields null if the tile is no HTML viewer, if its trial is still pending after ten
        // minutes (600000 ms), or if the page is not editable. Callers must check the result
        // before they use it.
        show("GULL01", "Birds/Gull", {{notes, 'note'}});
        auto* page = qobject_cast<VeskHTMLViewer*>(pane->viewers().value(0));
        // Editable once its trial has ended.
        if (!page || !QTest::qWaitFor([page] { return !page->browser()->trialPending(); }, 10 * 60 * 1000) || !page->isEditable())
            return nullptr;
        // Edits through the document and not by key events, so no keyboard focus is needed. The
        // text goes in at the end, behind the old notes, and QTextDocument counts the insertion as
        // a modification.
        QTextCursor cursor(page->browser()->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(typed);
        return page;
    }

    // Makes one of the moves that take the edited page off the pane. An unknown name fails the
    // test, but QFAIL returns from this function alone and the caller runs on. Closing the window
    // is not among these moves; tests do that themselves.
    void leave(const QString& how)
    {
        if (how == "taxon")
            show("KITE01", "Birds/Kite", {{other, 'html'}});
        else if (how == "layout")
            pane->OnPresenterAction('thum');
        else if (how == "back")
            pane->GoBack();
        else if (how == "clear")
            pane->Clear();
        else if (how == "asset")
            pane->OnUrlDropped(other, 0, 'clik');
        else if (how == "remove")
            pane->RemoveViewer(0);
        else if (how == "settings")
            pane->LoadSettings();
        else
            QFAIL(qPrintable("no such move: " + how));
    }

    // The pane shows the edited page as before: same tile, same taxon, same history.
    void verifyStays(const QPointer<VeskViewer>& tile, int historyIndex)
    {
        QTest::qWait(150); // past any deferred removal of the tile
        // Carries out any deleteLater still waiting, so a tile that was marked for removal is
        // really gone and the pointer check below sees null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A failed check here leaves this helper and not the test. Callers therefore test
        // currentTestFailed() afterwards and return, before they dereference a tile that may be
        // null.
        QVERIFY(tile);
        QCOMPARE(pane->viewers(), QList<VeskViewer*>{tile.data()});
        QVERIFY(tile->isLoaded());
        QVERIFY(tile->isVisible());
        QCOMPARE(pane->m_layoutTemplate, OSType('sngl'));
        QVERIFY(pane->m_taxon);
        QCOMPARE(pane->m_taxon->m_id, QStringLiteral("GULL01"));
        QCOMPARE(pane->historyIndex(), historyIndex);
    }

    // Members are destroyed in reverse order, after the destructor body has dealt with the window:
    // the settings go while the folder still exists, and the folder goes last.
    AppFolder folder;
    std::unique_ptr<CSettingsManager> settings;
    ApplicationWindow* window = nullptr;
    QPointer<ApplicationWindow> guard;
    CPresenter* pane = nullptr;
    QString notes;
    QString other;
};

} // namespace

// Each test builds its own Library, so no window, file or history carries over to the next. The
// common pattern is to edit, try to leave under a file-size limit or a Cancel, and check that
// pane, tile and file are untouched. Several tests then repeat the move with the obstacle gone, to
// show that the refusal did not block the pane for good.
class TestLeavingEdits : public QObject
{
    Q_OBJECT
private slots:
    void fullDiskKeepsTheEditedPage_data();
    void fullDiskKeepsTheEditedPage();
    void answerAtTheQuestion_data();
    void answerAtTheQuestion();
    void quitCanBeRefused_data();
    void quitCanBeRefused();
    void annotationOnFullDiskAsksOnceAndStays();
    void failedAutoSaveAsks_data();
    void failedAutoSaveAsks();
    void refusedLayoutKeepsTheToolbar_data();
    void refusedLayoutKeepsTheToolbar();
    void cancelledCloseResumesPlayback_data();
    void cancelledCloseResumesPlayback();
};

// One row for each move that leave() knows. A new way of leaving the tile needs a branch there and
// a name here.
void TestLeavingEdits::fullDiskKeepsTheEditedPage_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"taxon", "layout", "back", "clear", "asset", "remove", "settings"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

void TestLeavingEdits::fullDiskKeepsTheEditedPage()
{
    QFETCH(QString, how);
    // Declared ahead of the Library, so it is destroyed after it and can still answer if closing
    // the window brings up a question.
    RecordingPrompter prompter;
    Library lib(true);
    QString typed;
    // Each word carries the length reached so far, giving typed0, typed7, typed14, typed22 and so
    // on, so no two are alike and a lost or repeated stretch would show. At 20000 characters or
    // more the page is well over the 4096-byte limit.
    while (typed.size() < 20000)
        typed += QStringLiteral("typed%1 ").arg(typed.size());
    QPointer<VeskViewer> page = lib.editNotes(typed);
    QVERIFY(page);
    const int historyIndex = lib.pane->historyIndex();

    {
        // The limit is lifted at the end of this block, so it covers the move alone and not the
        // checks or the second attempt.
        FileSizeLimit limit(4096);
        QVERIFY(limit.isActive());
        lib.leave(how);
    }
    lib.verifyStays(page, historyIndex);
    if (QTest::currentTestFailed())
        return;
    auto* html = static_cast<VeskHTMLViewer*>(page.data());
    QVERIFY(html->isModified());
    QVERIFY(html->browser()->toPlainText().contains(typed));
    QCOMPARE(lib.folder.read("Content/Birds/Gull/GULL01_notes.htm"), kNotes);
    // Saved without asking (AutoSave), so the one box is the failure, and it says why.
    QCOMPARE(questions(prompter, "Save Changes?"), 0);
    const QStringList failures = warnings(prompter);
    QCOMPARE(failures.size(), 1);
    // "File too large" is the system's own text for a write beyond the size limit. Finding it
    // shows that the cause reaches the user along with the fact of the failure.
    QVERIFY2(failures.first().startsWith("Error: Save Document|") && failures.first().contains("File too large"),
             qPrintable(failures.first()));

    // With room again the same move saves the page and goes.
    lib.leave(how);
    // Retried, because the tile may be deleted a turn of the event loop after the move. The
    // warning count below must still be one: the successful save adds no box.
    QTRY_VERIFY(page.isNull());
    QVERIFY(lib.folder.read("Content/Birds/Gull/GULL01_notes.htm").contains(typed.toUtf8()));
    QCOMPARE(warnings(prompter).size(), 1);
}

// Leaving and saving are separate outcomes: Yes does both, No leaves and drops the text, Escape
// does neither.
void TestLeavingEdits::answerAtTheQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Yes") << "Yes" << true << true;
    QTest::newRow("No") << "No" << true << false;
    // The real box and a real key: Escape must not drop what was typed.
    QTest::newRow("Escape") << "Escape" << false << false;
}

void TestLeavingEdits::answerAtTheQuestion()
{
    QFETCH(QString, answer);
    QFETCH(bool, leaves);
    QFETCH(bool, saved);
    std::unique_ptr<RecordingPrompter> prompter;
    // In the Escape row no recording prompter exists, so the program's real message box comes up
    // and its own handling of the key is tested.
    if (answer != "Escape") {
        prompter = std::make_unique<RecordingPrompter>();
        prompter->answer = answer == "Yes" ? QMessageBox::Yes : QMessageBox::No;
    }
    Library lib(false);
    QPointer<VeskViewer> page = lib.editNotes(QStringLiteral("typed by hand"));
    QVERIFY(page);
    const int historyIndex = lib.pane->historyIndex();

    std::unique_ptr<EscapeAtNextBox> escape;
    // Started just before the move, so that a box during the set-up is not mistaken for the
    // question.
    if (!prompter)
        escape = std::make_unique<EscapeAtNextBox>();
    lib.leave("taxon");
    if (escape) {
        QCOMPARE(escape->caption, QStringLiteral("Save Changes?"));
        QCOMPARE(escape->text, QStringLiteral("Save changes to this document?"));
        // Yes and No are checked by label and the number of buttons is fixed at three, but the
        // third one's label is left open.
        QVERIFY2(escape->buttons.contains("&Yes") && escape->buttons.contains("&No") && escape->buttons.size() == 3,
                 qPrintable(escape->buttons.join(',')));
    } else {
        QCOMPARE(questions(*prompter, "Save Changes?"), 1);
    }
    QCOMPARE(lib.folder.read("Content/Birds/Gull/GULL01_notes.htm").contains("typed by hand"), saved);
    if (leaves) {
        QTRY_VERIFY(page.isNull());
        QCOMPARE(lib.pane->m_taxon->m_id, QStringLiteral("KITE01"));
        return;
    }
    lib.verifyStays(page, historyIndex);
    if (QTest::currentTestFailed())
        return;
    auto* html = static_cast<VeskHTMLViewer*>(page.data());
    QVERIFY(html->isModified());
    QVERIFY(html->browser()->toPlainText().contains("typed by hand"));
}

void TestLeavingEdits::quitCanBeRefused_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("Cancel at the question") << false << false;
    QTest::newRow("save fails on a full disk") << true << true;
}

void TestLeavingEdits::quitCanBeRefused()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, fullDisk);
    RecordingPrompter prompter;
    // Cancel serves both rows: it answers the save question in the first, and in the second the
    // question that follows a failed automatic save.
    prompter.answer = QMessageBox::Cancel;
    Library lib(autoSave);
    QPointer<ApplicationWindow> window = lib.window;
    QPointer<VeskViewer> page = lib.editNotes(QStringLiteral("typed before quitting"));
    QVERIFY(page);
    // Taken before the close, to show afterwards that a refused close has not already dismantled
    // part of the window.
    const int navigators = int(window->navigators().size());
    QVERIFY(navigators > 0);

    bool closed = true;
    {
        // A null pointer means no limit in the Cancel row. In the other row 64 bytes is too little
        // even for the page without the typed text, which is 76 bytes long.
        std::unique_ptr<FileSizeLimit> limit(fullDisk ? new FileSizeLimit(64) : nullptr);
        closed = window->close();
    }
    QVERIFY(!closed);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(int(window->navigators().size()), navigators);
    QVERIFY(window->featuresToolBar()->isVisible());
    QCOMPARE(window->getPresenter(0), lib.pane);
    lib.verifyStays(page, lib.pane->historyIndex());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(static_cast<VeskHTMLViewer*>(page.data())->browser()->toPlainText().contains("typed before quitting"));
    QCOMPARE(lib.folder.read("Content/Birds/Gull/GULL01_notes.htm"), kNotes);

    // Answered Yes, or with room again, the page is saved and the window goes.
    prompter.answer = QMessageBox::Yes;
    QVERIFY(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window deletes itself once it has closed. From here on the Library's raw window and pane
    // pointers must not be used.
    QVERIFY(!window);
    QVERIFY(lib.folder.read("Content/Birds/Gull/GULL01_notes.htm").contains("typed before quitting"));
}

void TestLeavingEdits::annotationOnFullDiskAsksOnceAndStays()
{
    RecordingPrompter prompter;
    prompter.answer = QMessageBox::Yes;
    Library lib(true);
    const QString picture = lib.folder.file("Content/Birds/Gull/gull.png");
    lib.show("GULL01", "Birds/Gull", {{picture, 'foto'}});
    QPointer<VeskViewer> tile = lib.pane->viewers().value(0);
    auto* image = qobject_cast<VeskImageViewer*>(tile.data());
    QVERIFY(image && image->isLoaded());
    // The annotation is placed at a point on the picture, so the test waits until the picture has
    // a valid rectangle.
    QTRY_VERIFY(image->getPictureRect().isValid());
    QVERIFY(image->getAnnotations()->AddNew(QPoint(40, 40)));
    const int annotations = image->getAnnotations()->count();
    const QByteArray before = lib.folder.read("Content/Birds/Gull/gull.xmp");
    const int historyIndex = lib.pane->historyIndex();

    {
        FileSizeLimit limit(1024);
        QVERIFY(limit.isActive());
        lib.leave("asset");
    }
    lib.verifyStays(tile, historyIndex);
    if (QTest::currentTestFailed())
        return;
    // The question comes although AutoSave is on, as that setting was written for the HTML viewer
    // alone. One question and one warning show that the failed save is not followed by a second
    // round of asking.
    QCOMPARE(questions(prompter, "Save Info?"), 1);
    QCOMPARE(warnings(prompter).size(), 1);
    QVERIFY2(warnings(prompter).first().startsWith("Error: Save Info|"), qPrintable(warnings(prompter).first()));
    QCOMPARE(image->getAnnotations()->count(), annotations);
    QCOMPARE(lib.folder.read("Content/Birds/Gull/gull.xmp"), before);

    // With room again: asked once more, saved, and the tile goes.
    lib.leave("asset");
    QTRY_VERIFY(tile.isNull());
    QCOMPARE(questions(prompter, "Save Info?"), 2);
    QCOMPARE(warnings(prompter).size(), 1);
    const QByteArray after = lib.folder.read("Content/Birds/Gull/gull.xmp");
    // The sidecar built by this test's Library contains neither string, so finding both shows that
    // the annotation was written.
    QVERIFY2(after.contains("<ant") && after.contains(">new<"), after.constData());
}

void TestLeavingEdits::failedAutoSaveAsks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("leaves");
    QTest::addColumn<bool>("saved");
    // Two ways of leaving times three answers make six rows. In both ways Discard goes without
    // saving, Retry saves and goes, and Cancel stays.
    for (const char* how : {"taxon", "close"}) {
        QTest::addRow("%s, Discard", how) << how << "Discard" << true << false;
        QTest::addRow("%s, Retry with room", how) << how << "Retry" << true << true;
        QTest::addRow("%s, Cancel", how) << how << "Cancel" << false << false;
    }
}

// With AutoSave a page that cannot be saved must not hold the user on it: after the failure
// the user is asked to save again, drop the edits or stay.
void TestLeavingEdits::failedAutoSaveAsks()
{
    QFETCH(QString, how);
    QFETCH(QString, answer);
    QFETCH(bool, leaves);
    QFETCH(bool, saved);
    // The prompter owns the limit so that it can make room while the question is still open,
    // between the failed save and the retry.
    struct Answering : RecordingPrompter {
        std::unique_ptr<FileSizeLimit> limit;
        QString answerText;
        QMessageBox::StandardButton question(QWidget* w, const QString& caption, const QString& text,
                                             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) override
        {
            // Called for the record it keeps, so that questions() can count this box; its answer
            // is ignored.
            RecordingPrompter::question(w, caption, text, buttons, def);
            // The row's answer is meant for the question after a failed save, recognised by its
            // Retry and Discard buttons. Any other question gets Cancel, so an unexpected one
            // cannot let the page go.
            if (!buttons.testFlag(QMessageBox::Retry) || !buttons.testFlag(QMessageBox::Discard))
                return QMessageBox::Cancel;
            if (answerText == "Retry")
                limit.reset(); // room again
            return answerText == "Retry" ? QMessageBox::Retry
                   : answerText == "Discard" ? QMessageBox::Discard
                                             : QMessageBox::Cancel;
        }
    } prompter;
    prompter.answerText = answer;
    auto lib = std::make_unique<Library>(true);
    QPointer<ApplicationWindow> window = lib->window;
    QPointer<VeskViewer> page = lib->editNotes(QStringLiteral("typed on a full disk"));
    QVERIFY(page);
    const int historyIndex = lib->pane->historyIndex();

    // Set after the library is built and the text typed, since the set-up itself writes files
    // larger than 64 bytes.
    prompter.limit = std::make_unique<FileSizeLimit>(64);
    QVERIFY(prompter.limit->isActive());
    bool closed = false;
    if (how == "close")
        closed = window->close();
    else
        lib->leave(how);
    // Makes room again after Discard and Cancel. After Retry the pointer is already empty and this
    // does nothing.
    prompter.limit.reset();

    QCOMPARE(questions(prompter, "Unsaved Changes"), 1);
    QCOMPARE(warnings(prompter).size(), 1);
    QVERIFY(warnings(prompter).first().startsWith("Error: Save Document|"));
    QCOMPARE(lib->folder.read("Content/Birds/Gull/GULL01_notes.htm").contains("typed on a full disk"), saved);
    // Missing text alone would also be true of an emptied file, so the unsaved rows compare the
    // whole content.
    if (!saved)
        QCOMPARE(lib->folder.read("Content/Birds/Gull/GULL01_notes.htm"), kNotes);
    if (how == "close") {
        QCOMPARE(closed, leaves);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window.isNull(), leaves);
        // After a successful close the window and its pane are gone, so the checks below, which go
        // through the pane, must not run.
        if (leaves)
            return;
    }
    if (leaves) {
        QTRY_VERIFY(page.isNull());
        QCOMPARE(lib->pane->m_taxon->m_id, QStringLiteral("KITE01"));
        return;
    }
    lib->verifyStays(page, historyIndex);
    QVERIFY(static_cast<VeskHTMLViewer*>(page.data())->isModified());
}

void TestLeavingEdits::refusedLayoutKeepsTheToolbar_data()
{
    QTest::addColumn<QString>("layout");
    for (const char* layout : {"thum", "quad", "spec"})
        QTest::newRow(layout) << QString::fromLatin1(layout);
}

// The layout buttons and the Browser menu show the layout on show, not one the pane refused.
void TestLeavingEdits::refusedLayoutKeepsTheToolbar()
{
    QFETCH(QString, layout);
    RecordingPrompter prompter;
    prompter.answer = QMessageBox::Cancel;
    Library lib(false);
    QPointer<VeskViewer> page = lib.editNotes(QStringLiteral("kept"));
    QVERIFY(page);
    const int historyIndex = lib.pane->historyIndex();
    QAction* refused = lib.window->action(CommonUtils::OSTypeFromQString(layout));
    QAction* single = lib.window->action('sngl');
    QVERIFY(refused && single && single->isChecked());

    QToolButton* button = ApplicationWindow::GetNamedToolBarButton(lib.window->browserToolBar(), layout.toLatin1().constData());
    QVERIFY(button);
    // A real click, because a checkable button changes its own state before the pane is asked.
    // After the refusal the state has to be put back, on the action as well as on the button.
    button->click();
    QCOMPARE(questions(prompter, "Save Changes?"), 1);
    lib.verifyStays(page, historyIndex);
    QVERIFY(single->isChecked());
    QVERIFY(!refused->isChecked());
    QVERIFY(!button->isChecked());
    QVERIFY(ApplicationWindow::GetNamedToolBarButton(lib.window->browserToolBar(), "sngl")->isChecked());
}

void TestLeavingEdits::cancelledCloseResumesPlayback_data()
{
    QTest::addColumn<bool>("playing");
    QTest::newRow("playing") << true;
    QTest::newRow("paused by the user") << false;
}

// Closing stops the clips first; when the close is then cancelled, what played plays on.
void TestLeavingEdits::cancelledCloseResumesPlayback()
{
    QFETCH(bool, playing);
    RecordingPrompter prompter;
    prompter.answer = QMessageBox::Cancel;
    Library lib(false);
    const QString clip = lib.folder.file("Content/Birds/Gull/GULL01_V01.mov");
    QProcess ffmpeg;
    // Twenty seconds at 25 frames a second, 500 frames in all, so the clip is long enough not to
    // run out while the test waits for playback to resume.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=s=160x120:d=20:r=25", "-c:v", "mjpeg", clip});
    // A missing ffmpeg, a run of over a minute and a failed encoding all end in a skip, as none of
    // them says anything about the window.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        QSKIP("ffmpeg could not make a clip");
    lib.show("GULL01", "Birds/Gull", {{clip, 'vide'}});
    auto* movie = qobject_cast<VeskMovieViewer*>(lib.pane->viewers().value(0));
    QVERIFY(movie && movie->isLoaded());
    movie->Play();
    QTRY_VERIFY_WITH_TIMEOUT(movie->GetPlayRate() > 0, VESK_TEST_WAIT_MS);
    if (!playing) {
        // Played first and then stopped, so the rate of zero comes from a stop before the close
        // and not from a clip that never started.
        movie->Stop();
        QTRY_COMPARE(movie->GetPlayRate(), 0.0f);
    }
    // An unsaved list makes the close ask; Cancel keeps the window.
    lib.window->mainNavigator()->setModified(true);
    QVERIFY(!lib.window->close());
    QCOMPARE(questions(prompter, "Save List?"), 1);
    QCOMPARE(lib.pane->viewers().value(0), movie);
    if (playing)
        QTRY_VERIFY_WITH_TIMEOUT(movie->GetPlayRate() > 0, VESK_TEST_WAIT_MS);
    else
        QTest::qWait(200);
    QCOMPARE(movie->GetPlayRate() > 0, playing);
    // Cleared so that the clean-up does not ask about the list again: the prompter still answers
    // Cancel and would refuse that close too.
    lib.window->mainNavigator()->setModified(false);
}

QTEST_MAIN(TestLeavingEdits)
#include "tst_LeavingEdits.moc"
