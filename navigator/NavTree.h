#pragma once
#include <QDomDocument>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include "NavListNode.h"

#include <functional>
#include <vector>

class NavTreeItem;
class ProgressPump;
class NavTreeListDrag;
class QElapsedTimer;
class QIODevice;
class QMenu;
class QAction;

// The list tree of a navigator: a taxon outline read from and written to a list file,
// with its context menu, keys, clipboard and drag and drop.
class NavTree : public QTreeWidget
{
    Q_OBJECT
public:
    enum MenuId {
        MenuCut = 99,
        MenuCopy = 100,
        MenuPaste = 101,
        MenuPasteInto = 102,
        MenuDelete = 103,
        MenuAddItem = 106,
        MenuEditing = 107
    };

    explicit NavTree(QWidget* parent = nullptr, const char* name = nullptr);
    ~NavTree() override;

    // Replaces the outline with that of a list file; on failure the tree stays as it was.
    // error, when given, receives why a list was not loaded.
    bool LoadList(const QString& path, QString* error = nullptr);
    // The same from the file's bytes; path only names the list in the log.
    bool LoadListBytes(const QByteArray& bytes, const QString& path);
    void NewList();

    // The list-file document: every top-level item with its descendants.
    void getListAsXMLDoc(QDomDocument& doc);
    void getListAsXMLDocVisibleItemsOnly(QDomDocument& doc);
    QStringList getSelectedPathList() const;
    void setRenameEnabled(bool bEnable);

    QString getListTitle() const { return m_strListTitle; }
    void setListTitle(const QString& title) { m_strListTitle = title; }
    bool isEditable() const { return m_bEditable; }
    void setEditable(bool bEditable) { m_bEditable = bEditable; }
    // Whether the menu offers to switch editing at all (not for a list that is never written).
    bool isEditingOffered() const { return m_bEditingOffered; }
    void setEditingOffered(bool bOffered) { m_bEditingOffered = bOffered; }
    NavTreeItem* getLastItemMade() const { return m_pLastItemMade; }
    int getNodeCount() const { return m_nNodeCount; }
    int getLoadIndex() const { return m_nLoadIndex; }
    // The first top-level item, or null for an empty tree.
    NavTreeItem* rootItem() const;

    // Sort column (0 title, 1 order, -1 none) kept for every later load, insert and branch built.
    void setSortColumn(int column);
    int getSortColumn() const { return m_nSortColumn; }
    // Makes items of a branch's waiting children; nothing when they are made already.
    void buildChildren(NavTreeItem* item);
    void buildAllItems();
    // Builds every branch first, so that "all" means every taxon.
    void expandAll();
    // Ctrl+A: only where the selection mode lets the user hold several items.
    void selectAll() override;
    // Every taxon, also those of closed branches, whatever the selection mode: a program's choice.
    void selectAllItems();
    // Every taxon in tree order, built or not: the first match after `after` (from the top
    // when null), wrapping around; the match is built. match gets title and path.
    NavTreeItem* findInTreeOrder(const std::function<bool(const QString& title, const QString& path)>& match,
                                 NavTreeItem* after = nullptr, bool bSkipHidden = false);

    // Deletes the selected items except the root, deepest first; returns how many were deleted.
    int DeleteSelectedItems();
    bool InsertFromXML(NavTreeItem* target, const QString& text, int mode, bool bAfter, bool bScroll);
    void getSelectedItemsAsXMLDoc(QDomDocument& doc);
    // A new drag object (owned by the caller) of the selected items.
    NavTreeListDrag* dragObject();
    void ClearDragOverHighLight();
    NavTreeItem* getDragOverItem() const { return m_pMarkedItem; }

    QString getListAsRichTextString(int indent);
    QString getListAsTabDelimitedString();

    QMenu* contextMenu() const { return m_pContextMenu; }
    QAction* contextMenuAction(int id) const;

public slots:
    void ActionContextMenu(int id);

protected slots:
    void ShowContextMenu(QTreeWidgetItem* item, const QPoint& point, int column);

signals:
    void pathDragOver(const QString& title);
    void modified();
    void editableChanged(bool bEditable);
    void urlListDropped(const QStringList& entries, const QString& path, const QString& title);
    // A title changed by the user's in-place editing (also sent for the item of a new list).
    void itemRenamed(QTreeWidgetItem* item, int column, const QString& text);
    // A click on the item that was current before it: the current item does not change, yet
    // the user asks for it again (the pane may show another taxon by now).
    void currentItemClicked(QTreeWidgetItem* item);
    // How far a long load is, in percent; -1 when it ended.
    void loadProgress(int percent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void commitData(QWidget* editor) override;

    // Runs the drag of the selection; tests replace it to see that a drag was asked for.
    virtual Qt::DropAction execDrag(NavTreeListDrag* data, Qt::DropActions supportedActions);

    void BuildDOMNodeFromItem(NavTreeItem* item, QDomDocument& doc, QDomElement& parent);
    void BuildDOMNodeFromItemVisibleItemsOnly(NavTreeItem* item, QDomDocument& doc, QDomElement& parent);

private slots:
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void OnItemExpanded(QTreeWidgetItem* item);
    void OnRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void OnModelAboutToBeReset();

private:
    bool loadList(QIODevice& input, const QString& path, const QElapsedTimer& timer, QString* why);
    void buildContextMenu();
    Qt::ItemFlags itemFlags(bool bRenamable) const;
    void getListAsXMLDoc(QDomDocument& doc, bool bVisibleOnly);
    NavTreeItem* makeItem(NavListNode&& node, bool bRenamable);
    // Items of open nodes are built and opened; parentIndex, when known, is the parent's index.
    void placeNodes(NavTreeItem* parent, NavTreeItem* after, std::vector<NavListNode>&& nodes, bool bRenamable,
                    const QModelIndex* parentIndex = nullptr);
    void buildChildren(NavTreeItem* item, const QModelIndex* itemIndex);
    void applySortColumn();
    void BuildDOMNodes(std::vector<NavListNode>& nodes, QDomDocument& doc, QDomElement& parent);
    void BuildDOMNode(NavTreeItem* item, QDomDocument& doc, QDomElement& parent, bool bVisibleOnly);
    void selectedItemsAsXMLDoc(QDomDocument& doc, bool bVisibleOnly);
    void setDragOverItem(NavTreeItem* item);
    void copySelectionToClipboard();
    bool isSelectedOrInsideSelection(QTreeWidgetItem* item) const;
    bool clipboardHasListItems() const;
    void forgetAll();

    QString m_strListTitle;
    bool m_bEditable = false;
    bool m_bEditingOffered = true;
    int m_nSortColumn = -1;
    // Whether the items of branches built later may be renamed, as the loaded ones were.
    bool m_bRenamable = false;
    int m_nLoadIndex = 0;
    int m_nNodeCount = 0;
    NavTreeItem* m_pLastItemMade = nullptr;
    ProgressPump* m_pLoadPump = nullptr; // while a list loads
    qint64 m_nLoadMade = 0; // items made during that load
    NavTreeItem* m_pContextItem = nullptr;
    NavTreeItem* m_pDragEntryItem = nullptr;
    NavTreeItem* m_pMarkedItem = nullptr;
    QTreeWidgetItem* m_pPressedCurrent = nullptr; // compared only, never followed
    QMenu* m_pContextMenu = nullptr;
    bool m_bCommitting = false;
};
