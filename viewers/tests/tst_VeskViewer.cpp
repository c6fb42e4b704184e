/*
 * Tests the behaviour shared by all viewer tiles through a scripted subclass: drawing, caption
 * strip, tool tip, popup menu, saving of edits, mouse, drag and drop, and creation by the factory.
 * Each test builds its own tile, calls it directly or sends it Qt events that are handled at once,
 * and reads the outcome from signal spies, grabbed pixels or the subclass's record of calls and
 * drags. Tests that lead to a question put a recording prompter in place first, which gives the
 * answer. The widget style and one settings map are prepared once at the start.
 */
#include "GraphicButton.h"
#include "GraphicButtons.h"
#include "ScriptedViewer.h"
#include "SettingsMap.h"
#include "ShownText.h"
#include "ViewerGeometry.h"
#include "XMP_Metadata.h"
#include "testutil_fifo.h"
#include "testutil_richtext.h"
#include "testutil_viewers.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_VeskViewer_cpp {

using namespace ViewerTest;
using ViewerTest::RecordingPrompter;

namespace {
// "button" is the one that caused the event and "buttons" those still held after it. So a release
// passes NoButton for the second, and a move passes NoButton for the first with the held button
// second.
void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Searches depth first: the contents of a submenu are looked through before the entry that opens
// it. An action without data reads as id 0, and an id that is not found gives nullptr.
QAction* findAction(QMenu* menu, int id)
{
    for (QAction* a : menu->actions()) {
        if (a->menu())
            if (QAction* inner = findAction(a->menu(), id))
                return inner;
        if (!a->isSeparator() && a->data().toInt() == id)
            return a;
    }
    return nullptr;
}

// An action inside a hidden submenu still calls itself visible, so the submenu's entry is asked as
// well. That second look goes one level deep. An unknown id counts as not shown.
bool shown(QMenu* menu, int id)
{
    QAction* a = findAction(menu, id);
    if (!a || !a->isVisible())
        return false;
    // Inside a submenu, the submenu's own entry must show too.
    for (QAction* top : menu->actions())
        if (top->menu() && top->menu()->actions().contains(a))
            return top->isVisible();
    return true;
}

// Metadata from a packet in memory, loaded as a sidecar would be.
bool loadPacket(VeskViewer& v, const QString& text)
{
    // Returns false for a packet that cannot be parsed, so callers wrap the call in QVERIFY and
    // stop there.
    if (!v.getMetadata()->LoadFromString(text))
        return false;
    v.getMetadata()->m_sourceType = XMP_Metadata::kSourceFile;
    return v.getMetadata()->isLoaded();
}

// QColor::name() gives lower-case "#rrggbb", and the expected colours in the tests are written the
// same way because they are compared as strings.
QString hex(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).name();
}
} // namespace

// There is no init() or cleanup(): what the tests share is set in initTestCase(), and tests that
// need other settings use a map of their own.
class tst_VeskViewer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void frameColours_data();
    void frameColours();
    void shadowsAtTheirCorners();
    void thumbnailTileDrawsThumbnailCentred();
    void captionStripLayout();
    void longDescriptionsShowQuicklyAsToolTips_data();
    void longDescriptionsShowQuicklyAsToolTips();
    void infoButtonLeavesTheTypeIcon_data();
    void infoButtonLeavesTheTypeIcon();
    void popupIdsToActions_data();
    void popupIdsToActions();
    void popupItemsDecidedOnEveryOpening();
    void saveInfo_data();
    void saveInfo();
    void saveInfoAsksNothingWhenUnmodified();
    void doubleClick_data();
    void doubleClick();
    void drops_data();
    void drops();
    void dropFromOutsideIsHandedOn();
    void dragNeedsMovementAndAnAsset_data();
    void dragNeedsMovementAndAnAsset();
    void infoButtonClicksWithoutDragging();
    void killMyselfSettlesThroughTheSubclass();
    void transientPropertiesAreNeverSaved();
    void thumbnailSettings_data();
    void thumbnailSettings();
    void tilesAreCreatedHidden();
    void factoryCreatesRegisteredTypes();

private:
    // Folder for the metadata files that tests write. Each test, and each row of saveInfo(), uses
    // its own file name, so they do not disturb each other.
    QTemporaryDir m_dir;
    // Used by frameColours() for the caption colour; not changed after initTestCase().
    SettingsMap m_settings;
};

void tst_VeskViewer::initTestCase()
{
    // One fixed style on every desktop, so that pixels and text sizes do not depend on the
    // machine's theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY(m_dir.isValid());
    // A colour that appears nowhere else in the frame, so a green pixel can come from the caption
    // strip alone.
    m_settings.SetSetting(QStringLiteral("CaptionBkgndColor"), QStringLiteral("#00ff00"));
}

void tst_VeskViewer::frameColours_data()
{
    // "border" is the outermost line around the tile and "bottomLine" the line just inside it at
    // the bottom.
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("border");
    QTest::addColumn<QString>("bottomLine");
    QTest::newRow("normal") << false << "#bfbfbf" << "#a1a1a1";
    QTest::newRow("selected") << true << "#788ed0" << "#4a56ba";
}

void tst_VeskViewer::frameColours()
{
    QFETCH(bool, selected);
    QFETCH(QString, border);
    QFETCH(QString, bottomLine);
    ImageFolder images; // no shadow pictures: the rest of the frame is drawn
    ScriptedViewer v('std ');
    v.setSettings(&m_settings);
    v.resize(120, 90);
    v.setSelected(selected);
    const QImage img = v.grab().toImage();
    // The label's position depends on the font's height, so the strip is probed relative to it and
    // not at fixed rows.
    const int labelY = v.getCaptionLabel()->y();
    if (QTest::currentTestFailed())
        return;
    // The tile is 120 by 90, so its last column is 119 and its last row 89. The four border checks
    // take one point on each side.
    QCOMPARE(hex(img, 60, 0), border);
    QCOMPARE(hex(img, 0, 40), border);
    QCOMPARE(hex(img, 119, 40), border); // the outline ends on the last column, not past it
    QCOMPARE(hex(img, 60, 89), border);
    // Just inside the right border runs a white line, in column 118.
    QCOMPARE(hex(img, 118, 30), QStringLiteral("#ffffff"));
    // Row 88 lies directly above the bottom border and has a colour of its own, which changes with
    // the selection.
    QCOMPARE(hex(img, 60, 88), bottomLine);
    QCOMPARE(hex(img, 10, labelY + 2), QStringLiteral("#00ff00")); // strip left of the label
    QCOMPARE(hex(img, 40, labelY + 2), QStringLiteral("#00ff00")); // the label itself
}

void tst_VeskViewer::shadowsAtTheirCorners()
{
    ImageFolder images;
    // Each picture has a colour of its own, so one pixel tells both which picture was drawn and
    // whether it sits in the right place.
    QVERIFY(images.add("ShadowT_1x5.png", 1, 5, Qt::red));
    QVERIFY(images.add("ShadowLB_5x5.png", 5, 5, Qt::green));
    QVERIFY(images.add("ShadowRB_5x5.png", 5, 5, Qt::blue));
    QVERIFY(images.add("ShadowSelectedT_1x5.png", 1, 5, Qt::cyan));
    QVERIFY(images.add("ShadowSelectedLB_5x5.png", 5, 5, Qt::magenta));
    QVERIFY(images.add("ShadowSelectedRB_5x5.png", 5, 5, Qt::yellow));
    ScriptedViewer v('std ');
    v.setCaptionVisible(false);
    v.resize(120, 90);
    QImage img = v.grab().toImage();
    // The top picture is 1 by 5 and is drawn in the first and the last column. Row 4 is its last
    // row, so a shifted or shortened picture would miss this pixel.
    QCOMPARE(hex(img, 0, 4), QStringLiteral("#ff0000"));
    QCOMPARE(hex(img, 119, 4), QStringLiteral("#ff0000"));
    // One column further in is the frame's white line again: the picture is not stretched across
    // the tile.
    QCOMPARE(hex(img, 1, 4), QStringLiteral("#ffffff"));
    // The corner pictures are 5 by 5, so in a tile of 120 by 90 they cover rows 85 to 89 and
    // columns 0 to 4 or 115 to 119. The four points are the outer limits of those squares.
    QCOMPARE(hex(img, 0, 85), QStringLiteral("#00ff00"));
    QCOMPARE(hex(img, 4, 89), QStringLiteral("#00ff00"));
    QCOMPARE(hex(img, 115, 85), QStringLiteral("#0000ff"));
    QCOMPARE(hex(img, 119, 89), QStringLiteral("#0000ff"));
    // Selecting swaps all three pictures for their Selected versions at the same places.
    v.setSelected(true);
    img = v.grab().toImage();
    QCOMPARE(hex(img, 119, 4), QStringLiteral("#00ffff"));
    QCOMPARE(hex(img, 2, 87), QStringLiteral("#ff00ff"));
    QCOMPARE(hex(img, 117, 87), QStringLiteral("#ffff00"));
}

void tst_VeskViewer::thumbnailTileDrawsThumbnailCentred()
{
    ImageFolder images;
    ScriptedViewer v('thum');
    QVERIFY(!v.getControlButtons()); // thumbnail tiles have no Info button
    QPixmap thumb(80, 60);
    thumb.fill(Qt::red);
    // Set directly instead of loading a file, because just the drawing is under test.
    v.m_pixmapThumbnail = thumb;
    // Fills the area around the thumbnail with the palette's background, which the last two checks
    // compare with.
    v.setAutoFillBackground(true);
    v.resize(100, 130);
    const QImage img = v.grab().toImage();
    const QRect inside = v.getInsideBounds();
    // The expected place comes from the same geometry function the program has, so this checks
    // that the tile uses it on its inside area. The pixels below check that the picture is really
    // drawn there.
    const QRect r = ViewerGeometry::thumbnailDisplayRect(inside.size(), QSize(80, 60));
    QCOMPARE(v.m_rectThumbnail, r);
    QVERIFY(r.top() > 1); // taller than the thumbnail inside: centred top and bottom
    // The width is what limits this picture: it fills the inside from side to side, and the room
    // left over is above and below it.
    QCOMPARE(r.width(), inside.width());
    const int x = r.center().x();
    // First and last row of the picture, and then the rows directly outside it, so an error of one
    // pixel in either direction shows.
    QCOMPARE(hex(img, x, r.top()), QStringLiteral("#ff0000"));
    QCOMPARE(hex(img, x, r.bottom()), QStringLiteral("#ff0000"));
    QCOMPARE(img.pixelColor(x, r.top() - 1), v.palette().color(v.backgroundRole()));
    QCOMPARE(img.pixelColor(x, r.bottom() + 1), v.palette().color(v.backgroundRole()));
}

void tst_VeskViewer::captionStripLayout()
{
    ScriptedViewer v('std ');
    v.resize(200, 100);
    v.show(); // a hidden tile lays out its strip when it is shown
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QLabel* label = v.getCaptionLabel();
    const int capH = v.getCaptionHeight();
    QVERIFY(capH > 5);
    // The label starts at x 19, after the type icon, and ends 2 pixels above the bottom of the
    // tile, which leaves room for the two frame lines there.
    QCOMPARE(label->geometry().topLeft(), QPoint(19, 100 - capH - 2));
    GraphicButton* info = v.getControlButtons()->id('info');
    QVERIFY(info);
    // The button is 18 pixels square and starts 22 from the right edge: 200 - 22 = 178.
    QCOMPARE(info->m_rect, QRect(178, label->y() + 1, 18, 18));
    // The label fills the space between its own start and the button, less a gap of 4: 178 - 19 -
    // 4 = 155 pixels.
    QCOMPARE(label->width(), 178 - 19 - 4);

    // The strip has room for one line, so it shows the first; the tool tip keeps the whole text.
    v.setCaption(QStringLiteral("First line\nSecond line"));
    QCOMPARE(label->text(), QStringLiteral("First line"));
    QCOMPARE(v.toolTip(), QStringLiteral("First line\nSecond line"));
    v.setCaption(QString(200, QLatin1Char('w')));
    QVERIFY(label->text().endsWith(QLatin1String("...")));
    // The shortened text has to fit between the margins on both sides of the label. caption()
    // below still returns the full text, so shortening affects the display alone.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width() - 2 * label->margin());
    QCOMPARE(v.caption(), QString(200, QLatin1Char('w')));

    // Markup in metadata is shown as text, in the strip and in the tool tip: a picture it names
    // is never opened.
    QTemporaryDir dir;
    // A named pipe in place of the picture: any attempt to load it would open the pipe for
    // reading, and readers() would count that.
    WatchedFifo fifo(dir.filePath("fifo.png"));
    QVERIFY(fifo.isValid());
    const QString markup = "<b>Gull</b><img src=\"" + fifo.path() + "\">";
    v.setCaption(markup);
    // Drawing the label and showing the tool tip are the two moments at which rich text would load
    // its pictures, so both are forced before the readers are counted.
    label->grab();
    QToolTip::showText(v.mapToGlobal(QPoint(5, 5)), v.toolTip(), &v);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains("Gull"));
    QToolTip::hideText();
    QCOMPARE(fifo.readers(), 0);
    // A caption that starts with a tag too wide for the strip shows the tag's start as text,
    // not a lone "<".
    v.setCaption("<span title=\"" + QString(100, QLatin1Char('x')) + "\">Gull</span>");
    QVERIFY2(label->text().startsWith("<span title=\"xx"), qPrintable(label->text()));
    QVERIFY(label->text().endsWith("..."));

    // Switching the tool tip off empties it. Switching it on with a text of its own replaces the
    // caption there.
    v.setToolTipVisible(false);
    QVERIFY(v.toolTip().isEmpty());
    v.setToolTipVisible(true, QStringLiteral("own text"));
    QCOMPARE(v.toolTip(), QStringLiteral("own text"));

    // A hidden caption switches the buttons off and gives its height to the inside.
    v.setCaptionVisible(false);
    // Asks whether the label would show if its parent did, so the answer does not depend on the
    // window.
    QVERIFY(!label->isVisibleTo(&v));
    QVERIFY(!v.getControlButtons()->isEnabled());
    // Built from two corner points, both inclusive: columns 1 to 198 and rows 1 to 97. That leaves
    // the border all round and the extra line at the bottom, row 98, outside.
    QCOMPARE(v.getInsideBounds(), QRect(QPoint(1, 1), QPoint(198, 97)));
}

void tst_VeskViewer::longDescriptionsShowQuicklyAsToolTips_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("start"); // how the tool tip starts
    // "Gull " has 5 characters. 4 * 1024 * 1024 / 5 is 838860 in whole numbers, so the text has
    // 4194300 characters.
    const QString text = QStringLiteral("Gull ").repeated(4 * 1024 * 1024 / 5);
    QTest::newRow("4 MB of text") << text << "Gull Gull";
    // Text that looks like markup is escaped and wrapped in a paragraph that keeps its white
    // space, so the tag can be read as typed. The plain text in the row above is passed on as it
    // is.
    QTest::newRow("4 MB starting with markup") << "<b>" + text << "<p style='white-space:pre-wrap'>&lt;b&gt;Gull Gull";
}

// A tile's tool tip is its description cut as an Info row is, and markup in it is text.
void tst_VeskViewer::longDescriptionsShowQuicklyAsToolTips()
{
    QFETCH(QString, description);
    QFETCH(QString, start);
    ScriptedViewer v('std ');
    v.resize(200, 100);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));

    // Processor time of this thread and not time on the clock, so other load on the machine does
    // not make the test fail. Setting the caption and opening the tool tip are both inside the
    // measurement.
    const qint64 begin = threadProcessorMs();
    v.setCaption(description);
    // The event Qt sends when the mouse rests on a widget. It carries the position in the tile and
    // on the screen.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), v.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&v, &help);
    QVERIFY(QToolTip::isVisible());
    const qint64 ms = threadProcessorMs() - begin;
    // Copied before hideText(), since the text belongs to the tool tip while it shows.
    const QString shown = QToolTip::text();
    QToolTip::hideText();
    qInfo("%lld ms of processor time", ms);
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    QVERIFY2(shown.startsWith(start), qPrintable(shown.left(60)));
    QVERIFY(shown.contains(QStringLiteral("...")));
    // The 100 characters on top leave room for the paragraph tag, the escaped brackets and the
    // dots that mark the cut.
    QVERIFY2(shown.size() < ShownText::kMaxShownLength + 100, qPrintable(QString::number(shown.size())));
    // The cut applies to what is shown; the tile still holds all of the text.
    QCOMPARE(v.caption(), description);
}

void tst_VeskViewer::infoButtonLeavesTheTypeIcon_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("infoShown");
    // The icon takes x 3 to 18; the 18-pixel button starts at width - 22.
    QTest::newRow("30, a quad tile at scale 1") << 30 << false;
    // 40 - 22 = 18, still the icon's last column, so the button goes. One pixel wider it starts at
    // 19 and may stay.
    QTest::newRow("40") << 40 << false;
    QTest::newRow("41, just room") << 41 << true;
    QTest::newRow("60") << 60 << true;
}

// In a narrow tile the info button gives way to the type icon: neither is drawn over the
// other, and a click on the icon opens nothing.
void tst_VeskViewer::infoButtonLeavesTheTypeIcon()
{
    QFETCH(int, width);
    QFETCH(bool, infoShown);
    ScriptedViewer v('std ');
    v.m_index = 2;
    // Laid out wide first and narrowed afterwards, so the test covers the change on a visible tile
    // and not just its first layout.
    v.resize(200, 60);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.resize(width, 60);
    QLabel* label = v.getCaptionLabel();
    // Starts at 3 and is 16 wide, so it ends at 18.
    const QRect icon(3, label->y() + 2, 16, 16);
    GraphicButton* info = v.getControlButtons()->id('info');
    QCOMPARE(info->isShown(), infoShown);
    if (info->isShown())
        QVERIFY(!info->m_rect.intersects(icon));
    // In the narrowest tile there is hardly any room between icon and edge, and the width worked
    // out for the label must not drop below zero.
    QVERIFY(label->width() >= 0);

    QSignalSpy actions(&v, &VeskViewer::action);
    // A full click on the icon. It must not count as a click on Info, whether that button is
    // hidden or right beside the icon.
    sendMouse(&v, QEvent::MouseButtonPress, icon.center(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&v, QEvent::MouseButtonRelease, icon.center(), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(actions.count(), 0);
    if (infoShown) {
        // Where Info is shown, it still reacts to a click in its middle, so giving way has not
        // switched it off.
        sendMouse(&v, QEvent::MouseButtonPress, info->m_rect.center(), Qt::LeftButton, Qt::LeftButton);
        sendMouse(&v, QEvent::MouseButtonRelease, info->m_rect.center(), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(actions.count(), 1);
    }

    // A wider tile has its button back.
    v.resize(200, 60);
    // The hidden button comes back by itself when there is room, at its usual place.
    QVERIFY(info->isShown());
    QCOMPARE(info->m_rect.topLeft(), QPoint(178, label->y() + 1));
}

void tst_VeskViewer::popupIdsToActions_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("withMetadata");
    // The code that the action signal must carry; 0 stands for no signal at all.
    QTest::addColumn<OSType>("code");
    QTest::newRow("info") << 105 << true << OSType('info');
    // There is nothing to show without metadata, so this item sends nothing.
    QTest::newRow("info without metadata") << 105 << false << OSType(0);
    QTest::newRow("remove") << 106 << true << OSType('rmve');
    QTest::newRow("delete") << 107 << true << OSType('mttr');
    QTest::newRow("holding folder") << 300 << true << OSType('mthf');
    QTest::newRow("select a folder") << 301 << true << OSType('mtsf');
    QTest::newRow("unknown id") << 108 << true << OSType(0);
}

// Reaches the protected slot the way a subclass's menu handler does.
class PopupProbe : public ScriptedViewer
{
public:
    using ScriptedViewer::ScriptedViewer;
    void popup(int id) { OnViewerPopupMenu(id); }
};

void tst_VeskViewer::popupIdsToActions()
{
    QFETCH(int, id);
    QFETCH(bool, withMetadata);
    QFETCH(OSType, code);
    PopupProbe v('std ');
    v.m_index = 7;
    if (!withMetadata) {
        // Takes the tile's metadata away. The pointer is cleared at once so that the tile finds
        // none instead of a deleted object.
        delete v.m_metadata;
        v.m_metadata = nullptr;
    }
    QSignalSpy spy(&v, &VeskViewer::action);
    v.popup(id);
    QCOMPARE(spy.count(), code ? 1 : 0);
    if (code) {
        // The signal carries the tile's index, the action code and a text. The menu actions have
        // no text, so the third value is a null string and not merely an empty one.
        QCOMPARE(spy.at(0).at(0).value<long>(), 7L);
        QCOMPARE(spy.at(0).at(1).value<OSType>(), code);
        QVERIFY(spy.at(0).at(2).toString().isNull());
    }
}

void tst_VeskViewer::popupItemsDecidedOnEveryOpening()
{
    SettingsMap settings;
    ScriptedViewer v('std ');
    v.setSettings(&settings);
    QSignalSpy spy(&v, &VeskViewer::action);

    // With the data source 'user' the item 107 is offered; with another one, as below, it is not.
    v.m_dataSource = 'user';
    v.ShowPopupMenu(QPoint(5, 5));
    QMenu* menu = v.PopupMenu();
    QVERIFY(shown(menu, 105));
    QVERIFY(shown(menu, 106));
    QVERIFY(shown(menu, 107));
    // The Move To entries are not offered while the settings map has no such key.
    QVERIFY(!shown(menu, 300));

    // Other data source and Move To switched on: asked again at this opening.
    v.m_dataSource = 'src1';
    settings.SetSetting(QStringLiteral("MoveTo"), QStringLiteral("1"));
    // The same menu object is returned, with each item's visibility worked out afresh from the
    // present data source and settings.
    QCOMPARE(v.PopupMenu(), menu);
    QVERIFY(!shown(menu, 107));
    QVERIFY(shown(menu, 300));
    QVERIFY(shown(menu, 301));
    // The item sits in a submenu. If both the submenu and the menu around it passed the trigger
    // on, the spy would count two.
    findAction(menu, 300)->trigger();
    QCOMPARE(spy.count(), 1); // once, though it lives in a submenu
    QCOMPARE(spy.at(0).at(1).value<OSType>(), OSType('mthf'));

    settings.SetSetting(QStringLiteral("MoveTo"), QStringLiteral("true")); // only "1" offers it
    // Called for its effect: visibility is brought up to date when the menu is asked for, not when
    // a setting changes.
    v.PopupMenu();
    QVERIFY(!shown(menu, 300));
    findAction(menu, 106)->trigger();
    QCOMPARE(spy.last().at(1).value<OSType>(), OSType('rmve'));
}

void tst_VeskViewer::saveInfo_data()
{
    // The columns after "breakSave" describe the state after the question: the text in the file,
    // the text in memory and whether the edit is still pending. "backup" and "leaving" choose how
    // the test gets there.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("breakSave");
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("inMemory");
    QTest::addColumn<bool>("modifiedAfter");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<bool>("leaving");
    QTest::newRow("yes saves") << int(QMessageBox::Yes) << false << "New" << "New" << false << true << false;
    QTest::newRow("no restores") << int(QMessageBox::No) << false << "Old" << "Old" << false << true << false;
    // With no backup taken before the edit, the old text has to come from the file again.
    QTest::newRow("no without backup rereads") << int(QMessageBox::No) << false << "Old" << "Old" << false << false << false;
    QTest::newRow("failed save keeps edits") << int(QMessageBox::Yes) << true << "Old" << "New" << true << true << false;
    QTest::newRow("leaving, yes saves") << int(QMessageBox::Yes) << false << "New" << "New" << false << true << true;
    // Cancel is answered when leaving: the file keeps the old text, memory keeps the new one, and
    // the tile is not to be left.
    QTest::newRow("leaving, cancel stays") << int(QMessageBox::Cancel) << false << "Old" << "New" << true << true << true;
    QTest::newRow("leaving, failed save stays") << int(QMessageBox::Yes) << true << "Old" << "New" << true << true << true;
}

void tst_VeskViewer::saveInfo()
{
    QFETCH(int, answer);
    QFETCH(bool, breakSave);
    QFETCH(QString, onDisk);
    QFETCH(QString, inMemory);
    QFETCH(bool, modifiedAfter);
    QFETCH(bool, backup);
    QFETCH(bool, leaving);
    // In place before the tile can ask anything, so that the question is answered and recorded
    // here and no dialog waits for a user.
    RecordingPrompter prompter;
    prompter.answer = QMessageBox::StandardButton(answer);
    // The row's name goes into the file name, so each row starts from a fresh file; the spaces are
    // replaced to keep the name simple.
    const QString path = m_dir.filePath(QStringLiteral("save_%1.xmp").arg(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(writeFile(path, packet("Old").toUtf8()));

    ScriptedViewer v('std ');
    XMP_Metadata* md = v.getMetadata();
    QVERIFY(md->Load(path));
    QVERIFY(v.ApplyMetadata());
    QCOMPARE(v.caption(), QStringLiteral("Old"));
    // Stores the way back before the edit is made. Called after the edit it would hold the new
    // text.
    if (backup)
        v.BeginMetadataChange();
    QVERIFY(md->setPropertyValue("dc", "description", "New", "x-default"));
    // The edit is marked by hand; this flag decides whether there is a question at all.
    md->m_modified = true;
    // The target folder does not exist, so the save must fail while the file written above stays
    // as it was.
    if (breakSave)
        md->m_filePath = m_dir.filePath("no/such/folder/x.xmp");

    const bool settled = leaving ? v.QueryLeave() : v.QuerySaveMetadataChanges();
    // Both questions return true when nothing is left pending and false when the edit is still
    // unsaved.
    QCOMPARE(settled, !modifiedAfter);
    QCOMPARE(prompter.beeps, 1);
    QCOMPARE(prompter.questions.size(), 1);
    QVERIFY(prompter.questions.at(0).startsWith(QLatin1String("Save Info?|Save changes to Info for:")));
    // The question names the tile by the caption it still shows, which is the old description.
    QVERIFY(prompter.questions.at(0).endsWith(QLatin1String("Old?")));
    QCOMPARE(prompter.warnings.size(), breakSave ? 1 : 0);
    if (breakSave) // the reason, as the file system gave it
        QVERIFY2(prompter.warnings.at(0).endsWith("<br><br>" + md->saveFailure()), qPrintable(prompter.warnings.at(0)));
    // The brackets around the word make it match the whole text of an element and not a part of
    // another word.
    QVERIFY(readFile(path).contains(">" + onDisk.toUtf8() + "<"));
    QCOMPARE(md->getPropertyValue("dc", "description"), inMemory);
    // The caption is renewed from memory just when the matter is settled. After a failed or
    // cancelled save it still shows "Old" while memory holds "New".
    QCOMPARE(v.caption(), settled ? inMemory : QStringLiteral("Old"));
    QCOMPARE(md->m_modified, modifiedAfter);
    QCOMPARE(md->m_backup.isEmpty(), settled); // unsaved edits keep the way back
}

void tst_VeskViewer::saveInfoAsksNothingWhenUnmodified()
{
    RecordingPrompter prompter;
    ScriptedViewer v('std ');
    QVERIFY(loadPacket(v, packet("Same")));
    // A backup from a change that was never made. The call has nothing to ask, but it must still
    // drop this leftover, or a later No could bring back outdated text.
    v.getMetadata()->m_backup = QStringLiteral("left over");
    QVERIFY(v.QuerySaveMetadataChanges());
    QVERIFY(prompter.questions.isEmpty());
    QCOMPARE(prompter.beeps, 0);
    QVERIFY(v.getMetadata()->m_backup.isEmpty());
}

void tst_VeskViewer::doubleClick_data()
{
    QTest::addColumn<QString>("value"); // asset:action; null: no metadata loaded
    QTest::addColumn<bool>("gotx");
    QTest::addColumn<QString>("taxon");
    // The value is split at colons: "dclk", the command, and its argument. Just the command
    // "gotaxon" turns a double click into an action, and the third field is the taxon.
    QTest::newRow("go to taxon") << "dclk:gotaxon:Milvus milvus" << true << "Milvus milvus";
    // A missing taxon does not stop the action; it is sent with an empty text.
    QTest::newRow("no third field") << "dclk:gotaxon" << true << "";
    // The taxon is the third field alone, so "A:B" gives "A" and the rest is dropped.
    QTest::newRow("fields after the third") << "dclk:gotaxon:A:B" << true << "A";
    QTest::newRow("other second field") << "dclk:open:A" << false << "";
    QTest::newRow("no colon") << "dclk" << false << "";
    QTest::newRow("empty value") << "" << false << "";
    // A null string, unlike the empty one in the row above, means that no packet is loaded at all.
    QTest::newRow("no metadata loaded") << QString() << false << "";
}

void tst_VeskViewer::doubleClick()
{
    QFETCH(QString, value);
    QFETCH(bool, gotx);
    QFETCH(QString, taxon);
    ScriptedViewer v('std ');
    v.resize(200, 100);
    v.m_index = 3;
    if (!value.isNull())
        QVERIFY(loadPacket(v, packet("d", "<asset:action>" + value + "</asset:action>")));
    QSignalSpy actions(&v, &VeskViewer::action);
    QSignalSpy doubles(&v, &VeskViewer::doubleClicked);
    // A point in the picture area, away from the caption strip and its button.
    sendMouse(&v, QEvent::MouseButtonDblClick, QPoint(50, 30), Qt::LeftButton, Qt::LeftButton);
    // A double click ends in one of the two signals and not in both: either the taxon action or
    // the plain doubleClicked with the tile's index.
    QCOMPARE(actions.count(), gotx ? 1 : 0);
    QCOMPARE(doubles.count(), gotx ? 0 : 1);
    if (gotx) {
        QCOMPARE(actions.at(0).at(1).value<OSType>(), OSType('gotx'));
        QCOMPARE(actions.at(0).at(2).toString(), taxon);
    } else {
        QCOMPARE(doubles.at(0).at(0).value<long>(), 3L);
    }
    // On the Info button a double click does nothing.
    const QPoint onInfo = v.getControlButtons()->id('info')->m_rect.center();
    sendMouse(&v, QEvent::MouseButtonDblClick, onInfo, Qt::LeftButton, Qt::LeftButton);
    // Still the one signal from the first double click, so the second added nothing to either spy.
    QCOMPARE(actions.count() + doubles.count(), 1);
}

void tst_VeskViewer::drops_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: nothing readable
    // The local file wins although a web address comes first. Its "%20" is part of the file's
    // name, so it must come back unchanged.
    QTest::newRow("local file") << QList<QUrl>{QUrl("http://x/y"), QUrl::fromLocalFile("/data/a b%20.jpg")} << QString()
                                << "/data/a b%20.jpg";
    // With no local file among them the first address is taken, and here the "%20" is decoded to a
    // space.
    QTest::newRow("first URI, decoded") << QList<QUrl>{QUrl("http://x/a%20b")} << QString() << "http://x/a b";
    QTest::newRow("plain text, decoded") << QList<QUrl>{} << "/data/c%20d.jpg" << "/data/c d.jpg";
    QTest::newRow("nothing readable") << QList<QUrl>{} << QString() << QString();
}

// What a drop names, and what a drop from within the program does with it.
void tst_VeskViewer::drops()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QMimeData mime;
    // Set just when the row has something, so that the other rows offer data in which the format
    // is truly absent.
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isNull())
        mime.setText(text);
    QCOMPARE(VeskViewer::DroppedText(&mime), expected);

    ScriptedViewer v('std ');
    v.m_url = QStringLiteral("/data/own.jpg");
    v.m_index = 2;
    QSignalSpy spy(&v, &VeskViewer::urlDropped);
    // DropUrl() reports whether the drop was taken; an empty text is refused and sends no signal.
    QCOMPARE(v.DropUrl(expected, 'nico'), !expected.isEmpty());
    QCOMPARE(spy.count(), expected.isEmpty() ? 0 : 1);
    if (!expected.isEmpty()) {
        QCOMPARE(spy.at(0).at(0).toString(), expected);
        // The index is that of the tile dropped on, so the receiver knows which one is to change.
        QCOMPARE(spy.at(0).at(1).value<long>(), 2L);
        QCOMPARE(spy.at(0).at(2).value<OSType>(), OSType('nico'));
    }
    // The tile's own asset dropped on it changes nothing.
    QVERIFY(!v.DropUrl(v.m_url, 'view'));
}

// Files from outside the program are handed on, not shown; the drop is refused unless taken.
void tst_VeskViewer::dropFromOutsideIsHandedOn()
{
    ScriptedViewer v('std ');
    QSignalSpy shown(&v, &VeskViewer::urlDropped);
    // Read by the handler through a reference, so the loop below can change its answer between two
    // drops.
    bool bTake = false;
    int handed = 0;
    // Runs within sendEvent(), so the handler's answer is already in the event when the test looks
    // at it.
    connect(&v, &VeskViewer::droppedFromOutside, &v, [&](QDropEvent* e) {
        ++handed;
        if (bTake)
            e->acceptProposedAction();
    });
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/data/a.jpg")});
    for (bool take : {false, true}) {
        bTake = take;
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&v, &enter);
        // The drag is let in both times: whether it will be taken is not known until the drop
        // itself.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&v, &drop);
        QCOMPARE(drop.isAccepted(), take);
    }
    QCOMPARE(handed, 2);
    // urlDropped is for drops from within the program, so it stays silent for files from outside.
    QCOMPARE(shown.count(), 0);
}

void tst_VeskViewer::dragNeedsMovementAndAnAsset_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("drags");
    // Taken from the application instead of a fixed number, because it is a platform setting. The
    // first two rows test exactly this distance and one pixel less.
    const int far = QApplication::startDragDistance();
    QTest::newRow("moved far enough") << "/data/a.jpg" << int(Qt::LeftButton) << far << true;
    QTest::newRow("moved too little") << "/data/a.jpg" << int(Qt::LeftButton) << far - 1 << false;
    QTest::newRow("right button") << "/data/a.jpg" << int(Qt::RightButton) << far + 5 << false;
    // The distance and the button would be enough, but a tile with no URL has nothing to drag.
    QTest::newRow("no asset") << "" << int(Qt::LeftButton) << far + 5 << false;
}

void tst_VeskViewer::dragNeedsMovementAndAnAsset()
{
    QFETCH(QString, url);
    QFETCH(int, button);
    QFETCH(int, distance);
    QFETCH(bool, drags);
    ScriptedViewer v('std ');
    v.resize(200, 100);
    v.m_url = url;
    QSignalSpy pressed(&v, &VeskViewer::mousePressed);
    const auto b = Qt::MouseButton(button);
    // The press is announced in every row, with either button and with or without an asset.
    sendMouse(&v, QEvent::MouseButtonPress, QPoint(40, 30), b, b);
    QVERIFY(v.m_drags.isEmpty()); // never on the press itself
    QCOMPARE(pressed.count(), 1);
    // A move carries no button of its own; the held one is in the last argument. It is sent twice
    // at the same place, because a drag that has begun must not begin again while the button stays
    // down.
    sendMouse(&v, QEvent::MouseMove, QPoint(40 + distance, 30), Qt::NoButton, b);
    sendMouse(&v, QEvent::MouseMove, QPoint(40 + distance, 30), Qt::NoButton, b);
    QCOMPARE(v.m_drags.size(), drags ? 1 : 0);
    // The drag carries the tile's own URL and nothing else.
    if (drags)
        QCOMPARE(v.m_drags.at(0), QStringList{url});
    sendMouse(&v, QEvent::MouseButtonRelease, QPoint(40 + distance, 30), b, Qt::NoButton);
}

void tst_VeskViewer::infoButtonClicksWithoutDragging()
{
    ScriptedViewer v('std ');
    v.resize(200, 100);
    v.m_url = QStringLiteral("/data/a.jpg");
    v.m_index = 4;
    QSignalSpy pressed(&v, &VeskViewer::mousePressed);
    QSignalSpy actions(&v, &VeskViewer::action);
    const QPoint onInfo = v.getControlButtons()->id('info')->m_rect.center();
    sendMouse(&v, QEvent::MouseButtonPress, onInfo, Qt::LeftButton, Qt::LeftButton);
    // The mouse leaves the button with the left button still down. A press that began on Info does
    // not turn into a drag of the asset.
    sendMouse(&v, QEvent::MouseMove, onInfo + QPoint(0, 40), Qt::NoButton, Qt::LeftButton);
    QVERIFY(v.m_drags.isEmpty());
    // The press on the button is still reported as a press on the tile.
    QCOMPARE(pressed.count(), 1);
    sendMouse(&v, QEvent::MouseButtonPress, onInfo, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&v, QEvent::MouseButtonRelease, onInfo, Qt::LeftButton, Qt::NoButton);
    // One action from two presses and one release, so it is the release over the button that sends
    // it.
    QCOMPARE(actions.count(), 1);
    QCOMPARE(actions.at(0).at(0).value<long>(), 4L);
    QCOMPARE(actions.at(0).at(1).value<OSType>(), OSType('info'));
}

void tst_VeskViewer::killMyselfSettlesThroughTheSubclass()
{
    RecordingPrompter prompter;
    // With No the pending edit is dropped, and the tile may go.
    prompter.answer = QMessageBox::No;
    // On the heap and without a delete in this test, because the tile removes itself.
    auto* v = new ScriptedViewer('std ');
    QVERIFY(loadPacket(*v, packet("Kite")));
    v->getMetadata()->m_modified = true;
    // Taken while the tile is alive, so the count must have dropped by one at the end.
    const int live = VeskViewer::instanceCount();
    QPointer<ScriptedViewer> p(v);
    v->OnKillMyself();
    QVERIFY(p); // deleted after the event that asked for it
    // The subclass's own versions are called, metadata first and then the asset, while the object
    // is still whole. In a base class destructor they could no longer be reached.
    QCOMPARE(v->m_calls, (QStringList{"ClearMetadata", "Unload"}));
    QCOMPARE(prompter.questions.size(), 1);
    // Waits in the event loop, which is where the postponed deletion takes place.
    QTRY_VERIFY(p.isNull());
    QCOMPARE(VeskViewer::instanceCount(), live - 1);
}

void tst_VeskViewer::transientPropertiesAreNeverSaved()
{
    const QString path = m_dir.filePath("transient.xmp");
    // The file already has a filename of its own, so the test can see whether the transient one
    // covers it without replacing it for good.
    QVERIFY(writeFile(path, packet("T", "<asset:filename>stored.jpg</asset:filename>").toUtf8()));
    ScriptedViewer v('std ');
    XMP_Metadata* md = v.getMetadata();
    QVERIFY(md->Load(path));
    v.m_url = m_dir.filePath("shown.jpg");
    v.m_dataSource = 'src1';
    // Works from the URL and the data source set just above: the last part of the path becomes the
    // filename, the folder before it the path.
    v.LoadTransientMetadata();
    // While the tile is loaded, the transient value is the one that is read, although the stored
    // one still exists.
    QCOMPARE(md->getPropertyValue("asset", "filename"), QStringLiteral("shown.jpg"));
    QCOMPARE(md->getPropertyValue("asset", "path"), m_dir.path());
    QCOMPARE(md->getPropertyValue("asset", "datasource"), QStringLiteral("src1"));
    QVERIFY(md->Save());
    const QByteArray saved = readFile(path);
    QVERIFY(!saved.contains("asset:path"));
    QVERIFY(!saved.contains("asset:datasource"));
    QVERIFY(!saved.contains("shown.jpg"));
    // The stored filename is back in the saved file, so the transient one was left out of the file
    // and had not overwritten it.
    QVERIFY(saved.contains("stored.jpg"));

    // Without loaded metadata nothing is added.
    ScriptedViewer empty('std ');
    // Must not create a packet just to have a place for the properties.
    empty.LoadTransientMetadata();
    QVERIFY(!empty.getMetadata()->isLoaded());
}

void tst_VeskViewer::thumbnailSettings_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("caching");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<bool>("expectedCaching");
    QTest::newRow("both given") << "120,90" << "On" << QSize(120, 90) << true;
    // One number is not a size, so 80 by 60 is used instead of a guess at the height.
    QTest::newRow("single number") << "120" << "TRUE" << QSize(80, 60) << true;
    QTest::newRow("caching 1") << "100,75" << "1" << QSize(100, 75) << true;
    // "On", "TRUE" and "1" switch caching on in the rows above; "yes" is not among the accepted
    // words.
    QTest::newRow("caching other") << "100,75" << "yes" << QSize(100, 75) << false;
}

void tst_VeskViewer::thumbnailSettings()
{
    QFETCH(QString, size);
    QFETCH(QString, caching);
    QFETCH(QSize, expectedSize);
    QFETCH(bool, expectedCaching);
    ScriptedViewer v('thum');
    SettingsMap empty;
    v.setThumbnailSettings(&empty); // an empty map changes nothing
    // -1 by -1 is the state before any size has been set. An empty map leaves it like that and
    // does not put the 80 by 60 in.
    QCOMPARE(v.m_sizeThumbnail, QSize(-1, -1));
    SettingsMap map;
    map.insert("Size", size);
    map.insert("Caching", caching);
    v.setThumbnailSettings(&map);
    QCOMPARE(v.m_sizeThumbnail, expectedSize);
    QCOMPARE(v.m_bThumbnailCaching, expectedCaching);
}

void tst_VeskViewer::tilesAreCreatedHidden()
{
    QWidget pane;
    pane.resize(300, 200);
    QList<ScriptedViewer*> created;
    // While this object lives, the factory makes scripted tiles in place of real ones. Each of
    // them fails to load with the error built from -43, and each is added to the list.
    ViewerFactory::ScopedOverride o(ScriptedViewer::creator(2.0f, VeskViewer::MediaLoadError(-43), &created));
    VeskViewer* tile = ViewerFactory::create(ViewerFactory::kImageViewer, 'std ', &pane);
    QVERIFY(tile);
    // The name still belongs to the type asked for, although the object is a scripted tile.
    QCOMPARE(tile->objectName(), QStringLiteral("VeskImageViewer"));
    QCOMPARE(created.size(), 1);
    QVERIFY(qobject_cast<ScriptedViewer*>(tile));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // Showing a parent also shows its children, except those hidden explicitly. The tile stays out
    // of sight until someone decides to show it.
    QVERIFY(!tile->isVisible());

    QSignalSpy messages(tile, &VeskViewer::message);
    const int result = tile->Load(QStringLiteral("/data/x.jpg"), 'foto', 5);
    QVERIFY(VeskViewer::LoadFailed(result));
    // The lower half is -43 in 16 bits: 65536 - 43 = 65493, which is 0xFFD5. The upper half,
    // 0x8004, makes the result negative as a signed number.
    QCOMPARE(uint32_t(result), 0x8004FFD5u);
    QCOMPARE(messages.count(), 0); // "Loaded document" only after a load that worked
    // The call with type and index goes on to the one with the URL alone, so a subclass can catch
    // either.
    QCOMPARE(created.at(0)->m_calls, (QStringList{"Load /data/x.jpg foto 5", "Load /data/x.jpg"}));
    QCOMPARE(tile->getAspectRatio(), 0.0f);
}

// A viewer registers itself in its own source file like this.
VESK_REGISTER_VIEWER('scrp', ScriptedViewer);

void tst_VeskViewer::factoryCreatesRegisteredTypes()
{
    QWidget pane;
    // Found through the registration macro above, which also supplies the class name used as the
    // object's name.
    VeskViewer* registered = ViewerFactory::create('scrp', 'std ', &pane);
    QVERIFY(qobject_cast<ScriptedViewer*>(registered));
    QCOMPARE(registered->objectName(), QStringLiteral("ScriptedViewer"));
    // An unknown type gives a null pointer, so callers have to check the result.
    QCOMPARE(ViewerFactory::create('none', 'std ', &pane), nullptr); // nothing registered for it
    OSType seenMode = 0;
    // Holds a reference to a local variable, so the registration must be taken back before this
    // function ends.
    ViewerFactory::registerViewer('test', QStringLiteral("TestViewer"), [&seenMode](OSType mode, QWidget* parent) {
        seenMode = mode;
        return new ScriptedViewer(mode, parent);
    });
    QVERIFY(ViewerFactory::isRegistered('test'));
    VeskViewer* tile = ViewerFactory::create('test', 'thum', &pane);
    QVERIFY(tile);
    // The mode reaches the creating function unchanged, and the parent does too, as checked below.
    QCOMPARE(seenMode, OSType('thum'));
    QCOMPARE(tile->getMode(), OSType('thum'));
    QCOMPARE(tile->parentWidget(), &pane);
    QCOMPARE(tile->objectName(), QStringLiteral("TestViewer"));
    QVERIFY(!tile->getControlButtons()); // a thumbnail tile
    // Also keeps the registry as it was for other tests; asking for the type now gives a null
    // pointer again.
    ViewerFactory::unregisterViewer('test');
    QCOMPARE(ViewerFactory::create('test', 'std ', &pane), nullptr);
}

} // namespace tst_VeskViewer_cpp

// The moc output follows because this .cpp file defines its own Q_OBJECT class, and the generated
// code needs that definition before it.
QTEST_MAIN(tst_VeskViewer_cpp::tst_VeskViewer)
#include "tst_VeskViewer.moc"
