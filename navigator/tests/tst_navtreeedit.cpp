/*
 * Exercises a NavTree as a user edits it: through the context menu, the keyboard, the clipboard,
 * and drag and drop. A test loads a small XML list into an EditTree, acts on items found by title,
 * and compares the resulting structure as a string such as "Root(A(A1 A2) B C)", where brackets
 * hold the children of the item before them. Signal spies check that a change is reported once and
 * that a refused action reports nothing. The temporary directory and the prompter are shared
 * through members that init() sets up, and load() has to run before positions or key presses mean
 * anything.
 */
#include "NavListFile.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavTreeListDrag.h"
#include "testutil_navtree.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

using namespace NavTest;

namespace {

// Six taxa, and several tests rely on that count: the next free order number is 000006. C has an
// empty path on purpose, for the test that drops files on it. Titles are distinct and hold no
// spaces, because items are looked up by title and select() splits its argument at spaces.
const char* const kList = R"(
<taxon title="Root" path="r" order="000000">
   <taxon title="A" path="r/a" layout="quad">
      <taxon title="A1" path="r/a/1" notes="tiny"/>
      <taxon title="A2" path="r/a/2"/>
   </taxon>
   <taxon title="B" path="r/b"/>
   <taxon title="C" path=""/>
</taxon>)";

// Records the drag it is asked to run instead of running one.
class EditTree : public NavTree
{
public:
    explicit EditTree(const char* name = "NavTree.left.1")
        : NavTree(nullptr, name)
    {
    }
    using NavTree::ShowContextMenu;
    using NavTree::startDrag;

    // Number of drags asked for since the last reset; dragStart() sets it back to 0 between its
    // two halves.
    int drags = 0;
    QString dragXml;

protected:
    // Takes over data, as running a drag would: the XML in the first format is copied out before
    // the delete, so only dragXml may be used afterwards. Returning at once also keeps a test from
    // blocking in a drag loop, and IgnoreAction reports that no target took the items.
    Qt::DropAction execDrag(NavTreeListDrag* data, Qt::DropActions) override
    {
        ++drags;
        dragXml = QString::fromUtf8(data->data(data->format(0)));
        delete data;
        return Qt::IgnoreAction;
    }
};

// The cast is unchecked, so the trees passed in must hold NavTreeItem objects only.
NavTreeItem* item(const QTreeWidget& tree, const QString& title)
{
    return static_cast<NavTreeItem*>(findItem(&tree, title));
}

// Replaces the selection with the items named in a space-separated list; an empty string just
// clears it. The current item is left alone, so tests that depend on it set it separately.
void select(QTreeWidget& tree, const QString& titles)
{
    tree.clearSelection();
    const QStringList list = titles.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& t : list)
        item(tree, t)->setSelected(true);
}

// Gives a position in viewport coordinates, the ones drag and mouse events use. An empty title
// stands for empty space: a point 3 pixels above the bottom edge, which is below the few rows of
// the test list at the size load() sets. The item's parents must be expanded, or it has no
// rectangle.
QPoint pointOf(const QTreeWidget& tree, const QString& title)
{
    if (title.isEmpty())
        return QPoint(5, tree.viewport()->height() - 3);
    return tree.visualItemRect(item(tree, title)).center();
}

// Looks at direct children only, so a nested taxon does not show up. This lets tests tell an item
// exported at the top level from one carried inside its parent.
QStringList titlesOf(const QDomElement& parent)
{
    QStringList titles;
    for (QDomElement e = parent.firstChildElement(QStringLiteral("taxon")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("taxon")))
        titles << e.attribute(QStringLiteral("title"));
    return titles;
}

// Puts taxa on the clipboard in the form the tree itself writes, by wrapping them in a vesknav
// document and handing that to a NavTreeListDrag. The clipboard owns the new object from then on.
void setClipboardList(const QString& taxa)
{
    QDomDocument doc;
    NavListFile::parse(QStringLiteral("<vesknav version='1.0'><tlist>%1</tlist></vesknav>").arg(taxa), doc);
    QGuiApplication::clipboard()->setMimeData(new NavTreeListDrag(doc));
}

} // namespace

// Qt Test runs the private slots as tests, pairing each with the slot of the same name plus _data,
// which supplies its rows. load() stands outside the slots section so that it is not taken for a
// test.
class TestNavTreeEdit : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void contextMenuStates_data();
    void contextMenuStates();
    void addItem_data();
    void addItem();
    void pastePlacement_data();
    void pastePlacement();
    void insertRefused_data();
    void insertRefused();
    void deleteDeepestFirst();
    void cutAndKeys();
    void clipboardBytes_data();
    void clipboardBytes();
    void dragStart();
    void moveWithinTree_data();
    void moveWithinTree();
    void dropFromOtherTree();
    void filesDropped_data();
    void filesDropped();
    void dragOverMarks();
    void exportAndPrint();

private:
    void load(NavTree& tree, const QString& taxa = QString::fromUtf8(kList));
    // Lives from init() to cleanup(); load() writes its list file here, and the directory's
    // contents go when it is deleted.
    QTemporaryDir* m_dir = nullptr;
    // Counts beeps. It is made anew for each data row, so a test can compare the count with 0 or 1
    // directly.
    QuietPrompter* m_prompter = nullptr;
};

// Runs before every data row, not just once per test function. Clearing the clipboard matters
// because its content decides which menu actions are enabled, and it would otherwise carry over
// from the row before.
void TestNavTreeEdit::init()
{
    m_dir = new QTemporaryDir;
    m_prompter = new QuietPrompter;
    QGuiApplication::clipboard()->clear();
}

void TestNavTreeEdit::cleanup()
{
    delete m_prompter;
    delete m_dir;
}

// Leaves the tree editable, fully expanded and on screen. Expansion and the fixed size make item
// rectangles and the empty space below them usable for pointOf(), and waiting for exposure ensures
// the window is there before events are sent. Extended selection is needed because tests select
// several items at once. A test for a read-only tree must turn editing off after this call.
void TestNavTreeEdit::load(NavTree& tree, const QString& taxa)
{
    tree.setEditable(true);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    QVERIFY(tree.LoadList(writeFile(*m_dir, QStringLiteral("list.xml"), listXml(taxa, QStringLiteral("Test")))));
    tree.expandAll();
    tree.resize(300, 400);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
}

// The enabled column lists the ids of the enabled actions in menu order. Comparing rows shows the
// rules: on Root, 99 and 103 drop out; with plain text on the clipboard, 101 and 102 drop out;
// without editing, only 100 and 107 remain, even with list items to paste.
void TestNavTreeEdit::contextMenuStates_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("editText");
    QTest::newRow("root, list items") << true << "Root" << "list" << "106 100 101 102 107" << "Edit Disable";
    QTest::newRow("child, list items") << true << "B" << "list" << "106 99 100 101 102 103 107" << "Edit Disable";
    QTest::newRow("child, plain text") << true << "B" << "text" << "106 99 100 103 107" << "Edit Disable";
    QTest::newRow("empty space") << true << "" << "none" << "106 100 107" << "Edit Disable";
    QTest::newRow("not editable") << false << "B" << "list" << "100 107" << "Edit Enable";
}

void TestNavTreeEdit::contextMenuStates()
{
    QFETCH(bool, editable);
    QFETCH(QString, on);
    QFETCH(QString, clipboard);
    QFETCH(QString, enabled);
    QFETCH(QString, editText);
    EditTree tree;
    load(tree);
    tree.setEditable(editable);
    if (clipboard == QLatin1String("list"))
        setClipboardList(QStringLiteral("<taxon title='X'/>"));
    else if (clipboard == QLatin1String("text"))
        QGuiApplication::clipboard()->setText(QStringLiteral("X"));
    // The clipboard and the editable state are set first, since the action states are worked out
    // from them when the menu is shown. Hiding the menu does not reset those states, so they can
    // be read afterwards.
    tree.ShowContextMenu(on.isEmpty() ? nullptr : item(tree, on), tree.mapToGlobal(QPoint(5, 5)), 0);
    tree.contextMenu()->hide();

    QStringList ids;
    const auto actions = tree.contextMenu()->actions();
    // The id is held in the action's data. Separators are actions too and have to be skipped.
    for (QAction* a : actions)
        if (!a->isSeparator() && a->isEnabled())
            ids << QString::number(a->data().toInt());
    QCOMPARE(ids.join(QLatin1Char(' ')), enabled);
    QCOMPARE(tree.contextMenuAction(NavTree::MenuEditing)->text(), editText);

    // The signal carries the state asked for, the opposite of the present one, while the tree
    // keeps its own state until setEditable() is called.
    QSignalSpy editing(&tree, &NavTree::editableChanged);
    tree.ActionContextMenu(NavTree::MenuEditing);
    QCOMPARE(editing.count(), 1);
    QCOMPARE(editing.first().first().toBool(), !editable);
    QCOMPARE(tree.isEditable(), editable); // the navigator decides
}

// The item the menu was opened on wins over the selection, and the new item goes inside it even if
// it is a leaf. With only a selected leaf to go by, the new item becomes its sibling instead: A1
// selected gives A(A1 A2 untitled). With neither, it goes to the end of Root.
void TestNavTreeEdit::addItem_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("outline");
    QTest::newRow("on the root") << "Root" << "" << "Root(A(A1 A2) B C untitled)";
    QTest::newRow("on a leaf") << "A1" << "B" << "Root(A(A1(untitled) A2) B C)";
    QTest::newRow("no menu item, a leaf selected") << "" << "A1" << "Root(A(A1 A2 untitled) B C)";
    QTest::newRow("nothing at all") << "" << "" << "Root(A(A1 A2) B C untitled)";
}

void TestNavTreeEdit::addItem()
{
    QFETCH(QString, context);
    QFETCH(QString, selected);
    QFETCH(QString, outline);
    EditTree tree;
    load(tree);
    // Without a current item, only the two columns of the row can decide where the new item goes.
    tree.setCurrentItem(nullptr);
    select(tree, selected);
    QSignalSpy modified(&tree, &NavTree::modified);
    tree.ShowContextMenu(context.isEmpty() ? nullptr : item(tree, context), tree.mapToGlobal(QPoint(5, 5)), 0);
    tree.contextMenu()->hide();
    tree.ActionContextMenu(NavTree::MenuAddItem);
    // The fetched variable outline hides the function of the same name, hence the NavTest
    // qualifier here and in other tests with such a column.
    QCOMPARE(NavTest::outline(&tree), outline);
    QCOMPARE(modified.count(), 1);
    NavTreeItem* added = item(tree, QStringLiteral("untitled"));
    QCOMPARE(added->getOrder(), QStringLiteral("000000"));
    QVERIFY(!added->isSelected());
    QVERIFY(added->flags() & Qt::ItemIsEditable);

    // The action is triggered directly, past any disabled menu entry, so the tree itself has to
    // refuse it when editing is off. The count stays at 1 from the first add.
    tree.setEditable(false);
    tree.ActionContextMenu(NavTree::MenuAddItem);
    QCOMPARE(NavTest::outline(&tree), outline);
    QCOMPARE(modified.count(), 1);
}

// Pasting onto a leaf uses the leaf's parent and appends there, so A1 gives A(A1 A2 X(X1) Y), with
// the new items after A2. Pasting into the leaf makes them its children. The "after" rows insert
// right behind the target instead; nothing can stand beside the root, so there the items become
// its first children. No target means the end of Root.
void TestNavTreeEdit::pastePlacement_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("outline");
    QTest::newRow("paste onto item with children") << "paste" << "A" << "Root(A(A1 A2 X(X1) Y) B C)";
    QTest::newRow("paste onto leaf") << "paste" << "A1" << "Root(A(A1 A2 X(X1) Y) B C)";
    QTest::newRow("paste into leaf") << "into" << "A1" << "Root(A(A1(X(X1) Y) A2) B C)";
    QTest::newRow("paste into item with children") << "into" << "A" << "Root(A(A1 A2 X(X1) Y) B C)";
    QTest::newRow("paste without target") << "paste" << "" << "Root(A(A1 A2) B C X(X1) Y)";
    QTest::newRow("paste onto root") << "paste" << "Root" << "Root(A(A1 A2) B C X(X1) Y)";
    QTest::newRow("after a child") << "after" << "A1" << "Root(A(A1 X(X1) Y A2) B C)";
    QTest::newRow("after the root") << "after" << "Root" << "Root(X(X1) Y A(A1 A2) B C)";
    QTest::newRow("after nothing") << "after" << "" << "Root(A(A1 A2) B C X(X1) Y)";
}

void TestNavTreeEdit::pastePlacement()
{
    QFETCH(QString, how);
    QFETCH(QString, target);
    QFETCH(QString, outline);
    EditTree tree;
    load(tree);
    tree.setCurrentItem(nullptr);
    const QString taxa = QStringLiteral("<taxon title='X' path='x' layout='spec'><taxon title='X1'/></taxon>"
                                        "<taxon title='Y' order='42'/>");
    QSignalSpy modified(&tree, &NavTree::modified);
    // The "after" placement is tested by calling InsertFromXML() directly; the other two go
    // through the clipboard and the menu, and only for these is the modified signal checked.
    if (how == QLatin1String("after")) {
        QVERIFY(tree.InsertFromXML(target.isEmpty() ? nullptr : item(tree, target),
                                   QString::fromUtf8(listXml(taxa)), 2, true, false));
    } else {
        // The clipboard is filled before the menu is shown, because the paste actions are enabled
        // only if list items are found there.
        setClipboardList(taxa);
        tree.ShowContextMenu(target.isEmpty() ? nullptr : item(tree, target), tree.mapToGlobal(QPoint(5, 5)), 0);
        tree.contextMenu()->hide();
        tree.ActionContextMenu(how == QLatin1String("paste") ? NavTree::MenuPaste : NavTree::MenuPasteInto);
        QCOMPARE(modified.count(), 1);
    }
    QCOMPARE(NavTest::outline(&tree), outline);
    // New items without an order go on with the tree's numbering; attributes come along.
    QCOMPARE(item(tree, QStringLiteral("X"))->getOrder(), QStringLiteral("000006"));
    // Numbers are given in document order, parent before child: after the six loaded taxa X gets
    // 000006 and X1 gets 000007. Y brings its own order, 42, which is kept as written and not
    // padded.
    QCOMPARE(item(tree, QStringLiteral("X1"))->getOrder(), QStringLiteral("000007"));
    QCOMPARE(item(tree, QStringLiteral("Y"))->getOrder(), QStringLiteral("42"));
    QCOMPARE(item(tree, QStringLiteral("X"))->attribute(QStringLiteral("layout")), QStringLiteral("spec"));
    // The last item made is the last in document order, here Y and not the nested X1.
    QCOMPARE(tree.getLastItemMade(), item(tree, QStringLiteral("Y")));
}

void TestNavTreeEdit::insertRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not xml") << "X, Y";
    QTest::newRow("no vesknav") << "<list><tlist><taxon title='X'/></tlist></list>";
    QTest::newRow("no tlist") << "<vesknav><taxon title='X'/></vesknav>";
    QTest::newRow("too deep") << QString(QStringLiteral("<vesknav><tlist>")
                                         + QStringLiteral("<taxon>").repeated(NavListFile::MaxDepth));
}

// Checks both ways in, the direct call and the clipboard. Each must leave the tree exactly as it
// was, with no part of the text inserted.
void TestNavTreeEdit::insertRefused()
{
    QFETCH(QString, text);
    EditTree tree;
    load(tree);
    QVERIFY(!tree.InsertFromXML(item(tree, QStringLiteral("A")), text, 0, false, true));
    QCOMPARE(outline(&tree), QStringLiteral("Root(A(A1 A2) B C)"));

    // Pasted: nothing changes, so the list is not marked as changed.
    auto* data = new QMimeData;
    // The raw bytes are set by hand under the list format. setClipboardList() would not do, as it
    // parses its text first and the bad input would never reach the tree.
    data->setData(QStringLiteral("text/xml;charset=UTF-8"), text.toUtf8());
    QGuiApplication::clipboard()->setMimeData(data);
    QSignalSpy modified(&tree, &NavTree::modified);
    // No menu has been shown in this test, so the current item serves as the paste target.
    tree.setCurrentItem(item(tree, QStringLiteral("B")));
    tree.ActionContextMenu(NavTree::MenuPaste);
    QCOMPARE(outline(&tree), QStringLiteral("Root(A(A1 A2) B C)"));
    QCOMPARE(modified.count(), 0);
}

// With A1 and its parent A both selected, A1 has to go first: deleting A takes its children along
// and would leave a pointer to a dead item. The root is never deleted.
void TestNavTreeEdit::deleteDeepestFirst()
{
    EditTree tree;
    load(tree);
    tree.ShowContextMenu(item(tree, QStringLiteral("A1")), tree.mapToGlobal(QPoint(5, 5)), 0);
    tree.contextMenu()->hide();
    select(tree, QStringLiteral("A1 Root A"));
    // NoUpdate keeps the three selected items; a plain setCurrentItem() would replace the
    // selection with A1.
    tree.setCurrentItem(item(tree, QStringLiteral("A1")), 0, QItemSelectionModel::NoUpdate);
    // Two are counted, A1 and A. Root is skipped, and A2 goes along with A without being counted.
    QCOMPARE(tree.DeleteSelectedItems(), 2);
    QCOMPARE(outline(&tree), QStringLiteral("Root(B C)"));
    // The menu's item went with them; actions after it must not touch it.
    tree.ActionContextMenu(NavTree::MenuAddItem);
    QCOMPARE(outline(&tree), QStringLiteral("Root(B C untitled)"));

    // The spy starts here, so the deletion and the add above are not in its count.
    QSignalSpy modified(&tree, &NavTree::modified);
    select(tree, QStringLiteral("Root"));
    QTest::keyClick(&tree, Qt::Key_Delete);
    QCOMPARE(outline(&tree), QStringLiteral("Root(B C untitled)"));
    QCOMPARE(modified.count(), 0);
    select(tree, QStringLiteral("B C"));
    tree.setEditable(false);
    QTest::keyClick(&tree, Qt::Key_Delete);
    QCOMPARE(outline(&tree), QStringLiteral("Root(B C untitled)"));
    // B and C are still selected from before, so the same key press now works. Removing two items
    // at once is reported as one change.
    tree.setEditable(true);
    QTest::keyClick(&tree, Qt::Key_Delete);
    QCOMPARE(outline(&tree), QStringLiteral("Root(untitled)"));
    QCOMPARE(modified.count(), 1);
}

// Follows cut, paste and copy by key, with the modified count as a running total: a refused cut
// adds nothing, a cut and a paste add one each, a copy adds nothing.
void TestNavTreeEdit::cutAndKeys()
{
    EditTree tree;
    load(tree);
    QSignalSpy modified(&tree, &NavTree::modified);
    tree.setCurrentItem(item(tree, QStringLiteral("Root")));
    select(tree, QStringLiteral("Root"));
    // Cutting the root still copies it but does not remove it, so the clipboard holds all six taxa
    // while the tree is unchanged.
    QTest::keyClick(&tree, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(outline(&tree), QStringLiteral("Root(A(A1 A2) B C)"));
    QCOMPARE(modified.count(), 0);
    QString text;
    QVERIFY(NavTreeListDrag::decode(QGuiApplication::clipboard()->mimeData(), text));
    QDomDocument doc;
    QVERIFY(NavListFile::parse(text, doc));
    QCOMPARE(doc.elementsByTagName(QStringLiteral("taxon")).size(), 6);

    select(tree, QStringLiteral("A"));
    QTest::keyClick(&tree, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(outline(&tree), QStringLiteral("Root(B C)"));
    QCOMPARE(modified.count(), 1);
    // C is a leaf, so the paste goes to the end of its parent and the cut branch comes back after
    // C with its children.
    tree.setCurrentItem(item(tree, QStringLiteral("C")));
    QTest::keyClick(&tree, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(outline(&tree), QStringLiteral("Root(B C A(A1 A2))"));
    QCOMPARE(modified.count(), 2);
    // Copy keeps the list-item data: the view's own Ctrl+C must not replace it with a title.
    select(tree, QStringLiteral("B"));
    QTest::keyClick(&tree, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("text/xml;charset=UTF-8")));
    QCOMPARE(modified.count(), 2);
}

// The plain column is the expected text: one title per line, with one tab per level below the
// exported item. An item selected together with its ancestor appears once, inside it. Order
// follows the tree and not the selection, so "B A1" gives A1 before B, and A1 has no tab because
// its parent is not exported. A hidden item is left out even when selected.
void TestNavTreeEdit::clipboardBytes_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("plain");
    QTest::newRow("one inside another") << "A A2 C" << "" << "A\n\tA1\n\tA2\nC";
    QTest::newRow("second one deeper") << "B A1" << "" << "A1\nB";
    QTest::newRow("whole list") << "Root" << "" << "Root\n\tA\n\t\tA1\n\t\tA2\n\tB\n\tC";
    QTest::newRow("hidden left out") << "A A1" << "A1" << "A\n\tA2";
    QTest::newRow("nothing selected") << "" << "" << "";
}

// Pins down the exact formats and bytes, since other programs may read them. The order of the
// formats is checked too, and an empty selection still yields both, with an empty tlist.
void TestNavTreeEdit::clipboardBytes()
{
    QFETCH(QString, selected);
    QFETCH(QString, hidden);
    QFETCH(QString, plain);
    EditTree tree;
    load(tree);
    if (!hidden.isEmpty())
        item(tree, hidden)->setHidden(true);
    select(tree, selected);
    tree.ActionContextMenu(NavTree::MenuCopy);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(data->formats(), (QStringList{"text/xml;charset=UTF-8", "text/plain;charset=utf16"}));

    const QByteArray xml = data->data(QStringLiteral("text/xml;charset=UTF-8"));
    // Only the fixed opening is compared byte for byte, down to the three-space indent; the taxa
    // are checked after parsing, so the order of attributes does not matter.
    const QByteArray start = plain.isEmpty()
        ? QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n   <tlist/>\n</vesknav>\n")
        : QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n   <tlist>\n      <taxon ");
    QVERIFY2(xml.startsWith(start), xml.constData());
    QDomDocument doc;
    QVERIFY(NavListFile::parse(xml, doc));
    const QDomElement tlist = doc.documentElement().firstChildElement();
    QCOMPARE(tlist.tagName(), QStringLiteral("tlist"));
    QStringList exported;
    for (const QString& line : plain.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1Char('\t')))
            exported << line;
    QCOMPARE(titlesOf(tlist), exported);

    // The plain text is UTF-16 in the machine's own byte order, led by a byte order mark and with
    // no terminator. "A1\nB" has 4 code units, which gives 2 + 8 = 10 bytes; with nothing selected
    // only the 2 bytes of the mark are left.
    QByteArray expected;
    const char16_t bom = 0xFEFF;
    expected.append(reinterpret_cast<const char*>(&bom), 2);
    expected.append(reinterpret_cast<const char*>(plain.utf16()), plain.size() * 2);
    QCOMPARE(data->data(QStringLiteral("text/plain;charset=utf16")), expected);
}

void TestNavTreeEdit::dragStart()
{
    EditTree tree;
    load(tree);
    select(tree, QStringLiteral("A B"));
    tree.startDrag(Qt::MoveAction | Qt::CopyAction);
    QCOMPARE(tree.drags, 1);
    QDomDocument doc;
    QVERIFY(NavListFile::parse(tree.dragXml, doc));
    QCOMPARE(titlesOf(doc.documentElement().firstChildElement()), (QStringList{"A", "B"}));
    // Four taxa are A, A1, A2 and B: the children travel with their parent, though only A and B
    // stand at the top.
    QCOMPARE(doc.elementsByTagName(QStringLiteral("taxon")).size(), 4);

    // A real drag starts from a mouse drag over an item.
    tree.drags = 0;
    const QPoint from = pointOf(tree, QStringLiteral("B"));
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, from);
    // Two moves are needed: Qt's item view enters its dragging state on the first and starts the
    // drag on a later one, once the pointer is far enough from the press. Steps of 30 pixels pass
    // the default start distance of 10. The events are built by hand so that they carry the held
    // left button.
    for (int step = 1; step <= 2; ++step) {
        const QPoint to = from + QPoint(0, 30 * step);
        QMouseEvent move(QEvent::MouseMove, to, tree.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(tree.viewport(), &move);
    }
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, from);
    QCOMPARE(tree.drags, 1);
}

// A move puts the items right after the leaf they are dropped on. The copy action changes the
// place and not the kind of operation: the items go inside the target and still leave their old
// place. An item selected inside another selected one travels with it. An empty outline marks a
// drop that must be refused: onto itself, onto a descendant, or with the root among the dragged
// items.
void TestNavTreeEdit::moveWithinTree_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("outline");
    const int move = Qt::MoveAction;
    const int copy = Qt::CopyAction;
    QTest::newRow("leaf onto a sibling of its parent") << "A1" << "B" << move << "Root(A(A2) B A1 C)";
    QTest::newRow("onto a leaf of another branch") << "B" << "A2" << move << "Root(A(A1 A2 B) C)";
    QTest::newRow("branch onto a later sibling") << "A" << "C" << move << "Root(B C A(A1 A2))";
    QTest::newRow("two items, one inside the other") << "A A2 B" << "C" << move << "Root(C A(A1 A2) B)";
    QTest::newRow("copy action still moves") << "B" << "A1" << copy << "Root(A(A1(B) A2) C)";
    QTest::newRow("onto empty space") << "A1" << "" << move << "Root(A(A2) B C A1)";
    QTest::newRow("onto itself") << "A" << "A" << move << "";
    QTest::newRow("onto its own descendant") << "A" << "A2" << move << "";
    QTest::newRow("root onto a child") << "Root" << "B" << move << "";
}

void TestNavTreeEdit::moveWithinTree()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(int, action);
    QFETCH(QString, outline);
    EditTree tree;
    load(tree);
    // A hidden child moves with its parent: a move loses nothing.
    item(tree, QStringLiteral("A1"))->setHidden(dragged == QLatin1String("A"));
    select(tree, dragged);
    QSignalSpy modified(&tree, &NavTree::modified);
    // No QDrag runs here, so nothing else takes the object over; the test owns it and keeps it
    // alive for both events.
    std::unique_ptr<NavTreeListDrag> data(tree.dragObject());
    QDragEnterEvent enter(pointOf(tree, target), Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    // Events go to the viewport, from which Qt's item views receive drag and drop. Entering is
    // accepted in every row, even where the drop will be refused, because that is decided only at
    // the drop.
    QApplication::sendEvent(tree.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(pointOf(tree, target), Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::DropAction(action));
    QApplication::sendEvent(tree.viewport(), &drop);

    // A refused drop beeps once and changes nothing. The hidden A1 still appears in the outline.
    if (outline.isEmpty()) {
        QVERIFY(!drop.isAccepted());
        QCOMPARE(NavTest::outline(&tree), QStringLiteral("Root(A(A1 A2) B C)"));
        QCOMPARE(m_prompter->beeps, 1);
        QCOMPARE(modified.count(), 0);
        return;
    }
    QVERIFY(drop.isAccepted());
    QCOMPARE(NavTest::outline(&tree), outline);
    // Taking items out and putting them back in counts as one change, however many were dragged.
    QCOMPARE(modified.count(), 1);
    QCOMPARE(m_prompter->beeps, 0);
    // Notes, layout and path are checked to show that moved items keep their attributes as well as
    // their titles.
    QCOMPARE(item(tree, QStringLiteral("A1"))->getNotes(), QStringLiteral("tiny"));
    QCOMPARE(item(tree, QStringLiteral("A"))->attribute(QStringLiteral("layout")), QStringLiteral("quad"));
    QCOMPARE(item(tree, QStringLiteral("B"))->getPath(), QStringLiteral("r/b"));
}

// A drop from another tree copies, even under the move action: X stays in the other tree. It is
// also placed as a paste would be, at the end of the leaf's parent, and not right after the leaf
// as in a move within one tree.
void TestNavTreeEdit::dropFromOtherTree()
{
    EditTree tree;
    load(tree);
    EditTree other("NavTree.comp.2");
    load(other, QStringLiteral("<taxon title='Other'><taxon title='X' path='x'/></taxon>"));
    select(other, QStringLiteral("X"));
    std::unique_ptr<NavTreeListDrag> data(other.dragObject());

    QDragEnterEvent enter(pointOf(tree, QStringLiteral("A1")), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(pointOf(tree, QStringLiteral("A1")), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(tree.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(outline(&tree), QStringLiteral("Root(A(A1 A2 X) B C)"));
    QCOMPARE(outline(&other), QStringLiteral("Other(X)"));

    // Without editing, list items are already turned away on entering, unlike dropped files, which
    // filesDropped() shows are still taken.
    tree.setEditable(false);
    QDragEnterEvent refused(pointOf(tree, QStringLiteral("A1")), Qt::MoveAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &refused);
    QVERIFY(!refused.isAccepted());
}

// Local files are expected as plain paths and web addresses in full. Empty entries mark a drop
// that must be refused: on C, whose path is empty, or on no taxon at all.
void TestNavTreeEdit::filesDropped_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("entries");
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.mov"))};
    QTest::newRow("files on a taxon") << "B" << files << QStringList{"/tmp/a.jpg", "/tmp/b.mov"};
    QTest::newRow("web address") << "A2" << QList<QUrl>{QUrl(QStringLiteral("http://example.org/x.jpg"))}
                                 << QStringList{"http://example.org/x.jpg"};
    QTest::newRow("taxon without path") << "C" << files << QStringList{};
    QTest::newRow("no taxon") << "" << files << QStringList{};
}

void TestNavTreeEdit::filesDropped()
{
    QFETCH(QString, target);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, entries);
    EditTree tree;
    load(tree);
    // Dropping files does not edit the list, so it has to work with editing off, and the outline
    // at the end must be unchanged.
    tree.setEditable(false);
    QMimeData data;
    data.setUrls(urls);
    QSignalSpy dropped(&tree, &NavTree::urlListDropped);
    QDragEnterEvent enter(pointOf(tree, target), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(pointOf(tree, target), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &drop);
    QCOMPARE(drop.isAccepted(), !entries.isEmpty());
    QCOMPARE(dropped.count(), entries.isEmpty() ? 0 : 1);
    if (!entries.isEmpty()) {
        // The signal carries the entries, then the path and the title of the taxon they were
        // dropped on.
        QCOMPARE(dropped.first().at(0).toStringList(), entries);
        QCOMPARE(dropped.first().at(1).toString(), item(tree, target)->getPath());
        QCOMPARE(dropped.first().at(2).toString(), target);
    }
    QCOMPARE(outline(&tree), QStringLiteral("Root(A(A1 A2) B C)"));
}

// The mark shows where a drop would put the items. Over the leaf A1 a move marks its parent A,
// while a copy marks A1 itself, since the items would go inside it.
void TestNavTreeEdit::dragOverMarks()
{
    EditTree tree;
    load(tree);
    tree.setCurrentItem(item(tree, QStringLiteral("B")));
    select(tree, QStringLiteral("B"));
    std::unique_ptr<NavTreeListDrag> data(tree.dragObject());
    QSignalSpy over(&tree, &NavTree::pathDragOver);

    QDragEnterEvent enter(pointOf(tree, QStringLiteral("A1")), Qt::MoveAction | Qt::CopyAction, data.get(),
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    auto moveTo = [&](const QString& title, Qt::DropAction action) {
        QDragMoveEvent move(pointOf(tree, title), Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton,
                            Qt::NoModifier);
        move.setDropAction(action);
        QApplication::sendEvent(tree.viewport(), &move);
        return move.isAccepted();
    };
    QVERIFY(moveTo(QStringLiteral("A1"), Qt::MoveAction));
    QCOMPARE(tree.getDragOverItem(), item(tree, QStringLiteral("A")));
    QVERIFY(item(tree, QStringLiteral("A"))->font(0).underline());
    // The signal names the item under the pointer, A1, even though the mark is on A.
    QCOMPARE(over.last().first().toString(), QStringLiteral("A1"));
    // Moves the current item and selection away from B in the middle of the drag, so the checks
    // after the leave event prove that both are restored.
    tree.setCurrentItem(item(tree, QStringLiteral("A1")));

    QVERIFY(moveTo(QStringLiteral("A1"), Qt::CopyAction));
    QCOMPARE(tree.getDragOverItem(), item(tree, QStringLiteral("A1")));
    // Only one item is marked at a time: marking A1 has taken the underline off A.
    QVERIFY(!item(tree, QStringLiteral("A"))->font(0).underline());
    QVERIFY(moveTo(QStringLiteral("Root"), Qt::MoveAction)); // a top-level item moves no mark
    QCOMPARE(tree.getDragOverItem(), item(tree, QStringLiteral("A1")));
    QCOMPARE(over.count(), 3);

    QDragLeaveEvent leave;
    QApplication::sendEvent(tree.viewport(), &leave);
    QCOMPARE(tree.getDragOverItem(), nullptr);
    QVERIFY(!item(tree, QStringLiteral("A1"))->isDragOverMarked());
    QCOMPARE(tree.currentItem(), item(tree, QStringLiteral("B")));
    QVERIFY(item(tree, QStringLiteral("B"))->isSelected());
}

void TestNavTreeEdit::exportAndPrint()
{
    EditTree tree;
    // The tab in the notes is written as a character reference because an XML parser turns a
    // literal tab in an attribute into a space.
    load(tree, QStringLiteral("<taxon title='Birds &amp; bats' path='ab' order='000000'>"
                              "<taxon title='Owls' path='ab/o' order='000001' notes='night&#9;&lt;b&gt;'/></taxon>"
                              "<taxon title='Loose' path='l' order='000002'/>"));
    // One row per item in tree order, with Level 0 for top-level items. The tab inside the notes
    // comes out as a backslash and a t, so it cannot be read as a column break. Titles and notes
    // are not escaped as markup here, and no newline follows the last row.
    QCOMPARE(tree.getListAsTabDelimitedString(),
             QStringLiteral("Level\tOrder\tName\tPath\tNotes\n"
                            "0\t000000\tBirds & bats\tab\t\n"
                            "1\t000001\tOwls\tab/o\tnight\\t<b>\n"
                            "0\t000002\tLoose\tl\t"));
    // Here the text is markup, so the ampersand is escaped. The first top-level title serves as
    // the heading and appears again in the list; Owls, one level down, is indented by three
    // non-breaking spaces.
    QCOMPARE(tree.getListAsRichTextString(3),
             QStringLiteral("<b>Birds &amp; bats</b><br><br><br>Birds &amp; bats<br>&nbsp;&nbsp;&nbsp;Owls<br>Loose"));
    // An empty tree still gives the header row in the tabbed text, but no rich text at all, not
    // even a heading.
    tree.clear();
    QCOMPARE(tree.getListAsTabDelimitedString(), QStringLiteral("Level\tOrder\tName\tPath\tNotes"));
    QCOMPARE(tree.getListAsRichTextString(3), QString());
}

// The test class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestNavTreeEdit)
#include "tst_navtreeedit.moc"
