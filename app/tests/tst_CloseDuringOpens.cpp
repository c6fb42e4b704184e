// A close from the window system that comes while a taxon or the compare pane opens, on a
// generated sample library: the open ends first, then the window closes in order.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "Navigator.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"

#include <QAction>
#include <QPointer>
#include <QtTest>

#if __has_include(<qpa/qwindowsysteminterface.h>)
#include <qpa/qwindowsysteminterface.h>
#define HAVE_WINDOW_SYSTEM_EVENTS 1
#endif

class TestCloseDuringOpens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void closeWaitsForTheOpen_data();
    void closeWaitsForTheOpen();

private:
    SampleLibrary m_library;
    QStringList m_taxa;
};

void TestCloseDuringOpens::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(4, 1, &error), qPrintable(error));
    m_taxa = m_library.taxaWithPictures();
    QVERIFY(m_taxa.size() >= 2);
}

void TestCloseDuringOpens::closeWaitsForTheOpen_data()
{
    QTest::addColumn<QString>("open");
    QTest::newRow("a taxon chosen in the navigator") << "taxon";
    QTest::newRow("the first compare") << "compare";
}

void TestCloseDuringOpens::closeWaitsForTheOpen()
{
#ifndef HAVE_WINDOW_SYSTEM_EVENTS
    QSKIP("No window-system events in this build");
#else
    QFETCH(QString, open);
    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    QPointer<ApplicationWindow> w = startup.window();
    CPresenter* left = w->getPresenter(0);
    w->mainNavigator()->OnCrawlPath(m_taxa[0], false, false);
    QTRY_VERIFY(left->m_taxon && left->m_taxon->m_dir.endsWith(m_taxa[0]));
    MessageCapture capture;

    // The title bar's close, queued as the window system delivers it, just as the open starts.
    QWindowSystemInterface::handleCloseEvent(w->windowHandle());
    if (open == "taxon") {
        w->mainNavigator()->OnCrawlPath(m_taxa[1], false, false);
        QVERIFY(w);
        QVERIFY(left->m_taxon && left->m_taxon->m_dir.endsWith(m_taxa[1]));
    } else {
        w->action('comp')->trigger();
        QVERIFY(w);
        QVERIFY(w->compareNavigator());
    }
    QVERIFY(!capture.contains(QStringLiteral("ApplicationWindow::closeEvent : Suspend playing")));
    // Then the close, at the event loop's next turn for window-system events (this build's
    // dispatcher may leave them queued behind the open's own event processing).
    QWindowSystemInterface::sendWindowSystemEvents(QEventLoop::AllEvents);
    QTRY_VERIFY(!w);
    QCOMPARE(capture.messages().count(QStringLiteral("ApplicationWindow::closeEvent : Done")), 1);
    startup.Shutdown(0);
#endif
}

QTEST_MAIN(TestCloseDuringOpens)
#include "tst_CloseDuringOpens.moc"
