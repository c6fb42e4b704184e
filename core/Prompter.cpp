/*
 * Carries out the program's dialogs with Qt's own message boxes, file, input, colour and print
 * dialogs. Callers fetch the object through instance() and call its virtual methods, so a subclass
 * passed to install() can answer in place of a real dialog. The one shared state is the pointer to
 * the installed object, null while the default serves.
 */
#include "Prompter.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QTextDocument>
#include <QUrl>
#include <QPrintDialog>
#include <QPrinterInfo>

void Prompter::information(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::information(parent, caption, text);
}

void Prompter::warning(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::warning(parent, caption, text);
}

void Prompter::critical(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::critical(parent, caption, text);
}

void Prompter::about(QWidget* parent, const QString& caption, const QString& text, const QHash<QString, QPixmap>& pictures)
{
    // As QMessageBox::about, but the text engine would open a picture by its name: each one
    // is handed to the label's document before anything is laid out.
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    const QIcon icon = box.windowIcon();
    // The icon is the box's window icon, at most 64 by 64; actualSize may give less when the icon
    // has no picture that large.
    box.setIconPixmap(icon.pixmap(icon.actualSize(QSize(64, 64))));
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    // The search finds only documents that already exist, so it must come after setText, and
    // before exec shows the box. Each picture is filed under its key as a URL, which must match
    // the name used in the text.
    for (QLabel* label : box.findChildren<QLabel*>())
        for (QTextDocument* doc : label->findChildren<QTextDocument*>())
            for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
                doc->addResource(QTextDocument::ImageResource, QUrl(it.key()), it.value());
    box.exec();
}

QMessageBox::StandardButton Prompter::question(QWidget* parent, const QString& caption, const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton)
{
    return QMessageBox::question(parent, caption, text, buttons, defaultButton);
}

QString Prompter::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList Prompter::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString Prompter::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString Prompter::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString Prompter::getText(QWidget* parent, const QString& caption, const QString& label, const QString& text, bool* ok)
{
    return QInputDialog::getText(parent, caption, label, QLineEdit::Normal, text, ok);
}

void Prompter::beep()
{
    QApplication::beep();
}

QColor Prompter::getColor(QWidget* parent, const QColor& initial)
{
    return QColorDialog::getColor(initial, parent);
}

bool Prompter::hasPrinter()
{
    // Asks the system anew at each call, so a printer added while the program runs is noticed.
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

bool Prompter::printDialog(QWidget* parent, QPrinter* printer, QAbstractPrintDialog::PrintDialogOptions options)
{
    QPrintDialog dialog(printer, parent);
    // These three bits alone are the caller's to decide. They are cleared from the dialog's
    // options and set again only where options has them: passing just PrintSelection turns off
    // printing to a file and page ranges but leaves collation as the dialog had it. Other bits in
    // options are dropped.
    const QAbstractPrintDialog::PrintDialogOptions chosen =
        QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintSelection | QAbstractPrintDialog::PrintPageRange;
    dialog.setOptions((dialog.options() & ~chosen) | (options & chosen));
    return dialog.exec() == QDialog::Accepted;
}

// Not owned here: an installed object must outlive its use, until another or null takes its place.
static Prompter* s_current = nullptr;

Prompter* Prompter::instance()
{
    // Built at the first call and kept until the program ends, so the pointer returned for the
    // default stays valid throughout.
    static Prompter s_default;
    return s_current ? s_current : &s_default;
}

// Returns null, not the default object, when nothing was installed. Passing the returned value
// back to install therefore restores the earlier state in either case, and installations can be
// nested if they are undone in reverse order.
Prompter* Prompter::install(Prompter* p)
{
    Prompter* previous = s_current;
    s_current = p;
    return previous;
}
