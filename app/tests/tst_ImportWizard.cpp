/*
 * Drives the import wizard from page to page and checks the table it builds, the files and report
 * it leaves, and the cases in which it refuses to go on. A test builds a Fixture, whose settings,
 * data sources and pane take the place of the running program, then calls init, restart and next
 * in that order. After restart the confirm page is on show, the first next fills the table with
 * one row a file, and a second next does the import. The tests read the wizard's labels and table
 * cells directly, so they depend on its column order.
 */
#include "AssetTypeComboTableItem.h"
#include "TestRoots.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CIniSettings.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "ImportWizard.h"
#include "RegularFile.h"
#include "ScriptedViewer.h"
#include "VeskUtils.h"
#include "testutil_AppFolder.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>
#include <memory>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_ImportWizard_cpp {

namespace {

// ColumnHeads and ColumnTags pair up to one extra column behind the five fixed ones; the comma at
// the end of the heads adds none, as the first test counts six. The types listed for imge are what
// a picture's combo box offers, with the labels taken from Names.
const QByteArray kIni =
    "[ImportWizard]\nColumnHeads=Caption,\nColumnTags=dc:description:en\n"
    "ViewerAssetTypeOptions=<map imge=\"foto,pict\" moov=\"vide,soun\"/>\n"
    "[AssetTypes]\nNames=<map foto=\"Photo\" pict=\"Picture\"/>\n"
    "[Metadata]\nAssetTemplate=Templates/Asset.xmp\n";

// The sidecar's starting text. Its type holds xxxx until the import puts the row's type there,
// which typeChoices looks for in the written file.
const char kTemplate[] =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\"></rdf:li></rdf:Alt></dc:title></rdf:Description>"
    "<rdf:Description rdf:about=\"\" xmlns:asset=\"http://ns.vesk.app/asset/1.0/\">"
    "<asset:type>xxxx</asset:type><asset:taxon></asset:taxon></rdf:Description></rdf:RDF></x:xmpmeta>";

// The members' order matters: they are destroyed from the bottom up, so the pane goes before the
// data sources, and both go before the settings whose address they were given.
struct Fixture {
    explicit Fixture(const QByteArray& extra = QByteArray(), bool bUserSourceOn = true)
    {
        // The extra text lands behind kIni, so a test can add a setting by opening a section of
        // its own at the end.
        folder.makeStandard(kIni + extra);
        QByteArray ini = folder.read("Vesk.ini");
        // Adds the user source as entry 2, straight after the section's header. Only its enabled
        // flag differs between fixtures, and the text stays unchanged if that header is not found.
        ini.replace("[DataSources]\n", "[DataSources]\n2=<map enabled=\"" + QByteArray(bUserSourceOn ? "1" : "0")
                                           + "\" id=\"user\" name=\"User\" path=\"User\" type=\"locl\"/>\n");
        folder.write("Vesk.ini", ini);
        folder.write("Templates/Asset.xmp", kTemplate);
        // Only the root of the user source is made here. Birds/Gull exists below Content alone, so
        // an import has to make the taxon's folder in the user source.
        QDir().mkpath(folder.file("User"));
        QDir().mkpath(folder.file("Content/Birds/Gull"));
        VeskUtils::setAppDataRoots(folder.path(), folder.path());
        auto* app = new CIniSettings();
        app->Load(folder.file("Vesk.ini"), false);
        settings.append("ApplicationSettings", app);
        sources = std::make_unique<DataSourcesManager>(&settings);
        sources->LoadAndValidateDataPaths(nullptr, QString());
        pane = std::make_unique<CPresenter>(nullptr, "PresenterLeft");
        pane->setDataSourcesManager(sources.get());
        pane->m_settingsManager = &settings;
        // Comes after the data sources and the settings manager are set, so that the pane has both
        // when it loads.
        pane->LoadSettings();
    }
    // The roots are set through a static call and would outlive the fixture, so they are emptied
    // again for the next test.
    ~Fixture() { VeskUtils::setAppDataRoots(QString(), QString()); }
    // Writes a 320 by 240 picture in one colour and returns its full path. QImage takes the format
    // from the suffix of the name and makes no folders, hence the mkpath before the save.
    QString picture(const QString& name, QColor colour = Qt::red) const
    {
        QImage img(320, 240, QImage::Format_RGB32);
        img.fill(colour);
        const QString path = folder.file("in/" + name);
        QDir().mkpath(folder.file("in"));
        img.save(path);
        return path;
    }
    AppFolder folder;
    RecordingPrompter prompter;
    CSettingsManager settings;
    std::unique_ptr<DataSourcesManager> sources;
    std::unique_ptr<CPresenter> pane;
};

// Columns as the tests use them: 0 the tick, 1 the thumbnail, 2 the file name, 3 the type code as
// user data, 4 the type's text or combo box, 5 the first configured column. The result is null
// where the table has no item.
QTableWidgetItem* cell(ImportWizard& w, int row, int col)
{
    return w.m_assetTable->item(row, col);
}

} // namespace

class TestImportWizard : public QObject
{
    Q_OBJECT
private slots:
    void pagesOnForwardAndBackVisits();
    void typeChoices();
    void unusableDestinationBlocksNext_data();
    void unusableDestinationBlocksNext();
    void thumbnailViewersComeFromTheFactory();
    void picturesToImportShowWhereverTheyLie();
};

// Goes forward, back and forward again before importing, to show that the table is filled anew on
// each visit to its page.
void TestImportWizard::pagesOnForwardAndBackVisits()
{
    Fixture f;
    const QString jpg = f.picture("Shot.png");
    f.folder.write("in/odd.xyz", "?");
    ImportWizard w;
    // The name holds markup and the folder is a full path, so the label has to escape the one and
    // taxonFolder has to cut the other down to Birds/Gull.
    w.init({jpg, f.folder.file("in/odd.xyz")}, "Gull <i>", f.folder.file("Content/Birds/Gull"), f.pane.get());
    QSignalSpy changed(f.pane.get(), &CPresenter::assetsChanged);
    w.restart();
    QCOMPARE(w.currentId(), int(ImportWizard::PageConfirm));
    QVERIFY2(w.m_label1->text().contains("You have selected 2 files to Import to:"), qPrintable(w.m_label1->text()));
    QVERIFY(w.m_label1->text().contains("Gull &lt;i&gt;"));
    QCOMPARE(w.taxonFolder(), QString("Birds/Gull"));

    w.next();
    QCOMPARE(w.currentId(), int(ImportWizard::PageConfigure));
    QCOMPARE(w.m_assetTable->rowCount(), 2);
    QCOMPARE(w.m_assetTable->columnCount(), 6);
    QCOMPARE(w.m_assetTable->horizontalHeaderItem(5)->text(), QString("Caption"));
    QCOMPARE(cell(w, 0, 0)->checkState(), Qt::Checked);
    // No asset type fits the suffix xyz: the row starts unticked, carries NoEntry and xxxx, and is
    // reported as skipped after the import.
    QCOMPARE(cell(w, 1, 0)->checkState(), Qt::Unchecked);
    QCOMPARE(cell(w, 1, 3)->data(Qt::UserRole).toString(), QString("NoEntry"));
    QCOMPARE(cell(w, 1, 4)->text(), QString("xxxx"));
    QCOMPARE(cell(w, 0, 2)->text(), QString("Shot.png"));
    // A row with a thumbnail is 60 high, one without stays at 22.
    QCOMPARE(w.m_assetTable->rowHeight(0), 60);
    QVERIFY(!cell(w, 0, 1)->data(Qt::DecorationRole).value<QPixmap>().isNull());
    QCOMPARE(w.m_assetTable->rowHeight(1), 22);
    cell(w, 0, 5)->setText("typed then lost");

    w.back();
    QCOMPARE(w.currentId(), int(ImportWizard::PageConfirm));
    w.next();
    QCOMPARE(cell(w, 0, 5)->text(), QString());
    cell(w, 0, 5)->setText("A gull");
    w.next();
    QCOMPARE(w.currentId(), int(ImportWizard::PageDone));
    const QString report = w.m_textResults->toPlainText();
    QVERIFY2(report.contains("OK: Shot.png") && report.contains("SKIPPED: odd.xyz"), qPrintable(report));
    QVERIFY(report.endsWith("1 files imported."));
    // The copy goes to the user source although init named the folder under Content. Shot.png gets
    // the prefix Gull_, which matches the taxon's folder and not the marked-up name, and a sidecar
    // of the same base name lies beside it.
    QCOMPARE(QDir(f.folder.file("User/Birds/Gull")).entryList(QDir::Files),
             (QStringList{"Gull_Shot.png", "Gull_Shot.xmp"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QString("Birds/Gull"));
    QVERIFY(!w.button(QWizard::BackButton)->isVisible());
}

// Follows one type choice from the settings through the combo box to the table, the asset list and
// the sidecar.
void TestImportWizard::typeChoices()
{
    Fixture f;
    ImportWizard w;
    w.init({f.picture("a.jpg")}, "Gull", "Birds/Gull", f.pane.get());
    w.restart();
    w.next();
    auto* combo = qobject_cast<AssetTypeComboTableItem*>(w.m_assetTable->cellWidget(0, 4));
    QVERIFY(combo);
    QCOMPARE(combo->rtti(), 1100);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QString("Photo"));
    QCOMPARE(combo->currentType(), QString("foto"));
    // A code that is not among the choices leaves the selection where it was.
    combo->setCurrentType("nope");
    QCOMPARE(combo->currentType(), QString("foto"));
    // Index 1 is pict. The change has to reach both the cell's user data and the asset list's item
    // at once, before the import runs.
    combo->setCurrentIndex(1);
    QCOMPARE(cell(w, 0, 3)->data(Qt::UserRole).toString(), QString("pict"));
    QCOMPARE(w.assetList()->at(0)->m_type, OSType('pict'));
    w.next();
    QFile side(f.folder.file("User/Birds/Gull/Gull_a.xmp"));
    QVERIFY(side.open(QIODevice::ReadOnly));
    QVERIFY(side.readAll().contains("<asset:type>pict</asset:type>"));
}

// The first row names a destination id that no data source has. The second sets no destination,
// which leaves the user source as the default, and switches that source off.
void TestImportWizard::unusableDestinationBlocksNext_data()
{
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<bool>("sourceOn");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << QByteArray("[ImportWizard]\nDestDataSource=none\n") << true
                             << "Destination data path does not exist:";
    // Files copied there would never show.
    QTest::newRow("switched off in Preferences") << QByteArray() << false
                                                 << "The destination data source is switched off in Preferences:";
}

void TestImportWizard::unusableDestinationBlocksNext()
{
    QFETCH(QByteArray, extra);
    QFETCH(bool, sourceOn);
    QFETCH(QString, why);
    Fixture f(extra, sourceOn);
    ImportWizard w;
    w.init({f.picture("a.png")}, "Gull", "Birds/Gull", f.pane.get());
    w.restart();
    QVERIFY2(w.m_label1->text().contains(why), qPrintable(w.m_label1->text()));
    QVERIFY(!w.currentPage()->isComplete());
    QVERIFY(!w.button(QWizard::NextButton)->isEnabled());
    // A direct call goes past the disabled button, so staying on the confirm page shows that the
    // wizard itself refuses.
    w.next();
    QCOMPARE(w.currentId(), int(ImportWizard::PageConfirm));
}

void TestImportWizard::thumbnailViewersComeFromTheFactory()
{
    Fixture f;
    f.folder.write("in/page.html", "<html><head><title>P</title></head><body>p</body></html>");
    f.folder.write("in/clip.mp4", "not read by a scripted tile");
    QStringList made; // "<name> <mode>" of every tile the factory handed out
    QList<QPointer<ScriptedViewer>> tiles;
    const ViewerFactory::Creator scripted = ScriptedViewer::creator();
    // Declared before the wizard, so the override is still in place when the wizard is destroyed.
    ViewerFactory::ScopedOverride o([&](OSType mode, QWidget* parent) -> VeskViewer* {
        auto* tile = static_cast<ScriptedViewer*>(scripted(mode, parent));
        // A tile gets its name after the factory has returned it, so the name is caught from the
        // signal. The mode is copied because it is gone by then.
        connect(tile, &QObject::objectNameChanged, tile, [&made, mode](const QString& name) {
            made << name + ' ' + CommonUtils::QStringFromOSType(mode);
        });
        // A QPointer turns null when its tile is deleted, which the last loop relies on.
        tiles << tile;
        return tile;
    });
    ImportWizard w;
    const QString a = f.picture("a.png"), b = f.picture("b.png", Qt::blue);
    w.init({a, f.folder.file("in/clip.mp4"), b, f.folder.file("in/page.html")}, "Gull", "Birds/Gull", f.pane.get());
    w.restart();
    w.next();
    // Four files but three tiles: a.png and b.png share the image viewer, and the order is that of
    // each kind's first file.
    QCOMPARE(made, (QStringList{"VeskImageViewer_Import thum", "VeskMovieViewer_Import thum", "VeskHTMLViewer_Import thum"}));
    for (int row = 0; row < 4; ++row)
        QCOMPARE(cell(w, row, 0)->checkState(), Qt::Checked);
    // The three tiles are the wizard's own and gone once the table is filled.
    for (const auto& tile : tiles)
        QVERIFY(tile.isNull());
}

void TestImportWizard::picturesToImportShowWhereverTheyLie()
{
    // The user picked them: the wizard's tiles read them outside the content roots too.
    Fixture f;
    const QString a = f.picture("a.png");
    // The picture lies in the folder named in, outside the only root left.
    TestRoots::only({f.folder.file("Content")});
    ImportWizard w;
    w.init({a}, "Gull", "Birds/Gull", f.pane.get());
    w.restart();
    w.next();
    // Restored before the check, because a failing QVERIFY returns at once and would leave the
    // limit on for later tests.
    TestRoots::restore();
    QVERIFY(!cell(w, 0, 1)->data(Qt::DecorationRole).value<QPixmap>().isNull());
}

} // namespace tst_ImportWizard_cpp

QTEST_MAIN(tst_ImportWizard_cpp::TestImportWizard)
#include "tst_ImportWizard.moc"
