// The tile frame: geometry, caption-strip layout and painting.
#include "VeskViewer.h"

#include "GraphicButton.h"
#include "GraphicButtons.h"
#include "ViewerGeometry.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

int VeskViewer::getCaptionHeight() const
{
    // Gives the label's height even while the strip is hidden, so callers that leave room for the
    // strip test m_bCaptionVisible first.
    return m_labelCaption ? m_labelCaption->height() : 0;
}

QRect VeskViewer::getInsideBounds() const
{
    return ViewerGeometry::insideBounds(width(), height(), m_bCaptionVisible ? getCaptionHeight() : 0);
}

QPoint VeskViewer::getRHControlButtonPosition() const
{
    // Reads the label's current y, so during a resize it is right only once the label has been
    // placed for the new height.
    return ViewerGeometry::rightControlButtonPosition(width(), m_labelCaption ? m_labelCaption->y() : 0);
}

int VeskViewer::getWidthForHeightKeepingAspectRatio(int height, float aspect)
{
    return ViewerGeometry::widthForHeight(height, aspect, m_bCaptionVisible ? getCaptionHeight() : 0);
}

QSize VeskViewer::getOptimumSizeToPreserveAspectRatio(int width, int height, float aspect)
{
    // A negative or NaN aspect stands for the tile's own. Zero is passed on: optimumSize then
    // gives an inside height of 0, which the log line below must not divide by.
    if (aspect < 0.0f || std::isnan(aspect))
        aspect = getAspectRatio();
    QSize inner;
    const QSize result =
        ViewerGeometry::optimumSize(width, height, aspect, m_bCaptionVisible ? getCaptionHeight() : 0, &inner);
    qDebug("VeskViewer::getOptimumSizeToPreserveAspectRatio (%d %d) -> (%d, %d)  asset: (%d / %d) = %f", width,
           height, result.width(), result.height(), inner.width(), inner.height(),
           inner.height() ? double(inner.width()) / double(inner.height()) : 0.0);
    return result;
}

void VeskViewer::ComputeThumbnailDisplayRect()
{
    // PaintFrame draws at this stored rectangle, so it goes stale when the tile's size, the
    // caption's visibility or the thumbnail changes.
    m_rectThumbnail = ViewerGeometry::thumbnailDisplayRect(getInsideBounds().size(), m_pixmapThumbnail.size());
}

// The steps build on each other: the label's y places the buttons, the buttons' left edge narrows
// the label, and only then is the caption trimmed. sizeChanged goes out last, when the tile is
// laid out.
void VeskViewer::resizeEvent(QResizeEvent* e)
{
    const int w = e->size().width();
    const int h = e->size().height();
    if (m_labelCaption)
        m_labelCaption->setGeometry(ViewerGeometry::captionLabelRect(w, h, getCaptionHeight()));
    if (m_controlButtons) {
        QList<GraphicButton*> visible;
        QList<OSType> ids;
        for (int i = 0; i < m_controlButtons->buttonCount(); ++i) {
            GraphicButton* b = m_controlButtons->button(i);
            // Hidden buttons take no slot, so the visible ones close up towards the right.
            if (b->isVisible()) {
                visible.append(b);
                ids.append(OSType(b->m_id));
            }
        }
        // In a tile 60 wide the first button lands at x 38 and the second at 18 (8 after 'info').
        // Both 18 and 8 are left of 19, so the second has no room.
        const QList<QPoint> positions = ViewerGeometry::controlButtonPositions(getRHControlButtonPosition(), ids);
        for (int i = 0; i < visible.size(); ++i) {
            visible[i]->m_rect.moveTopLeft(positions[i]);
            // In a narrow tile the type icon stays in sight; a button that would cover it
            // waits for a wider tile, its command stays in the tile's menu.
            visible[i]->setHasRoom(positions[i].x() >= ViewerGeometry::kCaptionLabelX);
        }
        const QRect bounds = m_controlButtons->boundingRect();
        if (m_labelCaption && !bounds.isNull())
            m_labelCaption->resize(ViewerGeometry::captionLabelWidthBeforeButtons(m_labelCaption->x(), bounds.left()),
                                   m_labelCaption->height());
    }
    if (m_labelCaption)
        TrimCaptionToFit(m_caption);
    if (m_mode == kModeThumbnail && m_pixmapThumbnail.width() >= 1 && m_pixmapThumbnail.height() >= 1)
        ComputeThumbnailDisplayRect();
    QFrame::resizeEvent(e);
    emit sizeChanged(w, h);
}

void VeskViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintFrame(painter);
}

// Later steps paint over earlier ones: border, shadows, thumbnail, caption strip, then icon and
// buttons.
void VeskViewer::PaintFrame(QPainter& painter)
{
    const int w = width();
    const int h = height();
    const int sel = m_bSelected ? 1 : 0;
    // Paired with the restore at the end, so the clip, pen and render hint do not leak into the
    // caller's painter.
    painter.save();
    // An empty region means no clipping, not that nothing is painted.
    if (!m_regionPainted.isEmpty())
        painter.setClipRegion(m_regionPainted);

    // Qt 6 outlines cover one more pixel right and down than Qt 3 did: w-1, h-1.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QColor(QLatin1String(m_bSelected ? kColorBorderSelected : kColorBorder)));
    painter.drawRect(0, 0, w - 1, h - 1);
    painter.setPen(QColor(QLatin1String(m_bSelected ? kColorBottomLineSelected : kColorBottomLine)));
    // This row lies just below the inside area and the caption strip, which both end at h - 3; the
    // border takes h - 1.
    painter.drawLine(5, h - 2, w - 5, h - 2);

    if (!m_pixmapShadowT[sel].isNull()) {
        painter.drawPixmap(0, 0, m_pixmapShadowT[sel]);
        painter.drawPixmap(w - 1, 0, m_pixmapShadowT[sel]);
    }
    if (!m_pixmapShadowLB[sel].isNull())
        painter.drawPixmap(0, h - 5, m_pixmapShadowLB[sel]);
    if (!m_pixmapShadowRB[sel].isNull())
        painter.drawPixmap(w - 5, h - 5, m_pixmapShadowRB[sel]);

    if (m_mode == kModeThumbnail && m_pixmapThumbnail.width() >= 1 && m_pixmapThumbnail.height() >= 1) {
        // Clears the bands beside or above and below a thumbnail that does not fill the area.
        painter.fillRect(getInsideBounds(), palette().color(backgroundRole()));
        if (m_rectThumbnail.isValid()) {
            // Smoothing is needed only when the pixmap is drawn at another size than its own.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, m_rectThumbnail.size() != m_pixmapThumbnail.size());
            painter.drawPixmap(m_rectThumbnail, m_pixmapThumbnail);
        }
    }

    if (m_bCaptionVisible && m_labelCaption) {
        const int labelY = m_labelCaption->y();
        const QColor strip = m_colorCaptionBkgnd.isValid() ? m_colorCaptionBkgnd
                                                            : m_labelCaption->palette().color(QPalette::Window);
        painter.fillRect(QRect(1, labelY, w - 2, getCaptionHeight()), strip);
        if (!m_pixmapTypeIcon.isNull())
            painter.drawPixmap(3, labelY + 2, m_pixmapTypeIcon);
        // Drawn after the strip, whose fill would cover the buttons, and only while the strip is
        // shown.
        if (m_controlButtons)
            m_controlButtons->draw(&painter);
    }
    painter.restore();
}
