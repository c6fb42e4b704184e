#pragma once
#include <QString>
#include <QStringList>

#include <vector>

// One taxon of a list as read from a file or a transfer, kept compactly until the tree
// shows it: its four edited fields, the other attributes it was read with and its children.
struct NavListNode
{
    QString title;
    QString path;
    QString order;
    QString notes;
    // The attributes besides the four fields (open, layout, any other) as read: name, value ...
    QStringList attributes;
    bool open = false;
    std::vector<NavListNode> children;

    QString attribute(const QString& name) const;
    bool hasAttribute(const QString& name) const;
    // Position of the value of name in a name, value ... list, or -1.
    static qsizetype findAttribute(const QStringList& attributes, const QString& name);

    // Stable sort of siblings by a tree column (0 title, 1 order), compared as the tree does.
    static void sortSiblings(std::vector<NavListNode>& nodes, int column);
    // The order of a taxon read without one: its load index in six digits.
    static QString orderFromIndex(int index);
    // This node and all below it.
    int count() const;
};
