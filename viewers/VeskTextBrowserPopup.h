#pragma once
#include <QFont>
#include <QWidget>

class QTextDocument;
class TriedRichText;

// The reference bubble: a popup window with a rich text in a pale box. Any mouse release on
// it, or a click elsewhere, closes and deletes it. The text is tried in the layout worker as the
// bubble lays it out, and shown as plain text until it has passed (TriedRichText).
class VeskTextBrowserPopup : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTextWidth = 250;
    static constexpr int kPadding = 8;

    VeskTextBrowserPopup();
    ~VeskTextBrowserPopup() override;

    // Lays the text out kTextWidth wide and sizes the bubble around it, kept where it is shown
    // at the pointer (showAt) as it grows when its verdict comes.
    void setText(const QString& richText, const QFont& font);
    QString text() const;
    void showAt(const QPoint& pointer, const QRect& screen);
    // Its text is still being tried.
    bool pending() const;
    const QTextDocument* document() const { return m_document; }

    // Top-left corner for a bubble of that size shown at the pointer: 8 pixels below it,
    // moved back inside the screen where it would stick out.
    static QPoint placeOnScreen(const QPoint& pointer, const QSize& size, const QRect& screen);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void put(const QString& html);

    QTextDocument* m_document;
    TriedRichText* m_tried;
    QPoint m_pointer;
    QRect m_screen;
};
