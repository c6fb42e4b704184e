// Which assets each layout template picks from a taxon's list.
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "LayoutAssetChoice.h"

#include "CommonUtils.h"

#include <QTest>

namespace {
// "pict pict vide" -> a list p0 p1 v0 (file names count each type from 0).
CAssetList* listOf(const QString& types)
{
    auto* list = new CAssetList;
    QHash<QString, int> counts;
    for (const QString& t : types.split(' ', Qt::SkipEmptyParts)) {
        auto* item = new CAssetListItem;
        // The hash starts each new type at 0 and the count rises after use, so "pict vide pict"
        // gives pict0, vide0, pict1. The number therefore tells which asset of its type was
        // picked.
        item->setFilename(QStringLiteral("/c/%1%2").arg(t).arg(counts[t]++));
        item->m_type = CommonUtils::OSTypeFromQString(t);
        list->append(item);
    }
    return list;
}

QString names(const CAssetList& list)
{
    QStringList out;
    for (CAssetListItem* item : list)
        out.append(item->m_fileInfo.fileName());
    return out.join(' ');
}
} // namespace

class tst_LayoutAssetChoice : public QObject
{
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void shownListIsKeptExceptByThumbnails_data();
    void shownListIsKeptExceptByThumbnails();
};

// Each row gives the template, the types in the taxon's list and the file names expected, in
// display order. That order can differ from the list's.
void tst_LayoutAssetChoice::choose_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("assets");
    QTest::addColumn<QString>("shown");
    QTest::newRow("single: the first of any type") << "sngl" << "soun pict" << "soun0";
    QTest::newRow("quad: two pictures, two videos") << "quad" << "pict pict pict pict pict vide vide" << "pict0 pict1 vide0 vide1";
    QTest::newRow("quad: pictures only") << "quad" << "pict pict pict pict pict" << "pict0 pict1 pict2 pict3";
    // The place of the missing second picture goes to a third video, and the picture comes first
    // although a video leads the list.
    QTest::newRow("quad: one picture, three videos") << "quad" << "vide pict vide vide" << "pict0 vide0 vide1 vide2";
    // The type code decides: foto is not pict, so only the video is taken and the other places
    // stay empty.
    QTest::newRow("quad: pictures by name only are not picked") << "quad" << "foto foto vide soun" << "vide0";
    QTest::newRow("species: three pictures and a page") << "spec" << "html pict pict pict" << "pict0 pict1 pict2 html0";
    // The second picture is dropped here, while the row above takes three pictures because it has
    // no video or map to show.
    QTest::newRow("species: picture, video, map, page") << "spec" << "pict pict vide maps html"
                                                        << "pict0 vide0 maps0 html0";
    QTest::newRow("species: pictures by name only") << "spec" << "foto foto maps html" << "maps0 html0";
    QTest::newRow("thumbnails: everything in order") << "thum" << "foto soun pict" << "foto0 soun0 pict0";
    QTest::newRow("other template: nothing") << "xyzw" << "pict" << "";
    // An empty text splits into no types, so both the list and the expected names are empty.
    QTest::newRow("empty list") << "quad" << "" << "";
}

void tst_LayoutAssetChoice::choose()
{
    QFETCH(QString, layout);
    QFETCH(QString, assets);
    QFETCH(QString, shown);
    // The test owns the full list and frees it even when a comparison returns early. The output
    // list starts empty, so the template makes the whole choice.
    std::unique_ptr<CAssetList> all(listOf(assets));
    CAssetList out;
    LayoutAssetChoice::choose(CommonUtils::OSTypeFromQString(layout), *all, out);
    QCOMPARE(names(out), shown);
}

void tst_LayoutAssetChoice::shownListIsKeptExceptByThumbnails_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("shown");
    QTest::newRow("single keeps a requested asset") << "sngl" << "pict1";
    QTest::newRow("quad keeps it") << "quad" << "pict1";
    QTest::newRow("thumbnails show the whole list") << "thum" << "pict0 pict1 vide0";
}

void tst_LayoutAssetChoice::shownListIsKeptExceptByThumbnails()
{
    QFETCH(QString, layout);
    QFETCH(QString, shown);
    std::unique_ptr<CAssetList> all(listOf("pict pict vide"));
    CAssetList out;
    // Puts pict1 in the output beforehand, like an asset that was asked for. Single and quad must
    // leave just that one, not fall back to pict0; thumbnails must give all three assets, with
    // pict1 neither repeated nor moved to the front.
    out.AppendCopy(all->at(1));
    LayoutAssetChoice::choose(CommonUtils::OSTypeFromQString(layout), *all, out);
    QCOMPARE(names(out), shown);
}

// Runs without an application object, since the tests only build lists and compare names.
QTEST_APPLESS_MAIN(tst_LayoutAssetChoice)
#include "tst_LayoutAssetChoice.moc"
