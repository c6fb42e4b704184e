/*
 * Shows one rich text in a popup that sizes itself to fit. setText hands the text to a trial
 * object, whose callback runs put() with the HTML to display, so put() can run again later with
 * different HTML. Each run lays the document out, resizes the popup and, once showAt has stored a
 * pointer and a screen, places it again. Painting draws the frame and then that same document.
 */
#include "VeskTextBrowserPopup.h"

#include "ConfinedRichText.h"
#include "TriedRichText.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

VeskTextBrowserPopup::VeskTextBrowserPopup()
    : QWidget(nullptr, Qt::Popup)
    , m_document(new ConfinedRichText::Document(this))
    , m_tried(new TriedRichText(this, [this](const QString& html, bool) { put(html); }))
{
    setObjectName(QStringLiteral("automatic QText detail widget"));
    // close() also deletes the object, so it must be created with new and no pointer to it may be
    // used after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VeskTextBrowserPopup::~VeskTextBrowserPopup() = default;

void VeskTextBrowserPopup::setText(const QString& richText, const QFont& font)
{
    m_document->setDefaultFont(font);
    // The space around the text comes from kPadding in put() and paintEvent, so the document adds
    // none of its own.
    m_document->setDocumentMargin(0);
    LayoutBackstop::Trial trial;
    trial.html = ConfinedRichText::bound(richText);
    trial.font = font;
    trial.width = kTextWidth;
    trial.dpi = logicalDpiY();
    m_tried->show(trial, [](int type, const QUrl& name) { return ConfinedRichText::load(type, name); }, true);
}

void VeskTextBrowserPopup::put(const QString& html)
{
    m_document->setHtml(html);
    m_document->setTextWidth(kTextWidth);
    // A short text gets a narrower bubble.
    const qreal ideal = m_document->idealWidth();
    // An ideal width of 180 lays the text out again at 180; with a height of 40 the bubble becomes
    // 196 x 56.
    if (ideal < kTextWidth)
        m_document->setTextWidth(ideal);
    const QSize text = m_document->size().toSize();
    resize(text.width() + 2 * kPadding, text.height() + 2 * kPadding);
    // The screen is null until showAt has run, so a text set earlier only sizes the bubble.
    if (!m_screen.isNull())
        move(placeOnScreen(m_pointer, size(), m_screen));
    update();
}

bool VeskTextBrowserPopup::pending() const
{
    return m_tried->pending();
}

void VeskTextBrowserPopup::showAt(const QPoint& pointer, const QRect& screen)
{
    m_pointer = pointer;
    m_screen = screen;
    move(placeOnScreen(pointer, size(), screen));
    show();
}

QString VeskTextBrowserPopup::text() const
{
    return m_document->toPlainText();
}

QPoint VeskTextBrowserPopup::placeOnScreen(const QPoint& pointer, const QSize& size, const QRect& screen)
{
    QPoint p(pointer.x(), pointer.y() + 8);
    // QRect::right() is the last pixel inside, hence the + 1. On a screen 1920 wide starting at 0,
    // a bubble 266 wide at x 1800 moves to 1654.
    if (p.x() + size.width() > screen.right() + 1)
        p.setX(screen.right() + 1 - size.width());
    if (p.y() + size.height() > screen.bottom() + 1)
        p.setY(screen.bottom() + 1 - size.height());
    // Left and top are checked last, so a bubble larger than the screen keeps its top-left corner
    // visible.
    if (p.x() < screen.left())
        p.setX(screen.left());
    if (p.y() < screen.top())
        p.setY(screen.top());
    return p;
}

void VeskTextBrowserPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, w - 1, h - 1);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(QColor(255, 255, 240));
    // drawRect covers one pixel more than the size it is given. At a width of 266 the outer frame
    // takes columns 0 and 265 and this box fills 1 to 264, so no pixel is left unpainted, as
    // WA_OpaquePaintEvent requires.
    p.drawRect(1, 1, w - 3, h - 3);
    p.translate(kPadding, kPadding);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette = palette();
    // The layout draws text without a colour of its own in the Text role, so this makes it match
    // the frame.
    ctx.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    m_document->documentLayout()->draw(&p, ctx);
}

void VeskTextBrowserPopup::mouseReleaseEvent(QMouseEvent*)
{
    close();
}
