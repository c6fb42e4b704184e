/*
 * Keeps one table from viewer type to class name and creator, and makes tiles from it. The table
 * is built on first use with the program's own viewers, and registrations then add to it or
 * replace entries. An installed override is asked before the table for every tile. Nothing here
 * locks, so calls from several threads need outside ordering.
 */
#include "ViewerFactory.h"

#include "CommonUtils.h"
#include "VeskHTMLViewer.h"
#include "VeskImageViewer.h"
#include "VeskMovieViewer.h"
#include "VeskViewer.h"

#include <QHash>
#include <QPair>

namespace {
struct Registry {
    QHash<OSType, QPair<QString, ViewerFactory::Creator>> creators;
    // Empty when no override is set.
    ViewerFactory::Creator override;
};

template <class Viewer>
void addBuiltin(Registry& r, OSType type, const char* name)
{
    // The lambda keeps the bare pointer, so name must outlive the registry, as a string literal
    // does.
    r.creators.insert(type, qMakePair(QString::fromLatin1(name), ViewerFactory::Creator([name](OSType mode, QWidget* parent) -> VeskViewer* {
                                          return new Viewer(mode, parent, name);
                                      })));
}

// The program's own viewers are entered here rather than by static registrars in their
// sources: a static library member nobody references would be left out by the linker.
Registry makeRegistry()
{
    Registry r;
    addBuiltin<VeskHTMLViewer>(r, ViewerFactory::kHTMLViewer, "VeskHTMLViewer");
    addBuiltin<VeskImageViewer>(r, ViewerFactory::kImageViewer, "VeskImageViewer");
    addBuiltin<VeskMovieViewer>(r, ViewerFactory::kMovieViewer, "VeskMovieViewer");
    return r;
}

Registry& registry()
{
    // A function-local static is ready even when a Registrar in another source file runs during
    // static initialisation.
    static Registry r = makeRegistry();
    return r;
}
} // namespace

VeskViewer* ViewerFactory::create(OSType viewerType, OSType mode, QWidget* parent, const QString& name)
{
    Registry& r = registry();
    VeskViewer* viewer = nullptr;
    // An override that returns null ends the request; the table is not tried instead.
    if (r.override)
        viewer = r.override(mode, parent);
    else if (r.creators.contains(viewerType))
        viewer = r.creators.value(viewerType).second(mode, parent);
    if (!viewer)
        return nullptr;
    viewer->setObjectName(name.isEmpty() ? viewerName(viewerType) : name);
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
    // Reached for types not in the table, so a built-in viewer keeps its name after being
    // unregistered.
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
    // A second registration of a type replaces the first.
    registry().creators.insert(viewerType, qMakePair(name, std::move(creator)));
}

void ViewerFactory::unregisterViewer(OSType viewerType)
{
    registry().creators.remove(viewerType);
}

void ViewerFactory::setOverride(Creator creator)
{
    // There is a single slot: a new override replaces the old, and clearing does not bring the old
    // one back.
    registry().override = std::move(creator);
}

void ViewerFactory::clearOverride()
{
    registry().override = nullptr;
}
