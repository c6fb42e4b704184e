#pragma once
#include <QTreeWidget>

class QMimeData;

// A navigator's assets as a one-column list with type pictures. Like the icon view, a
// selection made while the mouse button is down is reported by the release's click.
class NavListView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit NavListView(QWidget* parent = nullptr, const char* name = nullptr);
    ~NavListView() override;

    bool isMouseDown() const { return m_bMouseDown; }
    // A change of the current item is the user's or the program's choice, to be reported: not
    // while the button is down (the release's click reports it), nor while the view takes the
    // focus (the toolkit then makes an item current on its own).
    bool reportsCurrentChange() const { return !m_bMouseDown && !m_bTakingFocus; }
    // Captions are drawn as plain text unless the caption template asks for rich text.
    void setRichTextCaptions(bool bRich) { m_bRichText = bRich; }
    bool richTextCaptions() const { return m_bRichText; }
    QMimeData* dragObject();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    virtual Qt::DropAction execDrag(QMimeData* data, const QPixmap& pixmap, Qt::DropActions supportedActions);

private:
    bool m_bMouseDown = false;
    bool m_bTakingFocus = false;
    bool m_bRichText = false;
};
