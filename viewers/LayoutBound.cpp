#include "LayoutBound.h"

#include <QEvent>
#include <QPointer>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace LayoutBound {

namespace {
// Fits a view's width to its viewport as it is resized.
class Guard : public QObject
{
public:
    explicit Guard(QTextEdit* edit)
        : QObject(edit)
        , m_view(edit)
    {
        setObjectName(QStringLiteral("LayoutBound::Guard"));
        edit->viewport()->installEventFilter(this);
        fitWidth(edit);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        QTextEdit* const v = qobject_cast<QTextEdit*>(m_view.data());
        if (v && watched == v->viewport() && e->type() == QEvent::Resize)
            fitWidth(v);
        return false;
    }

private:
    // Held as an object: while the view is destroyed it is a QTextEdit no more, and the events
    // its destruction sends must not treat it as one.
    QPointer<QObject> m_view;
};
} // namespace

void fitWidth(QTextEdit* edit, qreal held)
{
    const int width = held > 0 ? int(std::ceil(held)) : std::max(int(kNarrowest), edit->viewport()->width());
    // Set before the mode: setting it lays the document out again at the mode's width.
    if (edit->lineWrapColumnOrWidth() != width)
        edit->setLineWrapColumnOrWidth(width);
    edit->setLineWrapMode(QTextEdit::FixedPixelWidth);
}

void guard(QTextEdit* edit)
{
    if (edit && !edit->findChild<Guard*>(QStringLiteral("LayoutBound::Guard"), Qt::FindDirectChildrenOnly))
        new Guard(edit);
}

} // namespace LayoutBound
