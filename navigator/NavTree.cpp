/*
 * Shows and edits an outline of taxa that is loaded from XML and written back as XML, rich text or
 * tab-delimited text. A branch is held either as tree items or as pending NavListNode data in its
 * parent item; buildChildren() turns the second into the first on demand, while searching, saving
 * and exporting walk both. List items that are cut, pasted or dragged travel as XML and come in
 * through InsertFromXML(). Pointers such as the last item made and the drag mark are dropped when
 * the model announces a removal or reset.
 */
#include "NavTree.h"

#include "NavListFile.h"
#include "NavListText.h"
#include "NavTreeItem.h"
#include "NavTreeListDrag.h"
#include "NavigatorInternal.h"
#include "ProgressPump.h"
#include "Prompter.h"
#include "RegularFile.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QScopeGuard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QUrl>
#include <QTreeWidgetItemIterator>

#include <algorithm>

using NavigatorInternal::asNavItem;

namespace {

const QString kTaxon = QStringLiteral("taxon");

// Counts the ancestors: 0 for a top-level item, 1 for its children.
int depthOf(const QTreeWidgetItem* item)
{
    int depth = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

// An item counts as inside itself, so a tracked item that is itself being removed is recognised
// too.
bool isInside(const QTreeWidgetItem* item, const QTreeWidgetItem* ancestor)
{
    for (const QTreeWidgetItem* p = item; p; p = p->parent())
        if (p == ancestor)
            return true;
    return false;
}

QDomElement taxonElement(QDomDocument& doc, const QStringList& attributes, const QString& path, const QString& title,
                         const QString& order, const QString& notes)
{
    QDomElement e = doc.createElement(kTaxon);
    // Attributes the tree does not edit (open, layout and any other) stay as they were read.
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2)
        e.setAttribute(attributes.at(i), attributes.at(i + 1));
    // The edited fields are written after the attributes as read, so an old path or title among
    // those cannot win over the current one.
    e.setAttribute(QStringLiteral("path"), path);
    e.setAttribute(QStringLiteral("title"), title);
    e.setAttribute(QStringLiteral("order"), order);
    // Removed rather than just not set, because the attributes copied above may have brought notes
    // along.
    if (notes.isEmpty())
        e.removeAttribute(QStringLiteral("notes"));
    else
        e.setAttribute(QStringLiteral("notes"), notes);
    return e;
}

// Flattens pending taxa without making items of them: each parent comes before its children, which
// are one level deeper. The nodes are sorted in place, which is harmless to a later build, as that
// sorts them by the same column.
void addNodeRows(std::vector<NavListNode>& nodes, int depth, int column, QList<NavListText::Row>& rows)
{
    NavListNode::sortSiblings(nodes, column);
    for (NavListNode& node : nodes) {
        NavListText::Row row;
        row.depth = depth;
        row.title = node.title;
        row.order = node.order;
        row.path = node.path;
        row.notes = node.notes;
        rows.append(row);
        addNodeRows(node.children, depth + 1, column, rows);
    }
}

// Adds the row of an item and then those below it, built children first and pending ones after.
// Hidden items are not left out. An item that is no NavTreeItem gives a row with only depth and
// title.
void addRows(QTreeWidgetItem* item, int depth, int column, QList<NavListText::Row>& rows)
{
    NavTreeItem* nav = asNavItem(item);
    NavListText::Row row;
    row.depth = depth;
    row.title = item->text(0);
    if (nav) {
        row.order = nav->getOrder();
        row.path = nav->getPath();
        row.notes = nav->getNotes();
    }
    rows.append(row);
    for (int i = 0; i < item->childCount(); ++i)
        addRows(item->child(i), depth + 1, column, rows);
    if (nav && nav->hasPendingChildren())
        addNodeRows(nav->pendingChildren(), depth + 1, column, rows);
}

} // namespace

NavTree::NavTree(QWidget* parent, const char* name)
    : QTreeWidget(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    clear();
    setColumnCount(2);
    setHeaderLabels({tr("Outlines"), tr("Order")});
    header()->hide();
    header()->setSectionResizeMode(QHeaderView::Interactive);
    header()->setStretchLastSection(false);
    // Column 1 holds the order; hidden, it can still be sorted by.
    hideColumn(1);
    // The view does not sort by itself here; loading, building and inserting sort by m_nSortColumn
    // instead.
    setSortingEnabled(false);
    setRootIsDecorated(true);
    // Renames are kept when the editor loses focus, as the item delegate does by default.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // The target of a drag is shown by setDragOverItem() instead.
    setDropIndicatorShown(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = itemAt(pos);
        ShowContextMenu(item, viewport()->mapToGlobal(pos), item ? columnAt(pos.x()) : -1);
    });
    connect(this, &QTreeWidget::itemChanged, this, &NavTree::OnItemChanged);
    connect(this, &QTreeWidget::itemExpanded, this, &NavTree::OnItemExpanded);
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // The item must have been current both when pressed and now. A click that made it current
        // is not reported here, as the change of the current item tells of it already.
        const bool bAgain = item && item == m_pPressedCurrent && item == currentItem();
        m_pPressedCurrent = nullptr;
        if (bAgain)
            emit currentItemClicked(item);
    });
    // Both signals come before the items are gone, so the slots can still walk from a tracked item
    // to its ancestors.
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &NavTree::OnRowsAboutToBeRemoved);
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, &NavTree::OnModelAboutToBeReset);
    buildContextMenu();
}

NavTree::~NavTree()
{
    // The base classes tear down the model after this object is gone: stop listening first.
    disconnect(model(), nullptr, this, nullptr);
    disconnect(this, &QTreeWidget::itemChanged, this, &NavTree::OnItemChanged);
    disconnect(this, &QTreeWidget::itemExpanded, this, &NavTree::OnItemExpanded);
    forgetAll();
}

// A list may have several top-level items; the first one is the root, which DeleteSelectedItems()
// spares and which takes inserted items that have no other parent.
NavTreeItem* NavTree::rootItem() const
{
    return asNavItem(topLevelItem(0));
}

// There is no drop flag because the drag handlers of this class decide about drops without asking
// the items.
Qt::ItemFlags NavTree::itemFlags(bool bRenamable) const
{
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
    if (bRenamable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// ---------------------------------------------------------------- loading

bool NavTree::LoadList(const QString& path, QString* error)
{
    qWarning("NavTree::Load [%s]", qUtf8Printable(path));
    QElapsedTimer timer;
    timer.start();

    // Read before touching the tree: a list that cannot be read leaves the previous one in
    // place, so that a later save cannot write an empty list over a file.
    QFile file(path);
    QString why;
    if (!RegularFile::Open(file, RegularFile::kSmallFileMax, &why)) {
        qWarning("NavTree::Load : Unable to open file : %s", qUtf8Printable(path));
        qWarning("NavTree::Load : %s", qUtf8Printable(why));
        if (error)
            *error = QStringLiteral("Unable to open file : %1").arg(why);
        return false;
    }
    // Parsed as it is read: the file's bytes are never held whole.
    return loadList(file, path, timer, error);
}

// The path serves the log messages only. A failure shows in the return value, its reason in the
// log.
bool NavTree::LoadListBytes(const QByteArray& bytes, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return loadList(buffer, path, timer, nullptr);
}

// Does the work for both kinds of source. Until readOutline() has succeeded the old tree is not
// touched, and from clear() on there is no failing return. Because the pump lets events run, a
// second load can be asked for from within the first; it is refused, as it would clear the tree
// that is being filled.
bool NavTree::loadList(QIODevice& input, const QString& path, const QElapsedTimer& timer, QString* why)
{
    // A list of a few hundred thousand taxa takes seconds: the window keeps painting and
    // shows how far the load is. Its progress window takes the input meanwhile.
    if (m_pLoadPump) {
        if (why)
            *why = QStringLiteral("Another list is loading");
        return false;
    }
    // Read and built by halves of the bar.
    int half = 0;
    ProgressPump pump([this, &half](int percent) {
        // 60 percent of the reading shows as 30, 60 percent of the building as 50 + 30 = 80.
        const int shown = half * 50 + percent / 2;
        emit loadProgress(shown);
        return shown;
    });
    pump.setText(tr("Loading list... %1%"));
    pump.setOwner(this);
    m_pLoadPump = &pump;
    // The pump lives in this call, so the member must not outlast it on any return below. The
    // refusal above returns before this guard exists and so leaves the running load's pump in
    // place. The closing -1 is sent after a failure as well, provided that the pump ran.
    const auto done = qScopeGuard([this, &pump] {
        m_pLoadPump = nullptr;
        if (pump.pumps() > 0)
            emit loadProgress(-1);
    });
    NavListFile::Outline outline;
    QString error;
    if (!NavListFile::readOutline(&input, NavListFile::ListFile, 0, outline, &error, &pump)) {
        qWarning("NavTree::Load : Unable to parse file : %s", qUtf8Printable(path));
        qWarning("NavTree::Load : %s", qUtf8Printable(error));
        if (why)
            *why = QStringLiteral("Unable to parse file : %1").arg(error);
        return false;
    }

    // Live sorting is put aside while items go in, because placeNodes() relies on the rows it has
    // just filled, and is restored at the end.
    const bool bSorting = isSortingEnabled();
    const int nSortColumn = sortColumn();
    setSortingEnabled(false);
    setUpdatesEnabled(false);
    // This resets the model, which reaches OnModelAboutToBeReset(), so no tracked pointer survives
    // into the new list.
    clear();
    // InsertFromXML() goes on numbering from here, so taxa added later without an order do not
    // start again at 0.
    m_nLoadIndex = outline.nextIndex;
    m_nNodeCount = outline.nodes;
    m_nLoadMade = 0;
    // Each list shows its own title: without one in its head the title is empty.
    m_strListTitle = outline.hasTitle ? outline.title : QString();
    headerItem()->setText(0, outline.hasTitle ? outline.title : tr("Outlines"));

    // Only the top level becomes items now; a branch is built when it is first opened
    // or reached, so a large list costs no more than what is shown of it.
    // Siblings are placed in sorted order, as branches are built: sorting the tree afterwards
    // costs seconds on a list of a few hundred thousand taxa.
    half = 1;
    // Branches built later take their rename flag from this member and so match the items placed
    // now.
    m_bRenamable = m_bEditable;
    NavListNode::sortSiblings(outline.taxa, m_nSortColumn);
    placeNodes(nullptr, nullptr, std::move(outline.taxa), m_bEditable);
    // Opening the first item builds its children through OnItemExpanded(), unless the list marked
    // it open and placeNodes() has done so.
    if (QTreeWidgetItem* first = topLevelItem(0))
        first->setExpanded(true);
    // With live sorting off this only sets the indicator; the items are in that order already.
    if (m_nSortColumn >= 0)
        header()->setSortIndicator(m_nSortColumn, Qt::AscendingOrder);

    // Turning live sorting on sorts at once by the header's indicator, so the indicator must name
    // the old column first.
    if (bSorting && nSortColumn >= 0) {
        header()->setSortIndicator(nSortColumn, Qt::AscendingOrder);
        setSortingEnabled(true);
    }
    setUpdatesEnabled(true);
    qWarning("NavTree::Load : time (ms) : %d   nodes : %d", int(timer.elapsed()), m_nNodeCount);
    return true;
}

// The item belongs to nobody until placeNodes() inserts it. Remembering it tells InsertFromXML()
// and dropEvent() whether anything was made, and which item to scroll to.
NavTreeItem* NavTree::makeItem(NavListNode&& node, bool bRenamable)
{
    auto* item = new NavTreeItem(std::move(node));
    item->setFlags(itemFlags(bRenamable));
    m_pLastItemMade = item;
    return item;
}

// Makes items of the nodes and inserts them in one go behind `after`, or in front without it,
// under the parent or at the top level. It uses the nodes up and does not sort them: the callers
// sort before or afterwards. Nodes marked open have their own children built and are expanded,
// which comes back here through buildChildren(). The parent's index may be passed in to save a
// search for it.
void NavTree::placeNodes(NavTreeItem* parent, NavTreeItem* after, std::vector<NavListNode>&& nodes, bool bRenamable,
                         const QModelIndex* parentIndex)
{
    if (nodes.empty())
        return;
    QList<QTreeWidgetItem*> made;
    made.reserve(qsizetype(nodes.size()));
    QList<int> open;
    for (NavListNode& node : nodes) {
        // Read before makeItem() moves the node away. The size of the list is the position this
        // item is about to take.
        if (node.open)
            open.append(int(made.size()));
        made.append(makeItem(std::move(node), bRenamable));
        // Open branches are built within the load: the bar counts against the whole list.
        if (m_pLoadPump)
            m_pLoadPump->step(++m_nLoadMade, m_nNodeCount);
    }
    nodes.clear();
    // Placing a whole branch at once keeps large lists fast.
    int index = 0;
    if (parent) {
        // If `after` is not a child of the parent, the search gives -1 and the items go first.
        index = after ? parent->indexOfChild(after) + 1 : 0;
        parent->insertChildren(index, made);
    } else {
        index = after ? indexOfTopLevelItem(after) + 1 : 0;
        insertTopLevelItems(index, made);
    }
    if (open.isEmpty())
        return;
    // Opened by their rows: the tree finds a new item's index by searching its siblings, so
    // opening each item of a long branch by the item would grow with the square of the branch.
    const QModelIndex under = parentIndex ? *parentIndex : parent ? indexFromItem(parent) : QModelIndex();
    for (int k : open) {
        auto* item = static_cast<NavTreeItem*>(made.at(k));
        QModelIndex at = model()->index(index + k, 0, under);
        // The row is checked against the item; if they disagree, the slower search by item finds
        // the right index.
        if (itemFromIndex(at) != item)
            at = indexFromItem(item);
        // Built before expanding, so OnItemExpanded() finds nothing pending and the known index
        // saves a search.
        buildChildren(item, &at);
        expand(at);
    }
}

void NavTree::buildChildren(NavTreeItem* item)
{
    buildChildren(item, nullptr);
}

// Does nothing for null or for an item without pending children, so it can be called freely and
// repeatedly. The branch gets its items one level at a time, except where nodes are marked open.
void NavTree::buildChildren(NavTreeItem* item, const QModelIndex* itemIndex)
{
    if (!item || !item->hasPendingChildren())
        return;
    // The nodes leave the item before any item is made, so a nested call for the same item cannot
    // build them twice. The clear() below is needed because a vector that was moved from need not
    // be empty.
    std::vector<NavListNode> nodes = std::move(item->pendingChildren());
    item->pendingChildren().clear();
    NavListNode::sortSiblings(nodes, m_nSortColumn);
    NavTreeItem* lastBefore = m_pLastItemMade;
    placeNodes(item, nullptr, std::move(nodes), m_bRenamable, itemIndex);
    // From now on the real children decide whether the branch can be opened, so the mark goes away
    // with the last of them.
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // Building a branch is not making items: the last item made stays that of the last load or insert.
    m_pLastItemMade = lastBefore;
}

// Works through a list of its own instead of calling itself, so a deep outline costs no stack
// here. Each item is built before its children are listed, so the new ones are reached as well.
void NavTree::buildAllItems()
{
    QList<NavTreeItem*> todo;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (NavTreeItem* item = asNavItem(topLevelItem(i)))
            todo.append(item);
    while (!todo.isEmpty()) {
        NavTreeItem* item = todo.takeLast();
        buildChildren(item);
        for (int i = 0; i < item->childCount(); ++i)
            if (NavTreeItem* child = asNavItem(item->child(i)))
                todo.append(child);
    }
}

void NavTree::expandAll()
{
    // The view can only open items that exist.
    buildAllItems();
    QTreeWidget::expandAll();
}

void NavTree::selectAll()
{
    // In the other selection modes this does nothing, while selectAllItems() does not look at the
    // mode.
    if (selectionMode() == QAbstractItemView::ExtendedSelection || selectionMode() == QAbstractItemView::MultiSelection)
        selectAllItems();
}

void NavTree::selectAllItems()
{
    // The view itself would select only the rows it shows.
    buildAllItems();
    QItemSelection all;
    // Starting from the invisible root gives the top-level items a range as well.
    QList<QTreeWidgetItem*> parents{invisibleRootItem()};
    while (!parents.isEmpty()) {
        QTreeWidgetItem* parent = parents.takeLast();
        const int n = parent->childCount();
        if (n == 0)
            continue;
        // One range covers all children of a parent and all columns, so 1000 siblings add one
        // range, not 1000.
        all.select(indexFromItem(parent->child(0)), indexFromItem(parent->child(n - 1), columnCount() - 1));
        for (int i = 0; i < n; ++i)
            parents.append(parent->child(i));
    }
    // Adds to the selection in a single change, so it is announced once and not per branch.
    selectionModel()->select(all, QItemSelectionModel::Select);
}

void NavTree::OnItemExpanded(QTreeWidgetItem* item)
{
    buildChildren(asNavItem(item));
}

// A negative column means no sorting: items keep the places they have, and pending branches are
// built in the order they were read. Otherwise the built items are sorted now and the pending ones
// when they are needed.
void NavTree::setSortColumn(int column)
{
    m_nSortColumn = column;
    applySortColumn();
}

void NavTree::applySortColumn()
{
    if (m_nSortColumn >= 0)
        sortItems(m_nSortColumn, Qt::AscendingOrder);
}

// Returns the match as a built item, building only the branches on the way down to it, or null if
// nothing matches. With matches at rows 2 and 5, a search after 2 gives 5 and a search after 5
// gives 2. bSkipHidden passes over hidden items themselves, but what lies below them is still
// searched.
NavTreeItem* NavTree::findInTreeOrder(const std::function<bool(const QString&, const QString&)>& match,
                                      NavTreeItem* after, bool bSkipHidden)
{
    // One walk over every taxon, built or not: the first match after `after`, else the
    // first one from the top, so that a search wraps around and ends where it began.
    struct Hit {
        NavTreeItem* item = nullptr;
        QList<int> below; // positions among pending children, from the item down
    };
    // The first match up to `after` and the first one beyond it. Without `after` only the second
    // is used.
    Hit first, next;
    bool bPassed = after == nullptr;
    bool bDone = false;
    QList<int> trail;
    std::function<void(NavTreeItem*, std::vector<NavListNode>&)> walkNodes =
        [&](NavTreeItem* owner, std::vector<NavListNode>& nodes) {
            // The same stable sort that buildChildren() does, so the positions noted in the trail
            // still hold once the branch is built.
            NavListNode::sortSiblings(nodes, m_nSortColumn);
            for (int i = 0; i < int(nodes.size()) && !bDone; ++i) {
                trail.append(i);
                if (match(nodes[size_t(i)].title, nodes[size_t(i)].path)) {
                    Hit& hit = bPassed ? next : first;
                    if (!hit.item) {
                        hit.item = owner;
                        hit.below = trail;
                    }
                    // A match beyond `after` ends the walk; an earlier one is only kept in case
                    // none follows.
                    bDone = bPassed;
                }
                if (!bDone)
                    walkNodes(owner, nodes[size_t(i)].children);
                trail.removeLast();
            }
        };
    std::function<void(QTreeWidgetItem*)> walkItem = [&](QTreeWidgetItem* item) {
        NavTreeItem* nav = asNavItem(item);
        if (nav && !(bSkipHidden && nav->isHidden()) && match(nav->text(0), nav->getPath())) {
            Hit& hit = bPassed ? next : first;
            if (!hit.item)
                hit.item = nav;
            bDone = bPassed;
        }
        // Set after the item itself was tested, so `after` is returned only if no other taxon
        // matches.
        if (nav == after)
            bPassed = true;
        for (int i = 0; i < item->childCount() && !bDone; ++i)
            walkItem(item->child(i));
        if (nav && nav->hasPendingChildren() && !bDone)
            walkNodes(nav, nav->pendingChildren());
    };
    for (int i = 0; i < topLevelItemCount() && !bDone; ++i)
        walkItem(topLevelItem(i));
    const Hit& hit = next.item ? next : first;
    NavTreeItem* item = hit.item;
    // A trail of 1, 0 means: build the item, take its second child, build that, take its first.
    // For a match that was built already the trail is empty and nothing is built.
    for (int position : hit.below) {
        buildChildren(item);
        item = item ? asNavItem(item->child(position)) : nullptr;
    }
    return item;
}

// Replaces the list by a single root item. Like a load, this drops the tracked pointers through
// the reset in clear().
void NavTree::NewList()
{
    clear();
    setSortingEnabled(false);
    m_nLoadIndex = 0;
    auto* item = new NavTreeItem();
    item->setText(0, tr("New List"));
    item->setOrder(QStringLiteral("000000"));
    item->setFlags(itemFlags(m_bEditable));
    addTopLevelItem(item);
    // Sent by hand, because OnItemChanged() reports only what an editor commits.
    emit itemRenamed(item, 0, item->text(0));
}

// ---------------------------------------------------------------- saving

void NavTree::getListAsXMLDoc(QDomDocument& doc)
{
    getListAsXMLDoc(doc, false);
}

void NavTree::getListAsXMLDocVisibleItemsOnly(QDomDocument& doc)
{
    getListAsXMLDoc(doc, true);
}

void NavTree::getListAsXMLDoc(QDomDocument& doc, bool bVisibleOnly)
{
    // The items go into a tlist directly below the root element, which is where readOutline()
    // looks for it in a list file.
    QDomElement root = NavListFile::createRoot(doc);
    root.appendChild(doc.createElement(QStringLiteral("head")));
    QDomElement tlist = doc.createElement(QStringLiteral("tlist"));
    root.appendChild(tlist);
    // Every top-level item is written, so that saving keeps all a file held.
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (NavTreeItem* item = asNavItem(topLevelItem(i)))
            BuildDOMNode(item, doc, tlist, bVisibleOnly);
}

void NavTree::BuildDOMNodeFromItem(NavTreeItem* item, QDomDocument& doc, QDomElement& parent)
{
    BuildDOMNode(item, doc, parent, false);
}

void NavTree::BuildDOMNodeFromItemVisibleItemsOnly(NavTreeItem* item, QDomDocument& doc, QDomElement& parent)
{
    BuildDOMNode(item, doc, parent, true);
}

// Writes an item and everything below it. With bVisibleOnly a hidden item takes its whole branch
// with it, including children that are not hidden themselves. Pending taxa have no hidden state
// and are written in both cases, without being built.
void NavTree::BuildDOMNode(NavTreeItem* item, QDomDocument& doc, QDomElement& parent, bool bVisibleOnly)
{
    if (bVisibleOnly && item->isHidden())
        return;
    QDomElement e = taxonElement(doc, item->getAttributes(), item->getPath(), item->text(0), item->getOrder(),
                                 item->getNotes());
    // The element is a handle to the node in the document, so children added to it afterwards
    // still end up there.
    parent.appendChild(e);
    for (int i = 0; i < item->childCount(); ++i)
        if (NavTreeItem* child = asNavItem(item->child(i)))
            BuildDOMNode(child, doc, e, bVisibleOnly);
    // Taxa never shown are saved like any other, in the order the tree would show them.
    if (item->hasPendingChildren())
        BuildDOMNodes(item->pendingChildren(), doc, e);
}

void NavTree::BuildDOMNodes(std::vector<NavListNode>& nodes, QDomDocument& doc, QDomElement& parent)
{
    // Sorting by the tree's column gives the file the same order whether or not the branch was
    // ever opened.
    NavListNode::sortSiblings(nodes, m_nSortColumn);
    for (NavListNode& node : nodes) {
        QDomElement e = taxonElement(doc, node.attributes, node.path, node.title, node.order, node.notes);
        parent.appendChild(e);
        BuildDOMNodes(node.children, doc, e);
    }
}

// Gives the paths in tree order, an empty one for an item without a path. The iterator only takes
// a non-const tree, hence the cast; nothing is changed here.
QStringList NavTree::getSelectedPathList() const
{
    QStringList paths;
    for (QTreeWidgetItemIterator it(const_cast<NavTree*>(this), QTreeWidgetItemIterator::Selected); *it; ++it)
        if (NavTreeItem* item = asNavItem(*it))
            paths.append(item->getPath());
    return paths;
}

void NavTree::setRenameEnabled(bool bEnable)
{
    // Pending branches have no items to change; they take the flag from here when they are built.
    m_bRenamable = bEnable;
    // setFlags() on an item of the tree has the model search the item's row among its
    // siblings, which over a long branch grows with the square of the branch. Assignment
    // from a detached copy gives the item its flags without telling the model: nothing drawn
    // depends on this flag, and the view asks for it only when an editor is to open.
    QTreeWidgetItem detached;
    bool bChanged = false;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        QTreeWidgetItem* item = *it;
        const Qt::ItemFlags flags = item->flags();
        // Items that already have the wanted state are not copied, and without a change nothing is
        // redrawn.
        if (flags.testFlag(Qt::ItemIsEditable) == bEnable)
            continue;
        // The assignment copies the data and flags of the base class only. Children, place in the
        // tree and NavTreeItem's own members stay as they are.
        detached = *item;
        detached.setFlags(bEnable ? flags | Qt::ItemIsEditable : flags & ~Qt::ItemIsEditable);
        *item = detached;
        bChanged = true;
    }
    if (bChanged)
        viewport()->update();
}

// Keeps the first column as wide as the visible area; the header is set up not to stretch it.
void NavTree::resizeEvent(QResizeEvent* event)
{
    // The viewport (already laid out for the new size) rather than the whole widget, which
    // would always show a horizontal scroll bar.
    setColumnWidth(0, viewport()->width());
    QTreeWidget::resizeEvent(event);
}

// The base class writes the edited text into the item during this call, and the flag lets
// OnItemChanged() tell that from changes made by the program.
void NavTree::commitData(QWidget* editor)
{
    m_bCommitting = true;
    QTreeWidget::commitData(editor);
    m_bCommitting = false;
}

void NavTree::OnItemChanged(QTreeWidgetItem* item, int column)
{
    // The signal also comes for other changes, such as a text set by code, which are not renames.
    if (m_bCommitting && column == 0)
        emit itemRenamed(item, column, item->text(column));
}

// ---------------------------------------------------------------- tracked items

void NavTree::forgetAll()
{
    // Only the pointers are dropped; the items may be about to go and are not touched.
    m_pLastItemMade = nullptr;
    m_pContextItem = nullptr;
    m_pDragEntryItem = nullptr;
    m_pMarkedItem = nullptr;
    m_pPressedCurrent = nullptr;
}

void NavTree::OnModelAboutToBeReset()
{
    forgetAll();
}

// Clears each pointer checked here if its item is among the rows about to go or lies below one of
// them. Looking at the ancestors is needed because the removal of a branch is announced for its
// top item only.
void NavTree::OnRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    // An invalid index stands for the top level, whose items hang below the invisible root.
    QTreeWidgetItem* parentItem = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
    if (!parentItem)
        return;
    QList<QTreeWidgetItem*> removed;
    for (int row = first; row <= last && row < parentItem->childCount(); ++row)
        removed.append(parentItem->child(row));
    auto gone = [&removed](NavTreeItem* item) {
        if (!item)
            return false;
        for (QTreeWidgetItem* r : removed)
            if (isInside(item, r))
                return true;
        return false;
    };
    if (gone(m_pLastItemMade))
        m_pLastItemMade = nullptr;
    if (gone(m_pContextItem))
        m_pContextItem = nullptr;
    if (gone(m_pDragEntryItem))
        m_pDragEntryItem = nullptr;
    if (gone(m_pMarkedItem))
        m_pMarkedItem = nullptr;
}

// ---------------------------------------------------------------- context menu and keys

void NavTree::buildContextMenu()
{
    m_pContextMenu = new QMenu(this);
    auto add = [this](int id, const QString& text, const QKeySequence& key = QKeySequence()) {
        QAction* action = m_pContextMenu->addAction(text);
        // The id is the link between the parts of the menu: contextMenuAction() finds an action by
        // it, and the triggered signal hands it to ActionContextMenu().
        action->setData(id);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            // Shown in the menu only; keyPressEvent performs the keys.
            action->setShortcutContext(Qt::WidgetShortcut);
        }
    };
    add(MenuAddItem, tr("Add Item"));
    m_pContextMenu->addSeparator();
    add(MenuCut, tr("Cu&t"), QKeySequence(Qt::CTRL | Qt::Key_X));
    add(MenuCopy, tr("&Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    add(MenuPaste, tr("&Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    add(MenuPasteInto, tr("Paste &Into"));
    add(MenuDelete, tr("&Delete"), QKeySequence(Qt::Key_Delete));
    m_pContextMenu->addSeparator();
    add(MenuEditing, tr("Enable/Disable Editing"));
    connect(m_pContextMenu, &QMenu::triggered, this, [this](QAction* action) {
        ActionContextMenu(action->data().toInt());
    });
}

// Gives null for an id the menu does not have. ShowContextMenu() uses the result unchecked, so
// each id it asks for must be added in buildContextMenu().
QAction* NavTree::contextMenuAction(int id) const
{
    const auto actions = m_pContextMenu->actions();
    // A separator has no data and would read as id 0, so it is ruled out before the ids are
    // compared.
    for (QAction* action : actions)
        if (!action->isSeparator() && action->data().toInt() == id)
            return action;
    return nullptr;
}

bool NavTree::clipboardHasListItems() const
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QLatin1String(NavTreeListDrag::XmlFormat));
}

void NavTree::ShowContextMenu(QTreeWidgetItem* item, const QPoint& point, int column)
{
    // popup() returns at once, so the item has to be kept until an action is chosen. It is null
    // for a click on the empty area.
    m_pContextItem = asNavItem(item);
    // The root can be neither cut nor deleted.
    const bool bOnChild = m_bEditable && m_pContextItem && m_pContextItem != rootItem();
    const bool bPaste = m_bEditable && clipboardHasListItems();
    contextMenuAction(MenuAddItem)->setEnabled(m_bEditable);
    contextMenuAction(MenuCut)->setEnabled(bOnChild);
    contextMenuAction(MenuCopy)->setEnabled(true);
    contextMenuAction(MenuPaste)->setEnabled(bPaste);
    contextMenuAction(MenuPasteInto)->setEnabled(bPaste);
    contextMenuAction(MenuDelete)->setEnabled(bOnChild);
    // Editing that is on can be switched off even if it is not offered.
    contextMenuAction(MenuEditing)->setEnabled(m_bEditingOffered || m_bEditable);
    contextMenuAction(MenuEditing)->setText(m_bEditable ? tr("Edit Disable") : tr("Edit Enable"));
    m_pContextMenu->popup(point);
}

void NavTree::copySelectionToClipboard()
{
    QGuiApplication::clipboard()->setMimeData(dragObject());
}

// Carries out the menu's commands and, through keyPressEvent(), the keys. As keys pass by the
// enabled state of the actions, the editing cases test m_bEditable again. modified() is sent only
// if the outline really changed.
void NavTree::ActionContextMenu(int id)
{
    switch (id) {
    case MenuCut:
        if (m_bEditable && currentItem()) {
            // Copied before deleting, as the copy is made from the selected items.
            copySelectionToClipboard();
            if (DeleteSelectedItems() > 0)
                emit modified();
        }
        break;
    case MenuCopy:
        copySelectionToClipboard();
        break;
    case MenuPaste:
    case MenuPasteInto: {
        QString text;
        if (m_bEditable && NavTreeListDrag::decode(QGuiApplication::clipboard()->mimeData(), text)) {
            // The item the menu was opened on comes first, then the current one. If both are
            // missing, InsertFromXML() falls back to the root.
            NavTreeItem* target = m_pContextItem ? m_pContextItem : asNavItem(currentItem());
            // The two commands differ only on a target without children: Paste (2) puts the items
            // behind the last child of its parent, Paste Into (0) below the target itself.
            if (InsertFromXML(target, text, id == MenuPaste ? 2 : 0, false, true))
                emit modified();
        }
        break;
    }
    case MenuDelete:
        if (m_bEditable && DeleteSelectedItems() > 0)
            emit modified();
        break;
    case MenuAddItem: {
        if (!m_bEditable)
            break;
        NavTreeItem* parent = m_pContextItem;
        // Without a menu item the new one becomes a sibling of the first selected item, else of
        // the current one, so the search goes up to the parent. A top-level item has no parent and
        // takes the new item as its child.
        if (!parent) {
            const QList<QTreeWidgetItem*> selected = selectedItems();
            NavTreeItem* chosen = !selected.isEmpty() ? asNavItem(selected.first()) : nullptr;
            if (!chosen)
                chosen = asNavItem(currentItem());
            if (!chosen)
                chosen = rootItem();
            if (chosen && chosen->parent())
                chosen = asNavItem(chosen->parent());
            parent = chosen;
        }
        if (!parent)
            break;
        // The pending children must exist first, or the new item would be sorted without them.
        buildChildren(parent);
        auto* item = new NavTreeItem();
        item->setText(0, QStringLiteral("untitled"));
        item->setOrder(QStringLiteral("000000"));
        item->setFlags(itemFlags(m_bEditable));
        parent->addChild(item);
        if (m_nSortColumn >= 0)
            parent->sortChildren(m_nSortColumn, Qt::AscendingOrder);
        scrollToItem(item);
        emit modified();
        break;
    }
    case MenuEditing:
        // Only the wish is announced; the state does not change here.
        if (m_bEditingOffered || m_bEditable)
            emit editableChanged(!m_bEditable);
        break;
    default:
        break;
    }
    // Forgotten after each command, so that a key pressed later works on the current item.
    m_pContextItem = nullptr;
}

void NavTree::mousePressEvent(QMouseEvent* event)
{
    // A press that makes another item current is reported as a change of the current item;
    // only one on the item already current is remembered for the click that follows.
    QTreeWidgetItem* current = currentItem();
    m_pPressedCurrent = (current && event->button() == Qt::LeftButton && itemAt(event->position().toPoint()) == current)
                            ? current
                            : nullptr;
    // Comes last because it may change the current item, which had to be compared first.
    QTreeWidget::mousePressEvent(event);
}

void NavTree::keyPressEvent(QKeyEvent* event)
{
    // Asks for Ctrl among the modifiers, so Ctrl+Shift+C copies as well.
    if (event->modifiers() & Qt::ControlModifier) {
        int id = 0;
        switch (event->key()) {
        case Qt::Key_X: id = MenuCut; break;
        case Qt::Key_C: id = MenuCopy; break;
        case Qt::Key_V: id = MenuPaste; break;
        default: break;
        }
        if (id) {
            ActionContextMenu(id);
            // The view's own Ctrl+C would put the current title over our clipboard data.
            event->accept();
            return;
        }
    } else if (event->key() == Qt::Key_Delete) {
        ActionContextMenu(MenuDelete);
    }
    QTreeWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- deleting and inserting

int NavTree::DeleteSelectedItems()
{
    // The root stays even when it is selected, so a selection of the root alone deletes nothing
    // and gives 0.
    NavTreeItem* root = rootItem();
    QList<QTreeWidgetItem*> doomed;
    const QList<QTreeWidgetItem*> selected = selectedItems();
    for (QTreeWidgetItem* item : selected)
        if (item != root)
            doomed.append(item);
    // Deepest first, so that a selected item inside another is gone before its ancestor.
    std::stable_sort(doomed.begin(), doomed.end(),
                     [](QTreeWidgetItem* a, QTreeWidgetItem* b) { return depthOf(a) > depthOf(b); });
    // Deleting an item takes it out of the tree along with its children, and the model's signal
    // clears the tracked pointers into that branch.
    for (QTreeWidgetItem* item : std::as_const(doomed))
        delete item;
    // Counts the selected items, not the children that went with them.
    return int(doomed.size());
}

// Inserts the taxa of a transfer. With bAfter they go right behind the target; otherwise into the
// target if it has children or the mode is 0, and else behind the last child of its parent.
// Without a target they go to the end of the root. A text that cannot be read, or that is no list,
// gives false and leaves the tree as it was. A transfer without taxa gives true although nothing
// was added.
bool NavTree::InsertFromXML(NavTreeItem* target, const QString& text, int mode, bool bAfter, bool bScroll)
{
    qWarning("NavTree::InsertFromXML: [%d]", mode);
    NavListFile::Outline outline;
    QString error;
    if (!NavListFile::readOutline(text, NavListFile::Transfer, m_nLoadIndex, outline, &error)) {
        qWarning("NavTree::InsertFromXML: **Error** Unable to parse xml");
        qWarning("NavTree::InsertFromXML: %s", qUtf8Printable(error));
        return false;
    }
    // Well-formed XML need not be a list, so root and tlist are checked separately.
    if (!outline.hasRoot || !outline.hasTlist) {
        qWarning("NavTree::InsertFromXML: **Error** Invalid Navigator list file!");
        return false;
    }
    // If the index stood at 12, three taxa without an order became 000012 to 000014 and the next
    // insert goes on at 15.
    m_nLoadIndex = outline.nextIndex;

    NavTreeItem* root = rootItem();
    // Items go among built siblings only: build the branches they join first.
    buildChildren(target);
    buildChildren(root);
    // Gives null for no item or a childless one, which placeNodes() takes as the first position.
    auto lastChildOf = [](NavTreeItem* item) {
        return item && item->childCount() ? asNavItem(item->child(item->childCount() - 1)) : nullptr;
    };
    // A top-level item has no parent, so the root stands in for it.
    auto parentOrRoot = [root](NavTreeItem* item) {
        NavTreeItem* p = asNavItem(item->parent());
        return p ? p : root;
    };
    NavTreeItem* parent = nullptr;
    NavTreeItem* follow = nullptr;
    if (bAfter && target) {
        parent = parentOrRoot(target);
        // Not a child of that parent (a top-level target): the new items come first.
        follow = target->parent() == parent ? target : nullptr;
    } else if (!target) {
        // In an empty tree the root is null too, which leads to the top-level case below.
        parent = root;
        follow = lastChildOf(root);
    } else if (target->childCount() > 0) {
        parent = target;
        follow = lastChildOf(target);
    } else if (mode != 0) {
        parent = parentOrRoot(target);
        // Siblings may be pending here as well, and the last child is only known once they are
        // built.
        buildChildren(parent);
        follow = lastChildOf(parent);
    } else {
        parent = target;
        follow = nullptr;
    }

    m_nNodeCount += outline.nodes;
    // Cleared so that it shows afterwards whether placeNodes() made any item; if not, the old one
    // is put back.
    NavTreeItem* lastBefore = m_pLastItemMade;
    m_pLastItemMade = nullptr;
    if (parent) {
        placeNodes(parent, follow, std::move(outline.taxa), m_bEditable);
        // With a sort column the titles or orders decide the final place, and the position chosen
        // above matters only between equal ones.
        if (m_nSortColumn >= 0)
            parent->sortChildren(m_nSortColumn, Qt::AscendingOrder);
    } else if (!outline.taxa.empty()) {
        // An empty tree: the items become top-level ones.
        placeNodes(nullptr, nullptr, std::move(outline.taxa), m_bEditable);
        applySortColumn();
    }
    // After an insert this is the last taxon of the transfer's top level, because buildChildren()
    // puts the pointer back after each open branch.
    if (!m_pLastItemMade)
        m_pLastItemMade = lastBefore;
    else if (bScroll)
        scrollToItem(m_pLastItemMade);
    qWarning("NavTree::InsertFromXML: [%d]", outline.nodes);
    return true;
}

void NavTree::getSelectedItemsAsXMLDoc(QDomDocument& doc)
{
    selectedItemsAsXMLDoc(doc, true);
}

// Writes each selected branch once: with A and its child B selected, A is written with B inside it
// and B is skipped. Pending taxa below a selected item are included.
void NavTree::selectedItemsAsXMLDoc(QDomDocument& doc, bool bVisibleOnly)
{
    QDomElement root = NavListFile::createRoot(doc);
    QDomElement tlist = doc.createElement(QStringLiteral("tlist"));
    root.appendChild(tlist);
    QList<QTreeWidgetItem*> exported;
    for (QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected); *it; ++it) {
        NavTreeItem* item = asNavItem(*it);
        if (!item || (bVisibleOnly && item->isHidden()))
            continue;
        // The iterator meets a parent before its children, so a selected ancestor has already been
        // listed when its child's turn comes.
        bool bInside = false;
        for (QTreeWidgetItem* p = item->parent(); p && !bInside; p = p->parent())
            bInside = exported.contains(p);
        if (bInside)
            continue;
        BuildDOMNode(item, doc, tlist, bVisibleOnly);
        exported.append(item);
    }
}

// The receiver takes ownership, be it the clipboard or the QDrag.
NavTreeListDrag* NavTree::dragObject()
{
    QDomDocument doc;
    getSelectedItemsAsXMLDoc(doc);
    return new NavTreeListDrag(doc, this);
}

// ---------------------------------------------------------------- drag and drop

void NavTree::startDrag(Qt::DropActions supportedActions)
{
    // The resulting action is not needed: after a move within the tree, dropEvent() has deleted
    // the originals itself.
    execDrag(dragObject(), supportedActions);
}

Qt::DropAction NavTree::execDrag(NavTreeListDrag* data, Qt::DropActions supportedActions)
{
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Returns only when the drag is over. Move is the default among the supported actions.
    return drag->exec(supportedActions, Qt::MoveAction);
}

namespace {
// A navigator tree is known by its object name, which must start with "NavTree.", so the name
// given to the constructor matters.
bool fromNavTree(const QDropEvent* event)
{
    const auto* drag = qobject_cast<const NavTreeListDrag*>(event->mimeData());
    // The drag object's own source comes first; the event's is null for a drag from another
    // application.
    const QObject* source = drag && drag->source() ? static_cast<QObject*>(drag->source()) : event->source();
    return source && source->objectName().startsWith(QLatin1String("NavTree."));
}

QObject* dragSource(const QDropEvent* event)
{
    const auto* drag = qobject_cast<const NavTreeListDrag*>(event->mimeData());
    return drag && drag->source() ? drag->source() : event->source();
}

// URLs are taken at any time, list items only while the outline can be edited.
bool acceptable(const QMimeData* data, bool bEditable)
{
    return data && (data->hasUrls() || (bEditable && data->hasFormat(QLatin1String(NavTreeListDrag::XmlFormat))));
}
} // namespace

void NavTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptable(event->mimeData(), m_bEditable)) {
        event->ignore();
        return;
    }
    // Kept so that dragLeaveEvent() can make it current and selected again.
    m_pDragEntryItem = asNavItem(currentItem());
    // Plain accept keeps the action the drag carries (a move by default).
    event->accept();
}

void NavTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptable(event->mimeData(), m_bEditable)) {
        event->ignore();
        return;
    }
    event->accept();
    NavTreeItem* item = asNavItem(itemAt(event->position().toPoint()));
    if (!item)
        return;
    // A plain copy marks the item under the mouse. Otherwise a drag from a navigator tree marks
    // its parent, since a move within this tree puts the items there, right behind the target.
    NavTreeItem* mark = item;
    if (fromNavTree(event) && event->dropAction() != Qt::CopyAction)
        mark = asNavItem(item->parent());
    if (mark)
        setDragOverItem(mark);
    emit pathDragOver(item->text(0));
}

void NavTree::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (m_pDragEntryItem) {
        setCurrentItem(m_pDragEntryItem);
        m_pDragEntryItem->setSelected(true);
    }
    ClearDragOverHighLight();
    event->accept();
}

// The item must not be null. Drag moves follow each other quickly, so an unchanged target is left
// alone.
void NavTree::setDragOverItem(NavTreeItem* item)
{
    if (item == m_pMarkedItem)
        return;
    ClearDragOverHighLight();
    m_pMarkedItem = item;
    item->setDragOverMark(true);
}

void NavTree::ClearDragOverHighLight()
{
    if (m_pMarkedItem)
        m_pMarkedItem->setDragOverMark(false);
    m_pMarkedItem = nullptr;
}

// Moving a branch below itself would place the copy inside the original and delete it along with
// it.
bool NavTree::isSelectedOrInsideSelection(QTreeWidgetItem* item) const
{
    for (QTreeWidgetItem* p = item; p; p = p->parent())
        if (p->isSelected())
            return true;
    return false;
}

// Handles two kinds of drop: list items, which change the outline while it can be edited, and
// files, links or text, which are only passed on with the path and title of the target. List items
// win if the data holds both.
void NavTree::dropEvent(QDropEvent* event)
{
    ClearDragOverHighLight();
    NavTreeItem* target = asNavItem(itemAt(event->position().toPoint()));
    const QMimeData* data = event->mimeData();

    if (m_bEditable && data && data->hasFormat(QLatin1String(NavTreeListDrag::XmlFormat))) {
        QString text;
        if (!NavTreeListDrag::decode(data, text)) {
            event->ignore();
            return;
        }
        // For the placing only 0 or not 0 counts, so a move and a link put the items in the same
        // place.
        const int action = event->dropAction() == Qt::MoveAction ? 2 : event->dropAction() == Qt::LinkAction ? 1 : 0;
        bool bDone = false;
        if (dragSource(event) == this) {
            // A move within the tree: onto a dragged item, or into one, is refused.
            if (target && isSelectedOrInsideSelection(target)) {
                Prompter::instance()->beep();
                event->ignore();
                return;
            }
            // Hidden descendants move too, so the move loses nothing; the originals go
            // only once their copy is in place.
            QDomDocument doc;
            selectedItemsAsXMLDoc(doc, false);
            NavTreeItem* lastBefore = m_pLastItemMade;
            m_pLastItemMade = nullptr;
            // Success alone is not enough, as a transfer without taxa also gives true. Only an
            // item really made shows that there is a copy, without which the originals must stay.
            bDone = InsertFromXML(target, NavListFile::toText(doc), action, action != 0, false) && m_pLastItemMade;
            if (!m_pLastItemMade)
                m_pLastItemMade = lastBefore;
            // Inserted items are not selected, so the selection still holds just the originals.
            if (bDone)
                DeleteSelectedItems();
        } else {
            bDone = InsertFromXML(target, text, action, false, true);
        }
        if (!bDone) {
            event->ignore();
            return;
        }
        emit modified();
        event->accept();
        return;
    }

    // Local files come first, then all URLs as text, then plain text, each only if the one before
    // gave nothing. A drop of one file and one web link therefore passes on the file alone.
    QStringList entries;
    if (data) {
        const QList<QUrl> urls = data->urls();
        for (const QUrl& url : urls)
            if (url.isLocalFile())
                entries.append(url.toLocalFile());
        if (entries.isEmpty())
            for (const QUrl& url : urls)
                entries.append(url.toString());
        if (entries.isEmpty() && data->hasText() && !data->text().isEmpty())
            entries.append(data->text());
    }
    if (entries.isEmpty()) {
        event->ignore();
        return;
    }
    // Taken as copies, so they hold even if a receiver of the signal rebuilds the tree.
    const QString path = target ? target->getPath() : QString();
    const QString title = target ? target->text(0) : QString();
    const QObject* source = dragSource(event);
    qWarning("NavTree::contentsDropEvent %s, %d, %s", source ? qUtf8Printable(source->objectName()) : "",
             int(entries.size()), qUtf8Printable(entries.first()));
    // There is nothing to connect the entries with on the empty area or on a taxon without a path,
    // so the drop is refused.
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
    emit urlListDropped(entries, path, title);
}

// ---------------------------------------------------------------- text forms

QString NavTree::getListAsRichTextString(int indent)
{
    // The rows cover the whole outline, pending and hidden taxa included, and no items are built
    // for them.
    QList<NavListText::Row> rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        addRows(topLevelItem(i), 0, m_nSortColumn, rows);
    return NavListText::richText(rows, indent);
}

QString NavTree::getListAsTabDelimitedString()
{
    // The same walk as for the rich text, so both forms agree in rows and order.
    QList<NavListText::Row> rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        addRows(topLevelItem(i), 0, m_nSortColumn, rows);
    return NavListText::tabDelimited(rows);
}
