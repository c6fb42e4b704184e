#pragma once
#include "OSType.h"

#include <QString>

#include <functional>

class QWidget;
class VeskViewer;

// Makes tiles by viewer type. The program's viewers are known from the start; others register
// a creator (VESK_REGISTER_VIEWER); the pane asks for a type and a mode. Tests install an override
// that answers every request, such as ScriptedViewer::creator().
class ViewerFactory
{
public:
    // The codes the settings, the pane and the import wizard use for the viewer kinds.
    enum ViewerType : OSType {
        kHTMLViewer = 'html',  // "VeskHTMLViewer"
        kImageViewer = 'imge', // "VeskImageViewer"
        kMovieViewer = 'moov', // "VeskMovieViewer"
        kNoViewer = 'xxxx'     // no kind: the pane shows such assets in a movie tile
    };

    using Creator = std::function<VeskViewer*(OSType mode, QWidget* parent)>;

    ViewerFactory() = delete;

    // A hidden tile of that type, named after its viewer class (or `name` when given); null
    // when no creator is registered for the type.
    static VeskViewer* create(OSType viewerType, OSType mode, QWidget* parent, const QString& name = QString());
    static bool isRegistered(OSType viewerType);
    // The class name a tile of the type is named after.
    static QString viewerName(OSType viewerType);

    static void registerViewer(OSType viewerType, const QString& name, Creator creator);
    static void unregisterViewer(OSType viewerType);

    // While set, every create() goes to the override (with the requested type's name).
    static void setOverride(Creator creator);
    static void clearOverride();

    class ScopedOverride
    {
    public:
        explicit ScopedOverride(Creator creator) { setOverride(std::move(creator)); }
        ~ScopedOverride() { clearOverride(); }
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;
    };

    struct Registrar {
        Registrar(OSType viewerType, const QString& name, Creator creator)
        {
            registerViewer(viewerType, name, std::move(creator));
        }
    };
};

// In a viewer's own .cpp: VESK_REGISTER_VIEWER('scrp', ScriptedViewer)
#define VESK_REGISTER_VIEWER(type, Class)                                                                 \
    static const ViewerFactory::Registrar s_registrar_##Class(                                            \
        type, QStringLiteral(#Class), [](OSType mode, QWidget* parent) -> VeskViewer* {                     \
            return new Class(mode, parent, #Class);                                                         \
        })
