// List files and pasted list items: read from bytes into a tree, then saved, exported,
// copied and deleted; now and then saved to a file and loaded back.
#include "NavListFile.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavTreeListDrag.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzSupport.h"

#include <cstdint>

namespace {

// In memory where the system has it, so that the rare file round trip costs little.
QString scratchBase()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/fuzz_listfile-XXXXXX")
                                                    : QDir::tempPath() + QStringLiteral("/fuzz_listfile-XXXXXX");
}

struct Fixture {
    Fixture()
        : dir(scratchBase())
    {
        fuzzApplication<QApplication>();
        tree = new NavTree(nullptr, "NavTree.fuzz.1");
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        file = dir.filePath(QStringLiteral("list.xml"));
    }
    ~Fixture() { delete tree; }
    QTemporaryDir dir;
    NavTree* tree = nullptr;
    QString file;
    unsigned inputs = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture f; // destroyed at exit, which removes its folder
    NavTree* tree = f.tree;
    const QByteArray bytes = fuzzBytes(data, size);
    const QString text = QString::fromUtf8(bytes);

    // The file form from the bytes, then the transfer form twice (paste and drop placements).
    tree->setEditable(false);
    tree->LoadListBytes(bytes, QStringLiteral("fuzz"));
    tree->setEditable(true);
    tree->setSortColumn(int(size % 3) - 1);
    tree->InsertFromXML(tree->rootItem(), text, 0, false, false);
    tree->InsertFromXML(nullptr, text, 2, true, true);

    QDomDocument saved;
    tree->getListAsXMLDoc(saved);
    NavListFile::toBytes(saved);
    tree->getListAsTabDelimitedString();

    // The slower paths, whose outcome depends little on the input: one input in 4 copies,
    // drags and deletes; one in 64 saves to a real file and loads it back.
    ++f.inputs;
    if (f.inputs % 4 == 0) {
        tree->getListAsRichTextString(4);
        tree->selectAll();
        NavTreeListDrag* drag = tree->dragObject();
        drag->data(drag->format(0));
        drag->data(drag->format(1));
        delete drag;
        tree->DeleteSelectedItems();
    }
    if (f.inputs % 64 == 0 && NavListFile::write(f.file, saved))
        tree->LoadList(f.file);
    tree->clear();
    return 0;
}
