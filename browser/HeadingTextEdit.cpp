#include "HeadingTextEdit.h"

#include "ConfinedRichText.h"
#include "LayoutBound.h"
#include "TriedRichText.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTextDocument>

HeadingTextEdit::HeadingTextEdit(QWidget* parent)
    : QTextEdit(parent)
    , m_tried(new TriedRichText(this, [this](const QString& html, bool) {
        setHtml(html);
        if (!m_showing)
            emit headingShown();
    }))
{
    setObjectName(QStringLiteral("HeadingTextEdit"));
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QTextEdit::textChanged, this, &HeadingTextEdit::OnTextChanged);
    LayoutBound::guard(this);
}

QString HeadingTextEdit::showHeading(const QString& html)
{
    const QString shown = ConfinedRichText::bounded(html, kMaxLength);
    // Below the narrowest width the guard lets it wrap at, it scrolls: tried there, it holds at
    // any width the pane gives it.
    LayoutBackstop::Trial trial;
    trial.html = shown;
    trial.font = font();
    trial.width = LayoutBound::kNarrowest;
    trial.dpi = logicalDpiY();
    m_showing = true;
    m_tried->show(trial, [](int type, const QUrl& name) { return ConfinedRichText::load(type, name); }, false);
    m_showing = false;
    return shown;
}

bool HeadingTextEdit::pending() const
{
    return m_tried->pending();
}

QVariant HeadingTextEdit::loadResource(int type, const QUrl& name)
{
    return ConfinedRichText::load(type, name);
}

int HeadingTextEdit::heightForWidth(int width) const
{
    // The copy asks this heading for its resources, as the heading's own document does.
    QTextDocument* doc = ConfinedRichText::Document::copy(document(), const_cast<HeadingTextEdit*>(this));
    const int frame = 2 * frameWidth();
    doc->setTextWidth(qMax(0, width - frame));
    const int h = int(doc->size().height() + 0.5) + frame;
    delete doc;
    return qMax(minimumHeight(), h);
}

void HeadingTextEdit::keyPressEvent(QKeyEvent* e)
{
    // One paragraph only.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

QMenu* HeadingTextEdit::createPopupMenu(const QPoint&)
{
    auto* menu = new QMenu(this);
    QAction* edit = menu->addAction(tr("Edit Title"));
    edit->setCheckable(true);
    edit->setChecked(!isReadOnly());
    connect(edit, &QAction::triggered, this, [this] { OnPopupMenuSelected(1); });
    return menu;
}

void HeadingTextEdit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createPopupMenu(e->pos());
    menu->exec(e->globalPos());
    delete menu;
}

bool HeadingTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return ConfinedRichText::canInsertFromMimeData(source);
}

void HeadingTextEdit::insertFromMimeData(const QMimeData* source)
{
    ConfinedRichText::insertFromMimeData(this, source, kMaxLength);
}

void HeadingTextEdit::OnPopupMenuSelected(int)
{
    // As the heading's keys do, its command waits for a paste going in.
    ConfinedRichText::afterPaste(this, [this] {
        if (isReadOnly()) {
            // The user's from now on: a verdict still to come does not replace what they edit.
            m_tried->cancel();
            setReadOnly(false);
            selectAll();
            setFocus();
        } else {
            QTextCursor c = textCursor();
            c.clearSelection();
            setTextCursor(c);
            setReadOnly(true);
            update();
        }
    });
}

void HeadingTextEdit::OnTextChanged()
{
    if (!isReadOnly())
        emit headingChanged();
}
