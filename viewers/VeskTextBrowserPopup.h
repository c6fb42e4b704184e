#pragma once
#include <QFont>
#include <QWidget>

class QTextDocument;

// The reference bubble: a popup window with a rich text in a pale box. Any mouse release on
// it, or a click elsewhere, closes and deletes it.
class VeskTextBrowserPopup : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTextWidth = 250;
    static constexpr int kPadding = 8;

    VeskTextBrowserPopup();
    ~VeskTextBrowserPopup() override;

    // Lays the text out kTextWidth wide and sizes the bubble around it.
    void setText(const QString& richText, const QFont& font);
    QString text() const;

    // Top-left corner for a bubble of that size shown at the pointer: 8 pixels below it,
    // moved back inside the screen where it would stick out.
    static QPoint placeOnScreen(const QPoint& pointer, const QSize& size, const QRect& screen);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QTextDocument* m_document;
};
