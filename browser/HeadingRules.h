#pragma once
#include "OSType.h"

#include <QList>
#include <QString>

class CTaxon;
class XMP_Metadata;

// How a pane writes its heading and tile captions from the metadata of its taxon and tiles.
// Values from metadata are escaped before they go into the rich-text heading.
class HeadingRules
{
public:
    struct Tile {
        QString taxonCode;
        const XMP_Metadata* metadata = nullptr;
    };
    struct Heading {
        QString text;
        // A species shown whole: captions use the all-same-taxon keys.
        bool bSpeciesPage = false;
    };

    // language: the naming language ("sc" scientific); behaviour 1 the alternative rules.
    static Heading compose(const QList<Tile>& tiles, const CTaxon* taxon, const QString& language, int behaviour,
                           OSType layout);
    // The caption of a tile with metadata: the formatted fields less a " - " at either end,
    // else its title.
    static QString caption(const XMP_Metadata& metadata, const QString& fields, const QString& captionTemplate,
                           const QString& language);
};
