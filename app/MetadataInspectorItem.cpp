/*
 * Ties tree rows to DOM nodes: a row shows its node's value in column 1, and setValue writes an
 * edited text back to both the node and the cell. The node handles share the document's data, so a
 * change made elsewhere appears in a row once Reload reads the node again. Reload then calls
 * setup, which measures the wrapped text on the view's one label and stores the height as size
 * hints. Initialize and setValue do not measure, so setup has to follow them, as it does when the
 * column widths change.
 */
#include "MetadataInspectorItem.h"
#include "MetadataInspectorListView.h"
#include "XMP_Metadata.h"

#include "ShownText.h"

#include <QHeaderView>
#include <QLabel>

namespace {
// Looks at direct children only; text and comments do not count, so a plain text element gives
// false.
bool hasChildElement(const QDomNode& node)
{
    for (QDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling())
        if (c.isElement())
            return true;
    return false;
}

// The text of an element; one that holds elements (a picture's annotations, the items of an
// alternative shown whole) gives each innermost element's text on a line of its own, in
// document order, instead of all of them run together.
QString elementText(const QDomElement& element)
{
    if (!hasChildElement(element))
        return element.text();
    QStringList lines;
    QDomNode n = element.firstChild();
    // The walk needs no recursion: it goes down into elements that hold elements and climbs back
    // by parentNode. For <a><b>x</b><c><d>y</d></c></a> it takes x, enters c, takes y, climbs
    // through c to a and stops with "x" and "y" on two lines.
    while (!n.isNull() && n != element) {
        if (n.isElement() && hasChildElement(n)) {
            n = n.firstChild();
            continue;
        }
        // An innermost element takes a line even when it is empty, while loose text made only of
        // white space, such as indentation, is dropped.
        if (n.isElement())
            lines.append(n.toElement().text());
        else if ((n.isText() || n.isCDATASection()) && !n.nodeValue().trimmed().isEmpty())
            lines.append(n.nodeValue());
        // Climbs until a following sibling exists; reaching the starting element means that the
        // whole subtree is done, and its own siblings are not touched.
        while (n != element && n.nextSibling().isNull())
            n = n.parentNode();
        if (n != element)
            n = n.nextSibling();
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

MetadataInspectorItem::MetadataInspectorItem(MetadataInspectorListView* parent, MetadataInspectorItem* after,
                                             const QString& text, const QDomElement& element, const QDomNode& node,
                                             int kind)
    : QTreeWidgetItem(parent, after)
{
    Initialize(text, element, node, kind);
}

// A caller may pass the parent itself as after, meaning no preceding sibling: the row then becomes
// the first child.
MetadataInspectorItem::MetadataInspectorItem(MetadataInspectorItem* parent, MetadataInspectorItem* after,
                                             const QString& text, const QDomElement& element, const QDomNode& node,
                                             int kind)
    : QTreeWidgetItem(parent, after == parent ? nullptr : after)
{
    Initialize(text, element, node, kind);
}

void MetadataInspectorItem::Initialize(const QString& text, const QDomElement& element, const QDomNode& node, int kind)
{
    setText(0, text);
    m_nKind = kind;
    m_node = node;
    m_element = element;
    // Reads m_node, so the node has to be stored before this.
    setText(1, getValue());
}

QString MetadataInspectorItem::getValue() const
{
    if (m_node.isNull())
        return QString();
    if (m_node.isAttr())
        return m_node.toAttr().value();
    if (m_node.isElement())
        return elementText(m_node.toElement());
    return QString();
}

// For an element, only the first direct text child is replaced, so one must exist for the text to
// reach the document; hasChildTextNode tells, and appendChildNode can add it.
void MetadataInspectorItem::setValue(const QString& value)
{
    if (m_node.isNull())
        return;
    // A pasted control character would make the packet unreadable: the row shows what is kept.
    const QString text = XMP_Metadata::validXmlText(value);
    if (m_node.isAttr()) {
        // toAttr returns a handle on the same attribute, so setting the value on this temporary
        // changes the document.
        m_node.toAttr().setValue(text);
    } else if (m_node.isElement()) {
        for (QDomNode c = m_node.firstChild(); !c.isNull(); c = c.nextSibling()) {
            if (c.isText()) {
                c.setNodeValue(text);
                break;
            }
        }
    } else {
        return;
    }
    setText(1, text);
}

bool MetadataInspectorItem::hasChildTextNode() const
{
    if (!m_node.isElement())
        return false;
    for (QDomNode c = m_node.firstChild(); !c.isNull(); c = c.nextSibling())
        if (c.isText())
            return true;
    return false;
}

// Changes the document only; the cell keeps its old text until Reload.
void MetadataInspectorItem::appendChildNode(QDomNode& node)
{
    if (!m_node.isNull())
        m_node.appendChild(node);
}

// Exactly "1" makes a row editable; a missing attribute, or a value such as "true", does not.
bool MetadataInspectorItem::isEditable() const
{
    return !m_element.isNull() && m_element.attribute(QStringLiteral("editable")) == QLatin1String("1");
}

void MetadataInspectorItem::Reload()
{
    setText(1, getValue());
    setup();
}

void MetadataInspectorItem::DeepReload()
{
    Reload();
    // The cast requires each child row to be a MetadataInspectorItem too.
    for (int i = 0; i < childCount(); ++i)
        static_cast<MetadataInspectorItem*>(child(i))->DeepReload();
}

MetadataInspectorListView* MetadataInspectorItem::listView() const
{
    return static_cast<MetadataInspectorListView*>(treeWidget());
}

void MetadataInspectorItem::setup()
{
    // A row that is not in a tree has no widths to wrap to and keeps its old hint.
    MetadataInspectorListView* view = listView();
    if (!view)
        return;
    QLabel* label = view->label();
    ShownText::makePlain(label);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setWordWrap(true);
    label->setMargin(1);
    label->setFont(view->font());
    // The rows are measured on what they show: no more of a long text than the view draws.
    const QString value = ShownText::shortened(text(1).isEmpty() ? text(0) : text(1));
    // Column 1 may have no width yet; the width it would get from the viewport is used then.
    int w = view->header()->sectionSize(1);
    if (w <= 0)
        w = MetadataInspectorListView::columnWidth(view->viewport()->width(), 1);
    // Column 0 is narrower and wraps too: the taller of the two decides.
    label->setText(ShownText::shortened(text(0)));
    // Room is left for the indentation: a 150 pixel column with an indentation of 12 leaves 126
    // for the text.
    int h = label->heightForWidth(qMax(1, view->header()->sectionSize(0) - view->indentation() * 2));
    label->setText(value);
    h = qMax(h, label->heightForWidth(qMax(1, w)));
    // At least one line of text plus the label's margin of 1 above and below, even when both cells
    // are empty.
    h = qMax(h, label->fontMetrics().height() + 2);
    // An invalid size would clear the hint: give the widths too.
    setSizeHint(0, QSize(qMax(1, view->header()->sectionSize(0)), h));
    setSizeHint(1, QSize(qMax(1, w), h));
}

// The section colour comes first, so a section looks the same when it is the current row.
QColor MetadataInspectorItem::backgroundColor() const
{
    if (m_nKind == kSection)
        return QColor(245, 224, 54);
    if (listView() && listView()->currentItem() == this)
        return QColor(230, 230, 230);
    return m_rowColor;
}
