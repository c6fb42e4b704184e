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
#include <QPointer>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace {

// The page for the printer's body, laid out at its resolution, links black and not underlined.
// Laid out first where it can be ended: the page prints as the worker laid it out, or as its
// plain text, all of it.
PrintPageLayout::Pieces printPieces(VeskTextBrowser* browser, QPrinter* printer, QRect* body)
{
    printer->setFullPage(true);
    *body = PrintPageLayout::body(QSize(printer->width(), printer->height()), printer->logicalDpiY());
    // The page as it is shown whole, tried as the print's own trial is.
    const QPointer<VeskTextBrowser> alive(browser);
    LayoutBackstop::takeEventsUntil([&alive] { return !alive || !alive->trialPending(); });
    if (!alive)
        return {};
    QTextDocument* shown = browser->document();
    // Printed with its pictures, not their stand-ins: each asked of the worker as the view asks it.
    shown->documentLayout()->documentSize();
    LayoutBackstop::takeEventsUntil([&alive] { return !alive || !alive->picturesPending(); });
    if (!alive)
        return {};
    bool plain = browser->shownAsPlainText();
    LayoutBackstop::Trial trial;
    LayoutBackstop::Report report;
    if (!plain) {
        trial.html = shown->toHtml();
        trial.base = browser->source();
        trial.font = browser->font();
        trial.dpi = printer->logicalDpiY();
        trial.pageSize = body->size();
        // Answered as the view's own trial is: its pictures' sizes, none decoded meanwhile.
        const QPointer<VeskTextBrowser> guard(browser);
        const auto resources = [guard](int type, const QUrl& name) {
            return guard ? guard->trialResource(type, name) : QVariant();
        };
        plain = !LayoutBackstop::shownAsWritten(LayoutBackstop::tryLayout(trial, resources, &report));
        if (!guard)
            return {};
    }
    PrintPageLayout::Pieces pieces;
    if (!plain)
        pieces = PrintPageLayout::tried(trial.html, trial.font, QString(), report.height, browser, printer, body->size());
    // What the worker did not lay out as told is printed as a page too slow is shown.
    if (pieces.empty())
        return PrintPageLayout::plainPieces(browser->writtenText(), true, browser->font(), browser, printer, body->size());
    for (const auto& doc : pieces) {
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
    }
    return pieces;
}

} // namespace

void VeskHTMLViewer::print()
{
    if (!m_browser || PrintPageLayout::running())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setPrintRange(QPrinter::AllPages);
    const QString pdf = QDir::homePath() + QLatin1Char('/') + QFileInfo(m_url).completeBaseName() + QStringLiteral(".pdf");
    if (!PrinterChoice::choose(this, &printer, QAbstractPrintDialog::PrintPageRange, pdf))
        return;
    const QPointer<VeskHTMLViewer> self(this);
    if (!PrintTo(&printer) && self)
        Prompter::instance()->warning(this, tr("Print"), tr("Unable to print the page.")
                                                             + (printer.outputFileName().isEmpty()
                                                                    ? QString()
                                                                    : QStringLiteral("\n\n") + printer.outputFileName()));
}

int VeskHTMLViewer::PrintPageCount(QPrinter* printer)
{
    if (!m_browser || PrintPageLayout::running())
        return 0;
    PrintPageLayout::Running running;
    QRect body;
    const PrintPageLayout::Pieces pieces = printPieces(m_browser, printer, &body);
    return PrintPageLayout::pageCount(pieces, body.height());
}

// The window answers while the page prints: the viewer may go meanwhile, which ends the print,
// and touches nothing of it after.
bool VeskHTMLViewer::PrintTo(QPrinter* printer)
{
    if (!m_browser || !printer || PrintPageLayout::running())
        return false;
    PrintPageLayout::Running running;
    printer->setFullPage(true);
    QPainter painter;
    if (!painter.begin(printer))
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QPointer<VeskTextBrowser> browser(m_browser);
    bool whole = false;
    if (browser) {
        const QFont font = browser->font();
        QRect body;
        const PrintPageLayout::Pieces pieces = printPieces(browser, printer, &body);
        whole = browser && !pieces.empty() && PrintPageLayout::print(&painter, printer, pieces, body, font, browser) >= 0;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QGuiApplication::restoreOverrideCursor();
    return painter.end() && whole;
}
