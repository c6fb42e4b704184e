// Linked as the program is: the viewers come from the static library through the factory alone.
#include "MediaUserDataTile.h"
#include "MoviePlaybackTile.h"
#include "TextPageTile.h"
#include "VeskViewer.h"
#include "ViewerFactory.h"

#include <QApplication>
#include <QTest>

#include <memory>

// Checks that the factory knows three built-in viewer types and builds for each the expected class
// with the expected abilities. Each data row pairs a type code with a class name and three flags;
// the test creates a tile in standard mode and compares its meta-object, object name and interface
// casts with the row.
class TestBuiltinViewers : public QObject
{
    Q_OBJECT
private slots:
    void createdThroughTheFactory_data();
    void createdThroughTheFactory();
};

void TestBuiltinViewers::createdThroughTheFactory_data()
{
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("className");
    QTest::addColumn<bool>("playback");
    QTest::addColumn<bool>("textPage");
    QTest::addColumn<bool>("userData");
    QTest::newRow("picture") << uint(ViewerFactory::kImageViewer) << "VeskImageViewer" << false << false << true;
    QTest::newRow("movie") << uint(ViewerFactory::kMovieViewer) << "VeskMovieViewer" << true << false << true;
    QTest::newRow("text page") << uint(ViewerFactory::kHTMLViewer) << "VeskHTMLViewer" << false << true << false;
}

void TestBuiltinViewers::createdThroughTheFactory()
{
    QFETCH(uint, type);
    QFETCH(QString, className);
    QVERIFY(ViewerFactory::isRegistered(type));
    // The unique_ptr deletes the tile when the row ends, also when a failed check returns early.
    std::unique_ptr<VeskViewer> tile(ViewerFactory::create(type, VeskViewer::kModeStandard, nullptr));
    QVERIFY(tile);
    // The meta-object names the dynamic class, so a viewer class lacking its own Q_OBJECT would
    // report its base's name and fail here.
    QCOMPARE(QString::fromLatin1(tile->metaObject()->className()), className);
    QCOMPARE(tile->objectName(), className);
    // The pane finds what a tile can do only through these interfaces.
    QTEST(dynamic_cast<MoviePlaybackTile*>(tile.get()) != nullptr, "playback");
    QTEST(dynamic_cast<TextPageTile*>(tile.get()) != nullptr, "textPage");
    QTEST(dynamic_cast<MediaUserDataTile*>(tile.get()) != nullptr, "userData");
}

QTEST_MAIN(TestBuiltinViewers)
#include "tst_BuiltinViewers.moc"
