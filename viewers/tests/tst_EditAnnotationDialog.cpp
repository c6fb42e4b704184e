// The annotation edit dialog: what Apply, OK and Cancel write into the annotation.
#include "CAnnotation.h"
#include "EditAnnotationDialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

// Drives the edit dialog through its real widgets and checks what reaches a CAnnotation on the
// stack. Each data-driven test runs once per row of its _data partner, whose columns it reads back
// by name. One test covers what init shows, one replays scripted edits and button clicks, and the
// last clicks the buttons of a dialog that never got an annotation.
class TestEditAnnotationDialog : public QObject
{
    Q_OBJECT
private slots:
    void initShowsTextAndType_data();
    void initShowsTextAndType();
    void buttons_data();
    void buttons();
    void okWithoutAnnotationStaysOpen();
};

void TestEditAnnotationDialog::initShowsTextAndType_data()
{
    // Cells must have exactly their column's type, hence the quint32 casts on the four-character
    // constants, which are plain ints.
    QTest::addColumn<quint32>("type");
    QTest::addColumn<int>("index");
    QTest::newRow("spec") << quint32('spec') << 0;
    QTest::newRow("plum") << quint32('plum') << 1;
    QTest::newRow("user") << quint32('user') << 2;
    // 'xtra' matches none of the three entries, so the box falls back to index 0 while m_type must
    // keep 'xtra'.
    QTest::newRow("other type shows Species") << quint32('xtra') << 0;
}

void TestEditAnnotationDialog::initShowsTextAndType()
{
    QFETCH(quint32, type);
    CAnnotation a;
    a.m_text = QStringLiteral("two\nlines");
    a.m_type = type;
    EditAnnotationDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("dialogAnnotation"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Annotation"));
    dialog.init(&a);
    dialog.init(&a); // the list is refilled, not appended to
    QCOMPARE(dialog.comboType->count(), 3);
    QCOMPARE(dialog.comboType->itemText(1), QStringLiteral("Plumage"));
    QTEST(dialog.comboType->currentIndex(), "index");
    QCOMPARE(dialog.txtAnnotation->toPlainText(), a.m_text);
    // Filling the widgets must not count as an edit: init leaves both the modified flag and the
    // type alone.
    QVERIFY(!a.m_modified);
    QCOMPARE(a.m_type, OSType(type));
}

void TestEditAnnotationDialog::buttons_data()
{
    QTest::addColumn<QStringList>("steps"); // "text:<t>", "type:<i>", "apply", "ok", "cancel"
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("signals");
    QTest::addColumn<bool>("open");

    QTest::newRow("Apply writes text and type")
        << QStringList{"text:Crest", "type:2", "apply"} << "Crest" << quint32('user') << true << 1 << true;
    // No type is picked here, so Apply keeps 'xtra' rather than storing the entry the box shows.
    QTest::newRow("Apply twice signals twice")
        << QStringList{"apply", "apply"} << "old" << quint32('xtra') << true << 2 << true;
    QTest::newRow("OK writes and closes")
        << QStringList{"text:Crest", "type:1", "ok"} << "Crest" << quint32('plum') << true << 1 << false;
    QTest::newRow("a picked type waits for Apply")
        << QStringList{"type:1"} << "old" << quint32('xtra') << false << 0 << true;
    QTest::newRow("Cancel drops text and type")
        << QStringList{"text:Crest", "type:1", "cancel"} << "old" << quint32('xtra') << false << 0 << false;
    // Apply stores "Crest" with the type still 'xtra' and signals once; the later pick of index 2
    // and the text "Later" are dropped by Cancel, which leaves the modified flag set.
    QTest::newRow("Cancel after Apply keeps what was applied")
        << QStringList{"text:Crest", "apply", "type:2", "text:Later", "cancel"} << "Crest" << quint32('xtra') << true
        << 1 << false;
}

void TestEditAnnotationDialog::buttons()
{
    QFETCH(QStringList, steps);
    CAnnotation a;
    a.m_text = QStringLiteral("old");
    a.m_type = 'xtra';
    EditAnnotationDialog dialog;
    QSignalSpy spy(&dialog, &EditAnnotationDialog::ActionEditAnnotation);
    dialog.init(&a);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("text:"))) {
            // Both prefixes are five characters long, so mid(5) leaves the value: "type:2" gives
            // 2.
            dialog.txtAnnotation->setPlainText(step.mid(5));
        } else if (step.startsWith(QLatin1String("type:"))) {
            const int index = step.mid(5).toInt();
            dialog.comboType->setCurrentIndex(index);
            // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the
            // pick is completed by hand.
            emit dialog.comboType->activated(index);
        } else {
            // Any step that is not matched above lands on Cancel, so a misspelt step name would
            // close the dialog.
            QPushButton* button = step == QLatin1String("apply") ? dialog.buttonApply
                : step == QLatin1String("ok")                    ? dialog.buttonOk
                                                                 : dialog.buttonCancel;
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    QTEST(a.m_text, "text");
    QTEST(quint32(a.m_type), "type");
    QTEST(a.m_modified, "modified");
    QTEST(int(spy.count()), "signals");
    for (const QList<QVariant>& args : std::as_const(spy))
        QCOMPARE(args.at(0).toLongLong(), qlonglong('aply'));
    QTEST(dialog.isVisible(), "open");
}

void TestEditAnnotationDialog::okWithoutAnnotationStaysOpen()
{
    EditAnnotationDialog dialog;
    QSignalSpy spy(&dialog, &EditAnnotationDialog::ActionEditAnnotation);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // init was never called, so neither button may close the dialog or signal.
    QTest::mouseClick(dialog.buttonOk, Qt::LeftButton);
    QTest::mouseClick(dialog.buttonApply, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(spy.count(), 0);
    QVERIFY(dialog.width() >= 490 && dialog.height() >= 276);
}

QTEST_MAIN(TestEditAnnotationDialog)
#include "tst_EditAnnotationDialog.moc"
