// List files and pasted list items: parse, build into a tree, save, export, copy, delete.
#include "NavListFile.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavTreeListDrag.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Fixture {
    Fixture()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(quiet);
        app = new QApplication(argc, argv);
        tree = new NavTree(nullptr, "NavTree.fuzz.1");
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        file = dir.filePath(QStringLiteral("list.xml"));
    }
    int argc = 1;
    char arg0[16] = "fuzz_listfile";
    char* argv[2] = {arg0, nullptr};
    QApplication* app = nullptr;
    NavTree* tree = nullptr;
    QTemporaryDir dir;
    QString file;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Fixture* f = new Fixture;
    NavTree* tree = f->tree;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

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
