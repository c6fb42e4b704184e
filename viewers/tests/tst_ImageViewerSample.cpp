// End to end on the sample library: an annotated picture in a window with the library's own
// settings, and a thumbnail tile of a picture whose embedded thumbnail has its own colour.
// Uses the library in VESK_SAMPLE, else makes a small one with the vesk-sample program of the
// build; VESK_SHOW_MS keeps the window up that long (for a screenshot).
#include "CAnnotation.h"
#include "CAnnotationTypeList.h"
#include "CAnnotations.h"
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "EditAnnotationDialog.h"
#include "SettingsMap.h"
#include "VeskImageViewer.h"
#include "XMP_Metadata.h"
#include "testutil_pictures.h"

#include <QDirIterator>
#include <QHBoxLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestImageViewerSample : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void annotatedPictureShowsItsAnnotations();
    void dialogOffersTheConfiguredTypes();

private:
    QString find(const QString& suffix) const;
    // The library's own Vesk.ini as the application settings.
    bool loadSettings(CSettingsManager& settings) const;
    QTemporaryDir m_dir;
    QString m_library;
};

void TestImageViewerSample::initTestCase()
{
    m_library = qEnvironmentVariable("VESK_SAMPLE");
    if (!m_library.isEmpty())
        return;
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../vesk-sample");
    if (!QFileInfo::exists(program))
        QSKIP("no sample library and no vesk-sample program");
    m_library = m_dir.filePath(QStringLiteral("library"));
    QProcess p;
    p.start(program, {m_library, QStringLiteral("--taxa"), QStringLiteral("3")});
    // About 10 s of processor; 146 s were seen on a loaded two-core machine. A hang guard only.
    QVERIFY(p.waitForFinished(900000));
    QCOMPARE(p.exitCode(), 0);
}

QString TestImageViewerSample::find(const QString& suffix) const
{
    QDirIterator it(m_library + QStringLiteral("/Content/Source1/Taxa"), QDir::Files, QDirIterator::Subdirectories);
    QStringList found;
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix))
            found << path;
    }
    found.sort();
    return found.value(0);
}

bool TestImageViewerSample::loadSettings(CSettingsManager& settings) const
{
    auto* ini = new CIniSettings();
    if (!ini->Load(m_library + QStringLiteral("/Vesk.ini"))) {
        delete ini;
        return false;
    }
    settings.append(QStringLiteral("ApplicationSettings"), ini);
    return true;
}

void TestImageViewerSample::annotatedPictureShowsItsAnnotations()
{
    CSettingsManager settings;
    QVERIFY(loadSettings(settings));
    CAnnotationTypeList types;
    QCOMPARE(types.LoadFromSettings(&settings), 3);
    SettingsMap viewerSettings;
    QVERIFY(settings.GetSettingsMap(QStringLiteral("ImageViewer"), QStringLiteral("BaseSettings"), &viewerSettings));
    viewerSettings.SetSetting(QStringLiteral("UseQuickTime"), QStringLiteral("1"));

    const QString picture = find(QStringLiteral("_P01.jpg"));
    QVERIFY(!picture.isEmpty());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Picture tiles"));
    auto* layout = new QHBoxLayout(&window);
    auto* tile = new VeskImageViewer(VeskViewer::kModeStandard, &window, "VeskImageViewer");
    tile->setSettings(&viewerSettings);
    tile->setAnnotationTypes(&types);
    QVERIFY(tile->getMetadata()->Load(QString(picture).replace(QStringLiteral(".jpg"), QStringLiteral(".xmp"))));
    QCOMPARE(tile->Load(picture, 'foto', 0), 0);
    QVERIFY(tile->ApplyMetadata());
    QCOMPARE(tile->getAnnotations()->count(), 3);
    tile->setFixedSize(642, 483 + tile->getCaptionHeight()); // the picture at twice its base size
    layout->addWidget(tile);

    const QString withThumbnail = find(QStringLiteral("_P04.jpg"));
    QVERIFY(!withThumbnail.isEmpty());
    SettingsMap thumbnails(QStringLiteral("<map Size=\"160,120\" Caching=\"0\"/>"));
    auto* thumb = new VeskImageViewer(VeskViewer::kModeThumbnail, &window, "VeskImageViewer");
    thumb->setSettings(&viewerSettings);
    thumb->setThumbnailSettings(&thumbnails);
    QCOMPARE(thumb->LoadThumbnail(withThumbnail, 'foto', 1, true), 0);
    thumb->setFixedSize(164, 126 + thumb->getCaptionHeight());
    thumb->setCaption(QStringLiteral("embedded thumbnail"));
    layout->addWidget(thumb, 0, Qt::AlignTop);

    tile->show();
    thumb->show();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(tile->getPictureRect().size(), QSize(640, 480));

    const QImage shot = window.grab().toImage();
    const QPoint origin = tile->mapTo(&window, QPoint(0, 0));
    // The species label is drawn in its type's yellow inside its box.
    const CAnnotation* species = tile->getAnnotations()->at(0);
    int yellow = 0;
    const QRect box = species->m_rectDisplay.translated(origin);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            yellow += pictest::near(shot.pixelColor(x, y), QColor(255, 255, 0), 30) ? 1 : 0;
    if (yellow < 10)
        shot.save(QDir::temp().filePath(QStringLiteral("tst_ImageViewerSample.png")));
    QVERIFY2(yellow >= 10, qPrintable(QString::number(yellow)));
    // The thumbnail tile shows the embedded thumbnail's magenta.
    const QRect inside = thumb->m_rectThumbnail.translated(thumb->mapTo(&window, QPoint(0, 0)));
    QVERIFY(pictest::near(shot.pixelColor(inside.center()), QColor(255, 0, 255), 60));

    const int showMs = qEnvironmentVariableIntValue("VESK_SHOW_MS");
    if (showMs > 0)
        QTest::qWait(showMs);
}

// Every type the Edit Annotation dialog offers is one the library configures, under the same
// name and editable: picking it keeps the annotation on the picture and open to editing.
// The sample's own annotations use configured types too.
void TestImageViewerSample::dialogOffersTheConfiguredTypes()
{
    CSettingsManager settings;
    QVERIFY(loadSettings(settings));
    CAnnotationTypeList types;
    types.LoadFromSettings(&settings);

    CAnnotation annotation;
    EditAnnotationDialog dialog(nullptr, "dialogAnnotation", true);
    dialog.init(&annotation);
    QCOMPARE(dialog.comboType->count(), int(types.size()));
    for (int i = 0; i < dialog.comboType->count(); ++i) {
        dialog.selectType(i);
        dialog.apply();
        QVERIFY2(types.contains(annotation.m_type), qPrintable(dialog.comboType->itemText(i)));
        QCOMPARE(types.value(annotation.m_type).m_name, dialog.comboType->itemText(i));
        QVERIFY(types.value(annotation.m_type).m_editable);
    }

    VeskImageViewer tile(VeskViewer::kModeStandard, nullptr, "VeskImageViewer");
    QVERIFY(tile.getMetadata()->Load(find(QStringLiteral("_P01.xmp"))));
    QCOMPARE(tile.Load(find(QStringLiteral("_P01.jpg")), 'foto', 0), 0);
    QVERIFY(tile.ApplyMetadata());
    QVERIFY(tile.getAnnotations()->count() > 0);
    for (int i = 0; i < tile.getAnnotations()->count(); ++i)
        QVERIFY(types.contains(tile.getAnnotations()->at(i)->m_type));
}

QTEST_MAIN(TestImageViewerSample)
#include "tst_ImageViewerSample.moc"
