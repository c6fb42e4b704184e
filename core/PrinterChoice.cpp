/*
 * Picks the output of a print job through the current Prompter: its print dialog when a printer
 * exists, otherwise a save dialog whose answer sets the printer to write a PDF.
 */
#include "PrinterChoice.h"
#include "Prompter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPrinter>

bool PrinterChoice::choose(QWidget* parent, QPrinter* printer, QAbstractPrintDialog::PrintDialogOptions options,
                           const QString& pdfFile)
{
    if (!printer)
        return false;
    Prompter* prompter = Prompter::instance();
    if (prompter->hasPrinter())
        return prompter->printDialog(parent, printer, options);
    QString file = prompter->getSaveFileName(parent, QCoreApplication::translate("PrinterChoice", "No printer is set up: print to a PDF file"),
                                             pdfFile, QCoreApplication::translate("PrinterChoice", "PDF files (*.pdf)"));
    if (file.isEmpty())
        return false;
    // Case is ignored, so a.PDF stays, while report becomes report.pdf and report.txt becomes
    // report.txt.pdf.
    if (QFileInfo(file).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        file += QStringLiteral(".pdf");
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    return true;
}
