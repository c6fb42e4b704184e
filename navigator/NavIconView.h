#pragma once
#include <QListWidget>

class QMimeData;

// A navigator's assets as icons. A selection made while the mouse button is down is
// reported once, by the click of the release.
class NavIconView : public QListWidget
{
    Q_OBJECT
public:
    explicit NavIconView(QWidget* parent = nullptr, const char* name = nullptr);
    ~NavIconView() override;

    bool isMouseDown() const { return m_bMouseDown; }
    // A change of the current item is the user's or the program's choice, to be reported: not
    // while the button is down (the release's click reports it), nor while the view takes the
    // focus (the toolkit then makes an item current on its own).
    bool reportsCurrentChange() const { return !m_bMouseDown && !m_bTakingFocus; }
    // The drag data of the current item: its path as the only URL; null without one.
    QMimeData* dragObject();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // Runs the drag; tests replace it to see what would be dragged.
    virtual Qt::DropAction execDrag(QMimeData* data, const QPixmap& pixmap, Qt::DropActions supportedActions);

private:
    bool m_bMouseDown = false;
    bool m_bTakingFocus = false;
};
