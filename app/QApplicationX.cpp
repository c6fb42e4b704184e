/*
 * Builds the application object; argc and argv must outlive it.
 */
#include "QApplicationX.h"

QApplicationX::QApplicationX(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

QApplicationX::~QApplicationX() = default;
