// List files and pasted list items: every input goes through both readers; a share is also
// read into a tree, then saved, exported, copied and deleted, and now and then saved to a
// file and loaded back.
#include "NavListFile.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavTreeListDrag.h"

#include <QApplication>
#include <QDir>

#include "FuzzSupport.h"

#include <cstdint>
#include <cstdlib>

namespace {

struct Fixture {
    Fixture()
    {
        fuzzApplication<QApplication>();
        tree = new NavTree(nullptr, "NavTree.fuzz.1");
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        file = QDir(fuzzScratchDir()).filePath(QStringLiteral("list.xml"));
    }
    ~Fixture() { delete tree; }
    NavTree* tree = nullptr;
    QString file;
    unsigned treeInputs = 0;
};

void throughTree(Fixture& f, const QByteArray& bytes, const QString& text)
{
    NavTree* tree = f.tree;
    // The file form from the bytes, then the transfer form twice (paste and drop placements).
    tree->setEditable(false);
    tree->LoadListBytes(bytes, QStringLiteral("fuzz"));
    tree->setEditable(true);
    tree->setSortColumn(int(bytes.size() % 3) - 1);
    tree->InsertFromXML(tree->rootItem(), text, 0, false, false);
    tree->InsertFromXML(nullptr, text, 2, true, true);

    QDomDocument saved;
    tree->getListAsXMLDoc(saved);
    // The list's own writer gives what the DOM writes.
    if (NavListFile::toText(saved) != saved.toString(3))
        abort();
    tree->getListAsTabDelimitedString();
    tree->getListAsRichTextString(4);

    // One in 4 of these is saved to a real file and loaded back.
    if (f.treeInputs++ % 4 == 0 && NavListFile::write(f.file, saved))
        tree->LoadList(f.file);

    tree->selectAll();
    NavTreeListDrag* drag = tree->dragObject();
    drag->data(drag->format(0));
    drag->data(drag->format(1));
    delete drag;
    tree->DeleteSelectedItems();
    tree->clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture f; // destroyed at exit, which removes its folder
    const QByteArray bytes = fuzzBytes(data, size);
    const QString text = QString::fromUtf8(bytes);

    NavListFile::Outline outline;
    NavListFile::readOutline(bytes, NavListFile::ListFile, 0, outline);
    NavListFile::readOutline(text, NavListFile::Transfer, outline.nextIndex, outline);

    // The tree, its widget and its slower paths on one input in 16.
    if (fuzzSlowCheckDue(16))
        throughTree(f, bytes, text);
    return 0;
}
