// Annotation data classes: the asset:annotations form, box geometry, scaling and painting.
#include "AnnotationAlignment.h"
#include "CAnnotation.h"
#include "CAnnotationTypeList.h"
#include "CAnnotations.h"
#include "SettingsMap.h"

#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// A property element <asset:annotations ...> holding the given children.
QDomElement annotationsProperty(QDomDocument& doc, const QString& attributes, const QString& children)
{
    const QString xml = QStringLiteral("<asset:annotations %1>%2</asset:annotations>").arg(attributes, children);
    // Namespace processing is off, so the undeclared prefixes asset: and rdf: are accepted as part
    // of the tag names. Text that does not parse gives a null element. The element belongs to doc,
    // which is why the caller supplies it and keeps it alive.
    if (!doc.setContent(xml, false))
        return QDomElement();
    return doc.documentElement();
}

// Builds an annotation with the text flags added to the given alignment. Without a natural rect
// the display rect serves for both, which amounts to a scale of 1. The caller gets a bare pointer
// and either holds it in a unique_ptr or appends it to a list.
CAnnotation* box(int alignment, const QRect& display, const QRect& natural = QRect())
{
    auto* a = new CAnnotation();
    a->m_alignment = alignment | AnnotationAlignment::kTextFlags;
    a->m_rectDisplay = display;
    a->m_rectNatural = natural.isNull() ? display : natural;
    return a;
}

// Counts the pixels of area whose red, green and blue each lie within tolerance of color. QRect's
// right and bottom are the last column and row inside, hence the <= in both loops.
int countColor(const QImage& image, const QRect& area, QColor color, int tolerance = 0)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance
                && qAbs(c.blue() - color.blue()) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace

// Each test builds its own lists and annotations, so the slots share no state and can be run
// singly or in another order.
class TestAnnotations : public QObject
{
    Q_OBJECT
private slots:
    void readsOneAnt_data();
    void readsOneAnt();
    void roundTripKeepsEverything_data();
    void roundTripKeepsEverything();
    void saveKeepsForeignChildrenAndNestedAntReadOnce();
    void nullElementLeavesListAlone();
    void alignmentToQtFlags();
    void anchorsAndHandles_data();
    void anchorsAndHandles();
    void displayScaling();
    void typeFontFollowsEveryScale_data();
    void typeFontFollowsEveryScale();
    void moveByAnchor();
    void resizeFromCorner_data();
    void resizeFromCorner();
    void realign_data();
    void realign();
    void addNewAndZeroScale();
    void lineDelimitedText();
    void typeListInsert_data();
    void typeListInsert();
    void paintsTypeColourAndEditMarksOnlyWhenEditable();
};

void TestAnnotations::readsOneAnt_data()
{
    QTest::addColumn<QString>("ant");
    QTest::addColumn<QRect>("natural");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("text");

    // The expected alignments are sums of bits: 1 left, 2 right, 4 centre, 16 top and 32 bottom.
    // So 20 is CT, 34 is RB and 17 is LT, each with the text flags added.
    const int tf = AnnotationAlignment::kTextFlags;
    // With CT, pos names the middle of the top edge: the left side is 320 - 120 / 2 = 260 and the
    // top stays 40.
    QTest::newRow("centre-top, the documented example")
        << "<ant pos='320,40' size='120,30' align='CT' type='spec' color='#ffff00'>Kite</ant>" << QRect(260, 40, 120, 30)
        << (20 | tf) << "spec" << QColor("#ffff00") << "Kite";
    // Both sides are counted back from the anchor: 100 - 50 = 50 and 100 - 20 = 80.
    QTest::newRow("right-bottom anchor becomes top-left")
        << "<ant pos='100,100' size='50,20' align='RB'>x</ant>" << QRect(50, 80, 50, 20) << (34 | tf) << "spec"
        << QColor() << "x";
    // Half of 51 truncates to 25, so the left side is 100 - 25 = 75.
    QTest::newRow("odd centred width truncates") << "<ant pos='100,10' size='51,5' align='ct' type='plum'>y</ant>"
                                                  << QRect(75, 10, 51, 5) << (20 | tf) << "plum" << QColor() << "y";
    QTest::newRow("lower-case lt") << "<ant pos='5,6' size='7,8' align='lt'/>" << QRect(5, 6, 7, 8) << (17 | tf)
                                   << "spec" << QColor() << "";
    QTest::newRow("TL reads as LT") << "<ant pos='5,6' size='7,8' align='TL'/>" << QRect(5, 6, 7, 8) << (17 | tf)
                                    << "spec" << QColor() << "";
    // An anchor needs a horizontal and a vertical part. With R alone the bit 2 is kept, but pos is
    // not shifted by the width.
    QTest::newRow("no vertical part: no anchor, pos is top-left")
        << "<ant pos='30,40' size='10,10' align='R'/>" << QRect(30, 40, 10, 10) << (2 | tf) << "spec" << QColor() << "";
    // Both vertical bits are kept in the alignment, yet they do not settle on an edge, so pos is
    // taken as the top-left corner.
    QTest::newRow("T and B: no anchor") << "<ant pos='30,40' size='10,10' align='LTB'/>" << QRect(30, 40, 10, 10)
                                        << (1 | 16 | 32 | tf) << "spec" << QColor() << "";
    // A single number is not used as half a pair: the 9 and the 3 are dropped, leaving position
    // 0,0 with a width of 80 and a height of 0.
    QTest::newRow("short pos and size") << "<ant pos='9' size='3'/>" << QRect(0, 0, 80, 0) << tf << "spec" << QColor()
                                        << "";
    // A bottom anchor near the picture's top gives a negative top, 1 - 2 = -1, which is kept and
    // not clamped to 0.
    QTest::newRow("colour name and unknown colour")
        << "<ant pos='1,1' size='2,2' align='LB' color='navy'>a</ant>" << QRect(1, -1, 2, 2) << (33 | tf) << "spec"
        << QColor("navy") << "a";
    QTest::newRow("unknown colour means none") << "<ant pos='1,1' size='2,2' color='nocolour'/>" << QRect(1, 1, 2, 2)
                                               << tf << "spec" << QColor() << "";
    QTest::newRow("line breaks kept") << "<ant pos='0,0' size='9,9' align='LT' type='user'>one\ntwo</ant>"
                                      << QRect(0, 0, 9, 9) << (17 | tf) << "user" << QColor() << "one\ntwo";
}

void TestAnnotations::readsOneAnt()
{
    QFETCH(QString, ant);
    QDomDocument doc;
    CAnnotations list;
    QVERIFY(list.LoadFromDomElement(annotationsProperty(doc, QString(), ant)));
    QCOMPARE(list.count(), 1);
    const CAnnotation* a = list.at(0);
    QTEST(a->m_rectNatural, "natural");
    QTEST(a->m_alignment, "alignment");
    QFETCH(QString, type);
    // Packs the four characters with the first in the highest byte, the layout the tests rely on
    // for constants such as 'spec' (0x73706563). A type in the table therefore needs at least four
    // characters.
    QCOMPARE(a->m_type, OSType(type.at(0).unicode() << 24 | type.at(1).unicode() << 16 | type.at(2).unicode() << 8
                               | type.at(3).unicode()));
    QTEST(a->m_color, "color");
    QTEST(a->m_text, "text");
    QVERIFY(!a->m_modified);
    // Loading fills only the natural rect. The display rect stays null until setDisplayBounds
    // supplies a scale.
    QVERIFY(a->m_rectDisplay.isNull());
}

void TestAnnotations::roundTripKeepsEverything_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("baseWidth");
    QTest::addColumn<int>("baseHeight");
    QTest::addColumn<QString>("ants");

    // The odd sizes matter here. CT with width 51 loads as left 75, and saving has to add the same
    // truncated half, 25, to get back to 100; any other rounding would shift the box by a pixel on
    // each save.
    QTest::newRow("six alignments, colours, types")
        << "base='800,600'" << 800 << 600
        << "<ant pos='10,10' size='50,20' align='LT' type='spec'>a</ant>"
           "<ant pos='100,10' size='50,20' align='RT' type='plum' color='#ff0000'>b</ant>"
           "<ant pos='100,50' size='51,20' align='CT' type='user'>c</ant>"
           "<ant pos='10,90' size='50,20' align='LB' type='spec' color='#00ff00'>d</ant>"
           "<ant pos='100,90' size='50,20' align='RB' type='xtra'>e e</ant>"
           "<ant pos='200,90' size='31,21' align='CB' type='spec'>f\ng</ant>";
    QTest::newRow("missing base gives 640 x 480") << "" << 640 << 480
                                                   << "<ant pos='1,2' size='3,4' align='LT'>x</ant>";
    // A base that is present but holds no numbers falls back to the same size as a missing one.
    QTest::newRow("unreadable base gives 640 x 480") << "base='wide,tall'" << 640 << 480
                                                      << "<ant pos='1,2' size='3,4' align='CB'>x</ant>";
    QTest::newRow("no alignment keeps the box") << "base='100,100'" << 100 << 100
                                                 << "<ant pos='7,8' size='9,10'>z</ant>";
}

void TestAnnotations::roundTripKeepsEverything()
{
    QFETCH(QString, base);
    QFETCH(QString, ants);
    QDomDocument doc;
    QDomElement element = annotationsProperty(doc, base, ants);
    CAnnotations first;
    QVERIFY(first.LoadFromDomElement(element));
    QTEST(first.m_baseWidth, "baseWidth");
    QTEST(first.m_baseHeight, "baseHeight");
    // Marks one annotation and the list as changed, so that the isModified check after the save
    // cannot pass merely because nothing had been touched.
    first.at(0)->m_modified = true;
    first.m_modified = true;

    first.SaveToDomElement(element);
    QVERIFY(!first.isModified());
    // Takes the text between the quotes of the base column, such as 800,600. In the row without a
    // base this is empty, so saving must not write the default 640 x 480 into the packet, and the
    // unreadable "wide,tall" has to survive unchanged.
    QCOMPARE(element.attribute(QStringLiteral("base")), base.section(QLatin1Char('\''), 1, 1));

    // Through text, as the packet is stored.
    QDomDocument reread;
    QVERIFY(reread.setContent(doc.toString(), false));
    CAnnotations second;
    QVERIFY(second.LoadFromDomElement(reread.documentElement()));
    QCOMPARE(second.count(), first.count());
    for (int i = 0; i < first.count(); ++i) {
        const CAnnotation* a = first.at(i);
        const CAnnotation* b = second.at(i);
        // The natural rect is compared, not pos: it only matches if the anchor was worked out from
        // the box when saving and undone again when loading.
        QCOMPARE(b->m_rectNatural, a->m_rectNatural);
        QCOMPARE(b->m_alignment, a->m_alignment);
        QCOMPARE(b->m_type, a->m_type);
        QCOMPARE(b->m_color, a->m_color);
        QCOMPARE(b->m_text, a->m_text);
    }
}

void TestAnnotations::saveKeepsForeignChildrenAndNestedAntReadOnce()
{
    QDomDocument doc;
    // Places ant elements directly below the property, inside another ant, and deeper within an
    // rdf:Bag, next to a note that is not an annotation at all.
    QDomElement element = annotationsProperty(doc, QStringLiteral("base='640,480'"),
                                   QStringLiteral("<note keep='1'>mine</note>"
                                                  "<ant pos='1,1' size='5,5' align='LT'>outer<ant pos='2,2' size='5,5'>inner</ant></ant>"
                                                  "<rdf:Bag><rdf:li><ant pos='3,3' size='5,5' align='LT'>deep</ant></rdf:li></rdf:Bag>"));
    CAnnotations list;
    QVERIFY(list.LoadFromDomElement(element));
    QCOMPARE(list.count(), 2); // the outer and the deep one, the inner not on its own
    // The text of the nested ant must not run into that of the one around it, which would give
    // "outerinner".
    QCOMPARE(list.at(0)->m_text, QStringLiteral("outer"));
    QCOMPARE(list.at(1)->m_text, QStringLiteral("deep"));

    list.SaveToDomElement(element);
    // elementsByTagName looks at all depths, so 2 means that the three old elements went, the one
    // in the bag included, and one was written for each annotation in the list.
    QCOMPARE(element.elementsByTagName(QStringLiteral("ant")).count(), 2);
    QCOMPARE(element.firstChildElement(QStringLiteral("note")).text(), QStringLiteral("mine"));
    QVERIFY(!element.firstChildElement(QStringLiteral("rdf:Bag")).isNull());

    // Saving again does not grow the list.
    CAnnotations again;
    QVERIFY(again.LoadFromDomElement(element));
    QCOMPARE(again.count(), 2);
}

void TestAnnotations::nullElementLeavesListAlone()
{
    CAnnotations list;
    // One entry is put in first, so the count below shows that a failed load does not empty the
    // list.
    list.append(box(AnnotationAlignment::LeftTop, QRect(0, 0, 5, 5)));
    QVERIFY(!list.LoadFromDomElement(QDomElement()));
    QCOMPARE(list.count(), 1);
    QDomElement none;
    list.SaveToDomElement(none); // no document: nothing happens
    QCOMPARE(list.count(), 1);
}

void TestAnnotations::alignmentToQtFlags()
{
    // The bits differ from Qt's: 32 is bottom here but Qt::AlignTop there, so an alignment must go
    // through toQtFlags before it reaches a Qt call. The 0x900 part becomes word wrap and no
    // clipping.
    QCOMPARE(AnnotationAlignment::toQtFlags(20 | 0x900),
             int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip));
    QCOMPARE(AnnotationAlignment::toQtFlags(34), int(Qt::AlignRight | Qt::AlignBottom));
    QCOMPARE(AnnotationAlignment::toQtFlags(17), int(Qt::AlignLeft | Qt::AlignTop));
    // 2321 is 0x900 + 17, so the text flags play no part in the name. A lone 2 has no vertical
    // part and gives an empty string.
    QCOMPARE(AnnotationAlignment::toText(2321), QStringLiteral("LT"));
    QCOMPARE(AnnotationAlignment::toText(2), QString());
}

void TestAnnotations::anchorsAndHandles_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QPoint>("anchor");
    QTest::addColumn<QRect>("anchorRect");
    QTest::addColumn<QList<OSType>>("grips");

    // Display rect (10, 20, 41 x 30): right 50, bottom 49.
    QTest::newRow("LT") << 17 << QPoint(10, 20) << QRect(10, 20, 8, 8) << QList<OSType>{'grRB'};
    // The anchor lies on the outer edge, 10 + 41 = 51, one past QRect::right(). The 8 x 8 square
    // is kept inside the box, from 51 - 8 = 43. The grip is at the corner opposite the anchor.
    QTest::newRow("RT") << 18 << QPoint(51, 20) << QRect(43, 20, 8, 8) << QList<OSType>{'grLB'};
    // Half of 41 truncates to 20, so the anchor is at 30 and its square starts at 30 - 4 = 26. A
    // centred box can be pulled from both corners away from the anchored edge.
    QTest::newRow("CT") << 20 << QPoint(30, 20) << QRect(26, 20, 8, 8) << QList<OSType>{'grLB', 'grRB'};
    QTest::newRow("LB") << 33 << QPoint(10, 50) << QRect(10, 42, 8, 8) << QList<OSType>{'grRT'};
    QTest::newRow("RB") << 34 << QPoint(51, 50) << QRect(43, 42, 8, 8) << QList<OSType>{'grLT'};
    QTest::newRow("CB") << 36 << QPoint(30, 50) << QRect(26, 42, 8, 8) << QList<OSType>{'grLT', 'grRT'};
    // Without an anchor the point falls back to 0,0 and there are no grips, so such a box offers
    // nothing to resize it by.
    QTest::newRow("none") << 2 << QPoint(0, 0) << QRect(0, 0, 8, 8) << QList<OSType>{};
}

void TestAnnotations::anchorsAndHandles()
{
    QFETCH(int, alignment);
    std::unique_ptr<CAnnotation> a(box(alignment, QRect(10, 20, 41, 30)));
    QTEST(a->anchorPoint(a->m_rectDisplay), "anchor");
    QTEST(a->anchorRect(), "anchorRect");
    QTEST(a->grabHandleCodes(), "grips");
    // The four handle rects do not depend on the alignment; grabHandleCodes says which of them
    // count. Each is 6 x 6 and starts 2 pixels before the left or top edge, or 4 before the last
    // column or row: 50 - 4 = 46 and 49 - 4 = 45.
    QCOMPARE(a->grabHandleLT(), QRect(8, 18, 6, 6));
    QCOMPARE(a->grabHandleRT(), QRect(46, 18, 6, 6));
    QCOMPARE(a->grabHandleLB(), QRect(8, 45, 6, 6));
    QCOMPARE(a->grabHandleRB(), QRect(46, 45, 6, 6));
}

void TestAnnotations::displayScaling()
{
    CAnnotations list;
    auto* a = box(AnnotationAlignment::LeftTop, QRect(), QRect(100, 50, 120, 81));
    list.append(a);
    list.setDisplayBounds(1, 1, 320, 240); // base still unset: nothing changes
    QVERIFY(a->m_rectDisplay.isNull());

    list.m_baseWidth = 640;
    list.m_baseHeight = 480;
    // The scale is 320 / 640 = 0.5 and the offset is added after scaling: 5 + 100 * 0.5 = 55 and 7
    // + 50 * 0.5 = 32.
    list.setDisplayBounds(5, 7, 320, 240);
    QCOMPARE(a->m_rectDisplay, QRect(55, 32, 60, 40)); // 81 * 0.5 truncates to 40
    // The way back takes the offset off before dividing: (55 - 5) / 0.5 = 100 and (32 - 7) / 0.5 =
    // 50.
    QCOMPARE(list.NaturalFromDisplayPoint(QPoint(55, 32)), QPoint(100, 50));
    QCOMPARE(a->getScaleX(), 0.5f);

    list.setDisplayBounds(0, 0, 0, 0); // scaled to nothing
    QCOMPARE(a->m_rectDisplay.size(), QSize(0, 0));
    a->calculateRectsFromNewAnchorPoint(QPoint(30, 30)); // no division by a zero scale
    // The natural rect is what gets saved, so a picture shrunk to nothing must not change it.
    QCOMPARE(a->m_rectNatural, QRect(100, 50, 120, 81));
}

void TestAnnotations::typeFontFollowsEveryScale_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<float>("factor");
    QTest::addColumn<int>("pixels");
    QTest::newRow("base size") << 10 << 1.0f << 10;
    QTest::newRow("half") << 10 << 0.5f << 5;
    // The size is points times factor, truncated: 11 * 0.5 = 5.5 gives 5.
    QTest::newRow("truncated") << 11 << 0.5f << 5;
    QTest::newRow("just one pixel") << 10 << 0.1f + 1e-6f << 1;
    // 10 * 0.05 = 0.5 would truncate to 0, which is no valid pixel size for a QFont, so 1 is the
    // lower limit. The zero and negative factors below end there too.
    QTest::newRow("below a pixel") << 10 << 0.05f << 1;
    QTest::newRow("a large type far below a pixel") << 72 << 0.001f << 1;
    QTest::newRow("nothing shown") << 10 << 0.0f << 1;
    QTest::newRow("upside down") << 10 << -2.0f << 1;
    QTest::newRow("twice") << 10 << 2.0f << 20;
    // The product, 1e13, does not fit into an int, so the upper limit has to be applied before the
    // conversion.
    QTest::newRow("beyond any screen") << 10 << 1e12f << CAnnotationType::kMaxPixels;
}

void TestAnnotations::typeFontFollowsEveryScale()
{
    QFETCH(int, points);
    QFETCH(float, factor);
    QFETCH(int, pixels);
    CAnnotationType type;
    type.m_font.setPointSize(points);
    const QFont shown = type.displayFont(factor);
    QCOMPARE(shown.pixelSize(), pixels);
    QCOMPARE(shown.family(), type.m_font.family());
}

void TestAnnotations::moveByAnchor()
{
    std::unique_ptr<CAnnotation> a(box(AnnotationAlignment::RightBottom, QRect(20, 20, 50, 40), QRect(40, 40, 100, 80)));
    a->calculateRectsFromNewAnchorPoint(QPoint(90, 80)); // anchor (70, 60) moves by (20, 20)
    // The display rect is half the natural one, so a move of 20 on screen is 40 in natural units:
    // 40 + 40 = 80. The size stays the same.
    QCOMPARE(a->m_rectNatural, QRect(80, 80, 100, 80));
    QCOMPARE(a->anchorPoint(a->m_rectDisplay), QPoint(90, 80));
    QVERIFY(a->m_modified);
}

void TestAnnotations::resizeFromCorner_data()
{
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QRect>("display");
    QTest::addColumn<QRect>("natural");

    // Display (10, 10, 40 x 20) at scale 0.5 of natural (20, 20, 80 x 40), offset (0, 0).
    QTest::newRow("LT drags right-bottom") << 17 << QPoint(70, 40) << QRect(10, 10, 60, 30) << QRect(20, 20, 120, 60);
    // The anchor (50, 30) stays put. The new size is its distance to the point, 50 - 30 = 20 by 30
    // - 20 = 10, and the natural rect is twice the display rect.
    QTest::newRow("RB drags left-top") << 34 << QPoint(30, 20) << QRect(30, 20, 20, 10) << QRect(60, 40, 40, 20);
    // The distance from the anchor's x, 30 - 0, is half of the new width, so the box becomes 60
    // wide and stays centred on 30. The height runs down from the anchored top: 40 - 10 = 30.
    QTest::newRow("CT grows about the anchor") << 20 << QPoint(0, 40) << QRect(0, 10, 60, 30) << QRect(0, 20, 120, 60);
    QTest::newRow("CB right grip grows evenly") << 36 << QPoint(60, 0) << QRect(0, 0, 60, 30) << QRect(0, 0, 120, 60);
    // The point has the same x as the anchor, which would leave a box without width and no scale
    // to be had from it. The whole step is refused, the height included.
    QTest::newRow("width 0 changes nothing") << 17 << QPoint(10, 40) << QRect(10, 10, 40, 20) << QRect(20, 20, 80, 40);
    QTest::newRow("no anchor changes nothing") << 1 << QPoint(70, 40) << QRect(10, 10, 40, 20) << QRect(20, 20, 80, 40);
}

void TestAnnotations::resizeFromCorner()
{
    QFETCH(int, alignment);
    QFETCH(QPoint, point);
    std::unique_ptr<CAnnotation> a(box(alignment, QRect(10, 10, 40, 20), QRect(20, 20, 80, 40)));
    a->calculateNewSizeFromNewCorner(point, QPoint(0, 0));
    QTEST(a->m_rectDisplay, "display");
    QTEST(a->m_rectNatural, "natural");
    // This holds for the two refused rows as well, so m_modified does not tell whether the size
    // really changed.
    QVERIFY(a->m_modified);
}

void TestAnnotations::realign_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("changed");

    const QRect r(0, 0, 31, 21); // columns of 10 (the right one 11), rows of 10 (the lower 11)
    // The cell comes from whole divisions: 29 / 10 = 2 is the right column and 2 / 10 = 0 the top
    // row, which gives 2 + 16 = 18.
    QTest::newRow("right third, top: RT") << r << QPoint(29, 2) << 18 << true;
    QTest::newRow("middle, bottom: CB") << r << QPoint(15, 15) << 36 << true;
    // x = 20 is the first pixel of the right column and y = 9 the last one of the top row, so this
    // row pins both borders.
    QTest::newRow("remainder column counts right") << r << QPoint(20, 9) << 18 << true;
    QTest::newRow("same cell: unchanged") << r << QPoint(2, 2) << 17 << false;
    // A width of 2 gives columns of 2 / 3 = 0 pixels, by which nothing can be divided, so the
    // alignment is kept even though the point lies in the lower half.
    QTest::newRow("too narrow keeps") << QRect(0, 0, 2, 20) << QPoint(1, 15) << 17 << false;
}

void TestAnnotations::realign()
{
    QFETCH(QRect, rect);
    QFETCH(QPoint, point);
    std::unique_ptr<CAnnotation> a(box(AnnotationAlignment::LeftTop, rect));
    // Within a data row the tag is not null, so changed starts as false and the rows expecting
    // true show that the call has set it.
    bool changed = !QTest::currentDataTag();
    a->changeAlignmentFromPoint(point, &changed);
    QTEST(changed, "changed");
    QFETCH(int, alignment);
    QCOMPARE(a->m_alignment, alignment | AnnotationAlignment::kTextFlags);
    QCOMPARE(a->m_rectDisplay, rect); // the box never moves
    // Expected even where changed comes back false, so a caller that wants to know about a new
    // cell has to look at changed.
    QVERIFY(a->m_modified);
}

void TestAnnotations::addNewAndZeroScale()
{
    CAnnotations list;
    list.m_baseWidth = 640;
    list.m_baseHeight = 480;
    list.setDisplayBounds(10, 10, 320, 240);
    CAnnotation* a = list.AddNew(QPoint(60, 30));
    QVERIFY(a);
    // The clicked point becomes the top-left corner: (60 - 10) / 0.5 = 100 and (30 - 10) / 0.5 =
    // 40. The size 120 x 80 is in natural units, so on screen the new box is half as large.
    QCOMPARE(a->m_rectNatural, QRect(100, 40, 120, 80));
    QCOMPARE(a->m_alignment, 2321);
    QCOMPARE(a->m_text, QStringLiteral("new"));
    QCOMPARE(a->m_type, OSType('spec'));
    QVERIFY(list.isModified());

    list.setDisplayBounds(0, 0, 0, 240);
    // With a width of 0 there is no natural point for the click: AddNew returns null and adds
    // nothing, so callers have to check the result.
    QVERIFY(!list.AddNew(QPoint(5, 5)));
    QCOMPARE(list.count(), 1);
}

void TestAnnotations::lineDelimitedText()
{
    CAnnotations list;
    for (const char* t : {"a", "", "b"}) {
        auto* x = new CAnnotation();
        x->m_text = QString::fromLatin1(t);
        list.append(x);
    }
    // An annotation without text still takes a line of its own, and there is no line break after
    // the last one.
    QCOMPARE(list.getAsLineDelimited(), QStringLiteral("a\n\nb"));
    list.remove(list.at(1));
    QVERIFY(list.m_modified);
    QCOMPARE(list.getAsLineDelimited(), QStringLiteral("a\nb"));
}

void TestAnnotations::typeListInsert_data()
{
    QTest::addColumn<QString>("map");
    QTest::addColumn<long>("result");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("size");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("editable");

    QTest::newRow("full") << "<map id=\"spec\" name=\"Species\" face=\"DejaVu Sans\" size=\"14\" color=\"#ff0000\" editable=\"1\"/>"
                          << 0L << "DejaVu Sans" << 14 << QColor(Qt::red) << true;
    QTest::newRow("defaults") << "<map id=\"plum\"/>" << 0L << "Arial" << 10 << QColor(Qt::black) << false;
    // "big" is no number, so the default of 10 stays, and "yes" does not count as 1. Neither makes
    // the insert fail.
    QTest::newRow("bad size keeps it, editable only for 1")
        << "<map id=\"user\" size=\"big\" editable=\"yes\" color=\"green\"/>" << 0L << "Arial" << 10 << QColor("green")
        << false;
    // The id is the one thing a type cannot do without. The columns after the result are fillers
    // here, since the test returns before it reads them.
    QTest::newRow("no id refused") << "<map name=\"x\"/>" << 0x80000006L << "" << 0 << QColor() << false;
}

void TestAnnotations::typeListInsert()
{
    QFETCH(QString, map);
    QFETCH(long, result);
    CAnnotationTypeList types;
    QCOMPARE(types.insert(SettingsMap(map)), result);
    if (result != 0) {
        QVERIFY(types.isEmpty());
        return;
    }
    QCOMPARE(types.size(), 1);
    // A copy, not a reference: it has to keep the font size from before changeFontSizes for the
    // comparison at the end.
    const CAnnotationType t = types.first();
    QTEST(t.m_font.family(), "family");
    QTEST(t.m_font.pointSize(), "size");
    QTEST(t.m_color, "color");
    QTEST(t.m_editable, "editable");
    // No row asks for a weight, so bold is what each type gets.
    QCOMPARE(t.m_font.weight(), QFont::Bold);

    types.changeFontSizes(-100.0f); // below 1: kept
    QCOMPARE(types.first().m_font.pointSize(), t.m_font.pointSize());
}

void TestAnnotations::paintsTypeColourAndEditMarksOnlyWhenEditable()
{
    CAnnotationType spec;
    spec.m_id = 'spec';
    spec.m_color = QColor(0, 0, 255);
    spec.m_editable = true;
    // Large and bold so that the strokes have fully covered pixels. The counts below use a
    // tolerance of 0 and would miss the blended edges of thin letters.
    spec.m_font = QFont(QStringLiteral("DejaVu Sans"), 40, QFont::Bold);
    CAnnotationType plum = spec;
    plum.m_id = 'plum';

    CAnnotations list;
    auto* a = box(AnnotationAlignment::LeftTop, QRect(10, 10, 120, 70));
    a->m_type = 'spec';
    a->m_text = QStringLiteral("MW");
    auto* b = box(AnnotationAlignment::LeftTop, QRect(150, 10, 120, 70));
    b->m_type = 'spec';
    b->m_text = QStringLiteral("MW");
    b->m_color = QColor(255, 0, 0); // its own colour wins
    list.append(a);
    list.append(b);

    // Paints the list onto a fresh white image. Font and pen are set on the painter beforehand, as
    // PaintType is expected to draw with them unless an annotation has its own colour. The plum
    // call comes first and must leave no trace.
    auto paint = [&](bool editable) {
        QImage image(300, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        list.m_editable = editable;
        QPainter p(&image);
        p.setFont(spec.m_font);
        p.setPen(spec.m_color);
        list.PaintType(&plum, &p); // no annotation of that type
        list.PaintType(&spec, &p);
        return image;
    };
    const QImage locked = paint(false);
    QVERIFY(countColor(locked, a->m_rectDisplay, QColor(0, 0, 255)) > 20);
    // No red in the first box shows that the second annotation's own colour stays with that
    // annotation.
    QCOMPARE(countColor(locked, a->m_rectDisplay, QColor(255, 0, 0)), 0);
    QVERIFY(countColor(locked, b->m_rectDisplay, QColor(255, 0, 0)) > 20);
    QCOMPARE(countColor(locked, a->anchorRect(), QColor(255, 0, 0)), 0); // no anchor square
    // This pixel, (125, 75), lies in the lower right corner of the box. It is white here and black
    // once the list is editable, so the difference comes from the handle alone.
    QCOMPARE(locked.pixelColor(a->grabHandleRB().topLeft()), QColor(Qt::white));

    const QImage unlocked = paint(true);
    QCOMPARE(unlocked.pixelColor(a->anchorRect().topLeft()), QColor(Qt::red));
    // The last pixel of the 8 x 8 square, (17, 17), is red as well, so the square reaches its full
    // size.
    QCOMPARE(unlocked.pixelColor(a->anchorRect().bottomRight()), QColor(Qt::red));
    QCOMPARE(unlocked.pixelColor(a->grabHandleRB().topLeft()), QColor(Qt::black));
    // Column 70 of the bottom row is well away from the anchor square and the corner handles, so
    // only the outline can colour it.
    QCOMPARE(unlocked.pixelColor(a->m_rectDisplay.left() + 60, a->m_rectDisplay.bottom()), QColor(Qt::lightGray));
    // Nothing past the box's last row: Qt 6 outlines are one pixel wider.
    QCOMPARE(unlocked.pixelColor(a->m_rectDisplay.left() + 60, a->m_rectDisplay.bottom() + 1), QColor(Qt::white));

    list.m_visible = false;
    const QImage hidden = paint(false);
    // Each of the 30000 pixels has to be white still: an invisible list draws no text either,
    // whatever m_editable says.
    QCOMPARE(countColor(hidden, hidden.rect(), QColor(Qt::white)), 300 * 100);
}

// Fonts and text painting need a QGuiApplication, which QTEST_MAIN sets up.
QTEST_MAIN(TestAnnotations)
#include "tst_Annotations.moc"
