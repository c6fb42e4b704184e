#pragma once
#include "OSType.h"

// Where a requested asset goes in a pane: which tile it replaces, or that it is appended.
struct RequestPlan {
    bool bReplace = false;
    // The tile replaced, or the new tile's index when appending.
    long index = 0;
    // The mode of an appended tile; a replacing tile takes the old tile's mode.
    OSType mode = 0;

    // layout: the pane's template; index: the tile asked for, -1 for none; selected: -1 for none.
    static RequestPlan choose(OSType layout, long index, int tileCount, long selected);
};
