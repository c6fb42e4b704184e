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
    // The drag data of the current item: its path as the only URL; null without one.
    QMimeData* dragObject();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    // Runs the drag; tests replace it to see what would be dragged.
    virtual Qt::DropAction execDrag(QMimeData* data, const QPixmap& pixmap, Qt::DropActions supportedActions);

private:
    bool m_bMouseDown = false;
};
