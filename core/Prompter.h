#pragma once
#include <QAbstractPrintDialog>
#include <QColor>
#include <QHash>
#include <QMessageBox>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

// Every message box, question and file dialog of the program goes through the current
// Prompter, so tests can answer them without a modal loop.
class Prompter
{
public:
    virtual ~Prompter() = default;

    virtual void information(QWidget* parent, const QString& caption, const QString& text);
    virtual void warning(QWidget* parent, const QString& caption, const QString& text);
    virtual void critical(QWidget* parent, const QString& caption, const QString& text);
    // The About box: rich text whose pictures are given here by the names it uses; the box opens
    // no file itself.
    virtual void about(QWidget* parent, const QString& caption, const QString& text, const QHash<QString, QPixmap>& pictures);
    // Returns the button chosen; Escape or closing the box gives the escape button.
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& caption, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    virtual QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    virtual QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    virtual QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    virtual QString getText(QWidget* parent, const QString& caption, const QString& label, const QString& text, bool* ok);
    virtual void beep();
    // The colour chosen, or an invalid colour when the choice was cancelled.
    virtual QColor getColor(QWidget* parent, const QColor& initial);
    // Whether the system has a printer set up.
    virtual bool hasPrinter();
    // The platform's print dialog on printer, offering printing to a file, the selection and a
    // page range as options say; false when it was cancelled.
    virtual bool printDialog(QWidget* parent, QPrinter* printer, QAbstractPrintDialog::PrintDialogOptions options);

    static Prompter* instance();
    // Installs p (owned by the caller) and returns the previous one; null restores the default.
    static Prompter* install(Prompter* p);
};
