#pragma once
#include <QList>

class SettingsMap;
class XMP_Metadata;

// What a pane sets on picture and movie tiles: the user-data map (media user-data type to XMP
// property) and, on picture tiles, the annotation types as read from the settings. Found with
// dynamic_cast.
class MediaUserDataTile
{
public:
    virtual ~MediaUserDataTile() = default;
    virtual void setUserDataMap(SettingsMap* map) = 0;                  // not owned
    virtual void setAnnotationTypes(const QList<SettingsMap>* types) { Q_UNUSED(types); } // not owned
    // The media's own user-data texts become XMP properties of metadata.
    virtual bool LoadMetadataFromUserData(XMP_Metadata* metadata, bool bFlag = false) = 0;
};
