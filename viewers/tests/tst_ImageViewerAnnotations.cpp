// The annotation layer of the picture tile, driven by the mouse: hot spots, drags, Alt
// realigning, menus, fonts, and writing the edits back into the metadata.
#include "AnnotationAlignment.h"
#include "CAnnotation.h"
#include "CAnnotationTypeList.h"
#include "CAnnotations.h"
#include "CHotSpot.h"
#include "CHotSpots.h"
#include "EditAnnotationDialog.h"
#include "SettingsMap.h"
#include "VeskImageViewer.h"
#include "XMP_Metadata.h"
#include "testutil_pictures.h"
#include "testutil_viewers.h"

#include <QFontMetrics>
#include <QImage>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Drives one picture tile with synthetic mouse events and menu actions, then checks the annotation
// rectangles, hot spots, fonts, painted pixels and the metadata on disk. Before each test, init()
// refills the type list, makes a prompter and has openTile() load a packet and show the tile at a
// fixed size, so that the tests can use literal pixel positions. The tile works on the type list
// and settings held by the test object, and its questions are answered by the prompter. Tests that
// edit must unlock the annotations first.
const QString kAnnotations = QStringLiteral(
    "<asset:annotations base=\"640,480\">"
    "<ant pos=\"100,100\" size=\"200,100\" align=\"LT\" type=\"spec\">Crest</ant>"
    "<ant pos=\"600,460\" size=\"100,40\" align=\"RB\" type=\"xtra\">Unconfigured</ant>"
    "</asset:annotations>");

// Records the backup the metadata holds when "Save Info?" is asked.
class BackupPrompter : public ViewerTest::RecordingPrompter
{
public:
    // The backup is copied before the base class answers, so it is the one the metadata held at
    // the moment of the question, whatever the answer leads to afterwards.
    QMessageBox::StandardButton question(QWidget* parent, const QString& caption, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton def) override
    {
        if (m_metadata)
            m_backup = m_metadata->m_backup;
        return RecordingPrompter::question(parent, caption, text, buttons, def);
    }
    // Not owned. openTile() points it at the current viewer's metadata, so it is good only as long
    // as that viewer lives; while it is null, questions are still recorded but no backup is kept.
    XMP_Metadata* m_metadata = nullptr;
    QString m_backup;
};

} // namespace

class TestImageViewerAnnotations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void hotSpotsOnlyWhenUnlockedAndVisible();
    void mouseEditing_data();
    void mouseEditing();
    void lockedBoxIgnoresDrags();
    void editsAreWrittenOnClear_data();
    void editsAreWrittenOnClear();
    void addToPictureWithoutAnnotationsIsStored();
    void zeroScaleRefusesAdd();
    void editAndDeleteCurrentAnnotation();
    void lockingWithoutChangeWritesNothing();
    void typeFontsFollowScaleAndMenu();
    void textStaysInItsBox_data();
    void textStaysInItsBox();
    void anchorSquarePaintedOnlyWhenUnlocked();

private:
    void openTile(const QString& body);
    // Read from the annotation at each call, so it follows the box after a move or a resize. It
    // needs m_crest, which is null for a packet without annotations.
    QPoint anchorCentre() const { return m_crest->anchorRect().center(); }

    QTemporaryDir m_dir;
    QString m_picture;
    QString m_sidecar;
    // The setting says editable, yet the tile opens locked: hotSpotsOnlyWhenUnlockedAndVisible()
    // finds no hot spot until setAnnotationsEditable(true) is called.
    SettingsMap m_settings{QStringLiteral("<map UseQuickTime=\"1\" AnnotationsEditable=\"1\"/>")};
    CAnnotationTypeList m_types;
    // Declared after the settings and types it is given pointers to, so it is destroyed before
    // them.
    std::unique_ptr<VeskImageViewer> m_viewer;
    std::unique_ptr<BackupPrompter> m_prompter;
    // Borrowed from the viewer's annotation list and set by openTile(). It must not be used once
    // the annotation is deleted, the metadata cleared or another tile opened.
    CAnnotation* m_crest = nullptr;
};

void TestImageViewerAnnotations::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_picture = m_dir.filePath(QStringLiteral("kite.png"));
    m_sidecar = m_dir.filePath(QStringLiteral("kite.xmp"));
    // One picture serves all the tests. Its size equals the annotations' base of 640 x 480, so
    // natural coordinates are also pixels of the file.
    QVERIFY(pictest::writePicture(m_picture, QSize(640, 480), QColor(200, 200, 200)));
}

void TestImageViewerAnnotations::init()
{
    // The larger and smaller menu actions change the fonts in this very list, so it is filled
    // afresh for each test. Only "spec" goes in; "xtra" stays unknown, which makes the second
    // annotation the unconfigured one.
    m_types.clear();
    QCOMPARE(m_types.insert(SettingsMap(QStringLiteral(
                 "<map id=\"spec\" name=\"Species\" face=\"DejaVu Sans\" size=\"10\" color=\"#0000ff\" editable=\"1\"/>"))),
             0L);
    m_prompter = std::make_unique<BackupPrompter>();
    // Set before the tile opens, so a test that wants its edits saved has to change the answer to
    // Yes itself.
    m_prompter->answer = QMessageBox::No;
    openTile(kAnnotations);
}

void TestImageViewerAnnotations::cleanup()
{
    // The viewer goes first, while the prompter that answers its questions still exists. After
    // this the prompter's metadata pointer must not be used.
    m_viewer.reset();
    m_prompter.reset();
}

void TestImageViewerAnnotations::openTile(const QString& body)
{
    // On a second call within a test the new viewer is built first and the old one destroyed by
    // the assignment, which ends the life of the old annotations too.
    m_viewer = std::make_unique<VeskImageViewer>(VeskViewer::kModeStandard, nullptr, "VeskImageViewer");
    m_viewer->setSettings(&m_settings);
    m_viewer->setAnnotationTypes(&m_types);
    // The sidecar has to hold the given body again on each call: the "No" row of
    // editsAreWrittenOnClear() runs after "Yes" has saved RT, and expects to find LT on disk.
    QVERIFY(pictest::loadPacket(m_viewer->getMetadata(), body, m_sidecar));
    m_prompter->m_metadata = m_viewer->getMetadata();
    QCOMPARE(m_viewer->Load(m_picture, 'foto', 0), 0);
    QVERIFY(m_viewer->ApplyMetadata());
    m_viewer->setCaptionVisible(false);
    m_viewer->resize(322, 243); // the picture at half its size: (1, 1, 320 x 240)
    m_viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_viewer.get()));
    QCOMPARE(m_viewer->getPictureRect(), QRect(1, 1, 320, 240));
    m_crest = m_viewer->getAnnotations()->isEmpty() ? nullptr : m_viewer->getAnnotations()->at(0);
    // Natural to shown is times 0.5 plus the picture's offset of 1: 100 becomes 51, and 200 x 100
    // becomes 100 x 50. The mouse positions in the tests rest on this box.
    if (m_crest && body == kAnnotations)
        QCOMPARE(m_crest->m_rectDisplay, QRect(51, 51, 100, 50));
}

void TestImageViewerAnnotations::hotSpotsOnlyWhenUnlockedAndVisible()
{
    QCOMPARE(m_viewer->getHotSpots()->count(), 0);
    m_viewer->setAnnotationsEditable(true);
    QStringList kinds;
    for (CHotSpot* hs : m_viewer->getHotSpots()->hotSpots())
        kinds << QString::fromLatin1(QByteArray::fromHex(QByteArray::number(quint32(hs->m_type), 16)));
    // The unconfigured type gets none; the anchor wins over the box.
    QCOMPARE(kinds, (QStringList{"anch", "grRB", "anno"}));
    // The anchor square and the box overlap here, so the order of the list matters: the anchor
    // comes first and the box last.
    QCOMPARE(m_viewer->getHotSpots()->inHotSpot(anchorCentre())->m_type, 'anch');
    QCOMPARE(m_viewer->getHotSpots()->at(2)->m_cursor.shape(), Qt::PointingHandCursor);
    m_viewer->setAnnotationsVisible(false);
    QCOMPARE(m_viewer->getHotSpots()->count(), 0);
}

void TestImageViewerAnnotations::mouseEditing_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<QRect>("natural");
    QTest::addColumn<QString>("align");
    QTest::addColumn<bool>("modified");

    // Crest: natural (100, 100, 200 x 100), shown at (51, 51, 100 x 50), scale 0.5.
    QTest::newRow("move by the anchor") << QPoint(54, 54) << QPoint(101, 81) << false << QRect(200, 160, 200, 100) << "LT" << true;
    // The bottom right corner goes to the release point, natural (400, 240), while the top left
    // stays at (100, 100), which leaves 300 x 140.
    QTest::newRow("resize by the grip") << QPoint(148, 98) << QPoint(201, 121) << false << QRect(100, 100, 300, 140) << "LT" << true;
    // The press is 89 pixels into a width of 100, the right third, and 9 into a height of 50, the
    // top third, hence RT. Realigning changes the alignment and leaves the natural box alone.
    QTest::newRow("Alt on the right third realigns") << QPoint(140, 60) << QPoint(140, 60) << true << QRect(100, 100, 200, 100) << "RT" << true;
    // The picture's last row is 240, so y = 242 is still within the tile, 243 high, but below the
    // picture. The drag is dropped as a whole, not clamped to the edge.
    QTest::newRow("release outside the picture") << QPoint(54, 54) << QPoint(100, 242) << false << QRect(100, 100, 200, 100) << "LT" << false;
    QTest::newRow("release where pressed") << QPoint(148, 98) << QPoint(148, 98) << false << QRect(100, 100, 200, 100) << "LT" << false;
}

void TestImageViewerAnnotations::mouseEditing()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(bool, alt);
    m_viewer->setAnnotationsEditable(true);
    const Qt::KeyboardModifiers mods = alt ? Qt::AltModifier : Qt::NoModifier;
    QTest::mousePress(m_viewer.get(), Qt::LeftButton, mods, press);
    if (release != press)
        QTest::mouseMove(m_viewer.get(), release);
    QTest::mouseRelease(m_viewer.get(), Qt::LeftButton, mods, release);

    QTEST(m_crest->m_rectNatural, "natural");
    QTEST(AnnotationAlignment::toText(m_crest->m_alignment), "align");
    QTEST(m_viewer->getAnnotations()->isModified(), "modified");
    // Hot spots follow the box.
    QCOMPARE(m_viewer->getHotSpots()->at(0)->m_rect, m_crest->anchorRect());
}

void TestImageViewerAnnotations::lockedBoxIgnoresDrags()
{
    // The same Alt click that realigns to RT in mouseEditing(), but without unlocking first.
    QTest::mousePress(m_viewer.get(), Qt::LeftButton, Qt::AltModifier, QPoint(140, 60));
    QTest::mouseRelease(m_viewer.get(), Qt::LeftButton, Qt::AltModifier, QPoint(140, 60));
    QVERIFY(!m_viewer->getAnnotations()->isModified());
    QCOMPARE(m_crest->m_rectNatural, QRect(100, 100, 200, 100));
}

void TestImageViewerAnnotations::editsAreWrittenOnClear_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("Yes saves the new position") << true;
    QTest::newRow("No keeps the file") << false;
}

void TestImageViewerAnnotations::editsAreWrittenOnClear()
{
    QFETCH(bool, save);
    m_prompter->answer = save ? QMessageBox::Yes : QMessageBox::No;
    m_viewer->setAnnotationsEditable(true);
    QTest::mousePress(m_viewer.get(), Qt::LeftButton, Qt::AltModifier, QPoint(140, 60)); // LT -> RT
    QTest::mouseRelease(m_viewer.get(), Qt::LeftButton, Qt::AltModifier, QPoint(140, 60));
    // Clearing is what asks the question. The annotations are gone from the viewer afterwards with
    // either answer, so the result is read back from the sidecar.
    m_viewer->ClearMetadata();

    QCOMPARE(m_prompter->questions.size(), 1);
    QVERIFY(m_prompter->questions.first().startsWith(QStringLiteral("Save Info?|")));
    // The backup is the packet from before the edits were written into it.
    QVERIFY(m_prompter->m_backup.contains(QStringLiteral("pos=\"100,100\"")));
    QVERIFY(!m_prompter->m_backup.contains(QStringLiteral("\"RT\"")));
    QVERIFY(m_viewer->getAnnotations()->isEmpty());

    XMP_Metadata onDisk;
    QVERIFY(onDisk.Load(m_sidecar));
    CAnnotations stored;
    QVERIFY(stored.LoadFromDomElement(onDisk.getPropertyElement(QStringLiteral("asset"), QStringLiteral("annotations"))));
    QCOMPARE(stored.count(), 2); // the unconfigured one is kept
    QCOMPARE(stored.at(1)->m_text, QStringLiteral("Unconfigured"));
    QCOMPARE(AnnotationAlignment::toText(stored.at(0)->m_alignment), save ? QStringLiteral("RT") : QStringLiteral("LT"));
    // The same for both answers: realigning moves only the anchor that is written, from the left
    // edge at 100 to the right edge at 100 + 200 = 300, and loading works the same box out of it
    // again.
    QCOMPARE(stored.at(0)->m_rectNatural, QRect(100, 100, 200, 100));
    if (save)
        QVERIFY(ViewerTest::readFile(m_sidecar).contains("pos=\"300,100\"")); // the new anchor
}

void TestImageViewerAnnotations::addToPictureWithoutAnnotationsIsStored()
{
    // Replaces the tile init() opened by one whose packet has no annotations element, so the save
    // has to create it. m_crest is null from here on.
    openTile(QStringLiteral("<dc:title>Kite</dc:title>"));
    m_prompter->answer = QMessageBox::Yes;
    QVERIFY(m_viewer->getAnnotations()->isEmpty());
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupEditLockAnnotations);
    // The click only marks the place; the menu action then puts the new box's top left there: (101
    // - 1) / 0.5 = 200 and (61 - 1) / 0.5 = 120. Its natural 120 x 80 shows as 60 x 40.
    QTest::mouseClick(m_viewer.get(), Qt::LeftButton, Qt::NoModifier, QPoint(101, 61)); // where it goes
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupAddAnnotation);
    QCOMPARE(m_viewer->getAnnotations()->count(), 1);
    const CAnnotation* added = m_viewer->getAnnotations()->at(0);
    QCOMPARE(added->m_rectNatural, QRect(200, 120, 120, 80));
    QCOMPARE(added->m_rectDisplay, QRect(101, 61, 60, 40));

    m_viewer->ClearMetadata();
    XMP_Metadata onDisk;
    QVERIFY(onDisk.Load(m_sidecar));
    CAnnotations stored;
    QVERIFY(stored.LoadFromDomElement(onDisk.getPropertyElement(QStringLiteral("asset"), QStringLiteral("annotations"))));
    QCOMPARE(stored.count(), 1);
    QCOMPARE(stored.at(0)->m_rectNatural, QRect(200, 120, 120, 80));
    QCOMPARE(stored.at(0)->m_text, QStringLiteral("new"));
}

void TestImageViewerAnnotations::zeroScaleRefusesAdd()
{
    m_viewer->setAnnotationsEditable(true);
    // At a width of 0 the scale is 0 too, and a place in the tile cannot be turned back into
    // natural coordinates, so adding has to leave the list untouched and unmodified.
    m_viewer->resize(2, 243); // an inside width of 0
    QCOMPARE(m_viewer->getPictureRect().width(), 0);
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupAddAnnotation);
    QCOMPARE(m_viewer->getAnnotations()->count(), 2);
    QVERIFY(!m_viewer->getAnnotations()->isModified());
}

void TestImageViewerAnnotations::editAndDeleteCurrentAnnotation()
{
    m_viewer->setAnnotationsEditable(true);
    // Within the box but clear of the anchor at its top left and the grip at its bottom right, so
    // the click selects the annotation.
    QTest::mouseClick(m_viewer.get(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 80)); // on the box
    QCOMPARE(m_viewer->getCurrentAnnotation(), m_crest);

    // The dialog is modal but the action returns while it is open, which lets the test fill it in
    // and apply it from here.
    m_viewer->ActionAnnotationsPopUpMenu(VeskImageViewer::kPopupEditAnnotation);
    EditAnnotationDialog* dialog = m_viewer->getEditDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->parent(), m_viewer.get());
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->isModal());
    QCOMPARE(dialog->annotation(), m_crest);
    QCOMPARE(dialog->txtAnnotation->toPlainText(), QStringLiteral("Crest"));
    dialog->txtAnnotation->setPlainText(QStringLiteral("Crest, raised"));
    dialog->apply();
    QCOMPARE(m_crest->m_text, QStringLiteral("Crest, raised"));

    m_viewer->ActionAnnotationsPopUpMenu(VeskImageViewer::kPopupDeleteAnnotation);
    QVERIFY(!m_viewer->getCurrentAnnotation());
    // The dialog outlives the annotation it was editing, so deleting has to make it let go;
    // otherwise a later apply() would write to an annotation no longer in the list.
    QVERIFY(!dialog->annotation());
    QCOMPARE(m_viewer->getAnnotations()->count(), 1);
    QVERIFY(m_viewer->getAnnotations()->isModified());
    QCOMPARE(m_viewer->getHotSpots()->count(), 0); // the other one has no configured type
    m_viewer->ActionAnnotationsPopUpMenu(VeskImageViewer::kPopupDeleteAnnotation); // nothing current: nothing
    QCOMPARE(m_viewer->getAnnotations()->count(), 1);
}

void TestImageViewerAnnotations::lockingWithoutChangeWritesNothing()
{
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupEditLockAnnotations);
    // The tile's own dragging is off while annotations are unlocked and on again once they are
    // locked, so that a press has one meaning at a time.
    QVERIFY(!m_viewer->m_bDragEnabled);
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupEditLockAnnotations);
    QVERIFY(m_viewer->m_bDragEnabled);
    m_viewer->ClearMetadata();
    QVERIFY(m_prompter->questions.isEmpty());
}

void TestImageViewerAnnotations::typeFontsFollowScaleAndMenu()
{
    // Shown at half the base height: 10 points show as 5.
    // A type's points are pixels of the picture at base size, as on the screens the boxes were
    // laid out on: the shown size is in the shown picture's pixels.
    QCOMPARE(m_viewer->getScaledFonts().value('spec').pixelSize(), 5);
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupLargerAnnotations);
    QCOMPARE(m_types.value('spec').m_font.pointSize(), 11);
    QCOMPARE(m_viewer->getScaledFonts().value('spec').pixelSize(), 5); // 5.5 truncated
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupSmallerAnnotations);
    // Two steps down from 11 give 9 points; half of that is 4.5, truncated to 4.
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupSmallerAnnotations);
    QCOMPARE(m_viewer->getScaledFonts().value('spec').pixelSize(), 4);

    // One point is the floor: the smaller action leaves it at 1, since a font size must be above
    // zero.
    m_types['spec'].m_font.setPointSize(1);
    m_viewer->ActionViewerPopUpMenu(VeskImageViewer::kPopupSmallerAnnotations);
    QCOMPARE(m_types.value('spec').m_font.pointSize(), 1);
    QCOMPARE(m_viewer->getScaledFonts().value('spec').pixelSize(), 1); // half a pixel: the least, one
}

void TestImageViewerAnnotations::textStaysInItsBox_data()
{
    QTest::addColumn<QSize>("tile"); // the picture shown at this size less 2 x 3
    // Sizes are relative to this test's base of 320 x 240, not to the 640 x 480 file: 162 x 123
    // leaves 160 x 120, a scale of 0.5, where 12 points become 6 pixels and the box 75 x 16.
    QTest::newRow("half the base") << QSize(162, 123);
    QTest::newRow("the base") << QSize(322, 243);
    QTest::newRow("one and a half") << QSize(482, 363);
    QTest::newRow("a single view") << QSize(782, 589);
}

void TestImageViewerAnnotations::textStaysInItsBox()
{
    QFETCH(QSize, tile);
    // A box laid out for its text: one line of 12 points fits it at base size.
    QCOMPARE(m_types.insert(SettingsMap(QStringLiteral(
                 "<map id=\"spec\" name=\"Species\" face=\"Arial\" size=\"12\" color=\"#ffff00\" editable=\"1\"/>"))),
             0L);
    openTile(QStringLiteral("<asset:annotations base=\"320,240\">"
                            "<ant pos=\"40,60\" size=\"150,32\" align=\"LB\" type=\"spec\">Red-tailed Warbler 0004</ant>"
                            "</asset:annotations>"));
    // Resized only now, because openTile() checks its own fixed size first.
    m_viewer->resize(tile);
    QCOMPARE(m_viewer->getPictureRect().width(), tile.width() - 2);
    const CAnnotation* a = m_viewer->getAnnotations()->at(0);
    const QFont font = m_viewer->getScaledFonts().value('spec');
    const int flags = AnnotationAlignment::toQtFlags(a->m_alignment);
    // Measured with the scaled font and the annotation's own alignment, so the rectangle is where
    // the text falls relative to its box, not just how large it is.
    const QRect drawn = QFontMetrics(font, m_viewer.get()).boundingRect(a->m_rectDisplay, flags, a->m_text);
    QVERIFY2(a->m_rectDisplay.contains(drawn),
             qPrintable(QStringLiteral("text %1,%2 %3x%4 outside its box %5,%6 %7x%8")
                            .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())
                            .arg(a->m_rectDisplay.x()).arg(a->m_rectDisplay.y())
                            .arg(a->m_rectDisplay.width()).arg(a->m_rectDisplay.height())));
    // The same on a screen of any resolution: the text is sized in the picture's pixels.
    QImage sharper(1, 1, QImage::Format_RGB32);
    sharper.setDotsPerMeterX(5669); // 144 dpi
    sharper.setDotsPerMeterY(5669);
    // Holds because the font is set in pixels; one set in points would measure larger at 144 dpi.
    QCOMPARE(QFontMetrics(font, &sharper).boundingRect(a->m_rectDisplay, flags, a->m_text), drawn);
}

void TestImageViewerAnnotations::anchorSquarePaintedOnlyWhenUnlocked()
{
    const QPoint corner = m_crest->anchorRect().topLeft();
    // The locked tile is checked at the same pixel first, so the red found later can come only
    // from unlocking. Widget positions are used as image positions, which needs a device pixel
    // ratio of 1.
    QVERIFY(m_viewer->grab().toImage().pixelColor(corner) != QColor(Qt::red));
    m_viewer->setAnnotationsEditable(true);
    const QImage unlocked = m_viewer->grab().toImage();
    QCOMPARE(unlocked.pixelColor(corner), QColor(Qt::red));
    QCOMPARE(unlocked.pixelColor(m_crest->grabHandleRB().topLeft()), QColor(Qt::black));
    // Picture pixels outside the boxes stay the picture's.
    QVERIFY(pictest::near(unlocked.pixelColor(300, 20), QColor(200, 200, 200), 8));
}

// The Q_OBJECT class is defined in this source file, so its generated meta-object code has to be
// included after it.
QTEST_MAIN(TestImageViewerAnnotations)
#include "tst_ImageViewerAnnotations.moc"
