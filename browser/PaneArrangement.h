#pragma once
#include "OSType.h"

#include <QList>
#include <QMap>
#include <QRect>

// Where a pane's tiles go for a layout template: every rectangle computed from plain numbers,
// so the arithmetic is tested with tables and the pane only applies the result.
class PaneArrangement
{
public:
    static constexpr int kMaxScale = 7;

    struct Tile {
        float aspect = 0.0f;       // the tile's own aspect ratio, 0 when nothing is loaded
        int captionHeight = 0;     // height of its caption strip
        bool captionVisible = true;
        OSType viewerType = 'xxxx';
        OSType assetType = 0;
        bool nonVisual = false;    // text page or sound: a caption-high strip in the grid
        bool loaded = true;
        int shownCaptionHeight() const { return captionVisible ? captionHeight : 0; }
    };

    struct Input {
        OSType layout = 'sngl';
        int paneWidth = 0;          // the pane widget, frame included
        int paneHeight = 0;
        QRect contents;             // the frame's inner rectangle, in pane coordinates
        int margin = 10;
        int spacing = 10;
        int thumbnailWidth = 80;
        int scale = 4;              // the template's Scale
        QMap<OSType, int> scaleByViewerType; // the single view's Scale.<viewer type> entries
        int bandHeight = 0;
        int headingHeight = 0;
        int scrollBarWidth = 0;
        bool captionsVisible = true;
        bool fullScreen = false;
        QList<Tile> tiles;
    };

    struct Result {
        int scale = 4;              // the scale index used, within 0..7
        bool headingShown = false;
        bool showBand = true;
        QRect heading;
        QList<QRect> tiles;         // one per input tile; null for a tile not placed
        QList<bool> shown;          // loaded tiles that were placed are shown, the others hidden
        int contentsHeight = 0;     // the lowest bottom edge of a shown tile (+ margin in 'thum')
    };

    PaneArrangement() = delete;

    static int clampScale(int k) { return k < 0 ? 0 : (k > kMaxScale ? kMaxScale : k); }
    // Nearest integer, halves away from zero.
    static int round(double value);
    // The tile's fitting helpers: a size whose picture keeps the aspect (negative: the tile's
    // own) and that lies wholly inside the box, frame and caption included. Invalid when the
    // box has no room for the frame, the caption and a picture of at least one pixel.
    static QSize fit(const Tile& tile, int width, int height, float aspect = -1.0f);
    static int widthFor(const Tile& tile, int height, float aspect);
    // Columns of the thumbnail grid: as many whole tiles as fit between the margins.
    static int thumbnailColumns(int paneWidth, int margin, int columnStep, int spacing);

    static Result arrange(const Input& in);

private:
    static void arrangeSingle(const Input& in, Result& out);
    static void arrangeQuad(const Input& in, Result& out);
    static void arrangeSpecies(const Input& in, Result& out);
    static void arrangeThumbnails(const Input& in, Result& out);
    // The species view's place of a tile: 0 the large one, 1 and 2 the small ones beside it,
    // 3 the wide band below.
    static void placeSpeciesTile(const Input& in, Result& out, int index, int place);
};
