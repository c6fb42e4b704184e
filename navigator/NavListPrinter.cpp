#include "NavListPrinter.h"

#include "ConfinedRichText.h"
#include "LayoutBackstop.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

int NavListPrinter::marginFor(int dpiY)
{
    return int(dpiY * 0.7874015748031495);
}

int NavListPrinter::print(QPainter* painter, QPagedPaintDevice* device, const QString& richText, const QFont& font)
{
    if (!painter || !device)
        return 0;
    const int margin = marginFor(device->logicalDpiY());
    const QRect body(margin, margin, device->width() - 2 * margin, device->height() - 2 * margin);
    if (body.width() <= 0 || body.height() <= 0)
        return 0;

    // The list's captions are content: laid out reading no file.
    ConfinedRichText::Document doc;
    doc.setDefaultFont(font);
    doc.setDefaultStyleSheet(QStringLiteral("a { color: black; text-decoration: none; }"));
    // Lay out against the device so the text has the printed size; the device and the page are
    // set before the text, which is measured in their units.
    doc.documentLayout()->setPaintDevice(device);
    doc.setPageSize(QSizeF(body.width(), body.height()));
    // Laid out first where it can be ended; past the deadline the list prints as its plain text.
    const QString bounded = ConfinedRichText::bound(richText);
    LayoutBackstop::Trial trial;
    trial.html = bounded;
    trial.font = font;
    trial.dpi = device->logicalDpiY();
    trial.pageSize = QSizeF(body.width(), body.height());
    const bool plain = LayoutBackstop::tryLayout(trial, [](int type, const QUrl& name) {
                           return ConfinedRichText::load(type, name);
                       }) == LayoutBackstop::kTooSlow;
    ConfinedRichText::setHtml(&doc, plain ? LayoutBackstop::plainPage(LayoutBackstop::plainText(bounded)) : bounded);

    painter->setFont(font);
    const QFontMetrics fm(font, device);
    QRect view(0, 0, body.width(), body.height());
    int page = 1;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        painter->save();
        painter->translate(body.left(), body.top() - view.top());
        painter->setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = view;
        ctx.palette.setColor(QPalette::Text, Qt::black);
        doc.documentLayout()->draw(painter, ctx);
        painter->restore();
        view.translate(0, body.height());
        const QString number = QString::number(page);
        painter->drawText(body.right() - fm.horizontalAdvance(number), body.bottom() + 5 + fm.ascent(), number);
        if (doc.size().height() <= view.top())
            break;
        device->newPage();
        ++page;
    }
    return page;
}

int NavListPrinter::printToPdf(const QString& file, const QString& richText, const QFont& font)
{
    QPdfWriter writer(file);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&writer))
        return 0;
    const int pages = print(&painter, &writer, richText, font);
    painter.end();
    return pages;
}
