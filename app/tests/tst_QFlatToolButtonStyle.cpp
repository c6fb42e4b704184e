/*
 * Grabs a tool button drawn with QFlatToolButtonStyle first in its plain state and then checked,
 * pressed or both, and requires the two pictures to be equal pixel for pixel.
 */
#include "QFlatToolButtonStyle.h"

#include <QApplication>
#include <QImage>
#include <QToolButton>
#include <QtTest>

// Toolbar buttons show their state only through their pictures: whatever the state, the
// button itself is drawn as the plain unchecked one.
class TestQFlatToolButtonStyle : public QObject
{
    Q_OBJECT
private slots:
    void everyStateDrawnFlat_data();
    void everyStateDrawnFlat();
};

namespace {
QImage drawn(QToolButton& button)
{
    return button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

void TestQFlatToolButtonStyle::everyStateDrawnFlat_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("down");
    QTest::newRow("checked") << true << false;
    QTest::newRow("pressed") << false << true;
    QTest::newRow("checked and pressed") << true << true;
}

void TestQFlatToolButtonStyle::everyStateDrawnFlat()
{
    QFETCH(bool, checked);
    QFETCH(bool, down);
    QFlatToolButtonStyle style;
    QToolButton button;
    // setStyle does not take ownership, so the style is declared before the button and outlives
    // it.
    button.setStyle(&style);
    button.setAutoRaise(true);
    button.setCheckable(true);
    button.resize(24, 24);
    // Taken before any state is set, as the picture the others are measured against.
    const QImage plain = drawn(button);

    button.setChecked(checked);
    button.setDown(down);
    QCOMPARE(drawn(button), plain);
}

QTEST_MAIN(TestQFlatToolButtonStyle)
#include "tst_QFlatToolButtonStyle.moc"
