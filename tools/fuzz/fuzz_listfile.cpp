// List files and pasted list items: parse, build into a tree, save, export, copy, delete.
#include "NavListFile.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavTreeListDrag.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "FuzzSupport.h"

#include <cstdint>

namespace {

struct Fixture {
    Fixture()
    {
        fuzzApplication<QApplication>();
        tree = new NavTree(nullptr, "NavTree.fuzz.1");
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        file = dir.filePath(QStringLiteral("list.xml"));
    }
    NavTree* tree = nullptr;
    QTemporaryDir dir;
    QString file;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* f = new Fixture;
    NavTree* tree = f->tree;
    const QByteArray bytes = fuzzBytes(data, size);

    {
        QFile out(f->file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
    }
    tree->setEditable(false);
    tree->LoadList(f->file);
    tree->setEditable(true);
    tree->InsertFromXML(tree->rootItem(), QString::fromUtf8(bytes), 0, false, false);
    tree->InsertFromXML(nullptr, QString::fromUtf8(bytes), 2, true, true);

    QDomDocument saved;
    tree->getListAsXMLDoc(saved);
    NavListFile::toBytes(saved);
    tree->getListAsTabDelimitedString();
    tree->getListAsRichTextString(4);

    tree->selectAll();
    NavTreeListDrag* drag = tree->dragObject();
    drag->data(drag->format(0));
    drag->data(drag->format(1));
    delete drag;
    tree->DeleteSelectedItems();
    tree->clear();
    return 0;
}
