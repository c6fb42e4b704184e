// End to end: a text page in a small window, a reference link clicked with the mouse, the
// bubble open on screen. With VESK_SAMPLE set the page comes from that sample library; with
// VESK_SCREENSHOT set the screen is saved there (run it under xvfb-run to look at it).
#include "testutil_pages.h"

#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "VeskTextBrowserPopup.h"

#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QScreen>
#include <QTextBlock>
#include <QtTest>

#include <memory>

class TestHtmlViewerScreen : public QObject
{
    Q_OBJECT
private slots:
    void bubbleOpensOverThePage();
};

void TestHtmlViewerScreen::bubbleOpensOverThePage()
{
    PageLibrary lib;
    QString page;
    QStringList sources = lib.sources();
    const QString sample = qEnvironmentVariable("VESK_SAMPLE");
    if (!sample.isEmpty()) {
        QDirIterator it(sample + "/Content/Source1", {"*_T02.htm"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(it.hasNext());
        page = it.next();
        sources = QStringList{sample + "/Content/Source1", sample + "/Content/User"};
        QVERIFY(QDir::setCurrent(sample));
    } else {
        page = lib.write(lib.taxonDir(0) + "/p.htm",
                         pageBytes("windows-1252", "\x93Raven\x94 field notes",
                                   "<h2><a name=\"top\">Raven</a></h2><p>First described by <a href=\"vesk://refn/R1\">[R1]</a>."
                                   " M\xF6we and \x80.</p><h3><a name=\"voice\">Voice</a></h3><p>Deep croaks.</p>",
                                   pagePacket("html", {"refn=References"})));
    }
    std::unique_ptr<VeskHTMLViewer> v(lib.open(page, 'html', QSize(520, 360)));
    v->m_dataPaths = sources;
    v->move(40, 40);
    v->setCaption(QStringLiteral("Text page"));
    QVERIFY(QTest::qWaitForWindowExposed(v.get()));
    QVERIFY(v->isLoaded());

    // The first reference link of the page, clicked where it is drawn.
    VeskTextBrowser* b = v->browser();
    QPoint at(-1, -1);
    for (QTextBlock block = b->document()->begin(); block.isValid() && at.x() < 0; block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref().startsWith("vesk://refn/")) {
                QTextCursor c(b->document());
                c.setPosition(it.fragment().position() + 1);
                at = b->cursorRect(c).center();
                break;
            }
    QVERIFY(at.x() >= 0);
    QCursor::setPos(b->viewport()->mapToGlobal(at));
    QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, at);

    QWidget* bubble = nullptr;
    QTRY_VERIFY((bubble = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<VeskTextBrowserPopup*>(w) && w->isVisible())
                return w;
        return static_cast<QWidget*>(nullptr);
    }()));
    QVERIFY(static_cast<VeskTextBrowserPopup*>(bubble)->text().contains('\n'));
    QVERIFY(bubble->screen()->geometry().contains(bubble->geometry()));

    const QString shot = qEnvironmentVariable("VESK_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTest::qWait(500);
        QCOMPARE(QProcess::execute("import", {"-window", "root", shot}), 0);
    }
    bubble->close();
}

QTEST_MAIN(TestHtmlViewerScreen)
#include "tst_HtmlViewerScreen.moc"
