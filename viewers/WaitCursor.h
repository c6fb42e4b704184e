#pragma once
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

// The wait cursor for the length of a scope, restored however it is left; nothing without a
// GUI application, where there is no cursor to set.
class WaitCursor
{
public:
    WaitCursor()
        : m_bSet(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (m_bSet)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        if (m_bSet)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_bSet;
};
