/*
 * Picks which assets a layout template shows and how many tiles it allows. For the mixed
 * templates, choose copies items by asset type in a fixed order: appendNth takes one if it exists,
 * and fillWith tops the list up, so a missing type leaves room for more of another. An unknown
 * layout code gives 0 from both queries and leaves the shown list alone.
 */
#include "LayoutAssetChoice.h"

#include "CAssetList.h"
#include "CAssetListItem.h"

namespace {
constexpr OSType kPicture = 'pict';
constexpr OSType kVideo = 'vide';
constexpr OSType kMap = 'maps';
constexpr OSType kTextPage = 'html';

// Appends the n-th asset of the type; false when there is none.
bool appendNth(const CAssetList& all, CAssetList& shown, OSType type, int n)
{
    CAssetListItem* item = all.getItemByType(type, n);
    if (!item)
        return false;
    shown.AppendCopy(item);
    return true;
}

// Appends further assets of the type, from n on, while the shown list holds at most most.
void fillWith(const CAssetList& all, CAssetList& shown, OSType type, int n, int most)
{
    // The count is tested before each append, so the list can end at most + 1. In 'quad', with
    // five pictures and one video, three items are in already; picture 2 makes four, and 4 <= 3
    // ends the loop.
    while (shown.count() <= most && appendNth(all, shown, type, n))
        ++n;
}
} // namespace

int LayoutAssetChoice::tileLimit(OSType layout)
{
    switch (layout) {
    case 'sngl':
        return 1;
    case 'quad':
    case 'spec':
        return 4;
    case 'thum':
        return 300;
    default:
        return 0;
    }
}

OSType LayoutAssetChoice::viewerMode(OSType layout)
{
    switch (layout) {
    case 'thum':
        return 'thum';
    case 'sngl':
    case 'quad':
    case 'spec':
        return 'std ';
    default:
        return 0;
    }
}

void LayoutAssetChoice::choose(OSType layout, const CAssetList& all, CAssetList& shown, ProgressPump* pump)
{
    if (all.isEmpty())
        return;
    switch (layout) {
    case 'sngl':
        if (shown.isEmpty())
            shown.AppendCopy(all.at(0));
        break;
    case 'quad':
        if (shown.isEmpty()) {
            appendNth(all, shown, kPicture, 0);
            appendNth(all, shown, kPicture, 1);
            appendNth(all, shown, kVideo, 0);
            appendNth(all, shown, kVideo, 1);
            fillWith(all, shown, kPicture, 2, 3);
            fillWith(all, shown, kVideo, 2, 3);
        }
        break;
    case 'spec':
        if (shown.isEmpty()) {
            appendNth(all, shown, kPicture, 0);
            appendNth(all, shown, kVideo, 0);
            appendNth(all, shown, kMap, 0);
            // Filling stops at three items, so the text page taken last still gets the fourth
            // place.
            fillWith(all, shown, kPicture, 1, 2);
            appendNth(all, shown, kTextPage, 0);
        }
        break;
    case 'thum':
        shown.CopyFrom(&all, pump);
        break;
    default:
        break;
    }
}
