#include "NavListPrinter.h"

#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "PrintPageLayout.h"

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

int NavListPrinter::print(QPainter* painter, QPagedPaintDevice* device, const QString& richText, const QFont& font,
                          const QObject* owner)
{
    if (!painter || !device)
        return 0;
    const int margin = marginFor(device->logicalDpiY());
    const QRect body(margin, margin, device->width() - 2 * margin, device->height() - 2 * margin);
    if (body.width() <= 0 || body.height() <= 0)
        return 0;

    // Laid out first where it can be ended: the list prints as the worker laid it out, or as its
    // plain text, all of it, laid out against the device at the body's size, so the text has the
    // printed size and no line is left out.
    // What its layout costs is the trial's: only what keeps the reading safe is bounded here.
    const QString bounded = ConfinedRichText::bound(richText);
    LayoutBackstop::Trial trial;
    trial.html = bounded;
    trial.font = font;
    trial.dpi = device->logicalDpiY();
    trial.pageSize = QSizeF(body.width(), body.height());
    LayoutBackstop::Report report;
    const bool plain = !LayoutBackstop::shownAsWritten(LayoutBackstop::tryLayout(
        trial, [](int type, const QUrl& name) { return ConfinedRichText::load(type, name); }, &report));
    const QString links = QStringLiteral("a { color: black; text-decoration: none; }");
    PrintPageLayout::Pieces pieces;
    if (!plain)
        pieces = PrintPageLayout::tried(bounded, font, links, report.height, nullptr, device, body.size());
    if (pieces.empty())
        pieces = PrintPageLayout::plainPieces(LayoutBackstop::plainText(bounded), true, font, nullptr, device, body.size());
    return PrintPageLayout::print(painter, device, pieces, body, font, owner);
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
