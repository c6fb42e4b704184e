#pragma once
#include "OSType.h"

class CAssetList;
class ProgressPump;

// Which assets a layout template shows: the pane's whole list in, its shown list filled.
class LayoutAssetChoice
{
public:
    LayoutAssetChoice() = delete;

    // Most tiles a template makes, and their mode ('thum' or 'std '; 0 for no template).
    static int tileLimit(OSType layout);
    static OSType viewerMode(OSType layout);

    // Fills shown from all as the template chooses; a shown list that is not empty stays as it
    // is, except in 'thum', which always shows the whole list. Nothing changes for an empty all.
    // A pump keeps the window painting while a long list is copied.
    static void choose(OSType layout, const CAssetList& all, CAssetList& shown, ProgressPump* pump = nullptr);
};
