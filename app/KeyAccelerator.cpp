/*
 * Makes one window-wide QShortcut per key code and reports each press with that code.
 */
#include "KeyAccelerator.h"

#include <QShortcut>
#include <QWidget>

KeyAccelerator::KeyAccelerator(QWidget* parent)
    : QObject(parent)
    , m_widget(parent)
{
}

KeyAccelerator::~KeyAccelerator() = default;

int KeyAccelerator::insertItem(int key)
{
    // A second shortcut for the same key would make it ambiguous, and Qt would no longer emit
    // activated.
    if (m_shortcuts.contains(key))
        return key;
    auto* shortcut = new QShortcut(QKeySequence(key), m_widget);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, key]() { emit activated(key); });
    m_shortcuts.insert(key, shortcut);
    return key;
}
