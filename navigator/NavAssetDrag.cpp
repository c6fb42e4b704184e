/*
 * Wraps a path as a local file URL and runs a drag with it, offering at most copy, move and link.
 */
#include "NavAssetDrag.h"

#include <QDrag>
#include <QMimeData>
#include <QUrl>

QMimeData* NavAssetDrag::dataForPath(const QString& path)
{
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    return data;
}

Qt::DropAction NavAssetDrag::exec(QObject* source, QMimeData* data, const QPixmap& pixmap, Qt::DropActions supportedActions)
{
    auto* drag = new QDrag(source);
    // The drag takes ownership of data here.
    drag->setMimeData(data);
    if (!pixmap.isNull())
        drag->setPixmap(pixmap);
    return drag->exec(supportedActions & (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction), Qt::CopyAction);
}
