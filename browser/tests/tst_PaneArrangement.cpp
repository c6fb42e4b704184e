// The tile arrangement of every template, from plain numbers. The expected rectangles are
// worked out from the layout rules: margin 15, spacing 10, band 20, heading 30, 80-pixel
// thumbnails, 16-pixel scroll bar and captions, in an 800 x 600 pane with a 1-pixel frame.
#include "PaneArrangement.h"

#include "CommonUtils.h"

#include <QTest>

using Tile = PaneArrangement::Tile;
Q_DECLARE_METATYPE(PaneArrangement::Input)
Q_DECLARE_METATYPE(QList<QRect>)

namespace {
Tile tile(float aspect, OSType viewerType = 'imge', OSType assetType = 'pict', bool captions = true)
{
    Tile t;
    t.aspect = aspect;
    t.captionHeight = 16;
    t.captionVisible = captions;
    t.viewerType = viewerType;
    t.assetType = assetType;
    t.nonVisual = assetType == 'html' || assetType == 'soun';
    return t;
}

PaneArrangement::Input pane(OSType layout, int k, const QList<Tile>& tiles, int w = 800, int h = 600)
{
    PaneArrangement::Input in;
    in.layout = layout;
    in.paneWidth = w;
    in.paneHeight = h;
    in.contents = QRect(1, 1, w - 2, h - 2);
    in.margin = 15;
    in.spacing = 10;
    in.thumbnailWidth = 80;
    in.scale = k;
    in.bandHeight = 20;
    in.headingHeight = 30;
    in.scrollBarWidth = 16;
    in.tiles = tiles;
    return in;
}

QList<Tile> thumbnails(int n, bool captions)
{
    QList<Tile> tiles;
    for (int i = 0; i < n; ++i)
        tiles.append(tile(1.5f, 'imge', 'pict', captions));
    return tiles;
}
} // namespace

class tst_PaneArrangement : public QObject
{
    Q_OBJECT
private slots:
    void arrange_data();
    void arrange();
    void singleViewScalePerViewerType();
    void thumbnailColumns_data();
    void thumbnailColumns();
    void smallPanesGiveNoNegativeSizes();
    void tilesNeverOverlap_data();
    void tilesNeverOverlap();
    void tooSmallBoxesHideTheirTiles();
    void thumbnailKinds_data();
    void thumbnailKinds();
    void unloadedTilesAreHiddenAndNotCounted();
};

void tst_PaneArrangement::arrange_data()
{
    QTest::addColumn<PaneArrangement::Input>("input");
    QTest::addColumn<QList<QRect>>("expected");
    QTest::addColumn<bool>("headingShown");
    QTest::addColumn<bool>("band");

    // W = 800 - 30 = 770, A = 600 - 45 - 30 - 20 = 505; at k = 4 the box is 550 x 361.
    QTest::newRow("single picture k4") << pane('sngl', 4, {tile(1.5f)})
                                       << QList<QRect>{QRect(144, 153, 512, 358)} << true << true;
    // Captions hidden: the same box, its whole height for the picture (356 inside).
    QTest::newRow("single picture k4 no caption")
        << pane('sngl', 4, {tile(1.5f, 'imge', 'pict', false)}) << QList<QRect>{QRect(132, 153, 536, 358)} << true << true;
    // k = 7: fitted to the whole pane less its frame and centred in it; heading and band go.
    QTest::newRow("single picture k7") << pane('sngl', 7, {tile(1.5f)}) << QList<QRect>{QRect(1, 25, 798, 549)} << false
                                       << false;
    // Text pages: k even is a 4:3 box of (k + 1) / 7, k odd a square box of (k + 2) / 7.
    QTest::newRow("single page k2") << pane('sngl', 2, {tile(0.0f, 'html', 'html')})
                                    << QList<QRect>{QRect(268, 225, 263, 214)} << true << true;
    QTest::newRow("single page k3") << pane('sngl', 3, {tile(0.0f, 'html', 'html')})
                                    << QList<QRect>{QRect(229, 153, 342, 358)} << true << true;
    QTest::newRow("single page k7") << pane('sngl', 7, {tile(0.0f, 'html', 'html')})
                                    << QList<QRect>{QRect(1, 1, 798, 596)} << false << false;
    // A wide picture whose box is hardly higher than its caption: fitted to the box's height,
    // caption included, not to its width (which would give 770 x 210 in a 205-pixel space).
    QTest::newRow("single wide picture in a low space")
        << pane('sngl', 6, {tile(4.0f)}, 800, 300) << QList<QRect>{QRect(31, 81, 738, 202)} << true << true;

    // Quad, k = 4: grid 438 x 287 centred (165, 108); cells 219 x 143, boxes 212 x 136.
    QTest::newRow("quad three tiles") << pane('quad', 4, {tile(1.5f), tile(1.5f), tile(1.5f)})
                                      << QList<QRect>{QRect(198, 190, 176, 134), QRect(417, 190, 176, 134),
                                                      QRect(198, 333, 176, 134)}
                                      << true << true;
    // Quad, k = 7: grid 768 x 503, cells 384 x 251, boxes 377 x 244; portrait tiles centred.
    QTest::newRow("quad k7 portrait") << pane('quad', 7, {tile(0.75f), tile(0.75f)})
                                      << QList<QRect>{QRect(118, 82, 170, 242), QRect(502, 82, 170, 242)} << true << true;

    // Species, k = 4: used width 438 from x 180; large tile 284 x 212 asked, small ones 113 x 101.
    QTest::newRow("species four tiles")
        << pane('spec', 4, {tile(1.5f), tile(4.0f / 3.0f, 'moov', 'vide'), tile(2.0f, 'moov', 'maps'), tile(0.0f, 'html', 'html')})
        << QList<QRect>{QRect(180, 80, 282, 205), QRect(508, 80, 110, 99), QRect(508, 220, 110, 72), QRect(180, 302, 438, 281)}
        << true << true;
    QTest::newRow("species two tiles") << pane('spec', 4, {tile(1.5f), tile(4.0f / 3.0f, 'moov', 'vide')})
                                       << QList<QRect>{QRect(180, 80, 282, 205), QRect(508, 80, 110, 99)} << true << true;
    // A text page the view ends with takes the band below, however few tiles stand above it.
    QTest::newRow("species page below two tiles")
        << pane('spec', 4, {tile(1.5f), tile(4.0f / 3.0f, 'moov', 'vide'), tile(0.0f, 'html', 'html')})
        << QList<QRect>{QRect(180, 80, 282, 205), QRect(508, 80, 110, 99), QRect(180, 302, 438, 281)} << true << true;
    QTest::newRow("species page alone") << pane('spec', 4, {tile(0.0f, 'html', 'html')})
                                        << QList<QRect>{QRect(180, 302, 438, 281)} << true << true;
    // A picture as fourth tile is fitted into the lower band and bottom-aligned.
    QTest::newRow("species picture below")
        << pane('spec', 4, {tile(1.5f), tile(1.5f), tile(1.5f), tile(3.0f)})
        << QList<QRect>{QRect(180, 80, 282, 205), QRect(508, 80, 110, 90), QRect(508, 202, 110, 90), QRect(180, 420, 438, 163)}
        << true << true;

    // Thumbnails, k = 4, captions off: 82 x 63 tiles on a 92 x 73 pitch, 8 columns.
    QList<QRect> grid;
    for (int i = 0; i < 10; ++i)
        grid.append(QRect(15 + (i % 8) * 92, 80 + (i / 8) * 73, 82, 63));
    auto off = pane('thum', 4, thumbnails(10, false));
    off.captionsVisible = false;
    QTest::newRow("thumbnails k4 captions off") << off << grid << true << true;
    // Captions on: the row grows by the caption, 82 x 79 on 92 x 89.
    QList<QRect> captioned;
    for (int i = 0; i < 10; ++i)
        captioned.append(QRect(15 + (i % 8) * 92, 80 + (i / 8) * 89, 82, 79));
    QTest::newRow("thumbnails k4 captions on") << pane('thum', 4, thumbnails(10, true)) << captioned << true << true;
    // k = 2: 40-pixel thumbnails, 52-pixel step, 15 columns, 33-pixel rows.
    QList<QRect> small;
    for (int i = 0; i < 16; ++i)
        small.append(QRect(15 + (i % 15) * 52, 80 + (i / 15) * 43, 42, 33));
    auto k2 = pane('thum', 2, thumbnails(16, false));
    k2.captionsVisible = false;
    QTest::newRow("thumbnails k2") << k2 << small << true << true;
    // A text page is a strip as high as its caption.
    auto mixed = pane('thum', 4, {tile(1.5f, 'imge', 'pict', false), tile(0.0f, 'html', 'html')});
    mixed.captionsVisible = false;
    QTest::newRow("thumbnails text strip") << mixed << QList<QRect>{QRect(15, 80, 82, 63), QRect(107, 80, 82, 18)} << true
                                           << true;

    auto full = pane('quad', 4, {tile(1.5f)});
    full.fullScreen = true;
    QTest::newRow("full screen drops the band")
        << full << QList<QRect>{QRect(198, 190, 176, 134)} << true << false;
    // Scale indexes outside 0..7 are taken as the nearest end.
    QTest::newRow("scale above 7") << pane('sngl', 12, {tile(1.5f)}) << QList<QRect>{QRect(1, 25, 798, 549)} << false << false;
}

void tst_PaneArrangement::arrange()
{
    QFETCH(PaneArrangement::Input, input);
    QFETCH(QList<QRect>, expected);
    QFETCH(bool, headingShown);
    QFETCH(bool, band);
    const PaneArrangement::Result r = PaneArrangement::arrange(input);
    QCOMPARE(r.tiles, expected);
    QCOMPARE(r.headingShown, headingShown);
    QCOMPARE(r.showBand, band);
    QCOMPARE(r.heading, QRect(15, 35, 770, 30));
    int bottom = 0;
    for (const QRect& rect : expected)
        bottom = qMax(bottom, rect.y() + rect.height());
    QCOMPARE(r.contentsHeight, bottom + (input.layout == 'thum' ? 15 : 0));
}

void tst_PaneArrangement::singleViewScalePerViewerType()
{
    auto in = pane('sngl', 4, {tile(1.5f)});
    in.scaleByViewerType.insert('imge', 7);
    in.scaleByViewerType.insert('html', 2);
    const auto r = PaneArrangement::arrange(in);
    QCOMPARE(r.scale, 7);
    QCOMPARE(r.tiles.first(), QRect(1, 25, 798, 549));
    // An unmapped tile keeps the general scale.
    auto none = pane('sngl', 4, {tile(1.5f, 'xxxx', 'apdf')});
    none.scaleByViewerType.insert('xxxx', 7);
    QCOMPARE(PaneArrangement::arrange(none).scale, 4);
}

void tst_PaneArrangement::thumbnailColumns_data()
{
    QTest::addColumn<int>("paneWidth");
    QTest::addColumn<int>("columns");
    QTest::newRow("800") << 800 << 8;
    // 810 pixels between the margins hold eight 82-pixel tiles on a 92 step, not nine.
    QTest::newRow("840, the real step") << 840 << 8;
    QTest::newRow("exactly nine") << 30 + 8 * 92 + 82 << 9;
    QTest::newRow("narrower than a column") << 60 << 1;
    QTest::newRow("no width") << 0 << 1;
}

void tst_PaneArrangement::thumbnailColumns()
{
    QFETCH(int, paneWidth);
    QFETCH(int, columns);
    QCOMPARE(PaneArrangement::thumbnailColumns(paneWidth, 15, 92, 10), columns);
    auto in = pane('thum', 4, thumbnails(columns + 1, false), paneWidth, 600);
    const auto r = PaneArrangement::arrange(in);
    QCOMPARE(r.tiles.at(columns).topLeft(), QPoint(15, r.tiles.at(0).y() + 79 + 10));
    if (paneWidth >= 112)
        QVERIFY(r.tiles.at(columns - 1).right() < paneWidth - 15);
}

void tst_PaneArrangement::smallPanesGiveNoNegativeSizes()
{
    const QList<Tile> tiles{tile(1.5f), tile(0.5f, 'moov', 'vide'), tile(2.0f, 'moov', 'maps'), tile(0.0f, 'html', 'html')};
    for (OSType layout : {OSType('sngl'), OSType('quad'), OSType('spec'), OSType('thum')}) {
        for (const QSize& size : {QSize(0, 0), QSize(20, 15), QSize(60, 40), QSize(120, 90)}) {
            for (int k = 0; k <= 7; ++k) {
                const auto r = PaneArrangement::arrange(pane(layout, k, tiles, size.width(), size.height()));
                for (const QRect& rect : r.tiles) {
                    if (rect.isNull())
                        continue;
                    QVERIFY2(rect.width() >= 0 && rect.height() >= 0,
                             qPrintable(QString("%1 %2x%3 k%4").arg(layout).arg(size.width()).arg(size.height()).arg(k)));
                }
            }
        }
    }
}

void tst_PaneArrangement::tilesNeverOverlap_data()
{
    QTest::addColumn<PaneArrangement::Input>("input");
    // The sets each template meets: wide and tall pictures, clips, a map, a sound, text pages.
    const QList<QPair<OSType, QList<Tile>>> sets{
        {'sngl', {tile(1.5f)}},
        {'sngl', {tile(4.0f)}},
        {'sngl', {tile(0.0f, 'html', 'html')}},
        {'quad', {tile(1.5f), tile(1.5f), tile(4.0f / 3.0f, 'moov', 'vide'), tile(0.75f)}},
        {'quad', {tile(3.0f), tile(2.0f), tile(0.0f, 'moov', 'soun')}},
        {'spec', {tile(1.5f), tile(4.0f / 3.0f, 'moov', 'vide'), tile(2.0f, 'moov', 'maps'), tile(0.0f, 'html', 'html')}},
        {'spec', {tile(1.5f), tile(0.75f), tile(1.5f), tile(3.0f)}},
        {'spec', {tile(1.5f), tile(0.0f, 'html', 'html')}},
        {'spec', {tile(0.0f, 'html', 'html')}},
        {'thum', [] {
             QList<Tile> t = thumbnails(17, true);
             t.insert(3, tile(0.0f, 'html', 'html'));
             t.insert(9, tile(0.0f, 'moov', 'soun'));
             return t;
         }()},
    };
    const QList<QSize> sizes{{1200, 900}, {1000, 800}, {800, 600}, {640, 480}, {400, 300}, {300, 220}, {200, 150},
                             {140, 120}, {90, 70}, {40, 30}};
    int n = 0;
    for (const auto& [layout, tiles] : sets) {
        ++n;
        for (const QSize& size : sizes) {
            for (int k = 0; k <= 7; ++k) {
                for (bool captions : {true, false}) {
                    auto in = pane(layout, k, tiles, size.width(), size.height());
                    in.captionsVisible = captions;
                    // Text pages and sounds keep their strip when captions are hidden.
                    for (Tile& t : in.tiles)
                        t.captionVisible = captions || t.nonVisual;
                    QTest::addRow("%s/%d %dx%d k%d %s", qPrintable(CommonUtils::QStringFromOSType(layout)), n, size.width(),
                                  size.height(), k, captions ? "captions" : "no captions")
                        << in;
                }
            }
        }
    }
}

// Every shown tile, caption included, stays clear of every other and of the heading, lies
// across the pane, and has room for its frame and caption; a tile without that room is hidden.
void tst_PaneArrangement::tilesNeverOverlap()
{
    QFETCH(PaneArrangement::Input, input);
    const PaneArrangement::Result r = PaneArrangement::arrange(input);
    QCOMPARE(r.tiles.size(), input.tiles.size());
    for (int i = 0; i < r.tiles.size(); ++i) {
        if (!r.shown.at(i))
            continue;
        const QRect a = r.tiles.at(i);
        const QString where = QStringLiteral("tile %1 at %2,%3 %4x%5").arg(i).arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height());
        QVERIFY2(!a.isNull() && a.width() >= 3 && a.height() >= 2 + input.tiles.at(i).shownCaptionHeight(), qPrintable(where));
        // The thumbnail grid keeps one column, however narrow the pane.
        if (input.layout != 'thum')
            QVERIFY2(a.left() >= 0 && a.right() < input.paneWidth, qPrintable(where));
        if (r.headingShown)
            QVERIFY2(!a.intersects(r.heading), qPrintable(where + " over the heading"));
        for (int j = i + 1; j < r.tiles.size(); ++j)
            QVERIFY2(!r.shown.at(j) || !a.intersects(r.tiles.at(j)), qPrintable(where + QStringLiteral(" over tile %1").arg(j)));
    }
}

void tst_PaneArrangement::tooSmallBoxesHideTheirTiles()
{
    // The quad boxes of a 140 x 140 pane are 14 pixels high: no room for a 16-pixel caption.
    const auto quad = PaneArrangement::arrange(pane('quad', 7, {tile(1.5f), tile(1.5f)}, 140, 140));
    QCOMPARE(quad.shown, (QList<bool>{false, false}));
    QVERIFY(quad.tiles.at(0).isNull());
    // Without captions the same cells hold a picture.
    auto bare = pane('quad', 7, {tile(1.5f, 'imge', 'pict', false), tile(1.5f, 'imge', 'pict', false)}, 140, 140);
    QCOMPARE(PaneArrangement::arrange(bare).shown, (QList<bool>{true, true}));

    // A species page whose band below has no room: the upper tiles stay, the text page goes.
    const auto spec = PaneArrangement::arrange(
        pane('spec', 7, {tile(1.5f), tile(4.0f / 3.0f, 'moov', 'vide'), tile(0.0f, 'html', 'html')}, 800, 440));
    QCOMPARE(spec.shown, (QList<bool>{true, true, false}));
}

void tst_PaneArrangement::thumbnailKinds_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<bool>("captions");
    QTest::addColumn<QSize>("picture"); // a picture or clip tile
    QTest::addColumn<QSize>("strip");   // a sound, comment or text page
    // 80-pixel thumbnails, 19-pixel captions: width k x 20 + 2, picture rows k x 15 + 3 high
    // (plus the caption when shown), strips 21 high at every scale.
    for (bool captions : {false, true}) {
        for (int k = 1; k <= 7; ++k) {
            const QSize picture(k * 20 + 2, k * 15 + 3 + (captions ? 19 : 0));
            QTest::addRow("k%d %s", k, captions ? "captions" : "no captions") << k << captions << picture << QSize(k * 20 + 2, 21);
        }
    }
}

// Every kind of tile keeps its size in the grid, and the rows never overlap, also where a
// strip is higher than a row of small thumbnails without captions.
void tst_PaneArrangement::thumbnailKinds()
{
    QFETCH(int, k);
    QFETCH(bool, captions);
    QFETCH(QSize, picture);
    QFETCH(QSize, strip);
    const QList<OSType> kinds{'pict', 'soun', 'cmnt', 'html', 'vide'};
    for (int spacing : {0, 10}) {
        auto in = pane('thum', k, {});
        in.spacing = spacing;
        in.captionsVisible = captions;
        for (int i = 0; i < 20; ++i) {
            const OSType kind = kinds.at(i % kinds.size());
            Tile t = tile(kind == 'pict' || kind == 'vide' ? 1.5f : 0.0f, kind == 'html' ? 'html' : 'imge', kind);
            t.captionHeight = 19;
            t.nonVisual = kind == 'soun' || kind == 'cmnt' || kind == 'html';
            t.captionVisible = captions || t.nonVisual;
            in.tiles.append(t);
        }
        const auto r = PaneArrangement::arrange(in);
        for (int i = 0; i < r.tiles.size(); ++i) {
            const QRect a = r.tiles.at(i);
            QVERIFY2(r.shown.at(i), qPrintable(QStringLiteral("tile %1 hidden, spacing %2").arg(i).arg(spacing)));
            QCOMPARE(a.size(), in.tiles.at(i).nonVisual ? strip : picture);
            for (int j = i + 1; j < r.tiles.size(); ++j)
                QVERIFY2(!a.intersects(r.tiles.at(j)), qPrintable(QStringLiteral("tile %1 over %2, spacing %3").arg(i).arg(j).arg(spacing)));
        }
    }
}

void tst_PaneArrangement::unloadedTilesAreHiddenAndNotCounted()
{
    auto in = pane('quad', 4, {tile(1.5f), tile(1.5f), tile(1.5f)});
    in.tiles[2].loaded = false;
    const auto r = PaneArrangement::arrange(in);
    QCOMPARE(r.shown, (QList<bool>{true, true, false}));
    QCOMPARE(r.tiles.at(2), QRect(198, 333, 176, 134)); // keeps its cell
    QCOMPARE(r.contentsHeight, 190 + 134);
}

QTEST_APPLESS_MAIN(tst_PaneArrangement)
#include "tst_PaneArrangement.moc"
