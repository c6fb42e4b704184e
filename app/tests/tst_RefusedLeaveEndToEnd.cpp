// A notes page with unsaved edits on a generated sample library, in the program as it starts:
// when the user cancels at the leave question, or the save fails, whatever asked for the move
// shows that the pane stayed: the navigator goes back to the taxon on show, the search
// palette does not report results copied, and the question is asked once.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "NavIconView.h"
#include "NavIconViewItem.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "Navigator.h"
#include "PrefsDialog.h"
#include "SearchPalette.h"
#include "SearchResultsBrowser.h"
#include "SettingsMap.h"
#include "VeskHTMLViewer.h"
#include "VeskTextBrowser.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Yes to every question but the one that would let the edited page go.
class KeepThePage : public RecordingPrompter
{
public:
    QMessageBox::StandardButton question(QWidget* w, const QString& caption, const QString& text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) override
    {
        RecordingPrompter::question(w, caption, text, buttons, def);
        return caption == "Save Changes?" || caption == "Unsaved Changes" ? QMessageBox::Cancel : QMessageBox::Yes;
    }
};

} // namespace

class TestRefusedLeaveEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void movesRefusedAtAnEditedPage_data();
    void movesRefusedAtAnEditedPage();

private:
    SampleLibrary m_library;
    QStringList m_taxa;
};

void TestRefusedLeaveEndToEnd::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(6, 2, &error), qPrintable(error)); // the second source is switched off
    m_taxa = m_library.taxaWithPictures();
    QVERIFY(m_taxa.size() >= 2);
}

void TestRefusedLeaveEndToEnd::movesRefusedAtAnEditedPage_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<bool>("autoSave"); // with AutoSave the save fails on a full disk
    for (const char* move : {"navigator", "search copy", "preferences"}) {
        QTest::addRow("%s, Cancel at the question", move) << move << false;
        QTest::addRow("%s, failed save", move) << move << true;
    }
}

void TestRefusedLeaveEndToEnd::movesRefusedAtAnEditedPage()
{
    QFETCH(QString, move);
    QFETCH(bool, autoSave);
    KeepThePage prompter;
    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    CPresenter* left = w->getPresenter(0);
    Navigator* nav = w->mainNavigator();
    QVERIFY(left && nav);

    // The first taxon, then its notes page, edited.
    nav->OnCrawlPath(m_taxa[0], false, false);
    QTRY_VERIFY(left->m_taxon && left->m_taxon->m_dir.endsWith(m_taxa[0]));
    w->action('note')->trigger();
    QPointer<VeskHTMLViewer> page;
    QTRY_VERIFY((page = qobject_cast<VeskHTMLViewer*>(left->viewers().value(0))) && page->isEditable());
    page->m_settings->SetSettingBool(VeskHTMLViewer::kSettingAutoSave, autoSave);
    QTextCursor cursor(page->browser()->document());
    cursor.insertText(QStringLiteral("typed and kept "));
    const QString notes = page->getUrl();
    QFile file(notes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const auto icons = [nav]() {
        QStringList paths;
        for (int i = 0; i < nav->iconView()->count(); ++i)
            if (auto* item = dynamic_cast<NavIconViewItem*>(nav->iconView()->item(i)))
                paths << item->getPath();
        return paths;
    };
    const QStringList firstTaxonIcons = icons();
    QVERIFY(!firstTaxonIcons.isEmpty());

    std::unique_ptr<FileSizeLimit> fullDisk(autoSave ? new FileSizeLimit(64) : nullptr);
    if (move == "navigator") {
        // The second taxon clicked in the tree: the pane stays, and so does the navigator.
        const QString wanted = m_taxa[1];
        NavTreeItem* second = nav->navTree()->findInTreeOrder(
            [&wanted](const QString&, const QString& path) { return path.compare(wanted, Qt::CaseInsensitive) == 0; });
        QVERIFY(second);
        for (QTreeWidgetItem* p = second->parent(); p; p = p->parent())
            p->setExpanded(true);
        nav->navTree()->scrollToItem(second);
        QVERIFY(QTest::qWaitForWindowExposed(nav->navTree()));
        const QRect at = nav->navTree()->visualItemRect(second);
        QTest::mouseClick(nav->navTree()->viewport(), Qt::LeftButton, {}, at.center());
        fullDisk.reset();
        QTest::qWait(50);
        QCOMPARE(nav->currentPath(), m_taxa[0]);
        auto* current = dynamic_cast<NavTreeItem*>(nav->navTree()->currentItem());
        QVERIFY(current);
        QCOMPARE(current->getPath(), m_taxa[0]);
        QVERIFY(current->isSelected());
        QCOMPARE(icons(), firstTaxonIcons);
    } else if (move == "preferences") {
        // OK with a data source switched off reloads the navigators and the panes' settings.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<PrefsDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTreeWidgetItem* user = dialog->lvDataSources->topLevelItem(1);
            QVERIFY(user);
            user->setCheckState(0, Qt::Unchecked);
            dialog->accept();
        });
        w->action('pref')->trigger();
        fullDisk.reset();
        // The navigator lists what the sources left on show give, on the taxon the pane keeps.
        QCOMPARE(nav->currentPath(), m_taxa[0]);
        auto* current = dynamic_cast<NavTreeItem*>(nav->navTree()->currentItem());
        QVERIFY(current);
        QCOMPARE(current->getPath(), m_taxa[0]);
    } else {
        w->action('srch')->trigger();
        QCOMPARE(w->searchPalettes().size(), 1);
        SearchPalette* palette = w->searchPalettes().first();
        palette->searchField()->clear();
        QTest::keyClicks(palette->searchField(), QStringLiteral("voice"));
        QTest::keyClick(palette->searchField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!palette->isLoadingIndexes(), 60000);
        QTRY_VERIFY(!palette->results().isEmpty());
        emit palette->resultsBrowser()->linkClicked(QStringLiteral("vesk://action/searchResultsToSnapshot"));
        fullDisk.reset();
        QCOMPARE(palette->statusBar()->currentMessage(), QStringLiteral("Nothing copied to Browser."));
    }
    QStringList asked;
    for (const RecordingPrompter::Box& box : prompter.boxes)
        if (box.kind == "question" && box.caption != "Copy search results to Browser")
            asked << box.caption;
    QCOMPARE(asked, QStringList{autoSave ? "Unsaved Changes" : "Save Changes?"});
    QVERIFY(page);
    QCOMPARE(left->viewers(), QList<VeskViewer*>{page.data()});
    QVERIFY(page->isModified());
    QVERIFY(left->m_taxon->m_dir.endsWith(m_taxa[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    page->browser()->document()->setModified(false);
    QCOMPARE(startup.Shutdown(0), 0);
}

QTEST_MAIN(TestRefusedLeaveEndToEnd)
#include "tst_RefusedLeaveEndToEnd.moc"
