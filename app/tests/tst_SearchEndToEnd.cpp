// A search from start to finish on a generated sample library, in the program as it starts:
// the palette in its dock, a query typed and run, a result clicked in the results page and
// shown in the left pane, then the results copied into the pane's thumbnail view.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "LayoutBackstop.h"
#include "SearchPalette.h"
#include "SearchResultsBrowser.h"
#include "SearchResultsPage.h"
#include "VeskViewer.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"

#include <QDirIterator>
#include <QDockWidget>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTextBlock>
#include <QtTest>

namespace {

// The text pages of the library whose text holds word, as paths relative to their source.
QStringList pagesHolding(const QString& sourceRoot, const QString& word)
{
    const QRegularExpression re(QStringLiteral("\\b%1\\b").arg(word), QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    QDirIterator it(sourceRoot, {QStringLiteral("*.htm"), QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && re.match(QString::fromLatin1(f.readAll())).hasMatch())
            found << QDir(sourceRoot).relativeFilePath(f.fileName());
    }
    found.sort();
    return found;
}

// Clicks the first anchor of the results page that leads to href, as a user would.
bool clickLink(SearchResultsBrowser* browser, const QString& href)
{
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            const QRect at = browser->cursorRect(cursor);
            const QPoint point(at.left() + 1, at.center().y());
            QTest::mousePress(browser->viewport(), Qt::LeftButton, {}, point);
            QTest::mouseRelease(browser->viewport(), Qt::LeftButton, {}, point);
            return true;
        }
    }
    return false;
}

} // namespace

class TestSearchEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void queryResultAssetAndCopyToBrowser();

private:
    SampleLibrary m_library;
};

void TestSearchEndToEnd::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(6, 1, &error), qPrintable(error));
    // Results pages are shown as written once the layout worker has tried them.
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    LayoutBackstop::setLoadAllowanceMs(10 * 60 * 1000);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
}

void TestSearchEndToEnd::queryResultAssetAndCopyToBrowser()
{
    const QString source = m_library.path() + QStringLiteral("/Content/Source1");
    const QString word = QStringLiteral("voice");
    const QStringList expected = pagesHolding(source, word);
    QVERIFY2(expected.size() >= 2, qPrintable(expected.join(' ')));

    RecordingPrompter prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    CPresenter* left = w->getPresenter(0);
    QVERIFY(left);

    QAction* search = w->action('srch');
    QVERIFY(search);
    search->trigger();
    QCOMPARE(w->searchPalettes().size(), 1);
    SearchPalette* palette = w->searchPalettes().first();
    QVERIFY(QTest::qWaitForWindowExposed(palette));

    // Typed and run with Return, as the user does; the first search builds the indexes.
    palette->searchField()->clear();
    QTest::keyClicks(palette->searchField(), word);
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!palette->isLoadingIndexes(), 60000);
    QTRY_VERIFY(!palette->results().isEmpty());

    QStringList found;
    for (const DocListEntry& e : palette->results().toList())
        found << e.path;
    found.sort();
    QCOMPARE(found, expected);
    QTRY_VERIFY_WITH_TIMEOUT(!palette->resultsBrowser()->pending(), 10 * 60 * 1000);
    const QString page = palette->resultsBrowser()->toHtml();
    const int shown = std::min<int>(int(expected.size()), palette->pageLength());
    for (int i = 0; i < shown; ++i)
        QVERIFY2(page.contains(SearchResultsPage::assetLink(palette->results().at(i).path).toHtmlEscaped()),
                 qPrintable(palette->results().at(i).path));

    // A click on the second result's title shows that page alone in the left pane.
    const DocListEntry chosen = palette->results().toList().value(1);
    QVERIFY(clickLink(palette->resultsBrowser(), SearchResultsPage::assetLink(chosen.path)));
    QCOMPARE(left->m_layoutTemplate, OSType('sngl'));
    QTRY_COMPARE(left->viewers().size(), 1);
    QCOMPARE(left->viewers().first()->getUrl(), source + QLatin1Char('/') + chosen.path);

    // Show all in the browser: one thumbnail tile per result under a heading with the query.
    prompter.answer = QMessageBox::Yes;
    QVERIFY(clickLink(palette->resultsBrowser(), QStringLiteral("vesk://action/searchResultsToSnapshot")));
    QCOMPARE(prompter.boxes.last().caption, QStringLiteral("Copy search results to Browser"));
    QCOMPARE(left->m_layoutTemplate, OSType('thum'));
    QCOMPARE(left->viewers().size(), expected.size());
    QStringList tiles;
    for (VeskViewer* v : left->viewers()) {
        QCOMPARE(v->getMode(), OSType('thum'));
        tiles << QDir(source).relativeFilePath(v->getUrl());
    }
    tiles.sort();
    QCOMPARE(tiles, expected);
    QVERIFY2(left->getHeading().contains(QStringLiteral("'%1'").arg(word)), qPrintable(left->getHeading()));
    QCOMPARE(palette->statusBar()->currentMessage(), QStringLiteral("%1 results copied to Browser.").arg(expected.size()));

    QCOMPARE(startup.Shutdown(0), 0);
}

QTEST_MAIN(TestSearchEndToEnd)
#include "tst_SearchEndToEnd.moc"
