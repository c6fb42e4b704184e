#pragma once
#include <QHash>
#include <QKeySequence>
#include <QObject>

class QShortcut;
class QWidget;

// The window's accelerator keys: each key combination is its own id, reported by activated(int).
class KeyAccelerator : public QObject
{
    Q_OBJECT
public:
    explicit KeyAccelerator(QWidget* parent);
    ~KeyAccelerator() override;

    // Adds the key combination (a Qt key code with modifiers) and returns it as its id.
    int insertItem(int key);
    int count() const { return int(m_shortcuts.size()); }
    QList<int> ids() const { return m_shortcuts.keys(); }

signals:
    void activated(int id);

private:
    QWidget* m_widget;
    QHash<int, QShortcut*> m_shortcuts;
};
