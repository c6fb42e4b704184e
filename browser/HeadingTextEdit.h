#pragma once
#include <QTextEdit>

// The pane's heading: rich text above the tiles, read-only unless its title is being edited.
class HeadingTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit HeadingTextEdit(QWidget* parent = nullptr);

    // The height the heading needs at that width, frame included.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

signals:
    void headingChanged();
};
