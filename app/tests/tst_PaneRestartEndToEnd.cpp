// Both browser panes across a restart of the program, on a generated sample library: taxa
// chosen in the navigators, Back in the left pane, the window closed, the program started
// again, and both panes found showing what they showed.
#include "AppStartup.h"
#include "ApplicationWindow.h"
#include "CPresenter.h"
#include "CommonUtils.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "Navigator.h"
#include "VeskViewer.h"
#include "testutil_AppFolder.h"
#include "testutil_SampleLibrary.h"

#include <QAction>
#include <QTreeWidgetItemIterator>
#include <QtTest>

namespace {

// The navigator's items whose folder holds assets itself, in tree order; the tree is opened
// as the user would, since an item gets its children when it opens.
QList<QTreeWidgetItem*> taxonItems(Navigator* nav, const QString& source)
{
    // Rebuilt from scratch in each round, because every round walks the whole tree again and would
    // otherwise list the same item twice.
    QList<QTreeWidgetItem*> items;
    // Each round opens one more level, so six rounds bound how deep the search goes and also end
    // it if some item never reports itself as expanded.
    for (int round = 0; round < 6; ++round) {
        items.clear();
        QList<QTreeWidgetItem*> closed;
        for (QTreeWidgetItemIterator it(nav->navTree()); *it; ++it) {
            const QString path = static_cast<NavTreeItem*>(*it)->getPath();
            // An item with a jpg directly in its folder is taken and left closed, so taxa nested
            // below it are not listed. An item with an empty path is only opened, never returned.
            if (!path.isEmpty() && !QDir(source + QLatin1Char('/') + path).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty())
                items.append(*it);
            else if (!(*it)->isExpanded())
                closed.append(*it);
        }
        if (closed.isEmpty())
            break;
        // Opening waits until the walk is over, since it adds children to the tree the iterator is
        // moving through.
        for (QTreeWidgetItem* item : std::as_const(closed))
            item->setExpanded(true);
    }
    return items;
}

// What a pane shows: its layout, its heading and the files of its loaded tiles.
QStringList view(CPresenter* pane)
{
    // The layout code and the heading always fill places 0 and 1, so a size above 2 means at least
    // one loaded tile. The layout is written in hex: 'sngl' becomes 736e676c.
    QStringList out{QString::number(pane->m_layoutTemplate, 16), pane->getHeading()};
    for (VeskViewer* v : pane->viewers())
        if (v->isLoaded())
            out.append(v->getUrl());
    return out;
}

} // namespace

// Qt Test calls initTestCase once, before the other slots, which then run in the order declared.
// Both tests work on the one library, so the second starts from the user data the first left
// there.
class TestPaneRestartEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void panesComeBackAfterRestart();
    void layoutsAfterARestoredNotesPage();

private:
    SampleLibrary m_library;
};

void TestPaneRestartEndToEnd::initTestCase()
{
    QString error;
    QVERIFY2(m_library.enter(6, 1, &error), qPrintable(error));
    QFile ini(m_library.path() + QStringLiteral("/Vesk.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QByteArray text = ini.readAll();
    ini.close();
    // Without this check a changed default would make the replace below do nothing, and the tests
    // would fail much later for no visible reason.
    QVERIFY(text.contains("SaveAndRestoreNavBrowserState=0"));
    text.replace("SaveAndRestoreNavBrowserState=0", "SaveAndRestoreNavBrowserState=1");
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(text);
    ini.close();
}

void TestPaneRestartEndToEnd::panesComeBackAfterRestart()
{
    RecordingPrompter prompter;
    const QString source = m_library.path() + QStringLiteral("/Content/Source1");
    // Declared outside the block because the first AppStartup must be destroyed before the second
    // is made, while these snapshots have to outlive it.
    QStringList left, right;
    {
        AppStartup startup;
        QVERIFY(startup.Start());
        ApplicationWindow* w = startup.window();
        CPresenter* pane = w->getPresenter(0);
        Navigator* nav = w->mainNavigator();
        QVERIFY(pane && nav);
        const QList<QTreeWidgetItem*> taxa = taxonItems(nav, source);
        // Taxa 0 and 1 give the left pane its history and taxon 2 goes to the right pane, so the
        // two panes end up different.
        QVERIFY2(taxa.size() >= 3, qPrintable(QString::number(taxa.size())));

        nav->navTree()->setCurrentItem(taxa.at(0));
        QTRY_VERIFY(!pane->viewers().isEmpty());
        const QStringList first = view(pane);
        nav->navTree()->setCurrentItem(taxa.at(1));
        QTRY_VERIFY(view(pane) != first);
        QCOMPARE(pane->historyCount(), 2);
        QVERIFY(w->action('prev')->isEnabled());
        w->action('prev')->trigger();
        QCOMPARE(view(pane), first);
        // Next being enabled shows that Back moved within the two entries instead of dropping the
        // later one.
        QVERIFY(w->action('next')->isEnabled());
        left = view(pane);

        // Compare mode: the second navigator feeds the right pane.
        w->action('comp')->trigger();
        CPresenter* other = w->getPresenter(1);
        QTRY_VERIFY(w->compareNavigator() && other->isVisible());
        const QList<QTreeWidgetItem*> compareTaxa = taxonItems(w->compareNavigator(), source);
        QVERIFY(compareTaxa.size() >= 3);
        w->compareNavigator()->navTree()->setCurrentItem(compareTaxa.at(2));
        QTRY_VERIFY(!other->viewers().isEmpty());
        right = view(other);
        QVERIFY(right != left);
        // Two empty panes would also match after the restart, so each must have a loaded tile for
        // the later comparison to mean anything.
        QVERIFY(left.size() > 2 && right.size() > 2);
        QVERIFY2(left.at(1).contains(QLatin1String("<b>")), qPrintable(left.at(1)));

        QVERIFY(w->close());
        QCOMPARE(startup.Shutdown(0), 0);
    }
    QVERIFY(QFileInfo::exists(m_library.path() + QStringLiteral("/UserData/Snapshots/_PresenterLeft.xml")));
    QVERIFY(QFileInfo::exists(m_library.path() + QStringLiteral("/UserData/Snapshots/_PresenterRight.xml")));

    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    // Nothing is selected in this run, so a match can only come from the saved state.
    QTRY_COMPARE(view(w->getPresenter(0)), left);
    // The earlier run had two entries; the restored pane starts again with just the one it shows.
    QCOMPARE(w->getPresenter(0)->historyCount(), 1);
    w->action('comp')->trigger();
    QTRY_COMPARE(view(w->getPresenter(1)), right);
    QVERIFY(w->close());
    QCOMPARE(startup.Shutdown(0), 0);
}

// A notes page shown at quit comes back alone in the single view; the other layouts still
// show its taxon, as they did before the restart.
void TestPaneRestartEndToEnd::layoutsAfterARestoredNotesPage()
{
    RecordingPrompter prompter;
    const QString source = m_library.path() + QStringLiteral("/Content/Source1");
    // Keyed by the layout's first letter, which works because s, q and t differ. The single view
    // also starts with s, so it is kept apart in notes.
    QMap<char, QStringList> before;
    QStringList notes;
    {
        AppStartup startup;
        QVERIFY(startup.Start());
        ApplicationWindow* w = startup.window();
        CPresenter* pane = w->getPresenter(0);
        const QList<QTreeWidgetItem*> taxa = taxonItems(w->mainNavigator(), source);
        QVERIFY(!taxa.isEmpty());
        w->mainNavigator()->navTree()->setCurrentItem(taxa.at(0));
        QTRY_VERIFY(!pane->viewers().isEmpty());
        w->action('note')->trigger();
        QCOMPARE(pane->m_layoutTemplate, OSType('sngl'));
        for (const char* layout : {"spec", "quad", "thum"}) {
            w->action(CommonUtils::OSTypeFromCString(layout))->trigger();
            before.insert(layout[0], view(pane));
            QVERIFY2(before.value(layout[0]).size() > 2, layout);
        }
        // Returns to the notes page, as the test needs it to be what the pane shows at quit.
        w->action('note')->trigger();
        notes = view(pane);
        // Layout, heading and exactly one file: the notes page stands alone.
        QCOMPARE(notes.size(), 3);
        QVERIFY(notes.at(2).startsWith(m_library.path() + QStringLiteral("/UserData/")));
        QVERIFY(w->close());
        QCOMPARE(startup.Shutdown(0), 0);
    }

    AppStartup startup;
    QVERIFY(startup.Start());
    ApplicationWindow* w = startup.window();
    CPresenter* pane = w->getPresenter(0);
    // The notes must be back before the layouts are switched, or the loop would start from a pane
    // not yet restored.
    QTRY_COMPARE(view(pane), notes);
    for (const char* layout : {"spec", "quad", "thum"}) {
        w->action(CommonUtils::OSTypeFromCString(layout))->trigger();
        QCOMPARE(view(pane), before.value(layout[0]));
    }
    QVERIFY(w->close());
    QCOMPARE(startup.Shutdown(0), 0);
}

QTEST_MAIN(TestPaneRestartEndToEnd)
#include "tst_PaneRestartEndToEnd.moc"
