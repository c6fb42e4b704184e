#include "LayoutBound.h"

#include <QEvent>
#include <QPointer>
#include <QTextEdit>

namespace LayoutBound {

namespace {
// Watches a view's width: below the narrowest its content is tried at, it scrolls sideways.
class Guard : public QObject
{
public:
    explicit Guard(QTextEdit* edit)
        : QObject(edit)
        , m_view(edit)
    {
        setObjectName(QStringLiteral("LayoutBound::Guard"));
        // Set while it is not used: setting it lays the document out again at the mode's width.
        if (edit->lineWrapMode() == QTextEdit::WidgetWidth)
            edit->setLineWrapColumnOrWidth(int(kNarrowest));
        edit->viewport()->installEventFilter(this);
        holdWidth();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        QTextEdit* const v = view();
        if (v && watched == v->viewport() && e->type() == QEvent::Resize)
            holdWidth();
        return false;
    }

private:
    void holdWidth()
    {
        const bool narrow = view()->viewport()->width() < kNarrowest;
        if (narrow && view()->lineWrapMode() == QTextEdit::WidgetWidth) {
            m_held = true;
            view()->setLineWrapMode(QTextEdit::FixedPixelWidth);
        } else if (!narrow && m_held && view()->lineWrapMode() == QTextEdit::FixedPixelWidth) {
            m_held = false;
            view()->setLineWrapMode(QTextEdit::WidgetWidth);
        }
    }

    // Held as an object: while the view is destroyed it is a QTextEdit no more, and the events
    // its destruction sends must not treat it as one.
    QPointer<QObject> m_view;
    QTextEdit* view() const { return qobject_cast<QTextEdit*>(m_view.data()); }
    bool m_held = false;
};
} // namespace

void guard(QTextEdit* edit)
{
    if (edit && !edit->findChild<Guard*>(QStringLiteral("LayoutBound::Guard"), Qt::FindDirectChildrenOnly))
        new Guard(edit);
}

} // namespace LayoutBound
