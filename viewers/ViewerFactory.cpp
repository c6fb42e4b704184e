#include "ViewerFactory.h"

#include "CommonUtils.h"
#include "VeskViewer.h"

#include <QHash>
#include <QPair>

namespace {
struct Registry {
    QHash<OSType, QPair<QString, ViewerFactory::Creator>> creators;
    ViewerFactory::Creator override;
};

Registry& registry()
{
    static Registry r;
    return r;
}
} // namespace

VeskViewer* ViewerFactory::create(OSType viewerType, OSType mode, QWidget* parent)
{
    Registry& r = registry();
    VeskViewer* viewer = nullptr;
    if (r.override)
        viewer = r.override(mode, parent);
    else if (r.creators.contains(viewerType))
        viewer = r.creators.value(viewerType).second(mode, parent);
    if (!viewer)
        return nullptr;
    viewer->setObjectName(viewerName(viewerType));
    viewer->hide();
    return viewer;
}

bool ViewerFactory::isRegistered(OSType viewerType)
{
    return registry().creators.contains(viewerType);
}

QString ViewerFactory::viewerName(OSType viewerType)
{
    const Registry& r = registry();
    if (r.creators.contains(viewerType))
        return r.creators.value(viewerType).first;
    switch (viewerType) {
    case kHTMLViewer:
        return QStringLiteral("VeskHTMLViewer");
    case kImageViewer:
        return QStringLiteral("VeskImageViewer");
    case kMovieViewer:
        return QStringLiteral("VeskMovieViewer");
    default:
        return QStringLiteral("VeskViewer_") + CommonUtils::QStringFromOSType(viewerType).trimmed();
    }
}

void ViewerFactory::registerViewer(OSType viewerType, const QString& name, Creator creator)
{
    registry().creators.insert(viewerType, qMakePair(name, std::move(creator)));
}

void ViewerFactory::unregisterViewer(OSType viewerType)
{
    registry().creators.remove(viewerType);
}

void ViewerFactory::setOverride(Creator creator)
{
    registry().override = std::move(creator);
}

void ViewerFactory::clearOverride()
{
    registry().override = nullptr;
}
