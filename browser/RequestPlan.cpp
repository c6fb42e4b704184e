/*
 * Decides whether an asset replaces a tile or is appended; an explicit index overrides every
 * layout rule.
 */
#include "RequestPlan.h"

RequestPlan RequestPlan::choose(OSType layout, long index, int tileCount, long selected)
{
    if (index != -1)
        return {true, index, 0};
    const RequestPlan append{false, tileCount, layout == 'thum' ? OSType('thum') : 0};
    switch (layout) {
    case 'sngl':
        return tileCount > 0 ? RequestPlan{true, 0, 0} : RequestPlan{false, 0, 'std '};
    case 'quad':
    case 'spec':
        // Three tiles append at index 3; four with tile 2 selected replace tile 2.
        if (tileCount < 4 || selected < 0)
            return {false, tileCount, 'std '};
        return {true, selected, 0};
    default:
        return append;
    }
}
