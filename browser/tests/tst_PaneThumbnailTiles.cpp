// The thumbnail grid with the program's own tiles on real files (no scripted viewers): every
// tile on the same pitch, pictures and videos full height, sounds and text pages caption-high
// strips.
#include "CAssetList.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "VeskViewer.h"
#include "testutil_media.h"
#include "testutil_pane.h"

#include <QDir>
#include <QImage>
#include <QtTest>

#include <memory>

namespace {
const char kTemplate[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\"></rdf:li></rdf:Alt></dc:description></rdf:Description>"
    "<rdf:Description rdf:about=\"\" xmlns:asset=\"http://ns.vesk.app/asset/1.0/\">"
    "<asset:type>xxxx</asset:type><asset:taxon></asset:taxon></rdf:Description></rdf:RDF></x:xmpmeta>";

// Restores the current folder, which is the application folder the pane reads templates from.
struct CurrentFolder {
    explicit CurrentFolder(const QString& path) : previous(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentFolder() { QDir::setCurrent(previous); }
    QString previous;
};
} // namespace

class tst_PaneThumbnailTiles : public QObject
{
    Q_OBJECT
private slots:
    void evenGridOfRealTiles();
};

void tst_PaneThumbnailTiles::evenGridOfRealTiles()
{
    PaneTest::Content c("[Thumbnails]\nSettings=<map Size=\"80,60\" Spacing=\"10\"/>\n"
                        "[Metadata]\nAssetTemplate=Asset.xmp\n");
    QVERIFY(writeBytes(c.dir.path() + "/Asset.xmp", kTemplate));
    CurrentFolder current(c.dir.path());

    // The names follow the library's pattern; V03 is a clip without a picture that its name
    // (and so the metadata template) calls a video.
    const QList<QPair<QString, OSType>> assets{
        {"GULL01_P01.png", 'foto'}, {"GULL01_A01.wav", 'soun'}, {"GULL01_V03.mov", 'vide'}, {"GULL01_A02.wav", 'soun'},
        {"GULL01_T01.htm", 'html'}, {"GULL01_V01.mov", 'vide'}, {"GULL01_P02.png", 'foto'}};
    std::unique_ptr<CAssetList> list(c.makeList(assets));
    const QString folder = c.src1 + "/Birds/Gull/";
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QVERIFY(picture.save(folder + "GULL01_P01.png") && picture.save(folder + "GULL01_P02.png"));
    const QStringList sine{"-f", "lavfi", "-i", "sine=f=440:sample_rate=22050:d=0.5"};
    QVERIFY(ffmpeg(sine, folder + "GULL01_A01.wav") && ffmpeg(sine, folder + "GULL01_A02.wav"));
    QVERIFY(ffmpeg(sine + QStringList{"-c:a", "pcm_s16be"}, folder + "GULL01_V03.mov"));
    QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=160x120:d=0.5", "-c:v", "mjpeg"}, folder + "GULL01_V01.mov"));
    QVERIFY(writeBytes(folder + "GULL01_T01.htm", "<html><head><title>Gull notes</title></head><body>x</body></html>"));

    std::unique_ptr<CTaxon> taxon(c.makeTaxon());
    std::unique_ptr<CPresenter> pane(c.makePane());
    // Three 92-pixel columns: 2 x 15 margin + 3 x 82 tiles + 2 x 10 spacing fit in 300.
    pane->resize(320, 600);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    pane->SetTaxon(taxon.get(), list.get(), 'thum');

    const QList<VeskViewer*> tiles = pane->viewers();
    QCOMPARE(tiles.size(), assets.size());
    const int columns = 3;
    const QRect first = tiles.at(0)->geometry();
    const int columnStep = tiles.at(1)->geometry().x() - first.x();
    const int rowStep = tiles.at(columns)->geometry().y() - first.y();
    QCOMPARE(columnStep, first.width() + 10);
    for (int i = 0; i < tiles.size(); ++i) {
        VeskViewer* tile = tiles.at(i);
        const QString name = QFileInfo(tile->getUrl()).fileName();
        QVERIFY2(tile->isLoaded() && tile->isVisible(), qPrintable(name));
        const QRect r = tile->geometry();
        QCOMPARE(r.topLeft(), first.topLeft() + QPoint((i % columns) * columnStep, (i / columns) * rowStep));
        QCOMPARE(r.width(), first.width());
        const bool strip = name.contains("_A") || name.contains("_T") || name.contains("_V03");
        QVERIFY2(r.height() == (strip ? tile->getCaptionHeight() + 2 : first.height()), qPrintable(name));
    }
}

QTEST_MAIN(tst_PaneThumbnailTiles)
#include "tst_PaneThumbnailTiles.moc"
