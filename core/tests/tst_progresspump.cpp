// Long work behind its progress window: input meant for the other windows is turned away
// while it runs, never held and played afterwards; Cancel, Esc and closing the window stop work
// that can stop; Quit stops it and quits once it has stopped.
#include "ProgressPump.h"
#include "ProgressWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

#if __has_include(<qpa/qwindowsysteminterface.h>)
#include <qpa/qwindowsysteminterface.h>
#define HAVE_WINDOW_SYSTEM_EVENTS 1
#endif

namespace {

// A window of the program with a text field and a button, as the main window stands to a load.
struct Bystander {
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
    QPushButton* button = new QPushButton(QStringLiteral("Go"), &window);
    int clicks = 0;

    Bystander()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(edit);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.resize(300, 120);
        window.show();
        window.activateWindow();
        edit->setFocus();
    }

    // What a user does at the window: the word typed, the button clicked, through the window
    // system as real input comes.
    void act(const QString& word)
    {
        QWindow* w = window.windowHandle();
        for (const QChar c : word)
            QTest::keyClick(w, c.toLatin1());
        QTest::mouseClick(w, Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
    }
};

// Work of total steps; returns the steps done: a cancelled pump stops it at its next check.
int work(ProgressPump& pump, int total)
{
    int done = 0;
    for (; done < total; ++done) {
        pump.step(done, total);
        if (pump.cancelled())
            break;
    }
    return done;
}

struct Run {
    int steps = 0;
    int pumpsAtCancel = -1;
    QPointer<ProgressWindow> window;
    QString text;
    bool wasModal = false;
};

// Runs cancellable or not; act is called once, at the first pump that finds the window active.
Run runWork(bool bCancellable, const std::function<void(ProgressPump&)>& act, int total = 64 * 200)
{
    Run run;
    bool acted = false;
    ProgressPump* self = nullptr;
    ProgressPump pump([&](int percent) {
        ProgressWindow* w = self ? self->window() : nullptr;
        if (w && !acted && w->isActiveWindow()) {
            acted = true;
            run.window = w;
            run.text = w->label()->text();
            run.wasModal = QApplication::activeModalWidget() == w;
            act(*self);
            if (self->cancelled())
                run.pumpsAtCancel = self->pumps();
        }
        return percent;
    });
    self = &pump;
    pump.setText(QStringLiteral("Working... %1%"));
    pump.setCancellable(bCancellable);
    run.steps = work(pump, total);
    if (run.pumpsAtCancel >= 0)
        run.pumpsAtCancel = pump.pumps() - run.pumpsAtCancel;
    return run;
}

} // namespace

class tst_progresspump : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void inputMeantForOtherWindowsIsTurnedAway();
    void cancelStopsTheWork_data();
    void cancelStopsTheWork();
    void cancelledWorkRunsNoEventsAtItsEnd();
    void workThatCannotStopRunsToItsEnd();
    void quitStopsTheWorkAndClosesAfterIt();
    void whenIdleWaitsForTheOutermostWork();
    void shortWorkShowsNoWindow();
};

void tst_progresspump::init()
{
    ProgressPump::setDefaultInterval(0);
}

void tst_progresspump::cleanup()
{
    ProgressPump::setDefaultInterval(100);
    QApplication::closeAllWindows();
}

void tst_progresspump::inputMeantForOtherWindowsIsTurnedAway()
{
    Bystander by;
    QVERIFY(QTest::qWaitForWindowActive(&by.window));
    const Run run = runWork(true, [&](ProgressPump&) { by.act(QStringLiteral("lizard")); });
    QVERIFY(run.window);
    QVERIFY(run.wasModal);
    QVERIFY2(run.text.startsWith(QStringLiteral("Working... ")), qPrintable(run.text));
    QCOMPARE(run.steps, 64 * 200);
    // Nothing arrives once the work is over either.
    QTRY_VERIFY(!run.window);
    QCoreApplication::processEvents();
    QCOMPARE(by.edit->text(), QString());
    QCOMPARE(by.clicks, 0);

    // The same input with no work running reaches the window: the test's input is real.
    by.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&by.window));
    by.edit->setFocus();
    by.act(QStringLiteral("lizard"));
    QCOMPARE(by.edit->text(), QStringLiteral("lizard"));
    QCOMPARE(by.clicks, 1);
}

void tst_progresspump::cancelStopsTheWork_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("window closed") << "close";
}

void tst_progresspump::cancelStopsTheWork()
{
    QFETCH(QString, how);
    Bystander by;
    const Run run = runWork(true, [&](ProgressPump& pump) {
        ProgressWindow* w = pump.window();
        QVERIFY(w->cancelButton()->isVisible());
        if (how == "button")
            QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {},
                              w->cancelButton()->mapTo(w, w->cancelButton()->rect().center()));
        else if (how == "escape")
            QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        else
            w->close();
    });
    QVERIFY(run.steps < 64 * 200);
    // A cancelled pump lets no more events run.
    QCOMPARE(run.pumpsAtCancel, 0);
}

void tst_progresspump::cancelledWorkRunsNoEventsAtItsEnd()
{
#ifndef HAVE_WINDOW_SYSTEM_EVENTS
    QSKIP("No window-system events in this build");
#else
    Bystander by;
    QVERIFY(QTest::qWaitForWindowActive(&by.window));
    bool ran = false;
    {
        ProgressPump pump;
        pump.setCancellable(true);
        for (int i = 0; i < 100000 && !(pump.window() && pump.window()->isActiveWindow()); ++i)
            pump.stepEach(i, 100000);
        QVERIFY(pump.window() && pump.window()->isActiveWindow());
        pump.cancel();
        // Queued while the work winds down: a call, and keys on their way to the other window.
        QTimer::singleShot(0, [&ran] { ran = true; });
        QWindow* other = by.window.windowHandle();
        QWindowSystemInterface::handleKeyEvent(other, QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QWindowSystemInterface::handleKeyEvent(other, QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    }
    QVERIFY(!ran);
    QCoreApplication::processEvents();
    QVERIFY(ran);
    // The keys met the window that stood, not the one left.
    QCOMPARE(by.edit->text(), QString());
#endif
}

void tst_progresspump::workThatCannotStopRunsToItsEnd()
{
    const Run run = runWork(false, [&](ProgressPump& pump) {
        ProgressWindow* w = pump.window();
        QVERIFY(!w->cancelButton()->isVisible());
        QTest::keyClick(w->windowHandle(), Qt::Key_Escape);
        w->close();
        ProgressPump::cancelAll();
        QVERIFY(w->isVisible());
    });
    QVERIFY(run.window);
    QCOMPARE(run.steps, 64 * 200);
}

void tst_progresspump::quitStopsTheWorkAndClosesAfterIt()
{
    Bystander by;
    bool closedDuringWork = true;
    const Run run = runWork(true, [&](ProgressPump& pump) {
        QTest::keyClick(pump.window()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(pump.cancelled());
        closedDuringWork = !by.window.isVisible();
    });
    QVERIFY(run.steps < 64 * 200);
    QVERIFY(!closedDuringWork);
    // Quit goes on once the work has stopped.
    QTRY_VERIFY(!by.window.isVisible());
}

void tst_progresspump::whenIdleWaitsForTheOutermostWork()
{
    QStringList order;
    {
        ProgressPump outer;
        QVERIFY(ProgressPump::anyRunning());
        ProgressPump::whenIdle(qApp, [&] { order << "idle"; });
        {
            ProgressPump inner;
        }
        QCoreApplication::processEvents();
        order << "outer ends";
    }
    QVERIFY(!ProgressPump::anyRunning());
    QTRY_COMPARE(order, QStringList({"outer ends", "idle"}));
    // With nothing running it waits only for the event loop.
    ProgressPump::whenIdle(qApp, [&] { order << "at once"; });
    QCOMPARE(order.size(), 2);
    QTRY_COMPARE(order.size(), 3);
}

void tst_progresspump::shortWorkShowsNoWindow()
{
    // Work shorter than five intervals neither shows a window nor lets events run.
    ProgressPump::setDefaultInterval(100000);
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] { ran = true; });
    ProgressPump pump;
    for (int i = 0; i < 64 * 100; ++i)
        pump.step(i, 64 * 100);
    QCOMPARE(pump.pumps(), 0);
    QVERIFY(!pump.window());
    QVERIFY(!ran);
}

QTEST_MAIN(tst_progresspump)
#include "tst_progresspump.moc"
