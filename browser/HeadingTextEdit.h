#pragma once
#include <QTextEdit>

class QMenu;

// The pane's heading: one paragraph of rich text above the tiles, read-only unless the user
// chose "Edit Title" to give the view a title of their own.
class HeadingTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit HeadingTextEdit(QWidget* parent = nullptr);

    // The height the heading needs at that width, frame included.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // The context menu: one checkable "Edit Title" item.
    QMenu* createPopupMenu(const QPoint& pos);

signals:
    void headingChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

public slots:
    // Switches between read-only and editing.
    void OnPopupMenuSelected(int id = 1);

protected slots:
    void OnTextChanged();
};
