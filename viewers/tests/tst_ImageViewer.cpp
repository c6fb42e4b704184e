// The picture tile on both drawing paths: results, thumbnails, derived metadata, menu, Copy, drawing.
#include "CAnnotations.h"
#include "SettingsMap.h"
#include "ThumbnailCache.h"
#include "UserData.h"
#include "VeskImageViewer.h"
#include "ViewerFactory.h"
#include "ViewerGeometry.h"
#include "XMP_Metadata.h"
#include "testutil_pictures.h"
#include "testutil_viewers.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Bundles a viewer with the settings map that picks its drawing path. The map is declared before
// the viewer, so it is built first and destroyed last, and the pointer given to setSettings stays
// valid for the viewer's whole life. Keep that order.
struct Tile {
    // The flags become the strings 1 and 0 in the map: media goes to UseQuickTime, editable to
    // AnnotationsEditable. With media false the tile takes the QImage path.
    explicit Tile(bool media, OSType mode = VeskViewer::kModeStandard, bool editable = false)
        : settings(QStringLiteral("<map UseQuickTime=\"%1\" AnnotationsEditable=\"%2\"/>")
                       .arg(media ? 1 : 0)
                       .arg(editable ? 1 : 0))
        , viewer(std::make_unique<VeskImageViewer>(mode, nullptr, "VeskImageViewer"))
    {
        viewer->setSettings(&settings);
    }
    SettingsMap settings;
    std::unique_ptr<VeskImageViewer> viewer;
};

// Flattens a menu into one list, so a single comparison checks the order, the visibility and the
// enabled state of its items. A disabled item gets the suffix " (off)"; hidden items and
// separators are dropped. The menu must not be null.
QStringList visibleTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (a->isVisible() && !a->isSeparator())
            texts << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return texts;
}

} // namespace

// QtTest runs initTestCase first and then the other private slots, calling a test once for each
// row its _data slot adds. The tests share the picture files in m_dir and otherwise build their
// own tiles.
class TestImageViewer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void qualityNames_data();
    void qualityNames();
    void fitRectangles_data();
    void fitRectangles();
    void loadResults_data();
    void loadResults();
    void loadedTileSizesAndDraws_data();
    void loadedTileSizesAndDraws();
    void thumbnailSource_data();
    void thumbnailSource();
    void thumbnailCache();
    void unreadableThumbnailIsNotCached_data();
    void unreadableThumbnailIsNotCached();
    void transientMetadata_data();
    void transientMetadata();
    void userDataIntoXmp();
    void menuItemsPerState();
    void copyPutsPictureOnClipboard();
    void factoryMakesPictureTiles();

private:
    // Holds the files written by initTestCase and removes them along with the test object. Tests
    // that load from here must leave the files as they are, since later tests read them too.
    QTemporaryDir m_dir;
    // Only joins the name to the directory; nothing is created, so a name that was not written,
    // such as missing.jpg, stands for a missing file.
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

void TestImageViewer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(pictest::writePicture(path("red.jpg"), QSize(640, 480), Qt::red));
    QVERIFY(pictest::writePicture(path("portrait.jpg"), QSize(300, 400), Qt::red));
    // The embedded thumbnail is green while the picture is red, so the colour of a loaded
    // thumbnail tells which of the two it came from. Both have 3:4 proportions and so scale to the
    // same size.
    QVERIFY(pictest::addExifThumbnail(path("portrait.jpg"), QSize(120, 160), Qt::green));
    // The list alternates key and text. userDataIntoXmp later expects the Title text in dc:title,
    // with the ë intact.
    QVERIFY(pictest::writePicture(path("blue.png"), QSize(200, 100), Qt::blue,
                                  {QStringLiteral("Title"), QStringLiteral("Zoë's kite"), QStringLiteral("Description"),
                                   QStringLiteral("On the ridge")}));
    QVERIFY(pictest::writePicture(path(QStringLiteral("Ωμέγα 鳥.png")), QSize(40, 30), Qt::blue));
    QVERIFY(ViewerTest::writeFile(path("notapicture.jpg"), "plain words, no picture"));
    // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a loader that just opened the file would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(path("pipe.jpg")).constData(), 0600) == 0);
    // The link has a picture's name but leads to a device that yields zero bytes without end, so
    // reading to the end of the file would not finish.
    QVERIFY(QFile::link("/dev/zero", path("zero.jpg")));
}

void TestImageViewer::qualityNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("quality");
    QTest::newRow("lossless") << "lossless" << 1024;
    QTest::newRow("max") << "max" << 1023;
    QTest::newRow("HIGH in capitals") << "HIGH" << 768;
    QTest::newRow("normal") << "normal" << 512;
    QTest::newRow("low") << "Low" << 256;
    QTest::newRow("min") << "min" << 0;
    // A name outside the list, and the empty name below, fall back to 512, the same value as
    // normal.
    QTest::newRow("unknown") << "best" << 512;
    QTest::newRow("empty") << "" << 512;
}

// Checks the same expected value twice: from the static name lookup, and from a viewer that gets
// the name through the Quality setting.
void TestImageViewer::qualityNames()
{
    QFETCH(QString, name);
    QTEST(VeskImageViewer::QualityFromName(name), "quality");
    SettingsMap map;
    map.SetSetting(QStringLiteral("Quality"), name);
    VeskImageViewer v(VeskViewer::kModeStandard);
    v.setSettings(&map);
    QTEST(v.getQuality(), "quality");
    QVERIFY(v.usesMediaLayer()); // UseQuickTime defaults to on
}

void TestImageViewer::fitRectangles_data()
{
    QTest::addColumn<QRect>("target");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRect>("result");
    QTest::addColumn<bool>("ok");

    // Width is the tighter side: 100 * 300 / 400 gives a height of 75. The 25 spare rows are split
    // as 12.5 and the offset drops the half, so the top is 12.
    QTest::newRow("landscape into square") << QRect(0, 0, 100, 100) << QSize(400, 300) << QRect(0, 12, 100, 75) << true;
    // Height is the tighter side: 60 * 300 / 400 gives a width of 45, and half of the 35 spare
    // columns, cut to a whole number, is 17.
    QTest::newRow("portrait into thumbnail") << QRect(0, 0, 80, 60) << QSize(300, 400) << QRect(17, 0, 45, 60) << true;
    QTest::newRow("same proportions") << QRect(0, 0, 80, 60) << QSize(640, 480) << QRect(0, 0, 80, 60) << true;
    // The target's origin is carried over: a 100 x 50 result leaves 50 spare rows, so the top is
    // 20 + 25 = 45.
    QTest::newRow("offset target") << QRect(10, 20, 100, 100) << QSize(200, 100) << QRect(10, 45, 100, 50) << true;
    // The scaled height 3 * 1 / 2 = 1.5 becomes 2, so sizes are rounded, unlike the centring
    // offsets above. The top is then (10 - 2) / 2 = 4.
    QTest::newRow("half rounds away from zero") << QRect(0, 0, 3, 10) << QSize(2, 1) << QRect(0, 4, 3, 2) << true;
    // A side of zero gives false, yet the result is still written: an empty rectangle at the
    // target's origin, as the next row shows with 5, 5.
    QTest::newRow("zero-height source") << QRect(0, 0, 80, 60) << QSize(100, 0) << QRect(0, 0, 0, 0) << false;
    QTest::newRow("zero-width target") << QRect(5, 5, 0, 60) << QSize(100, 50) << QRect(5, 5, 0, 0) << false;
}

void TestImageViewer::fitRectangles()
{
    QFETCH(QRect, target);
    QFETCH(QSize, source);
    // This starting value matches no expected row, so a call that left the result untouched would
    // fail, in the false cases as well.
    QRect result(1, 2, 3, 4);
    QTEST(ViewerGeometry::fitPreservingAspect(target, QRect(QPoint(0, 0), source), &result), "ok");
    QTEST(result, "result");
}

void TestImageViewer::loadResults_data()
{
    QTest::addColumn<bool>("media");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("loaded");

    for (bool media : {true, false}) {
        const char* p = media ? "media: " : "QImage: ";
        QTest::newRow(qPrintable(p + QStringLiteral("JPEG"))) << media << "red.jpg" << 0 << true;
        QTest::newRow(qPrintable(p + QStringLiteral("name outside Latin-1"))) << media << "Ωμέγα 鳥.png" << 0 << true;
        // An empty URL returns 0 but loads nothing. A zero result alone therefore does not mean
        // that a picture is there, which is why loaded has its own column.
        QTest::newRow(qPrintable(p + QStringLiteral("empty URL"))) << media << "" << 0 << false;
        // The media path reports a different code for a missing file, an undecodable file and a
        // file that is not a regular one, while the QImage path gives 0x8004FFFF for all of them.
        // The cast is needed because these literals are unsigned and the column is int.
        QTest::newRow(qPrintable(p + QStringLiteral("missing file")))
            << media << "missing.jpg" << int(media ? 0x8004FFD5 : 0x8004FFFF) << false;
        QTest::newRow(qPrintable(p + QStringLiteral("not a picture")))
            << media << "notapicture.jpg" << int(media ? 0x8004F82F : 0x8004FFFF) << false;
        // Refused at once, never waited on or read.
        QTest::newRow(qPrintable(p + QStringLiteral("a pipe")))
            << media << "pipe.jpg" << int(media ? 0x8004FFDC : 0x8004FFFF) << false;
        QTest::newRow(qPrintable(p + QStringLiteral("linked to /dev/zero")))
            << media << "zero.jpg" << int(media ? 0x8004FFDC : 0x8004FFFF) << false;
    }
}

// Index and type are kept whether or not the load succeeds, while aspect ratio and user data
// depend on success. Unload is then run on failed tiles too, and must leave the same empty state.
void TestImageViewer::loadResults()
{
    QFETCH(bool, media);
    QFETCH(QString, file);
    Tile t(media);
    // An empty name must stay an empty URL; through path() it would name the directory itself and
    // test something else.
    const QString url = file.isEmpty() ? QString() : path(file);
    const int result = t.viewer->Load(url, 'foto', 3);
    QTEST(result, "result");
    QTEST(t.viewer->isLoaded(), "loaded");
    QCOMPARE(t.viewer->getIndex(), 3L);
    QCOMPARE(t.viewer->getType(), OSType('foto'));
    QFETCH(bool, loaded);
    if (loaded) {
        QCOMPARE(t.viewer->getUrl(), url);
        QVERIFY(t.viewer->getAspectRatio() > 0.0f);
    } else {
        QCOMPARE(t.viewer->getAspectRatio(), 0.0f);
        QVERIFY(t.viewer->isHidden());
    }
    // User data exists only after a successful load on the media path; a QImage tile has none even
    // when its picture is loaded.
    QCOMPARE(t.viewer->getUserData() != nullptr, media && loaded);
    t.viewer->Unload();
    QVERIFY(!t.viewer->isLoaded());
    QVERIFY(!t.viewer->getUserData());
    QCOMPARE(t.viewer->getAspectRatio(), 0.0f);
}

void TestImageViewer::loadedTileSizesAndDraws_data()
{
    QTest::addColumn<bool>("media");
    QTest::newRow("media") << true;
    QTest::newRow("QImage") << false;
}

void TestImageViewer::loadedTileSizesAndDraws()
{
    QFETCH(bool, media);
    Tile t(media);
    // The spy has to be connected before Load, since the message is sent during that call.
    QSignalSpy messages(t.viewer.get(), &VeskViewer::message);
    QCOMPARE(t.viewer->Load(path("red.jpg"), 'foto', 0), 0);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Loaded document ") + path("red.jpg"));
    QCOMPARE(t.viewer->getAspectRatio(), 640.0f / 480.0f);
    QCOMPARE(t.viewer->getNaturalBounds(), QRect(0, 0, 640, 480));

    t.viewer->setCaptionVisible(false);
    // The frame takes 2 pixels of the width and 3 of the height, so 322 x 243 leaves 320 x 240.
    // That is 4:3 like the 640 x 480 picture, which then fills the inside without gaps.
    t.viewer->resize(322, 243);
    t.viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.viewer.get()));
    QCOMPARE(t.viewer->getPictureRect(), QRect(1, 1, 320, 240));
    QCOMPARE(t.viewer->getPicturePixmap().size(), QSize(320, 240));
    // The key changes when a pixmap is replaced or painted on, so an equal key later proves that
    // the drawing was not repeated.
    const qint64 key = t.viewer->getPicturePixmap().cacheKey();

    const QImage shot = t.viewer->grab().toImage();
    // JPEG is lossy, so the colour is compared with near and not for equality.
    QVERIFY(pictest::near(shot.pixelColor(160, 120), Qt::red));
    QVERIFY(!pictest::near(shot.pixelColor(0, 120), Qt::red)); // the frame, not the picture

    // The same inside size draws nothing again; a zero inside height keeps the pixmap.
    t.viewer->resize(322, 243);
    // Qt sends no resize event when the size stays the same, so the sizing code is called directly
    // to reach its check for an unchanged inside size.
    t.viewer->SizeWindowAndAsset();
    QCOMPARE(t.viewer->getPicturePixmap().cacheKey(), key);
    // Height 3 less the 3 pixels of the frame gives the zero inside height.
    t.viewer->resize(322, 3);
    QCOMPARE(t.viewer->getPicturePixmap().cacheKey(), key);
}

void TestImageViewer::thumbnailSource_data()
{
    QTest::addColumn<bool>("media");
    QTest::addColumn<QColor>("color");
    QTest::newRow("media takes the embedded thumbnail") << true << QColor(Qt::green);
    QTest::newRow("QImage takes the main picture") << false << QColor(Qt::red);
}

// Scaling either the 300 x 400 picture or its 120 x 160 thumbnail into 80 x 60 gives 45 x 60, so
// the size cannot tell the sources apart. The pixel in the middle does.
void TestImageViewer::thumbnailSource()
{
    QFETCH(bool, media);
    QFETCH(QColor, color);
    Tile t(media, VeskViewer::kModeThumbnail);
    QCOMPARE(t.viewer->LoadThumbnail(path("portrait.jpg"), 'foto', 1, false), 0);
    QVERIFY(t.viewer->isLoaded());
    QCOMPARE(t.viewer->getUrl(), path("portrait.jpg"));
    const QImage thumb = t.viewer->m_pixmapThumbnail.toImage();
    QCOMPARE(thumb.size(), QSize(45, 60));
    QVERIFY2(pictest::near(thumb.pixelColor(22, 30), color), qPrintable(thumb.pixelColor(22, 30).name()));
}

// Three tiles share one cache: the first fills it, the second must be served with the file moved
// away, and the third reads the file again for its metadata. The test has its own directory
// because it renames the file.
void TestImageViewer::thumbnailCache()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cached.jpg"));
    QVERIFY(pictest::writePicture(file, QSize(80, 60), Qt::red));
    // Declared before the tiles, so the cache and the settings map outlive the viewers that point
    // to them.
    ThumbnailCache cache(nullptr, 25);
    SettingsMap thumbnails(QStringLiteral("<map Size=\"80,60\" Caching=\"1\"/>"));

    Tile first(true, VeskViewer::kModeThumbnail);
    first.viewer->setThumbnailSettings(&thumbnails);
    first.viewer->m_thumbnailCache = &cache;
    QCOMPARE(first.viewer->LoadThumbnail(file, 'foto', 0, false), 0);
    QPixmap found;
    QVERIFY(cache.find(file, 0, found));

    // A hit without want-metadata opens nothing: the file may even be gone.
    QVERIFY(QFile::rename(file, file + QStringLiteral(".away")));
    Tile second(true, VeskViewer::kModeThumbnail);
    second.viewer->setThumbnailSettings(&thumbnails);
    second.viewer->m_thumbnailCache = &cache;
    QCOMPARE(second.viewer->LoadThumbnail(file, 'foto', 0, false), 0);
    QVERIFY(second.viewer->isLoaded());
    QCOMPARE(second.viewer->m_pixmapThumbnail.size(), QSize(80, 60));
    // No user data shows that the hit was served without opening the file.
    QVERIFY(!second.viewer->getUserData());

    // With want-metadata the file is opened for its text entries; the cached thumbnail stays.
    QVERIFY(QFile::rename(file + QStringLiteral(".away"), file));
    Tile third(true, VeskViewer::kModeThumbnail);
    third.viewer->setThumbnailSettings(&thumbnails);
    third.viewer->m_thumbnailCache = &cache;
    QCOMPARE(third.viewer->LoadThumbnail(file, 'foto', 0, true), 0);
    QVERIFY(third.viewer->getUserData());
    // Equal keys mean that both tiles share the one cached pixmap; a thumbnail made afresh from
    // the file would have a key of its own.
    QCOMPARE(third.viewer->m_pixmapThumbnail.cacheKey(), second.viewer->m_pixmapThumbnail.cacheKey());
}

void TestImageViewer::unreadableThumbnailIsNotCached_data()
{
    QTest::addColumn<bool>("media");
    QTest::newRow("media") << true;
    QTest::newRow("QImage") << false;
}

// One tile tries the three files in turn, so each failure must leave it empty and usable for the
// next load, with nothing added to the cache.
void TestImageViewer::unreadableThumbnailIsNotCached()
{
    QFETCH(bool, media);
    ThumbnailCache cache(nullptr, 25);
    SettingsMap thumbnails(QStringLiteral("<map Size=\"80,60\" Caching=\"1\"/>"));
    Tile t(media, VeskViewer::kModeThumbnail);
    t.viewer->setThumbnailSettings(&thumbnails);
    t.viewer->m_thumbnailCache = &cache;
    for (const char* name : {"notapicture.jpg", "pipe.jpg", "zero.jpg"}) {
        const int result = t.viewer->LoadThumbnail(path(name), 'foto', 0, false);
        QVERIFY(VeskViewer::LoadFailed(result));
        // Only the upper half of the code is compared, because the lower half varies with the path
        // and the cause. Masking with an unsigned literal also makes both sides the same type, as
        // QCOMPARE requires.
        QCOMPARE(result & 0xFFFF0000, 0x80040000);
        QVERIFY(!t.viewer->isLoaded());
        QVERIFY(t.viewer->m_pixmapThumbnail.isNull());
        QPixmap found;
        QVERIFY(!cache.find(path(name), 0, found));
    }
}

void TestImageViewer::transientMetadata_data()
{
    QTest::addColumn<bool>("media");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("dimensions");
    QTest::addColumn<QString>("format");
    QTest::newRow("media JPEG") << true << "red.jpg" << "640 x 480" << "JPEG";
    QTest::newRow("QImage JPEG") << false << "red.jpg" << "640 x 480" << "JPEG";
    QTest::newRow("media PNG") << true << "blue.png" << "200 x 100" << "PNG";
    QTest::newRow("QImage PNG") << false << "blue.png" << "200 x 100" << "PNG";
}

// Loads the same file twice, first without a metadata packet and then with one. The second Load
// must fill in the dimensions and format by itself, so the packet has to be in place before it.
void TestImageViewer::transientMetadata()
{
    QFETCH(bool, media);
    QFETCH(QString, file);
    Tile t(media);
    // Not loaded metadata: nothing written, the load still succeeds.
    QCOMPARE(t.viewer->Load(path(file), 'foto', 0), 0);
    QVERIFY(!t.viewer->LoadTransientMetadata());

    QVERIFY(pictest::loadPacket(t.viewer->getMetadata(), QStringLiteral("<asset:type>foto</asset:type>")));
    QCOMPARE(t.viewer->Load(path(file), 'foto', 0), 0);
    XMP_Metadata* md = t.viewer->getMetadata();
    QTEST(md->getPropertyValue(QStringLiteral("asset"), QStringLiteral("dimensions")), "dimensions");
    QTEST(md->getPropertyValue(QStringLiteral("asset"), QStringLiteral("imageformat")), "format");
    QVERIFY(md->getPropertyElement(QStringLiteral("asset"), QStringLiteral("dimensions")).hasAttribute(QStringLiteral("transient")));
    // The derived values are marked transient and must not count as an edit, or merely viewing a
    // picture would leave its metadata flagged as modified.
    QVERIFY(!md->m_modified);
}

// Needs the media path, as only that one supplies user data. The refusals are checked in an order
// where each step adds one more piece, so every call fails for the reason named beside it.
void TestImageViewer::userDataIntoXmp()
{
    Tile t(true);
    XMP_Metadata* md = t.viewer->getMetadata();
    QVERIFY(pictest::loadPacket(md, QStringLiteral("<dc:title>old</dc:title><asset:note>keep</asset:note>")));
    // Each key maps a user data entry to prefix:name. The map covers the odd cases: a third part,
    // which is ignored so that dc:title is still set, a property absent from the packet, an entry
    // the picture lacks, and a value without a colon.
    SettingsMap map(QStringLiteral("<map XXnam=\"dc:title:extra\" XXdes=\"asset:caption\" XXcmt=\"asset:note\""
                                   " XXdis=\"nocolon\"/>"));

    // Each missing piece refuses.
    QVERIFY(!t.viewer->LoadMetadataFromUserData(nullptr, md));
    UserData empty;
    QVERIFY(!t.viewer->LoadMetadataFromUserData(&empty, nullptr));
    QVERIFY(!t.viewer->LoadMetadataFromUserData(&empty, md)); // no map yet
    t.viewer->setUserDataMap(&map);
    QVERIFY(!t.viewer->LoadMetadataFromUserData(&empty, md)); // not loaded

    QCOMPARE(t.viewer->Load(path("blue.png"), 'foto', 0), 0);
    QVERIFY(t.viewer->LoadMetadataFromUserData(t.viewer->getUserData(), md));
    QCOMPARE(md->getPropertyValue(QStringLiteral("dc"), QStringLiteral("title")), QStringLiteral("Zoë's kite"));
    // Only properties that exist are set.
    QVERIFY(md->getPropertyElement(QStringLiteral("asset"), QStringLiteral("caption")).isNull());
    QCOMPARE(md->getPropertyValue(QStringLiteral("asset"), QStringLiteral("note")), QStringLiteral("keep"));
}

// No picture is loaded in any of these tiles, and Copy is still enabled; the copy test checks that
// choosing it then does nothing.
void TestImageViewer::menuItemsPerState()
{
    const QStringList common = {"&Info...", "Copy", "Remove"};
    {
        // Editable is on here to show that thumbnail mode leaves out the annotation items
        // regardless.
        Tile t(true, VeskViewer::kModeThumbnail, true);
        QCOMPARE(visibleTexts(t.viewer->ViewerPopupMenu()), common);
    }
    {
        // Without the editable setting, Add and Edit/Lock are hidden, while the other annotation
        // items are shown but disabled.
        Tile t(true, VeskViewer::kModeStandard, false);
        const QStringList expected = common + QStringList{"Show/Hide Annotations (off)", "Copy Annotations (off)",
                                                          "Larger Annotations (off)", "Smaller Annotations (off)"};
        QCOMPARE(visibleTexts(t.viewer->ViewerPopupMenu()), expected);
    }
    Tile t(true, VeskViewer::kModeStandard, true);
    // This data source is what brings in Delete, which is missing from the two menus above.
    t.viewer->m_dataSource = 'user';
    const QStringList locked = common + QStringList{"Delete", "Show/Hide Annotations (off)", "Edit/Lock Annotations",
                                                    "Copy Annotations (off)", "Larger Annotations (off)",
                                                    "Smaller Annotations (off)"};
    QCOMPARE(visibleTexts(t.viewer->ViewerPopupMenu()), locked);
    // Unlocked, with an annotation: Add shows and the annotation items are on.
    t.viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupEditLockAnnotations);
    // The annotations must be unlocked by the previous command first; Add is hidden while they are
    // locked.
    t.viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupAddAnnotation);
    QCOMPARE(t.viewer->getAnnotations()->count(), 1);
    const QStringList unlocked = common + QStringList{"Delete", "&Add Annotation...", "Show/Hide Annotations",
                                                      "Edit/Lock Annotations", "Copy Annotations",
                                                      "Larger Annotations", "Smaller Annotations"};
    QCOMPARE(visibleTexts(t.viewer->ViewerPopupMenu()), unlocked);
}

void TestImageViewer::copyPutsPictureOnClipboard()
{
    QClipboard* clipboard = QApplication::clipboard();
    // A known text shows whether Copy on an empty tile leaves the clipboard alone.
    clipboard->setText(QStringLiteral("before"));
    Tile empty(true);
    empty.viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupCopy);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));

    Tile t(false);
    QCOMPARE(t.viewer->Load(path("blue.png"), 'foto', 0), 0);
    t.viewer->setCaptionVisible(false);
    // Less the frame, 202 x 103 leaves 200 x 100, the picture's own size, so the copy is expected
    // at exactly that size.
    t.viewer->resize(202, 103);
    t.viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(t.viewer.get()));
    t.viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupCopy);
    const QImage copied = clipboard->image();
    QCOMPARE(copied.size(), QSize(200, 100));
    QVERIFY(pictest::near(copied.pixelColor(100, 50), Qt::blue));
}

void TestImageViewer::factoryMakesPictureTiles()
{
    // Created without a parent, so the unique_ptr is the sole owner. The tile starts hidden and
    // the caller has to show it.
    std::unique_ptr<VeskViewer> tile(ViewerFactory::create(ViewerFactory::kImageViewer, VeskViewer::kModeStandard, nullptr));
    QVERIFY(qobject_cast<VeskImageViewer*>(tile.get()));
    QCOMPARE(tile->objectName(), QStringLiteral("VeskImageViewer"));
    QVERIFY(tile->isHidden());
}

// Supplies a main with a QApplication, which the widgets and the clipboard need. The moc file is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestImageViewer)
#include "tst_ImageViewer.moc"
