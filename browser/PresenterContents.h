#pragma once
#include <QWidget>

class CPresenter;

// The pane's scroll contents: holds the heading and the tiles at absolute positions and
// paints the background and the band through the pane.
class PresenterContents : public QWidget
{
    Q_OBJECT
public:
    PresenterContents(CPresenter* pane, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CPresenter* m_pane;
};
