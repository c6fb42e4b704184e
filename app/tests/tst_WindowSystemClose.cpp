// The main window's close as the window system sends it (queued through the toolkit), sent by an
// impatient user twice or more: with nothing running, after File > Quit, during a long snapshot
// load and during Open Snapshot. The work stops between items, "Save Changes?" is asked once, a
// close that comes while it stands is its Cancel, and nothing typed is lost; let go, the window
// closes once, in order.
#include "ApplicationWindow.h"
#include "BrowserSnapshot.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "ProgressPump.h"
#include "ProgressWindow.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "testutil_AppFolder.h"
#include "testutil_MainWindow.h"

#include <QAbstractButton>
#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <memory>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_WindowSystemClose_cpp {

namespace {

const QByteArray kNotes = "<html><head><title>Notes</title></head><body><p>old notes</p></body></html>\n";
const QString kTyped = QStringLiteral("typed before closing");

// Questions go to the real box, so that a close meets it as it would meet the user's.
struct RealQuestions : RecordingPrompter {
    QMessageBox::StandardButton question(QWidget* w, const QString& caption, const QString& text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) override
    {
        RecordingPrompter::question(w, caption, text, buttons, def);
        const QMessageBox::StandardButton chosen = Prompter::question(w, caption, text, buttons, def);
        answers << chosen;
        return chosen;
    }
    QList<QMessageBox::StandardButton> answers;
};

// Stands in for the user at each turn of the event loop. While the progress window stands it
// closes the main window (or presses Ctrl+Q there) as often as asked; at the first question it
// closes the main window again, and records whether the box still stood once the toolkit had
// handled that close (it is then answered No, so that nothing hangs). Later questions get
// laterAnswer, and the main window is closed again as they are answered.
class User
{
public:
    explicit User(QWidget* window)
        : m_window(window)
    {
        m_turn.setInterval(0);
        QObject::connect(&m_turn, &QTimer::timeout, [this] { turn(); });
        m_turn.start();
    }

    int closesDuringWork = 0;
    bool bQuitKeyDuringWork = false;
    QMessageBox::StandardButton laterAnswer = QMessageBox::Cancel;
    int closesAfterLaterAnswer = 0;

    bool bWorkMet = false;
    int questionsMet = 0;
    bool bQuestionStood = false;

private:
    void turn()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* progress = qobject_cast<ProgressWindow*>(modal)) {
            if (bWorkMet || !progress->isActiveWindow() || !progress->cancelButton()->isEnabled())
                return;
            bWorkMet = true;
            if (bQuitKeyDuringWork)
                QTest::keyClick(progress->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
            for (int i = 0; i < closesDuringWork; ++i)
                QVERIFY(queueWindowSystemClose(m_window));
            return;
        }
        QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        if (++questionsMet > 1) {
            QAbstractButton* button = box->button(laterAnswer);
            if (button)
                button->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
            for (int i = 0; i < closesAfterLaterAnswer; ++i)
                QVERIFY(queueWindowSystemClose(m_window));
            return;
        }
        if (!closeWhileBoxStands(m_window, box)) {
            bQuestionStood = true;
            box->button(QMessageBox::No)->click();
        }
    }

    QPointer<QWidget> m_window;
    QTimer m_turn;
};

// A configured window whose left pane shows Gull's notes page, with text typed into it, and a
// snapshot of many pictures for the right pane.
struct Library {
    explicit Library(bool bType = true)
    {
        folder.makeStandard("[Viewer]\nBaseSettings=<map MoveTo=\"0\"/>\n[HTMLViewer]\nAssetTypes=html,note\n"
                            "Settings=<map AutoSave=\"0\"/>\n");
        folder.write("Content/Birds/Gull/GULL01_notes.htm", kNotes);
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(200, 200, 200));
        picture.save(folder.file("Content/Birds/Gull/gull.png"));
        notes = folder.file("Content/Birds/Gull/GULL01_notes.htm");
        BrowserSnapshot s;
        s.m_template = 'thum';
        s.m_title = QStringLiteral("Many");
        for (int i = 0; i < 3000; ++i)
            s.appendItem(i, folder.file("Content/Birds/Gull/gull.png"));
        many = folder.file("Many.lxt");
        s.SaveAs(many);

        settings = folder.loadSettings();
        window = makeMainWindow(settings.get());
        guard = window;
        CTaxon taxon;
        taxon.m_id = QStringLiteral("GULL01");
        taxon.m_type = QStringLiteral("species");
        taxon.m_dir = folder.file(QStringLiteral("Content/Birds/Gull"));
        CAssetList list;
        auto* item = new CAssetListItem;
        item->setFilename(notes);
        item->m_type = 'note';
        list.append(item);
        window->getPresenter(0)->SetTaxon(&taxon, &list, 'sngl');
        page = qobject_cast<VeskHTMLViewer*>(window->getPresenter(0)->viewers().value(0));
        // Editable once its trial has ended.
        if (page)
            QTest::qWaitFor([this] { return !page || !page->browser()->trialPending(); }, 10 * 60 * 1000);
        if (bType && page && page->isEditable()) {
            QTextCursor cursor(page->browser()->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(kTyped);
        }
    }
    ~Library() { closeLettingGo(guard); }

    AppFolder folder;
    std::unique_ptr<CSettingsManager> settings;
    ApplicationWindow* window = nullptr;
    QPointer<ApplicationWindow> guard;
    QPointer<VeskHTMLViewer> page;
    QString notes;
    QString many;
};

QAction* fileAction(ApplicationWindow* w, const QString& text)
{
    for (QAction* a : w->fileMenu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

const QStringList kSteps{"Suspend playing", "Settle edits", "Close Navigators", "Save Presenter state", "Save Layout",
                         "Save Changes", "Close DockWindows", "Delete Search Palettes", "Close and Delete Presenters",
                         "Delete Navigators", "Flush ThumbnailCache", "Close me", "Done"};

void verifyClosedOnceInOrder(const QStringList& messages)
{
    int at = -1;
    for (const QString& step : kSteps) {
        const QString line = "ApplicationWindow::closeEvent : " + step;
        QVERIFY2(messages.count(line) == 1, qPrintable(step));
        QVERIFY2(messages.indexOf(line) > at, qPrintable(step));
        at = int(messages.indexOf(line));
    }
}

} // namespace

class TestWindowSystemClose : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void closeSentAgainAtTheQuestionIsItsCancel_data();
    void closeSentAgainAtTheQuestionIsItsCancel();
    void closeSentTwiceClosesOnceInOrder_data();
    void closeSentTwiceClosesOnceInOrder();
};

void TestWindowSystemClose::init()
{
    ProgressPump::setDefaultInterval(0);
}

void TestWindowSystemClose::cleanup()
{
    ProgressPump::setDefaultInterval(100);
}

void TestWindowSystemClose::closeSentAgainAtTheQuestionIsItsCancel_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("work");
    QTest::addColumn<int>("closesDuringWork");
    QTest::newRow("title bar") << "title bar" << "" << 0;
    QTest::newRow("File > Quit") << "quit" << "" << 0;
    // Not a close at all: leaving the page asks, and the close that comes then is its Cancel.
    QTest::newRow("while leaving the page") << "leave" << "" << 0;
    QTest::newRow("title bar during a load") << "" << "load" << 1;
    QTest::newRow("title bar twice during a load") << "" << "load" << 2;
    QTest::newRow("Ctrl+Q during a load") << "quit key" << "load" << 0;
    QTest::newRow("title bar twice during Open Snapshot") << "" << "open" << 2;
}

void TestWindowSystemClose::closeSentAgainAtTheQuestionIsItsCancel()
{
    QFETCH(QString, first);
    QFETCH(QString, work);
    QFETCH(int, closesDuringWork);
    if (!haveWindowSystemEvents())
        QSKIP("No window-system events in this build");
    RealQuestions prompter;
    Library lib;
    QVERIFY(lib.page && lib.page->isModified());
    ApplicationWindow* w = lib.window;
    CPresenter* left = w->getPresenter(0);
    CPresenter* right = w->getPresenter(1);
    const int navigators = int(w->navigators().size());

    MessageCapture capture;
    User user(w);
    user.closesDuringWork = closesDuringWork;
    user.bQuitKeyDuringWork = first == "quit key";
    if (first == "title bar") {
        QVERIFY(queueWindowSystemClose(w));
    } else if (first == "quit") {
        fileAction(w, QStringLiteral("&Quit"))->trigger();
    } else if (first == "leave") {
        CTaxon taxon;
        taxon.m_id = QStringLiteral("KITE01");
        taxon.m_dir = lib.folder.file(QStringLiteral("Content/Birds/Kite"));
        CAssetList none;
        left->SetTaxon(&taxon, &none, 'sngl');
    }
    if (work == "load") {
        QVERIFY(!right->LoadFromSnapshot(lib.many));
    } else if (work == "open") {
        QVERIFY(QMetaObject::invokeMethod(w, "SelectPresenter", Q_ARG(int, 1)));
        prompter.openName = lib.many;
        fileAction(w, QStringLiteral("&Open Snapshot..."))->trigger();
    }
    if (!work.isEmpty()) {
        // Stopped part way: the thumbnail view would hold 300 tiles.
        QVERIFY(user.bWorkMet);
        QVERIFY(right->viewers().size() < 300);
    }
    QTRY_COMPARE(user.questionsMet, 1);
    QVERIFY(!user.bQuestionStood);
    QTRY_VERIFY(capture.containsStart(QStringLiteral("CPresenter::QueryLeaveViewers : ")));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Asked once, and the close that came meanwhile was its Cancel: the window, its platform
    // window and the typed text stay, and nothing of the shutdown ran.
    QCOMPARE(prompter.answers, QList<QMessageBox::StandardButton>{QMessageBox::Cancel});
    QVERIFY(lib.guard);
    QVERIFY(w->isVisible());
    QVERIFY(w->windowHandle() && w->windowHandle()->handle());
    QCOMPARE(int(w->navigators().size()), navigators);
    QCOMPARE(w->getPresenter(0), left);
    QVERIFY(lib.page);
    QVERIFY(lib.page->isModified());
    QVERIFY(lib.page->browser()->toPlainText().contains(kTyped));
    QCOMPARE(lib.folder.read("Content/Birds/Gull/GULL01_notes.htm"), kNotes);
    QVERIFY(!capture.contains(QStringLiteral("ApplicationWindow::closeEvent : Close Navigators")));
    if (first == "leave")
        QVERIFY(!capture.contains(QStringLiteral("ApplicationWindow::closeEvent : Suspend playing")));

    // Let go with Yes, and closed once more as the page is saved: the page is saved and the
    // window closes once, each step in order.
    user.laterAnswer = QMessageBox::Yes;
    user.closesAfterLaterAnswer = 1;
    const int from = int(capture.messages().size());
    QVERIFY(queueWindowSystemClose(w));
    QTRY_VERIFY(!lib.guard);
    QCOMPARE(user.questionsMet, 2);
    const QStringList after = capture.messages().mid(from);
    verifyClosedOnceInOrder(after);
    // The close sent as the page was saved came while the window closed.
    QVERIFY(after.filter(QStringLiteral("while it closes: ignored")).size() == 1);
    QVERIFY(lib.folder.read("Content/Birds/Gull/GULL01_notes.htm").contains(kTyped.toUtf8()));
}

void TestWindowSystemClose::closeSentTwiceClosesOnceInOrder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("title bar twice") << "title bar";
    QTest::newRow("File > Quit, then the title bar") << "quit";
    QTest::newRow("title bar twice during a load") << "load";
}

// With nothing unsaved: no question, and the second close, which comes while the first one's
// shutdown runs or waits for the load to stop, is turned away.
void TestWindowSystemClose::closeSentTwiceClosesOnceInOrder()
{
    QFETCH(QString, how);
    if (!haveWindowSystemEvents())
        QSKIP("No window-system events in this build");
    RealQuestions prompter;
    Library lib(false);
    ApplicationWindow* w = lib.window;
    MessageCapture capture;
    User user(w);
    if (how == "quit")
        fileAction(w, QStringLiteral("&Quit"))->trigger();
    else if (how == "title bar")
        QVERIFY(queueWindowSystemClose(w));
    if (how == "load") {
        user.closesDuringWork = 2;
        QVERIFY(!w->getPresenter(1)->LoadFromSnapshot(lib.many));
        QVERIFY(user.bWorkMet);
        QVERIFY(w->getPresenter(1)->viewers().size() < 300);
    } else {
        QVERIFY(queueWindowSystemClose(w));
    }
    QTRY_VERIFY(!lib.guard);
    QCOMPARE(user.questionsMet, 0);
    verifyClosedOnceInOrder(capture.messages());
}

} // namespace tst_WindowSystemClose_cpp

QTEST_MAIN(tst_WindowSystemClose_cpp::TestWindowSystemClose)
#include "tst_WindowSystemClose.moc"
