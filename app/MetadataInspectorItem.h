/*
 * Defines a tree row that carries a DOM node beside its displayed text, so that the document can
 * be edited through the row and the row can measure its own height.
 */
#pragma once
#include <QColor>
#include <QDomElement>
#include <QDomNode>
#include <QTreeWidgetItem>

class MetadataInspectorListView;

// One row of the inspector: a section (1), a property (2) or one language entry (3).
class MetadataInspectorItem : public QTreeWidgetItem
{
public:
    enum Kind { kSection = 1, kProperty = 2, kLanguage = 3 };

    MetadataInspectorItem(MetadataInspectorListView* parent, MetadataInspectorItem* after, const QString& text,
                          const QDomElement& element, const QDomNode& node, int kind);
    MetadataInspectorItem(MetadataInspectorItem* parent, MetadataInspectorItem* after, const QString& text,
                          const QDomElement& element, const QDomNode& node, int kind);

    void Initialize(const QString& text, const QDomElement& element, const QDomNode& node, int kind);
    QString getValue() const;
    // Cleans the text of characters XML does not allow before it is stored and shown.
    void setValue(const QString& text);
    bool hasChildTextNode() const;
    void appendChildNode(QDomNode& node);
    bool isEditable() const;
    void Reload();
    void DeepReload();
    // Height of the wrapped text at the current column widths.
    void setup();
    QColor backgroundColor() const;

    int m_nKind = 0;
    int m_nMetadataIndex = -1;
    // Read for its "editable" attribute; a null element makes the row read-only.
    QDomElement m_element;
    // The node the value comes from and goes to; a null one gives an empty value.
    QDomNode m_node;
    // Invalid until set, and backgroundColor returns it as it is for ordinary rows.
    QColor m_rowColor;

private:
    MetadataInspectorListView* listView() const;
};
