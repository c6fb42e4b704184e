#include "ShownText.h"

#include "CommonUtils.h"
#include "ConfinedRichText.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPainter>
#include <QTextCursor>
#include <QTextOption>

#include <memory>

namespace ShownText {

void makePlain(QLabel* label)
{
    if (label)
        label->setTextFormat(Qt::PlainText);
}

void setPlain(QLabel* label, const QString& text)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString plainMessage(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString elided(const QString& text, const QFontMetrics& fm, int width, int alignment)
{
    return CommonUtils::qEllipsisText(text, fm, width, alignment, false);
}

namespace {
// One unwrapped line of confined rich text.
void prepare(ConfinedRichText::Document* doc, const QString& html, const QFont& font)
{
    doc->setDefaultFont(font);
    doc->setDocumentMargin(0);
    QTextOption option = doc->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    doc->setDefaultTextOption(option);
    doc->setHtml(ConfinedRichText::bounded(html, kMaxRichLength));
}

// The document less everything after its first keep characters, with "..." in their place.
void cut(QTextDocument* doc, int keep)
{
    QTextCursor c(doc);
    c.setPosition(keep);
    c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    c.insertText(QStringLiteral("..."));
}
} // namespace

int richWidth(const QString& html, const QFont& font)
{
    ConfinedRichText::Document doc;
    prepare(&doc, html, font);
    return int(doc.idealWidth() + 0.5);
}

void drawRich(QPainter* painter, const QRect& rect, const QString& html, const QFont& font, const QColor& color)
{
    if (!painter || rect.isEmpty())
        return;
    ConfinedRichText::Document doc;
    prepare(&doc, html, font);
    if (doc.idealWidth() > rect.width()) {
        // The most characters that fit with the ellipsis; the layout is tried a few times only.
        const int length = doc.characterCount() - 1;
        int lo = 0;
        int hi = length;
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            std::unique_ptr<QTextDocument> trial(doc.clone(&doc));
            cut(trial.get(), mid);
            if (trial->idealWidth() <= rect.width())
                lo = mid;
            else
                hi = mid - 1;
        }
        cut(&doc, lo);
    }
    painter->save();
    painter->setClipRect(rect, Qt::IntersectClip);
    const qreal y = rect.top() + (rect.height() - doc.size().height()) / 2;
    painter->translate(rect.left(), y);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color);
    context.clip = QRectF(0, rect.top() - y, rect.width(), rect.height());
    doc.documentLayout()->draw(painter, context);
    painter->restore();
}

} // namespace ShownText
