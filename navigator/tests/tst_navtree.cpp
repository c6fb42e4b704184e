/*
 * Drives the NavTree widget through its public calls: list XML is written to a temporary file and
 * loaded with LoadList(), and the outcome is read back from the items, an outline string or a DOM
 * export. The tree leaves the children of closed branches pending until something reaches them,
 * and several cases check that exports, searches and flags treat built and pending taxa alike.
 * Much of the input is kBirds, so counts such as 8 taxa and 9 nodes come from it. The trees are
 * locals of the test functions, and the folder they load from is made by init().
 */
#include "NavListFile.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "ProgressPump.h"
#include "testutil_navtree.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace NavTest;

// A prepared list as the sample library has them: nesting, orders, notes, open, layout and
// an attribute this program does not know, with three top-level taxa.
static const char* const kBirds = R"(
<taxon title="Birds" path="Aves" order="000000" rank="class">
   <taxon title="Owls" path="Aves/Strigiformes" order="12" open="1" notes="Night &amp; day">
      <taxon title="Barn owl" path="Aves/Strigiformes/Tyto" layout="quad"/>
      <taxon title="Tawny owl" path="Aves/Strigiformes/Strix" order="000003"/>
   </taxon>
   <taxon title="Ducks" path="Aves/Anseriformes">
      <taxon title="Mallard" path="Aves/Anseriformes/Anas" notes="first line&#10;second&#9;tabbed"/>
   </taxon>
</taxon>
<taxon title="Mammals" path="Mammalia" order="000006"/>
<taxon title="Fish" path="Pisces" layout="spec"/>)";

class TestNavTree : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each test function, and for table-driven
    // ones around each row, so the files of one row cannot meet those of the next.
    void init();
    void cleanup();
    void saveKeepsEverythingLoaded();
    void orderNumbering_data();
    void orderNumbering();
    void openedItems();
    void openedItemsOfLongBranch();
    void failedLoadKeepsList_data();
    void failedLoadKeepsList();
    void titleComesFromEachList();
    void ignoredContent();
    void visibleItemsOnly();
    void newList();
    void selectedPaths();
    void renameFlag();
    void rename();
    void branchesBuiltWhenReached();
    void longListKeepsWindowPainting_data();
    void longListKeepsWindowPainting();

private:
    // Owned from init() to cleanup() and valid only between them.
    QTemporaryDir* m_dir = nullptr;
    QuietPrompter* m_prompter = nullptr;
};

void TestNavTree::init()
{
    m_dir = new QTemporaryDir;
    m_prompter = new QuietPrompter;
}

void TestNavTree::cleanup()
{
    // The trees that loaded from the folder are locals of the test functions and are gone before
    // this runs.
    delete m_prompter;
    delete m_dir;
}

// Every element of a and b with the same tag, attributes and children, in order.
static bool sameTaxa(const QDomElement& a, const QDomElement& b, QString& why)
{
    // Attributes are matched by name, so their order plays no part. Equal counts, plus each
    // attribute of a found in b with the same value, make the two sets equal.
    const QDomNamedNodeMap aa = a.attributes();
    const QDomNamedNodeMap ba = b.attributes();
    if (aa.length() != ba.length()) {
        why = QStringLiteral("attribute count of %1").arg(a.attribute(QStringLiteral("title")));
        return false;
    }
    for (int i = 0; i < aa.length(); ++i) {
        const QDomAttr attr = aa.item(i).toAttr();
        // A plain lookup returns an empty string for a missing attribute, which would pass for an
        // empty value; the default text keeps the two apart.
        if (b.attribute(attr.name(), QStringLiteral("<missing>")) != attr.value()) {
            why = QStringLiteral("%1 of %2").arg(attr.name(), a.attribute(QStringLiteral("title")));
            return false;
        }
    }
    // Both child lists are walked in step, and the walk ends as soon as one runs out. If the other
    // still has a taxon, the check after the loop catches it. Elements other than taxon are not
    // looked at.
    QDomElement ca = a.firstChildElement(QStringLiteral("taxon"));
    QDomElement cb = b.firstChildElement(QStringLiteral("taxon"));
    for (; !ca.isNull() && !cb.isNull();
         ca = ca.nextSiblingElement(QStringLiteral("taxon")), cb = cb.nextSiblingElement(QStringLiteral("taxon")))
        if (!sameTaxa(ca, cb, why))
            return false;
    if (ca.isNull() != cb.isNull()) {
        why = QStringLiteral("children of %1").arg(a.attribute(QStringLiteral("title")));
        return false;
    }
    return true;
}

void TestNavTree::saveKeepsEverythingLoaded()
{
    const QString path = writeFile(*m_dir, QStringLiteral("birds_en.xml"), listXml(kBirds, QStringLiteral("Birds")));
    NavTree tree(nullptr, "NavTree.left.1");
    QVERIFY(tree.LoadList(path));
    QCOMPARE(outline(&tree), QStringLiteral("Birds(Owls(Barn owl Tawny owl) Ducks(Mallard)) Mammals Fish"));
    QCOMPARE(tree.getListTitle(), QStringLiteral("Birds"));

    QDomDocument saved;
    tree.getListAsXMLDoc(saved);
    QCOMPARE(saved.firstChild().nodeName(), QStringLiteral("xml"));
    QCOMPARE(saved.documentElement().tagName(), QStringLiteral("vesknav"));
    QCOMPARE(saved.documentElement().attribute(QStringLiteral("version")), QStringLiteral("1.0"));
    // The tree knows the title Birds, yet the head it saves holds nothing.
    QVERIFY(saved.documentElement().firstChildElement(QStringLiteral("head")).hasChildNodes() == false);

    // Written and read back: the same taxa with the same attributes, where the loaded
    // ones gain only the order they were numbered with.
    QDomDocument reread;
    // The trip through bytes matters for the notes: a line end or a tab in an attribute survives
    // only when written as a character reference, since an XML reader turns a raw one into a
    // space.
    QVERIFY(NavListFile::parse(NavListFile::toBytes(saved), reread));
    QDomDocument original;
    QVERIFY(NavListFile::parse(listXml(kBirds), original));
    QDomElement tlist = original.documentElement().firstChildElement(QStringLiteral("tlist"));
    // elementsByTagName() lists the taxa in document order, which is the depth-first order the
    // loader numbers them in. So index i is the number due to a taxon without an order: Barn owl
    // gets 000002 and Fish 000007, while Owls keeps 12.
    const QDomNodeList taxa = tlist.elementsByTagName(QStringLiteral("taxon"));
    for (int i = 0; i < taxa.size(); ++i) {
        QDomElement e = taxa.at(i).toElement();
        if (!e.hasAttribute(QStringLiteral("order")))
            e.setAttribute(QStringLiteral("order"), NavTreeItem::orderFromIndex(i));
    }
    QString why;
    QVERIFY2(sameTaxa(tlist, reread.documentElement().firstChildElement(QStringLiteral("tlist")), why),
             qPrintable(why));

    // Saved, loaded and saved again: byte-stable apart from attribute order, so compare parsed.
    const QString again = writeFile(*m_dir, QStringLiteral("again.xml"), NavListFile::toBytes(saved));
    // By now every taxon has an order, so this load has none to assign and the second export must
    // equal the first.
    QVERIFY(tree.LoadList(again));
    QDomDocument second;
    tree.getListAsXMLDoc(second);
    QVERIFY2(sameTaxa(saved.documentElement().firstChildElement(QStringLiteral("tlist")),
                      second.documentElement().firstChildElement(QStringLiteral("tlist")), why),
             qPrintable(why));
}

void TestNavTree::orderNumbering_data()
{
    // The number is the depth-first index, and it also advances for taxa with an order in the
    // file: Owls keeps 12 but uses up index 1, so Barn owl, the third taxon, gets 000002.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("order");
    QTest::newRow("given, first") << "Birds" << "000000";
    QTest::newRow("given, not six digits") << "Owls" << "12";
    QTest::newRow("third taxon, none given") << "Barn owl" << "000002";
    QTest::newRow("fifth taxon, none given") << "Ducks" << "000004";
    QTest::newRow("sixth, nested below fifth") << "Mallard" << "000005";
    QTest::newRow("eighth, top level") << "Fish" << "000007";
}

void TestNavTree::orderNumbering()
{
    QFETCH(QString, title);
    QFETCH(QString, order);
    NavTree tree;
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds))));
    auto* item = static_cast<NavTreeItem*>(findItem(&tree, title));
    QVERIFY(item);
    QCOMPARE(item->getOrder(), order);
    // The order is also the text of column 1, which is what sorting by that column compares.
    QCOMPARE(item->text(1), order);
    // Mallard in the closed Ducks branch is among the eight taxa numbered.
    QCOMPARE(tree.getLoadIndex(), 8);
    QCOMPARE(tree.getNodeCount(), 9); // the tlist and every taxon

    // Sorting by the hidden column follows the six-digit keys.
    // Sorting by the hidden column compares the keys as text: "000004" before "12".
    tree.sortByColumn(1, Qt::AscendingOrder);
    // Only Ducks and Owls change places. The top level has 000000, 000006 and 000007 and so keeps
    // the order of the file.
    QCOMPARE(outline(&tree), QStringLiteral("Birds(Ducks(Mallard) Owls(Barn owl Tawny owl)) Mammals Fish"));
}

void TestNavTree::openedItems()
{
    NavTree tree;
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds))));
    // Birds has no open attribute and still comes up expanded. Owls is open by its attribute, and
    // Ducks stays closed although it has a child.
    QVERIFY(findItem(&tree, QStringLiteral("Birds"))->isExpanded());
    QVERIFY(findItem(&tree, QStringLiteral("Owls"))->isExpanded());
    QVERIFY(!findItem(&tree, QStringLiteral("Ducks"))->isExpanded());
    QVERIFY(!findItem(&tree, QStringLiteral("Mammals"))->isExpanded());
    auto* barn = static_cast<NavTreeItem*>(findItem(&tree, QStringLiteral("Barn owl")));
    QCOMPARE(barn->attribute(QStringLiteral("layout")), QStringLiteral("quad"));
    QVERIFY(barn->hasAttribute(QStringLiteral("layout")));
    QVERIFY(!barn->hasAttribute(QStringLiteral("open")));
    QCOMPARE(static_cast<NavTreeItem*>(findItem(&tree, QStringLiteral("Owls")))->getNotes(),
             QStringLiteral("Night & day"));
}

// A long branch whose taxa are opened one by one: each open one is shown open and its
// children built, the others stay closed and unbuilt, also for taxa inserted after others.
void TestNavTree::openedItemsOfLongBranch()
{
    QString taxa;
    // Two patterns overlap with a period of 6: every third taxon is open and every second one has
    // a child. T0 is open with a child, T2 is closed with a child, and T3 is open without one.
    for (int i = 0; i < 3000; ++i) {
        const QString open = i % 3 == 0 ? QStringLiteral(" open=\"1\"") : QString();
        if (i % 2 == 0)
            taxa += QStringLiteral("<taxon title=\"T%1\" path=\"P%1\"%2><taxon title=\"C%1\" path=\"P%1/C\"/></taxon>")
                        .arg(i).arg(open);
        else
            taxa += QStringLiteral("<taxon title=\"T%1\" path=\"P%1\"%2/>").arg(i).arg(open);
    }
    NavTree tree;
    tree.show();
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"),
                                    listXml(QStringLiteral("<taxon title=\"All\" path=\"A\" open=\"1\">") + taxa
                                            + QStringLiteral("</taxon>")))));
    QTreeWidgetItem* all = tree.topLevelItem(0);
    QVERIFY(all->isExpanded());
    QCOMPARE(all->childCount(), 3000);
    for (int i = 0; i < 3000; ++i) {
        const QTreeWidgetItem* item = all->child(i);
        QCOMPARE(item->text(0), QStringLiteral("T%1").arg(i));
        QCOMPARE(item->isExpanded(), i % 3 == 0);
        // Only a taxon that is both open and has a child gets it built, so i must be divisible by
        // 6. T2 has a child in the file too, but it is closed and its count stays 0.
        QCOMPARE(item->childCount(), i % 6 == 0 ? 1 : 0);
    }

    // Placed after T2: the rows of the new taxa start there.
    const QString more = QStringLiteral("<vesknav><tlist><taxon title=\"N0\" path=\"N0\"/>"
                                        "<taxon title=\"N1\" path=\"N1\" open=\"1\"><taxon title=\"M\" path=\"N1/M\"/></taxon>"
                                        "</tlist></vesknav>");
    QVERIFY(tree.InsertFromXML(static_cast<NavTreeItem*>(all->child(2)), more, 0, true, false));
    // N0 and N1 take rows 3 and 4 and push T3 to row 5 and T4 to row 6. Before, rows 3 and 6 held
    // the open T3 and T6, so an open state tied to row numbers would now show N0 or T4 as open.
    QCOMPARE(all->child(3)->text(0), QStringLiteral("N0"));
    QCOMPARE(all->child(4)->text(0), QStringLiteral("N1"));
    QVERIFY(all->child(4)->isExpanded());
    QCOMPARE(all->child(4)->childCount(), 1);
    QVERIFY(!all->child(3)->isExpanded());
    QCOMPARE(all->child(6)->text(0), QStringLiteral("T4"));
    QVERIFY(!all->child(6)->isExpanded());
}

void TestNavTree::failedLoadKeepsList_data()
{
    // The folder, the pipe and the link have no bytes because failedLoadKeepsList() makes them by
    // name, and missing.xml is not made at all. The file empty.xml is written, with no content.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing file") << "missing.xml" << QByteArray();
    QTest::newRow("a folder") << "folder" << QByteArray();
    QTest::newRow("not xml") << "bad.xml" << QByteArray("<vesknav><tlist><taxon title='x'></tlist>");
    QTest::newRow("empty file") << "empty.xml" << QByteArray("");
    // Opening a pipe for reading normally waits until someone opens it for writing, so LoadList()
    // has to turn it down without waiting or this row would hang.
    QTest::newRow("a pipe") << "pipe.xml" << QByteArray();
    // The device has no end, so a reader that goes on until the end of the file would not stop.
    QTest::newRow("linked to /dev/zero") << "zero.xml" << QByteArray();
    QTest::newRow("nested too deep") << "deep.xml"
                                     << (QByteArray("<taxon>").repeated(NavListFile::MaxDepth + 1));
}

void TestNavTree::failedLoadKeepsList()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    NavTree tree;
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("good.xml"), listXml(kBirds, QStringLiteral("Birds")))));
    // The sort order set here differs from that of the file, so the checks below also show that a
    // failed load brings back neither the file's order nor other sort settings.
    tree.sortByColumn(1, Qt::AscendingOrder);
    tree.setSortingEnabled(true);
    QDomDocument docBefore;
    tree.getListAsXMLDoc(docBefore);

    QString path = QDir(m_dir->path()).filePath(name);
    if (name == QLatin1String("folder"))
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    else if (name == QLatin1String("pipe.xml"))
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (name == QLatin1String("zero.xml"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (name != QLatin1String("missing.xml"))
        writeFile(*m_dir, name, bytes);
    QVERIFY(!tree.LoadList(path));
    QCOMPARE(outline(&tree), QStringLiteral("Birds(Ducks(Mallard) Owls(Barn owl Tawny owl)) Mammals Fish"));
    QCOMPARE(tree.getListTitle(), QStringLiteral("Birds"));
    QDomDocument docAfter;
    tree.getListAsXMLDoc(docAfter);
    QCOMPARE(docAfter.toString(), docBefore.toString());
    QVERIFY(tree.isSortingEnabled());
    QCOMPARE(tree.sortColumn(), 1);
    // A load that gave up with painting switched off would leave the view frozen.
    QVERIFY(tree.updatesEnabled());
}

void TestNavTree::titleComesFromEachList()
{
    NavTree tree;
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("a.xml"), listXml(kBirds, QStringLiteral("Birds")))));
    // The title is also the heading of column 0.
    QCOMPARE(tree.headerItem()->text(0), QStringLiteral("Birds"));
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("b.xml"), listXml(QStringLiteral("<taxon title='X'/>")))));
    // This list has no title, so the earlier one must be cleared and not carried over.
    QCOMPARE(tree.getListTitle(), QString());
    QVERIFY(tree.LoadList(writeFile(
        *m_dir, QStringLiteral("c.xml"),
        "<vesknav><head><title>One</title><title><b/>skipped</title><title>Two</title></head><tlist/></vesknav>")));
    // With several titles in the head, Two as the last one counts. An empty tlist is still a valid
    // list, so the load succeeds without any items.
    QCOMPARE(tree.getListTitle(), QStringLiteral("Two"));
    QCOMPARE(tree.topLevelItemCount(), 0);
}

void TestNavTree::ignoredContent()
{
    NavTree tree;
    // Taxa count only along an unbroken chain from the first tlist below the root, whatever the
    // root is called. The loose text, the taxon outside, the group with its taxon, the note and
    // the second tlist leave no trace, so A with B remains.
    const QByteArray bytes = "<list version='9'><taxon title='outside'/>"
                             "<tlist>text<group><taxon title='in group'/></group>"
                             "<taxon title='A'><note/><taxon title='B'/></taxon></tlist>"
                             "<tlist><taxon title='second tlist'/></tlist></list>";
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("odd.xml"), bytes)));
    QCOMPARE(outline(&tree), QStringLiteral("A(B)"));
    // A document without a tlist loads as an empty list, and its export has an empty tlist all the
    // same.
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("none.xml"), "<vesknav><head/></vesknav>")));
    QCOMPARE(tree.topLevelItemCount(), 0);
    QDomDocument saved;
    tree.getListAsXMLDoc(saved);
    QVERIFY(!saved.documentElement().firstChildElement(QStringLiteral("tlist")).isNull());
    QVERIFY(!saved.documentElement().firstChildElement(QStringLiteral("tlist")).hasChildNodes());
}

void TestNavTree::visibleItemsOnly()
{
    NavTree tree;
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds))));
    // Hiding Owls takes its two owls out of the export as well, so 5 of the 8 taxa remain. Mallard
    // is among them although its branch is closed.
    findItem(&tree, QStringLiteral("Owls"))->setHidden(true);
    QDomDocument doc;
    tree.getListAsXMLDocVisibleItemsOnly(doc);
    QStringList titles;
    const QDomNodeList taxa = doc.elementsByTagName(QStringLiteral("taxon"));
    for (int i = 0; i < taxa.size(); ++i)
        titles << taxa.at(i).toElement().attribute(QStringLiteral("title"));
    QCOMPARE(titles, (QStringList{"Birds", "Ducks", "Mallard", "Mammals", "Fish"}));
    // The document still holds the five visible taxa. The export has to replace them; adding to
    // them would give 13.
    tree.getListAsXMLDoc(doc);
    QCOMPARE(doc.elementsByTagName(QStringLiteral("taxon")).size(), 8);
}

void TestNavTree::newList()
{
    NavTree tree;
    tree.setEditable(true);
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds, QStringLiteral("Birds")))));
    tree.setSortingEnabled(true);
    // Attached after loading, so the count covers NewList() alone.
    QSignalSpy renamed(&tree, &NavTree::itemRenamed);
    tree.NewList();
    QCOMPARE(outline(&tree), QStringLiteral("New List"));
    // NewList() switches sorting off but leaves the list title as it was.
    QVERIFY(!tree.isSortingEnabled());
    QCOMPARE(tree.getListTitle(), QStringLiteral("Birds"));
    NavTreeItem* item = tree.rootItem();
    QCOMPARE(item->getOrder(), QStringLiteral("000000"));
    QVERIFY(!item->isFromFile());
    QVERIFY(item->attribute(QStringLiteral("layout")).isNull());
    QVERIFY(item->flags() & Qt::ItemIsEditable);
    QVERIFY(item->flags() & Qt::ItemIsDragEnabled);
    // Making the new list is reported as one rename, with the new title as the third argument.
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.first().at(2).toString(), QStringLiteral("New List"));
    QVERIFY(tree.getLastItemMade() == nullptr);

    QDomDocument doc;
    tree.getListAsXMLDoc(doc);
    const QDomElement taxon = doc.elementsByTagName(QStringLiteral("taxon")).at(0).toElement();
    QCOMPARE(taxon.attribute(QStringLiteral("title")), QStringLiteral("New List"));
    QCOMPARE(taxon.attribute(QStringLiteral("order")), QStringLiteral("000000"));
    // The new taxon is saved with a path attribute, while notes is left out.
    QVERIFY(taxon.hasAttribute(QStringLiteral("path")));
    QVERIFY(!taxon.hasAttribute(QStringLiteral("notes")));
}

void TestNavTree::selectedPaths()
{
    NavTree tree;
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds))));
    // Selected from the bottom up. The paths must come out in tree order, parent before child, and
    // not in the order of selection.
    findItem(&tree, QStringLiteral("Fish"))->setSelected(true);
    findItem(&tree, QStringLiteral("Barn owl"))->setSelected(true);
    findItem(&tree, QStringLiteral("Owls"))->setSelected(true);
    QCOMPARE(tree.getSelectedPathList(),
             (QStringList{"Aves/Strigiformes", "Aves/Strigiformes/Tyto", "Pisces"}));
}

// Everything the tree shows of its built items but the rename flag.
static QString shownState(const NavTree& tree)
{
    QStringList lines;
    // The iterator takes a non-const tree, though nothing is changed here. It visits existing
    // items only, so a pending branch adds no lines and building one would show as a difference.
    for (QTreeWidgetItemIterator it(const_cast<NavTree*>(&tree)); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(item->text(0), item->text(1))
                     .arg(int(item->flags() & ~Qt::ItemIsEditable))
                     .arg(int(item->childIndicatorPolicy()))
                     .arg(item->isExpanded())
                     .arg(item->isSelected());
    }
    if (tree.currentItem())
        lines << tree.currentItem()->text(0);
    return lines.join(QLatin1Char('\n'));
}

// Renaming switched either way reaches every item, nested or built later, leaves all else
// of the items as it was, and the editor opens exactly where it is on.
void TestNavTree::renameFlag()
{
    NavTree tree;
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds))));
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // rootItem() is Birds here, and its second child is Ducks, closed and not yet built.
    auto* ducks = static_cast<NavTreeItem*>(tree.rootItem()->child(1));
    QVERIFY(ducks->hasPendingChildren());
    QTreeWidgetItem* tawny = tree.rootItem()->child(0)->child(1);
    QCOMPARE(tawny->text(0), QStringLiteral("Tawny owl"));
    tree.setCurrentItem(tawny);
    // Taken after the current item is set, because shownState() records both the current item and
    // the selection.
    const QString shown = shownState(tree);

    const Qt::ItemFlags plain = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    // Goes both ways and repeats true, so switching to the state already held is covered too. The
    // last value is true, which the branch built afterwards has to follow.
    for (const bool bOn : {false, true, true, false, true}) {
        tree.setRenameEnabled(bOn);
        const Qt::ItemFlags expected = bOn ? plain | Qt::ItemIsEditable : plain;
        int items = 0;
        for (QTreeWidgetItemIterator it(&tree); *it; ++it, ++items) {
            QCOMPARE((*it)->flags(), expected);
            // The view asks the model for flags when it decides about editing, so the model's
            // answer has to agree with that of the item.
            QCOMPARE(tree.model()->flags(tree.indexFromItem(*it)), expected);
        }
        // Eight taxa less Mallard, which waits in the closed branch: switching the flag must not
        // build it.
        QCOMPARE(items, 7);
        QCOMPARE(shownState(tree), shown);

        // Qt warns when an edit is refused. An announced warning stays out of the output, but the
        // test fails if it does not come, so it is announced only with renaming off.
        if (!bOn)
            QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        tree.editItem(tawny, 0);
        // An open editor is a line edit inside the viewport, so finding none means that the edit
        // was refused.
        auto* editor = tree.viewport()->findChild<QLineEdit*>();
        QCOMPARE(editor != nullptr, bOn);
        if (editor) {
            QTest::keyClick(editor, Qt::Key_Escape);
            // A closed editor is deleted later from the event loop. This waits until it is gone,
            // as the next round could otherwise find the old one.
            QTRY_VERIFY(!tree.viewport()->findChild<QLineEdit*>());
        }
    }

    // A branch built later follows the last switch.
    tree.buildChildren(ducks);
    QCOMPARE(ducks->child(0)->text(0), QStringLiteral("Mallard"));
    QCOMPARE(ducks->child(0)->flags(), plain | Qt::ItemIsEditable);
    // Mallard exists by now, so this switch has to change a built item, where the one before only
    // had to be remembered.
    tree.setRenameEnabled(false);
    QCOMPARE(ducks->child(0)->flags(), plain);
    QCOMPARE(tree.rootItem()->flags(), plain);

    // The last switch turned renaming off, yet a list loaded after setEditable(true) comes up with
    // taxa that can be renamed.
    tree.setEditable(true);
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds))));
    QVERIFY(findItem(&tree, QStringLiteral("Fish"))->flags() & Qt::ItemIsEditable);
}

void TestNavTree::rename()
{
    NavTree tree;
    tree.setEditable(true);
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds))));
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QSignalSpy renamed(&tree, &NavTree::itemRenamed);
    QTreeWidgetItem* fish = findItem(&tree, QStringLiteral("Fish"));
    // Marking and loading change items too, and are no renames.
    static_cast<NavTreeItem*>(fish)->setDragOverMark(true);
    tree.setCurrentItem(fish);
    tree.editItem(fish, 0);
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("Sharks"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate handles Return through the event loop, so the signal may come only after
    // keyClick() has returned.
    QTRY_COMPARE(renamed.count(), 1);
    QCOMPARE(renamed.first().at(2).toString(), QStringLiteral("Sharks"));
    QDomDocument doc;
    tree.getListAsXMLDoc(doc);
    // Fish is the eighth taxon in document order and so has index 7; the export counts Mallard
    // from the closed branch too.
    QCOMPARE(doc.elementsByTagName(QStringLiteral("taxon")).at(7).toElement().attribute(QStringLiteral("title")),
             QStringLiteral("Sharks"));
}

// Closed branches wait unbuilt; everything that walks the list sees them all the same.
void TestNavTree::branchesBuiltWhenReached()
{
    const QString path = writeFile(*m_dir, QStringLiteral("l.xml"), listXml(kBirds, QStringLiteral("Birds")));
    NavTree built;
    QVERIFY(built.LoadList(path));
    // This tree is the reference with all items built. The second one keeps Ducks pending, and the
    // exports of both must be equal.
    built.buildAllItems();
    QDomDocument all;
    built.getListAsXMLDoc(all);

    NavTree tree;
    QVERIFY(tree.LoadList(path));
    tree.setRenameEnabled(true);
    auto* ducks = static_cast<NavTreeItem*>(tree.rootItem()->child(1));
    QCOMPARE(ducks->text(0), QStringLiteral("Ducks"));
    QCOMPARE(ducks->childCount(), 0);
    QVERIFY(ducks->hasPendingChildren());
    // Without child items Qt would by default draw no opener for Ducks, so the indicator is forced
    // on while children are pending.
    QCOMPARE(ducks->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);

    QDomDocument doc;
    tree.getListAsXMLDoc(doc);
    QString why;
    QVERIFY2(sameTaxa(all.documentElement().firstChildElement(QStringLiteral("tlist")),
                      doc.documentElement().firstChildElement(QStringLiteral("tlist")), why),
             qPrintable(why));
    QCOMPARE(tree.getListAsTabDelimitedString(), built.getListAsTabDelimitedString());
    QCOMPARE(tree.getListAsRichTextString(2), built.getListAsRichTextString(2));
    QCOMPARE(ducks->childCount(), 0); // walking built nothing

    // Found by title or path, the taxon is built with its branch and can be selected.
    NavTreeItem* mallard = tree.findInTreeOrder([](const QString& title, const QString&) {
        return title == QLatin1String("Mallard");
    });
    QVERIFY(mallard);
    QCOMPARE(mallard->parent(), ducks);
    QVERIFY(mallard->flags() & Qt::ItemIsEditable); // renaming was switched on for every item
    QCOMPARE(mallard->getNotes(), QStringLiteral("first line\nsecond\ttabbed"));
    // Once the search has built the branch, the indicator goes back to following the real child
    // count.
    QCOMPARE(ducks->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

    // A saved path is found again without regard to case, however deep and unbuilt.
    QVERIFY(tree.LoadList(path));
    // The list was loaded again, so Ducks is pending once more. The pointers ducks and mallard
    // still refer to the replaced list and must be set anew before use.
    NavTreeItem* anas = tree.findInTreeOrder([](const QString&, const QString& itemPath) {
        return itemPath.compare(QLatin1String("aves/anseriformes/ANAS"), Qt::CaseInsensitive) == 0;
    });
    QVERIFY(anas);
    QCOMPARE(anas->text(0), QStringLiteral("Mallard"));
    mallard = anas;

    // Find next wraps around, over built and unbuilt taxa alike.
    auto owl = [](const QString& title, const QString&) { return title.contains(QLatin1String("owl")); };
    // The search starts after Mallard, where only Mammals and Fish are left, and wraps to the top.
    // The match heeds case, so Owls with its capital O is no hit and Barn owl comes first.
    NavTreeItem* barn = tree.findInTreeOrder(owl, mallard);
    QCOMPARE(barn->text(0), QStringLiteral("Barn owl"));
    QCOMPARE(tree.findInTreeOrder(owl, barn)->text(0), QStringLiteral("Tawny owl"));

    // Opening a branch builds it in the remembered order.
    QVERIFY(tree.LoadList(path));
    // Sorting by title puts Ducks before Owls and Fish before Mammals, so Ducks is now child 0.
    tree.setSortColumn(0);
    ducks = static_cast<NavTreeItem*>(tree.rootItem()->child(0));
    QCOMPARE(ducks->text(0), QStringLiteral("Ducks"));
    ducks->setExpanded(true);
    QCOMPARE(ducks->childCount(), 1);
    QCOMPARE(outline(&tree), QStringLiteral("Birds(Ducks(Mallard) Owls(Barn owl Tawny owl)) Fish Mammals"));
    QVERIFY(tree.LoadList(path));
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.selectAll(); // every taxon, built or not
    // Mallard sits in a closed branch, so 8 paths show that the selection covers such branches
    // too.
    QCOMPARE(tree.getSelectedPathList().size(), 8);
}

void TestNavTree::longListKeepsWindowPainting_data()
{
    QTest::addColumn<int>("branches");
    QTest::newRow("one open branch") << 1;
    QTest::newRow("several open branches") << 3;
}

void TestNavTree::longListKeepsWindowPainting()
{
    // Siblings come in sorted by the sort column, top level included; while the list loads,
    // pending events run and the progress is told, never going back, and a second load waits its turn.
    QFETCH(int, branches);
    ProgressPump::setDefaultInterval(0);
    // The interval is a static default that outlives this test. A failing QVERIFY returns from the
    // function early, and the guard restores 100 in that case too.
    const auto reset = qScopeGuard([] { ProgressPump::setDefaultInterval(100); });
    // The total stays near 20000 either way: one branch of 20000 taxa or three of 6666.
    const int n = 20000 / branches;
    // The file is written backwards: Zebras first, the branches from high to low, their taxa from
    // the highest number down, and Bats last. Ascending order in the tree can then come only from
    // sorting.
    QString taxa = QStringLiteral("<taxon title=\"Zebras\" path=\"Z\"/>");
    for (int b = branches; b >= 1; --b) {
        taxa += QStringLiteral("<taxon title=\"All %1\" path=\"A%1\" open=\"1\">").arg(b);
        // Six digits with leading zeros make text order equal number order; without them T10 would
        // sort before T9.
        for (int i = n - 1; i >= 0; --i)
            taxa += QStringLiteral("<taxon title=\"T%1\" path=\"A%2/%1\"/>").arg(i, 6, 10, QLatin1Char('0')).arg(b);
        taxa += QStringLiteral("</taxon>");
    }
    taxa += QStringLiteral("<taxon title=\"Bats\" path=\"B\"/>");
    const QString path = writeFile(*m_dir, QStringLiteral("long.xml"), listXml(taxa));

    NavTree tree;
    // Set before loading, so the load itself has to bring the taxa in sorted.
    tree.setSortColumn(0);
    QSignalSpy progress(&tree, &NavTree::loadProgress);
    bool loading = true;
    bool ranDuringLoad = false;
    // Starts as true, so the check below also fails if the nested load was never tried.
    bool nestedLoaded = true;
    QString nestedWhy;
    // A zero timer fires only when events are processed. While loading is true the outer
    // LoadList() has not returned, so seeing true here shows that the load itself let events run.
    // The second load is then tried on the same tree and must be refused.
    QTimer::singleShot(0, &tree, [&] {
        ranDuringLoad = loading;
        nestedLoaded = tree.LoadList(path, &nestedWhy);
    });
    QVERIFY(tree.LoadList(path));
    loading = false;

    QVERIFY(ranDuringLoad);
    QVERIFY(!nestedLoaded);
    QCOMPARE(nestedWhy, QStringLiteral("Another list is loading"));
    QVERIFY(progress.size() >= 3);
    int last = 0;
    // The last signal is left out, as its -1 marks the end and is no percentage. The others must
    // lie between 0 and 100 and may repeat but not fall.
    for (int i = 0; i + 1 < progress.size(); ++i) {
        const int percent = progress.at(i).at(0).toInt();
        QVERIFY2(percent >= last && percent <= 100, qPrintable(QStringLiteral("%1 after %2").arg(percent).arg(last)));
        last = percent;
    }
    QCOMPARE(progress.last().at(0).toInt(), -1);

    QCOMPARE(tree.topLevelItemCount(), branches + 2);
    for (int b = 1; b <= branches; ++b) {
        // The branches sort before Bats and Zebras, so branch b stands in row b - 1.
        QTreeWidgetItem* all = tree.topLevelItem(b - 1);
        QCOMPARE(all->text(0), QStringLiteral("All %1").arg(b));
        QCOMPARE(all->childCount(), n);
        QCOMPARE(all->child(0)->text(0), QStringLiteral("T000000"));
        QCOMPARE(all->child(n - 1)->text(0), QStringLiteral("T%1").arg(n - 1, 6, 10, QLatin1Char('0')));
    }
    QCOMPARE(tree.topLevelItem(branches)->text(0), QStringLiteral("Bats"));
    QCOMPARE(tree.topLevelItem(branches + 1)->text(0), QStringLiteral("Zebras"));
    QCOMPARE(tree.header()->sortIndicatorSection(), 0);
}

// NavTree is a widget, so a full application object is needed, and the cases that wait for
// exposure need a platform that can show windows.
QTEST_MAIN(TestNavTree)
#include "tst_navtree.moc"
