#include "testutil_navtree.h"

#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace NavTest {

QByteArray listXml(const QString& taxa, const QString& title)
{
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vesknav version=\"1.0\">\n");
    if (!title.isNull())
        text += QStringLiteral("<head><title>%1</title></head>\n").arg(title);
    text += QStringLiteral("<tlist>\n%1\n</tlist>\n</vesknav>\n").arg(taxa);
    return text.toUtf8();
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

static QString outlineOf(const QTreeWidgetItem* item)
{
    QString text = item->text(0);
    if (item->childCount()) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << outlineOf(item->child(i));
        text += QLatin1Char('(') + children.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return text;
}

QString outline(const QTreeWidget* tree)
{
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << outlineOf(tree->topLevelItem(i));
    return top.join(QLatin1Char(' '));
}

QTreeWidgetItem* findItem(const QTreeWidget* tree, const QString& title)
{
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
        if ((*it)->text(0) == title)
            return *it;
    return nullptr;
}

QuietPrompter::QuietPrompter()
    : m_pPrevious(Prompter::install(this))
{
}

QuietPrompter::~QuietPrompter()
{
    Prompter::install(m_pPrevious);
}

} // namespace NavTest
