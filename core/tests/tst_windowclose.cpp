// Any long work on a progress pump and the close of the main window, sent as the window system
// sends it or asked for by the program: the work stops between items, then the window's close
// runs once, however often it was sent; a close that comes while a message box stands is that
// box's Cancel, and one that comes after the window closed is turned away.
#include "ProgressPump.h"
#include "ProgressWindow.h"
#include "WindowClose.h"
#include "testutil_windowsystem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

namespace {

// A main window whose close asks first, as one holding unsaved work does.
class MainWindow : public QWidget
{
public:
    MainWindow()
    {
        resize(300, 200);
        show();
        WindowClose::adopt(this);
    }
    bool bAsk = false;
    int closes = 0;
    QList<QMessageBox::StandardButton> answers;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        ++closes;
        if (bAsk) {
            answers << QMessageBox::question(this, QStringLiteral("Save Changes?"), QStringLiteral("Save changes?"),
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            if (answers.last() == QMessageBox::Cancel) {
                e->ignore();
                return;
            }
        }
        e->accept();
    }
};

const int kItems = 64 * 200;

// Work on a pump that can stop; act runs once, when its window is the active one. Returns the
// items done.
int runWork(const std::function<void(ProgressPump&)>& act)
{
    ProgressPump pump;
    pump.setCancellable(true);
    bool bActed = false;
    int done = 0;
    for (; done < kItems && !pump.cancelled(); ++done) {
        pump.stepEach(done, kItems);
        if (!bActed && pump.window() && pump.window()->isActiveWindow()) {
            bActed = true;
            act(pump);
        }
    }
    return done;
}

} // namespace

class tst_windowclose : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void closeDuringWorkStopsItThenClosesOnce_data();
    void closeDuringWorkStopsItThenClosesOnce();
    void closeWhileABoxStandsIsItsCancel_data();
    void closeWhileABoxStandsIsItsCancel();
};

void tst_windowclose::init()
{
    ProgressPump::setDefaultInterval(0);
}

void tst_windowclose::cleanup()
{
    ProgressPump::setDefaultInterval(100);
}

void tst_windowclose::closeDuringWorkStopsItThenClosesOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("title bar") << "title bar";
    QTest::newRow("title bar twice") << "title bar twice";
    QTest::newRow("Quit") << "quit";
    QTest::newRow("Ctrl+Q in the progress window") << "quit key";
    QTest::newRow("the program's close") << "close";
}

void tst_windowclose::closeDuringWorkStopsItThenClosesOnce()
{
    QFETCH(QString, how);
    if (!haveWindowSystemEvents())
        QSKIP("No window-system events in this build");
    MainWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    bool bPendingInWork = false;
    const int done = runWork([&](ProgressPump& pump) {
        if (how.startsWith("title bar")) {
            for (int i = how == "title bar twice" ? 2 : 1; i > 0; --i)
                QVERIFY(queueWindowSystemClose(&w));
        } else if (how == "quit") {
            WindowClose::quit();
        } else if (how == "quit key") {
            QTest::keyClick(pump.window()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        } else {
            QVERIFY(!w.close());
        }
        // The closes sent are taken in at the next item.
        pump.stepEach(0, kItems);
        bPendingInWork = pump.cancelled() && WindowClose::pending();
    });
    QVERIFY(bPendingInWork);
    QVERIFY(done < kItems);
    QCOMPARE(w.closes, 0);
    QVERIFY(w.isVisible());
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(w.closes, 1);
    QVERIFY(!WindowClose::pending());

    // Sent again to the closed window: turned away.
    QVERIFY(queueWindowSystemClose(&w));
    QCoreApplication::processEvents();
    QCOMPARE(w.closes, 1);
}

void tst_windowclose::closeWhileABoxStandsIsItsCancel_data()
{
    QTest::addColumn<QString>("first");
    QTest::newRow("title bar") << "title bar";
    QTest::newRow("the program's close") << "close";
    QTest::newRow("title bar during work") << "work";
}

void tst_windowclose::closeWhileABoxStandsIsItsCancel()
{
    QFETCH(QString, first);
    if (!haveWindowSystemEvents())
        QSKIP("No window-system events in this build");
    MainWindow w;
    w.bAsk = true;
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    bool bMet = false;
    bool bGone = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || bMet)
            return;
        bMet = true;
        bGone = closeWhileBoxStands(&w, box);
        if (!bGone)
            box->button(QMessageBox::No)->click();
    });
    turn.start();
    if (first == "title bar")
        QVERIFY(queueWindowSystemClose(&w));
    else if (first == "close")
        QVERIFY(!w.close());
    else
        runWork([&](ProgressPump&) { QVERIFY(queueWindowSystemClose(&w)); });
    QTRY_VERIFY(bMet);
    QVERIFY(bGone);
    QCOMPARE(w.answers, QList<QMessageBox::StandardButton>{QMessageBox::Cancel});
    QCoreApplication::processEvents();
    QCOMPARE(w.closes, 1);
    QVERIFY(w.isVisible());
    QVERIFY(w.windowHandle()->handle());
    QVERIFY(!WindowClose::pending());
}

QTEST_MAIN(tst_windowclose)
#include "tst_windowclose.moc"
