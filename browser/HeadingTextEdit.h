#pragma once
#include <QTextEdit>

class QMenu;
class TriedRichText;

// The pane's heading: one paragraph of rich text above the tiles, read-only unless the user
// chose "Edit Title" to give the view a title of their own. Its rich text is tried in the layout
// worker at the narrowest width the heading wraps at, and shown as plain text until it has
// passed (TriedRichText); what the user types is their own.
class HeadingTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit HeadingTextEdit(QWidget* parent = nullptr);

    // The longest heading handed to the engine, in characters of rich text: names, a title
    // and a description with their markup fit many times over.
    static constexpr int kMaxLength = 8192;
    // Shows the rich text cut to kMaxLength, its nesting and pictures bounded; returns what
    // is shown once it has passed its trial. Its pictures are the program's own or none: a
    // heading reads no file.
    QString showHeading(const QString& html);
    // Its heading is still being tried.
    bool pending() const;
    QVariant loadResource(int type, const QUrl& name) override;

    // The height the heading needs at that width, frame included.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }
    // The context menu: one checkable "Edit Title" item.
    QMenu* createPopupMenu(const QPoint& pos);

signals:
    void headingChanged();
    // What the heading shows changed after showHeading returned: its verdict came.
    void headingShown();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    // A paste or a drop: bounded, and the heading stays within kMaxLength characters.
    void insertFromMimeData(const QMimeData* source) override;

public slots:
    // Switches between read-only and editing.
    void OnPopupMenuSelected(int id = 1);

protected slots:
    void OnTextChanged();

private:
    TriedRichText* m_tried;
    bool m_showing = false;
};
