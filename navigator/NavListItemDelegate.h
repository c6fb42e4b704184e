#pragma once
#include "ShownText.h"
#include "ShownTextDelegate.h"

class NavListView;

// Draws a list-view asset: its type picture at (1, 1), then its caption shortened with an
// ellipsis to the cell, as plain text unless the view takes captions as rich text; rich
// captions go through the confined engine once the layout worker has tried them, each laid out
// once for its font and width.
class NavListItemDelegate : public ShownTextDelegate
{
    Q_OBJECT
public:
    explicit NavListItemDelegate(NavListView* view);
    ~NavListItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text drawn for a plain caption in a cell of that width.
    static QString shownText(const QString& caption, const QFontMetrics& fm, int width);

    // How many rich captions were laid out so far.
    int richLayouts() const { return m_richLines.layouts(); }
    // Captions still to be tried by the layout worker before they are drawn rich.
    bool tryingCaptions() const { return m_richLines.tryingLines(); }

private:
    NavListView* m_pView;
    mutable ShownText::RichLineCache m_richLines;
};
