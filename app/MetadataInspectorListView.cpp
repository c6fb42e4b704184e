/*
 * Keeps the rows of a two-column tree as tall as their wrapped text. A resize leads to
 * relayoutRows, which sets the width of column 0, has each row measure itself and then emits
 * rowsLaidOut.
 */
#include "MetadataInspectorListView.h"
#include "MetadataInspectorItem.h"
#include "ShownText.h"
#include "ShownTextDelegate.h"

#include <QHeaderView>
#include <QLabel>

MetadataInspectorListView::MetadataInspectorListView(QWidget* parent)
    : QTreeWidget(parent)
{
    m_label = new QLabel(this);
    ShownText::makePlain(m_label);
    m_label->hide();
    setColumnCount(2);
    setHeaderLabels({tr("Property"), tr("Value")});
    setHeaderHidden(true);
    setSortingEnabled(false);
    setWordWrap(true);
    setItemDelegate(new ShownTextDelegate(this));
    // A row of a long value is taller than the view: it is read by scrolling through it.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformRowHeights(false);
    setIndentation(12);
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

MetadataInspectorListView::~MetadataInspectorListView() = default;

// A viewport of 400 gives 150 and 250; one of 120 is split into 60 and 60, since column 1 would
// otherwise get nothing.
int MetadataInspectorListView::columnWidth(int viewportWidth, int column)
{
    if (viewportWidth < 151)
        return viewportWidth / 2;
    return column == 0 ? 150 : viewportWidth - 150;
}

void MetadataInspectorListView::relayoutRows()
{
    const int w = viewport()->width();
    // Must come before the loop: column 1 stretches over what is left, and setup reads both
    // widths.
    header()->resizeSection(0, columnWidth(w, 0));
    QTreeWidgetItemIterator it(this);
    while (*it) {
        static_cast<MetadataInspectorItem*>(*it)->setup();
        ++it;
    }
    emit rowsLaidOut();
}

void MetadataInspectorListView::resizeEvent(QResizeEvent* e)
{
    // The base class handles the new size first, so that the rows are measured against it.
    QTreeWidget::resizeEvent(e);
    relayoutRows();
}
