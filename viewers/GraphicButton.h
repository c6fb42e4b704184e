#pragma once
#include "CHotSpot.h"

#include <QColor>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

class QPainter;
class QWidget;

// One image button drawn by its owner widget from per-state pictures; its caption of the
// current position is the tool tip of its rectangle on the owner.
class GraphicButton : public QObject, public CHotSpot
{
    Q_OBJECT
public:
    enum State { kStateUp = 0, kStateRollover = 1, kStateDown = 2, kStateInactive = 3 };
    enum : unsigned long { kHotSpotType = 'butn' };

    GraphicButton(QWidget* owner, long index, unsigned long id, const QRect& rect, const QCursor& cursor,
                  void* data = nullptr, bool visible = true);
    ~GraphicButton() override;

    int state() const { return m_state; }
    void setState(int state);
    void update();

    bool isVisible() const { return m_bVisible; }
    void setVisible(bool visible);
    // A visible button is shown only while its owner has room for it.
    bool hasRoom() const { return m_bRoom; }
    void setHasRoom(bool room);
    bool isShown() const { return m_bVisible && m_bRoom; }
    int position() const { return m_position; }
    void setPosition(int position);

    void setCaption(const QString& text, int position = 0);
    QString caption(int position) const;
    void RefreshTooltip();
    // The tool tip the owner shows over the rectangle now; empty when none.
    QString currentTooltip() const { return m_tooltip; }

    // Loads base + "U.png", "R.png", "D.png", "I.png" for one position; a missing file gives
    // a null picture.
    void setPixmaps(const QString& base, int position = 0);
    void setPixmap(int state, int position, const QPixmap& pixmap);
    QPixmap getPixmap(int state) const;

    void draw(QPainter* painter);

    static long pixmapKey(int position, int state) { return long(position) * 65536 + state; }

    int m_state = kStateUp;
    int m_position = 0;
    QMap<long, QPixmap> m_pixmaps;
    QMap<int, QString> m_captions;
    QPointer<QWidget> m_owner; // not owned
    QColor m_colorOutline[4];

protected:
    // Answers the owner's tool-tip requests over the button's rectangle.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_bRoom = true;
    QString m_tooltip;
};
