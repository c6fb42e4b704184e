#include "ApplicationWindow.h"

ApplicationWindow::ApplicationWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Vesk"));
    resize(1024, 700);
}
