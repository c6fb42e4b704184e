/*
 * Helpers that write list files for tree tests and turn a tree widget into one line of text that a
 * test can compare. The outline covers built items as well as branches still waiting as list
 * nodes, sorting the latter by the tree's current column so that both read alike. The prompter
 * replaces the installed one for as long as it lives.
 */
#include "testutil_navtree.h"

#include "NavTree.h"
#include "NavTreeItem.h"

#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace NavTest {

QByteArray listXml(const QString& taxa, const QString& title)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n");
    // Tests for null, not empty: an empty but non-null title still writes a head with an empty
    // title element.
    if (!title.isNull())
        text += QStringLiteral("<head><title>%1</title></head>\n").arg(title);
    text += QStringLiteral("<tlist>\n%1\n</tlist>\n</vesknav>\n").arg(taxa);
    return text.toUtf8();
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

static QString outlineOf(std::vector<NavListNode>& nodes, int column)
{
    // Sorts the caller's vector in place, so taking an outline reorders the pending nodes, though
    // it builds no items.
    NavListNode::sortSiblings(nodes, column);
    QStringList titles;
    for (NavListNode& node : nodes) {
        QString text = node.title;
        if (!node.children.empty())
            text += QLatin1Char('(') + outlineOf(node.children, column) + QLatin1Char(')');
        titles << text;
    }
    return titles.join(QLatin1Char(' '));
}

// Branches not built yet are shown as the tree would build them, without building them.
static QString outlineOf(QTreeWidgetItem* item, int column)
{
    QString text = item->text(0);
    // The type check makes the static_cast valid; items of other types have no pending children to
    // ask for.
    auto* nav = item->type() == NavTreeItem::Type ? static_cast<NavTreeItem*>(item) : nullptr;
    if (item->childCount()) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << outlineOf(item->child(i), column);
        text += QLatin1Char('(') + children.join(QLatin1Char(' ')) + QLatin1Char(')');
    } else if (nav && nav->hasPendingChildren()) {
        text += QLatin1Char('(') + outlineOf(nav->pendingChildren(), column) + QLatin1Char(')');
    }
    return text;
}

QString outline(const QTreeWidget* tree)
{
    const auto* nav = qobject_cast<const NavTree*>(tree);
    const int column = nav ? nav->getSortColumn() : -1;
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << outlineOf(tree->topLevelItem(i), column);
    return top.join(QLatin1Char(' '));
}

QTreeWidgetItem* findItem(const QTreeWidget* tree, const QString& title)
{
    if (auto* nav = qobject_cast<NavTree*>(const_cast<QTreeWidget*>(tree)))
        return nav->findInTreeOrder([&title](const QString& t, const QString&) { return t == title; });
    // The iterator takes a non-const tree, hence the cast; nothing is changed through it.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        if ((*it)->text(0) == title)
            return *it;
    return nullptr;
}

QuietPrompter::QuietPrompter()
    : m_pPrevious(Prompter::install(this))
{
}

QuietPrompter::~QuietPrompter()
{
    // Puts back what was installed before. Nested prompters must therefore be destroyed in reverse
    // order of creation, as locals are.
    Prompter::install(m_pPrevious);
}

} // namespace NavTest
