// Printing a text page: 2 cm margins, page numbers under the body, links in black.
#include "VeskHTMLViewer.h"

#include "ConfinedRichText.h"
#include "LayoutBackstop.h"
#include "PrintPageLayout.h"
#include "PrinterChoice.h"
#include "Prompter.h"
#include "VeskTextBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

// A copy of the page laid out for the printer's body, links black and not underlined.
std::unique_ptr<QTextDocument> printDocument(QTextBrowser* browser, QPrinter* printer, QRect* body)
{
    printer->setFullPage(true);
    *body = PrintPageLayout::body(QSize(printer->width(), printer->height()), printer->logicalDpiY());
    // Laid out first where it can be ended; past the deadline the page prints as its plain text.
    // Before the copy is made: the printer's layout starts with it.
    QTextDocument* shown = browser->document();
    LayoutBackstop::Trial trial;
    trial.html = shown->toHtml();
    trial.base = browser->source();
    trial.font = browser->font();
    trial.dpi = printer->logicalDpiY();
    trial.pageSize = body->size();
    const auto resources = [shown](int type, const QUrl& name) { return shown->resource(type, name); };
    const bool plain = LayoutBackstop::tryLayout(trial, resources) == LayoutBackstop::kTooSlow;
    // Measured as the printer lays it out: its resolution and the body as page.
    std::unique_ptr<QTextDocument> doc(ConfinedRichText::Document::copy(plain ? nullptr : shown, browser, printer, body->size()));
    if (plain) {
        doc->documentLayout()->setPaintDevice(printer);
        doc->setPageSize(body->size());
        doc->setDefaultFont(browser->font());
        ConfinedRichText::setHtml(doc.get(), LayoutBackstop::plainPage(shown->toPlainText()));
    }
    QTextCursor c(doc.get());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isAnchor())
                continue;
            QTextCharFormat fmt;
            fmt.setForeground(Qt::black);
            fmt.setFontUnderline(false);
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.mergeCharFormat(fmt);
        }
    }
    return doc;
}

} // namespace

void VeskHTMLViewer::print()
{
    if (!m_browser)
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPrintRange(QPrinter::AllPages);
    const QString pdf = QDir::homePath() + QLatin1Char('/') + QFileInfo(m_url).completeBaseName() + QStringLiteral(".pdf");
    if (!PrinterChoice::choose(this, &printer, QAbstractPrintDialog::PrintPageRange, pdf))
        return;
    if (!PrintTo(&printer))
        Prompter::instance()->warning(this, tr("Print"), tr("Unable to print the page.")
                                                             + (printer.outputFileName().isEmpty()
                                                                    ? QString()
                                                                    : QStringLiteral("\n\n") + printer.outputFileName()));
}

int VeskHTMLViewer::PrintPageCount(QPrinter* printer)
{
    QRect body;
    const auto doc = printDocument(m_browser, printer, &body);
    return PrintPageLayout::pageCount(doc->size().height(), body.height());
}

bool VeskHTMLViewer::PrintTo(QPrinter* printer)
{
    if (!m_browser || !printer)
        return false;
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);

    QRect body;
    const auto doc = printDocument(m_browser, printer, &body);
    const int pages = PrintPageLayout::pageCount(doc->size().height(), body.height());
    QFont numberFont = m_browser->font();
    for (int page = 0; page < pages; ++page) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (page > 0)
            printer->newPage();
        const QRect view(0, page * body.height(), body.width(), body.height());
        painter.save();
        painter.translate(body.left(), body.top() - view.top());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = view;
        ctx.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(view);
        doc->documentLayout()->draw(&painter, ctx);
        painter.restore();

        painter.setFont(QFont(numberFont, printer));
        const QString number = QString::number(page + 1);
        const QFontMetrics fm(painter.font());
        painter.setPen(Qt::black);
        painter.drawText(PrintPageLayout::pageNumberOrigin(body, fm.horizontalAdvance(number), fm.ascent()), number);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QGuiApplication::restoreOverrideCursor();
    return painter.end();
}
