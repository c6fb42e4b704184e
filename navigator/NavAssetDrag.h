#pragma once
#include <QPixmap>
#include <Qt>

class QMimeData;
class QObject;
class QString;

// Dragging one asset out of a navigator's asset views.
namespace NavAssetDrag {
// The drag data of an asset: its path as the only URL.
QMimeData* dataForPath(const QString& path);
// Runs the drag from source, copying unless the target asks for another action.
Qt::DropAction exec(QObject* source, QMimeData* data, const QPixmap& pixmap, Qt::DropActions supportedActions);
}
