/*
 * Hands each paint of the contents widget to the pane's drawContents, together with the rectangle
 * that needs painting.
 */
#include "PresenterContents.h"

#include "CPresenter.h"

#include <QPaintEvent>
#include <QPainter>

PresenterContents::PresenterContents(CPresenter* pane, QWidget* parent)
    : QWidget(parent)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("PresenterContents"));
    setMouseTracking(true);
}

void PresenterContents::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    m_pane->drawContents(&p, e->rect());
}
