#pragma once
#include "Prompter.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class QTreeWidget;
class QTreeWidgetItem;

namespace NavTest {

// A list file around the given "taxon" elements; a null title leaves out the head.
QByteArray listXml(const QString& taxa, const QString& title = QString());
// Writes bytes to name inside dir and returns the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);
// The titles of a tree as "Root(A(A1 A2) B)": children in parentheses, siblings blank-separated.
QString outline(const QTreeWidget* tree);
// The first item whose title is title, or null.
QTreeWidgetItem* findItem(const QTreeWidget* tree, const QString& title);

// Answers nothing and counts beeps, so no box ever blocks a test.
class QuietPrompter : public Prompter
{
public:
    QuietPrompter();
    ~QuietPrompter() override;
    void beep() override { ++beeps; }
    void warning(QWidget*, const QString&, const QString&) override { ++warnings; }
    int beeps = 0;
    int warnings = 0;

private:
    Prompter* m_pPrevious;
};

} // namespace NavTest
