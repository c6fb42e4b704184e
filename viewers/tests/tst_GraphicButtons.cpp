/*
 * Exercises a list of clickable areas and its button version by handing them mouse and tool tip
 * events and checking what comes back: lookups, return values, signals, cursors, states and
 * painted pixels. Each test builds its own owner widget (or passes none), appends areas or buttons
 * to a set, then drives the set. Mouse events go straight to the set's handlers, while tool tip
 * events are sent to the owner. A click is the outcome of a whole press, move and release
 * sequence, so the order of calls matters there.
 */
#include "CHotSpot.h"
#include "CHotSpots.h"
#include "GraphicButton.h"
#include "GraphicButtons.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QtTest>

namespace {
// A widget that forwards its painting to its buttons, as a tile does.
class Owner : public QWidget
{
public:
    // Borrowed, and null until a test sets it; without it only the white background is painted.
    GraphicButtons* buttons = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (buttons)
            buttons->draw(&p);
    }
};

// The position serves as both local and global, so it is no real screen position. Only a press
// reports the left button as held: a move carries no button even in the middle of a drag, so a
// handler cannot tell from the move event that a press came before.
QMouseEvent mouse(QEvent::Type type, const QPoint& pos)
{
    const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    return QMouseEvent(type, QPointF(pos), QPointF(pos), b, type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                       Qt::NoModifier);
}

// Has the same 18 by 18 size as the buttons' rects, so an unscaled picture reaches the rect's
// corner pixels.
QPixmap solid(const QColor& c)
{
    QPixmap p(18, 18);
    p.fill(c);
    return p;
}
} // namespace

class tst_GraphicButtons : public QObject
{
    Q_OBJECT
private slots:
    void hotSpotLookup();
    void disabledListFindsNothing();
    void clickSequences_data();
    void clickSequences();
    void hiddenButtonIgnoresTheMouse();
    void tooltipsFollowCaptionAndPosition();
    void missingPictureIsOutlined();
    void deletedThroughEitherBase();
};

void tst_GraphicButtons::hotSpotLookup()
{
    CHotSpots list(nullptr);
    // The third argument is the ID that findByID() matches, 0 here and 7 for the second spot.
    auto* first = new CHotSpot('anno', 1, 0, QRect(0, 0, 10, 10), QCursor(), nullptr, false);
    auto* second = new CHotSpot('anch', 2, 7, QRect(5, 5, 10, 10), QCursor(), nullptr, true);
    list.appendHotSpot(first);
    list.appendHotSpot(second);
    QCOMPARE(list.inHotSpot(QPoint(7, 7)), first);   // overlapping: the one appended first
    QCOMPARE(list.inHotSpot(QPoint(9, 9)), first);   // the border belongs to the rect
    QCOMPARE(list.inHotSpot(QPoint(14, 14)), second);
    // A rect at 5 that is 10 wide covers 5 to 14, so 15 is the first point outside.
    QCOMPARE(list.inHotSpot(QPoint(15, 15)), nullptr);
    QCOMPARE(list.findByID(7), second);
    QVERIFY(list.removeHotSpot(first));
    // The point lies in both rects, so the second spot shows up once the first no longer hides it.
    QCOMPARE(list.inHotSpot(QPoint(7, 7)), second);
}

void tst_GraphicButtons::disabledListFindsNothing()
{
    QWidget owner;
    // A cursor that neither the spot nor the reset to an arrow uses, so an untouched cursor can be
    // told from a changed one.
    owner.setCursor(Qt::WaitCursor);
    CHotSpots list(&owner);
    list.appendHotSpot(new CHotSpot('anno', 1, 3, QRect(0, 0, 10, 10), QCursor(Qt::PointingHandCursor), nullptr, true));
    list.setEnabled(false);
    QCOMPARE(list.inHotSpot(QPoint(5, 5)), nullptr);
    QCOMPARE(list.findByID(3), nullptr);
    QMouseEvent move = mouse(QEvent::MouseMove, QPoint(5, 5));
    list.OnMouseMoveEvent(&move);
    QCOMPARE(owner.cursor().shape(), Qt::WaitCursor);
    list.setEnabled(true);
    list.OnMouseMoveEvent(&move);
    QCOMPARE(owner.cursor().shape(), Qt::PointingHandCursor);
    QMouseEvent away = mouse(QEvent::MouseMove, QPoint(50, 50));
    list.OnMouseMoveEvent(&away);
    // Off the spots the owner gets the arrow, not the wait cursor it had before.
    QCOMPARE(owner.cursor().shape(), Qt::ArrowCursor);
}

// Two buttons A at x 0..17 and B at x 20..37; each step is "press|move|release" and "A|B|-".
void tst_GraphicButtons::clickSequences_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("clicked"); // "" or the button's letter
    QTest::addColumn<QString>("states");  // final states of A and B
    QTest::newRow("press and release on A") << QStringList{"press A", "release A"} << "A" << "10";
    // A click needs press and release on the same button; here B merely ends up under the pointer,
    // in state 1.
    QTest::newRow("moved to B before release") << QStringList{"press A", "move B", "release B"} << "" << "01";
    // Leaving the button drops the press for good: coming back before the release does not revive
    // it.
    QTest::newRow("dragged off and back") << QStringList{"press A", "move -", "move A", "release A"} << "" << "10";
    QTest::newRow("release outside") << QStringList{"press A", "move -", "release -"} << "" << "00";
    QTest::newRow("press outside, release on A") << QStringList{"press -", "release A"} << "" << "10";
    QTest::newRow("rollover only") << QStringList{"move B"} << "" << "01";
}

void tst_GraphicButtons::clickSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, clicked);
    QFETCH(QString, states);
    Owner owner;
    // Declared after the owner, so it is destroyed first, while the owner still exists.
    GraphicButtons buttons(&owner);
    buttons.append(new GraphicButton(&owner, 0, 'btnA', QRect(0, 0, 18, 18), QCursor()));
    buttons.append(new GraphicButton(&owner, 1, 'btnB', QRect(20, 0, 18, 18), QCursor()));
    QSignalSpy spy(&buttons, &GraphicButtons::clicked);
    const QMap<QString, QPoint> at = {{"A", QPoint(5, 5)}, {"B", QPoint(25, 5)}, {"-", QPoint(60, 5)}};
    for (const QString& step : steps) {
        const QString what = step.section(' ', 0, 0);
        const QPoint pos = at.value(step.section(' ', 1, 1));
        if (what == "press") {
            QMouseEvent e = mouse(QEvent::MouseButtonPress, pos);
            // A press is taken only when it hits a button, so the result is false just for the "-"
            // point.
            QCOMPARE(buttons.OnMousePressEvent(&e), pos != at["-"]);
        } else if (what == "move") {
            QMouseEvent e = mouse(QEvent::MouseMove, pos);
            buttons.OnMouseMoveEvent(&e);
        } else {
            QMouseEvent e = mouse(QEvent::MouseButtonRelease, pos);
            QVERIFY(buttons.OnMouseReleaseEvent(&e)); // true whenever the set holds buttons
        }
    }
    QCOMPARE(spy.count(), clicked.isEmpty() ? 0 : 1);
    if (!clicked.isEmpty()) {
        QCOMPARE(spy.at(0).at(0).value<long>(), clicked == "A" ? 0L : 1L);
        QCOMPARE(spy.at(0).at(1).value<OSType>(), clicked == "A" ? OSType('btnA') : OSType('btnB'));
    }
    // The digits are joined, A first: A up (0) and B under the pointer (1) give "01".
    QCOMPARE(QString::number(buttons.button(0)->state()) + QString::number(buttons.button(1)->state()), states);

    // Leaving the owner puts rollovers back up.
    QMouseEvent outside = mouse(QEvent::MouseMove, QPoint(100, 100));
    buttons.OnMouseMoveOutsideEvent(&outside);
    QCOMPARE(buttons.button(0)->state() + buttons.button(1)->state(), 0);
}

void tst_GraphicButtons::hiddenButtonIgnoresTheMouse()
{
    Owner owner;
    owner.setCursor(Qt::WaitCursor);
    GraphicButtons buttons(&owner);
    auto* hidden = new GraphicButton(&owner, 0, 'hide', QRect(0, 0, 18, 18), QCursor(Qt::PointingHandCursor), nullptr, false);
    auto* shown = new GraphicButton(&owner, 1, 'show', QRect(20, 0, 18, 18), QCursor());
    buttons.append(hidden);
    buttons.append(shown);
    QSignalSpy spy(&buttons, &GraphicButtons::clicked);
    // Set by hand so that a move over the hidden button would be caught if it put the other button
    // back up.
    shown->setState(GraphicButton::kStateRollover);
    QMouseEvent press = mouse(QEvent::MouseButtonPress, QPoint(5, 5));
    QVERIFY(!buttons.OnMousePressEvent(&press));
    QMouseEvent move = mouse(QEvent::MouseMove, QPoint(5, 5));
    buttons.OnMouseMoveEvent(&move);
    QCOMPARE(shown->state(), int(GraphicButton::kStateRollover)); // no state changed
    QCOMPARE(owner.cursor().shape(), Qt::WaitCursor);             // nor the cursor
    QMouseEvent release = mouse(QEvent::MouseButtonRelease, QPoint(5, 5));
    // Unlike a release beside the buttons, which clickSequences() expects to be taken, one over a
    // hidden button is refused.
    QVERIFY(!buttons.OnMouseReleaseEvent(&release));
    QCOMPARE(spy.count(), 0);
    QVERIFY(buttons.inButton(&press)); // a hidden button still lies under the point
    // Hidden buttons do not count: the result starts at x 20, not at 0.
    QCOMPARE(buttons.boundingRect(), shown->m_rect);
    shown->setVisible(false);
    QVERIFY(buttons.boundingRect().isNull());
}

void tst_GraphicButtons::tooltipsFollowCaptionAndPosition()
{
    Owner owner;
    owner.resize(100, 40);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    GraphicButtons buttons(&owner);
    auto* play = new GraphicButton(&owner, 0, 'play', QRect(10, 10, 18, 18), QCursor());
    buttons.append(play);
    play->setCaption("Play", 0);
    // Captions are kept per position; the button starts at position 0, so this one shows only
    // after setPosition(1).
    play->setCaption("Stop", 1);
    QCOMPARE(play->currentTooltip(), QStringLiteral("Play"));
    play->setPosition(1);
    QCOMPARE(play->currentTooltip(), QStringLiteral("Stop"));

    QHelpEvent over(QEvent::ToolTip, QPoint(15, 15), owner.mapToGlobal(QPoint(15, 15)));
    QVERIFY(QCoreApplication::sendEvent(&owner, &over));
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Stop"));
    QToolTip::hideText();

    QHelpEvent beside(QEvent::ToolTip, QPoint(60, 15), owner.mapToGlobal(QPoint(60, 15)));
    QCoreApplication::sendEvent(&owner, &beside);
    // A help event starts out accepted, and QWidget ignores it when it has no tool tip of its own,
    // so this shows that the event got through to the owner.
    QVERIFY(!beside.isAccepted()); // not over the button: left to the owner, which has none

    // The button is still at position 1, and the caption of position 0 does not stand in for the
    // empty one.
    play->setCaption(QString(), 1); // an empty caption leaves no tool tip
    QVERIFY(play->currentTooltip().isEmpty());
    play->setPosition(0);
    QCOMPARE(play->currentTooltip(), QStringLiteral("Play"));
    play->setVisible(false);
    QVERIFY(play->currentTooltip().isEmpty());
}

void tst_GraphicButtons::missingPictureIsOutlined()
{
    Owner owner;
    owner.resize(60, 30);
    GraphicButtons buttons(&owner);
    owner.buttons = &buttons;
    auto* b = new GraphicButton(&owner, 0, 'info', QRect(10, 5, 18, 18), QCursor());
    // Up and down get pictures and rollover none, which sets up the fallback checked below.
    b->setPixmap(GraphicButton::kStateUp, 0, solid(Qt::red));
    b->setPixmap(GraphicButton::kStateDown, 0, solid(Qt::blue));
    buttons.append(b);

    b->setState(GraphicButton::kStateDown);
    // grab() paints through paintEvent() without the window being shown. Image pixels are read as
    // widget coordinates, which holds at a device pixel ratio of 1.
    QImage img = owner.grab().toImage();
    QCOMPARE(img.pixelColor(10, 5), QColor(Qt::blue));
    // The rect's last pixel: 10 + 18 - 1 = 27 and 5 + 18 - 1 = 22.
    QCOMPARE(img.pixelColor(27, 22), QColor(Qt::blue));

    // No rollover picture: the up picture, framed in the rollover outline colour.
    b->setState(GraphicButton::kStateRollover);
    img = owner.grab().toImage();
    QCOMPARE(img.pixelColor(10, 5), QColor(Qt::gray));
    QCOMPARE(img.pixelColor(27, 22), QColor(Qt::gray)); // last pixel of the rect, not past it
    QCOMPARE(img.pixelColor(28, 23), QColor(Qt::white));
    QCOMPARE(img.pixelColor(18, 14), QColor(Qt::red));

    b->setVisible(false);
    img = owner.grab().toImage();
    QCOMPARE(img.pixelColor(18, 14), QColor(Qt::white));
}

void tst_GraphicButtons::deletedThroughEitherBase()
{
    Owner owner;
    // QPointer turns null when its object is destroyed. The owner is still alive at each check, so
    // a null pointer proves that the set did the deleting.
    QPointer<GraphicButton> a = new GraphicButton(&owner, 0, 'a', QRect(0, 0, 18, 18), QCursor());
    QPointer<GraphicButton> b = new GraphicButton(&owner, 1, 'b', QRect(20, 0, 18, 18), QCursor());
    CHotSpots* set = new GraphicButtons(&owner);
    set->appendHotSpot(a);
    set->appendHotSpot(b);
    QVERIFY(set->removeHotSpot(a.data())); // deleted through CHotSpot*
    QVERIFY(a.isNull());
    delete set; // deleted through CHotSpots*
    QVERIFY(b.isNull());
    // The owner outlives its buttons and answers tool tips without them.
    QHelpEvent tip(QEvent::ToolTip, QPoint(25, 5), QPoint(25, 5));
    // The point is where b used to be, so the event would reach any handling left behind by the
    // deleted set or buttons.
    QCoreApplication::sendEvent(&owner, &tip);
}

// Creates the QApplication that the widgets, cursors and pixmaps need before any test runs.
QTEST_MAIN(tst_GraphicButtons)
#include "tst_GraphicButtons.moc"
