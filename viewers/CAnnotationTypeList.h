#pragma once
#include "CAnnotationType.h"
#include "OSType.h"

#include <QMap>

class CSettingsManager;
class SettingsMap;

// The annotation types of a browser pane, by id in ascending order.
class CAnnotationTypeList : public QMap<OSType, CAnnotationType>
{
public:
    static constexpr long kErrNoId = long(0x80000006);
    static constexpr int kMaxSettingsKeys = 9;

    // Adds or replaces the type described by the map (keys id, name, face, size, color,
    // editable); kErrNoId without an id.
    long insert(const SettingsMap& map);
    // Reads [AnnotationTypes] keys 1 to 9 in turn, stopping at the first missing or refused
    // one; the number of types taken.
    int LoadFromSettings(CSettingsManager* settings);

    // Every type's font point size changed by `delta`; sizes below 1 stay as they are.
    void changeFontSizes(float delta);
};
