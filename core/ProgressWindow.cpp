/*
 * Builds the modal progress dialog and turns the user's input into signals. Cancel, Esc and the
 * title bar's close button all end in cancelRequested, Ctrl+Q in quitRequested; none of them hides
 * the window, which is left to the code that showed it.
 */
#include "ProgressWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("Vesk"));
    setWindowModality(Qt::ApplicationModal);
    m_label = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setMinimumWidth(340);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Keeps Enter from pressing Cancel as the dialog's default button.
    m_cancel->setAutoDefault(false);
    m_cancel->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    // The window follows its contents' size, so a longer text or a shown Cancel button resizes it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::cancelRequested);
    // The window's own key: the main window's Quit cannot be reached while this one stands.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &ProgressWindow::quitRequested);
}

void ProgressWindow::setText(const QString& text)
{
    if (m_label->text() != text)
        m_label->setText(text);
}

void ProgressWindow::setPercent(int percent)
{
    // Clamped to 0..100, then held at the highest value so far: 35 after 40 leaves 40, and 120
    // shows as 100.
    m_bar->setValue(qMax(m_bar->value(), qBound(0, percent, 100)));
}

void ProgressWindow::setCancellable(bool bCancellable)
{
    m_bCancellable = bCancellable;
    m_cancel->setVisible(bCancellable);
}

void ProgressWindow::showStopping()
{
    m_label->setText(tr("Stopping..."));
    m_cancel->setEnabled(false);
}

void ProgressWindow::reject()
{
    // Esc: the work goes on to its end unless it can stop; the window goes with the work.
    if (m_bCancellable)
        emit cancelRequested();
}

void ProgressWindow::closeEvent(QCloseEvent* e)
{
    // Ignoring the event keeps the window open; the base handler is not called.
    e->ignore();
    if (m_bCancellable)
        emit cancelRequested();
}
