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
    // Captions are drawn as plain text unless the caption template asks for rich text.
    void setRichTextCaptions(bool bRich) { m_bRichText = bRich; }
    bool richTextCaptions() const { return m_bRichText; }
    QMimeData* dragObject();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    virtual Qt::DropAction execDrag(QMimeData* data, const QPixmap& pixmap, Qt::DropActions supportedActions);

private:
    bool m_bMouseDown = false;
    bool m_bRichText = false;
};
