#pragma once
#include <QAbstractPrintDialog>
#include <QString>

class QPrinter;
class QWidget;

// Where a print command prints: the printer chosen in the print dialog or, when no printer is
// set up (the dialog would list nothing), a PDF file the user names.
class PrinterChoice
{
public:
    // False when the user cancelled; pdfFile is the file first offered.
    static bool choose(QWidget* parent, QPrinter* printer, QAbstractPrintDialog::PrintDialogOptions options,
                       const QString& pdfFile);
};
