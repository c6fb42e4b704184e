#pragma once
#include <QTreeWidget>

class QLabel;

// The inspector's two-column property tree; its hidden label measures every row's wrapped
// text so that rows are as tall as their text.
class MetadataInspectorListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit MetadataInspectorListView(QWidget* parent = nullptr);
    ~MetadataInspectorListView() override;

    QLabel* label() const { return m_label; }
    // Column widths for the current viewport, then every row's height again.
    void relayoutRows();
    static int columnWidth(int viewportWidth, int column);

signals:
    // After relayoutRows: rows may have moved.
    void rowsLaidOut();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* m_label = nullptr;
};
