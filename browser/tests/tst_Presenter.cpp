// The browser pane against scripted tiles: settings, the taxon road, loading and selection,
// write-back of tile settings, pausing, full screen and the exception guard.
#include "testutil_pane.h"

#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CPresenter.h"
#include "MediaError.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "HeadingTextEdit.h"
#include "BrowserSnapshot.h"
#include "ProgressPump.h"
#include "ProgressWindow.h"
#include "SettingsMap.h"
#include "XMP_Metadata.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace PaneTest;

namespace {
// The line and bar of the progress window at each turn of the event loop while one stands.
struct ProgressLines {
    // Entry i of texts and entry i of values are taken in the same turn, which lets a test compare
    // the percentage in the line with the bar.
    QStringList texts;
    QList<int> values;
    QTimer turn;
    ProgressLines()
    {
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [this] {
            // Reads whatever progress window is modal, active or not, since nothing is clicked
            // here. Other modal widgets give null and leave no entry.
            if (auto* w = qobject_cast<ProgressWindow*>(QApplication::activeModalWidget())) {
                texts << w->label()->text();
                values << w->bar()->value();
            }
        });
        turn.start();
    }
};

using Assets = QList<QPair<QString, OSType>>;

// Shows a taxon with the given assets in the pane (layout 0 keeps the pane's template).
void show(Content& c, CPresenter* pane, const Assets& assets, OSType layout = 0, const QString& source = "src1")
{
    // Both objects live only for this call, so a test that looks at assets or taxon afterwards has
    // to go through the pane's own members.
    std::unique_ptr<CAssetList> list(c.makeList(assets, source));
    std::unique_ptr<CTaxon> taxon(c.makeTaxon());
    pane->SetTaxon(taxon.get(), list.get(), layout);
}

// Numbers have three digits with leading zeros, so i = 7 gives GULL01_007.jpg and the names sort
// in the order of the list.
Assets pictures(int n, OSType type = 'pict')
{
    Assets a;
    for (int i = 0; i < n; ++i)
        a.append({QString("GULL01_%1.jpg").arg(i, 3, 10, QChar('0')), type});
    return a;
}
} // namespace

class tst_Presenter : public QObject
{
    Q_OBJECT
private slots:
    void longSnapshotKeepsWindowPainting();
    void snapshotOverUnsavedEditsAsksOnce_data();
    void snapshotOverUnsavedEditsAsksOnce();
    void tilesOfALongSnapshotAreBuiltInStepsUndisturbed_data();
    void tilesOfALongSnapshotAreBuiltInStepsUndisturbed();
    void loadSettings_data();
    void loadSettings();
    void viewerTypes_data();
    void viewerTypes();
    void missingBaseSettingsStillMapsTypes();
    void annotationTypesSkipAnEntryWithoutId();
    void taxonRoad();
    void tilesByKindAndMode();
    void thumbnailViewStopsAt300AndSkipsNonLocal();
    void failedLoadIsReportedAndHidden();
    void pdfAssetSaysWhyItIsNotShown();
    void onlyLoadedTilesShowAfterScaleAndCaptions();
    void scaleIsClampedAndKeptPerViewerType();
    void selectionFillsInspector_data();
    void selectionFillsInspector();
    void reselectingAsksNothingAndDestroyingAsksNothing();
    void tileSettingsWriteBackOnlyAdjustedKeys();
    void pausingStopsTilesThatPlay();
    void fullScreenColoursBandAndMovieControls();
    void exceptionWhileBuildingIsCaught();
    void contextMenus();
    void resizeWhileLockedKeepsTiles_data();
    void resizeWhileLockedKeepsTiles();
};

void tst_Presenter::loadSettings_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QSize>("thumbnail");
    QTest::addColumn<int>("margin");
    QTest::newRow("defaults") << "" << "spec" << 0 << QSize(80, 60) << 15;
    // The pane's own stored template wins over the general default: with thum stored and quad as
    // DefaultLayout, thum is expected.
    QTest::newRow("stored template") << "[PresenterLeft]\nTemplate=thum\n[Presenter]\nDefaultLayout=quad\n" << "thum" << 0
                                     << QSize(80, 60) << 15;
    // With no stored template DefaultLayout applies. A margin that is not a number counts as 0 and
    // does not fall back to the 15 of the first row.
    QTest::newRow("default layout") << "[Presenter]\nDefaultLayout=quad\nMarginWidth=abc\n" << "quad" << 0 << QSize(80, 60) << 0;
    QTest::newRow("thumbnail settings") << "[Thumbnails]\nSettings=<map Size=\"120,90\" Spacing=\"6\"/>\n[Presenter]\nMarginWidth=8\n"
                                        << "spec" << 6 << QSize(120, 90) << 8;
}

// Checks the pane both before and after LoadSettings, which is why makePane is told not to load
// the settings itself.
void tst_Presenter::loadSettings()
{
    QFETCH(QString, ini);
    QFETCH(QString, layout);
    QFETCH(int, spacing);
    QFETCH(QSize, thumbnail);
    QFETCH(int, margin);
    Content c(ini);
    std::unique_ptr<CPresenter> pane(c.makePane(false));
    // The history limit is 50 in a pane without loaded settings and 25 once they are read, so this
    // line has to come before the load.
    QCOMPARE(pane->m_nHistoryMaxSize, 50);
    QVERIFY(pane->LoadSettings());
    QCOMPARE(CommonUtils::QStringFromOSType(pane->m_layoutTemplate), layout);
    QCOMPARE(pane->m_nSpacing, spacing);
    QCOMPARE(pane->m_sizeThumbnail, thumbnail);
    QCOMPARE(pane->m_nMarginWidth, margin);
    QCOMPARE(pane->m_nHistoryMaxSize, 25);
    // No row sets these keys, so the three viewer maps must hold the same values whatever else the
    // ini contains.
    QCOMPARE(pane->m_mapImageViewerSettings.GetSetting("UseQuickTime"), QString("1"));
    QCOMPARE(pane->m_mapHTMLViewerSettings.GetSetting("ProductionEnabled"), QString("0"));
    QCOMPARE(pane->m_mapMovieViewerSettings.GetSetting("CaptionBkgndColor"), QString("yellow"));
}

void tst_Presenter::viewerTypes_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("assetType");
    QTest::addColumn<QString>("viewerType");
    // The type code doubles as the row name, so a failure names the type. In the expected column
    // 'xxxx' means that no viewer lists the type.
    for (const char* t : {"foto", "pict"})
        QTest::newRow(t) << "" << t << "imge";
    for (const char* t : {"vide", "soun"})
        QTest::newRow(t) << "" << t << "moov";
    QTest::newRow("html") << "" << "html" << "html";
    for (const char* t : {"maps", "apdf", "cmnt", "xxxx"})
        QTest::newRow(t) << "" << t << "xxxx";
    QTest::newRow("listed twice: the text viewer wins")
        << "[MovieViewer]\nAssetTypes=vide,html\n[HTMLViewer]\nAssetTypes=html\n" << "html" << "html";
    // The list ",maps,,"  has three empty parts; they are dropped and 'maps' is still found.
    QTest::newRow("empty entries skipped") << "[ImageViewer]\nAssetTypes=,maps,,\n" << "maps" << "imge";
    // A list in the ini takes the place of the default one and is not added to it: with maps alone
    // listed, foto has no viewer any more.
    QTest::newRow("replaced list") << "[ImageViewer]\nAssetTypes=maps\n" << "foto" << "xxxx";
}

void tst_Presenter::viewerTypes()
{
    QFETCH(QString, ini);
    QFETCH(QString, assetType);
    QFETCH(QString, viewerType);
    Content c(ini);
    std::unique_ptr<CPresenter> pane(c.makePane());
    QCOMPARE(CommonUtils::QStringFromOSType(pane->GetViewerTypeFromAssetType(CommonUtils::OSTypeFromQString(assetType))),
             viewerType);
}

// Without the base settings LoadSettings reports false, yet the mapping of types and the default
// layout must still be in place, so that the pane can show something.
void tst_Presenter::missingBaseSettingsStillMapsTypes()
{
    Content c("[ImageViewer]\nSettings=<map UseQuickTime=\"0\"/>\n");
    c.ini->RemoveSetting("Viewer", "BaseSettings");
    std::unique_ptr<CPresenter> pane(c.makePane(false));
    QVERIFY(!pane->LoadSettings());
    QCOMPARE(pane->GetViewerTypeFromAssetType('foto'), OSType('imge'));
    QCOMPARE(pane->GetViewerTypeFromAssetType('html'), OSType('html'));
    QCOMPARE(pane->m_layoutTemplate, OSType('spec'));
    // The ini does give the image viewer a setting of its own, but without the base map it is not
    // taken over.
    QVERIFY(pane->m_mapImageViewerSettings.isEmpty());

    // The counterpart with the base map present: the viewer's own 0 wins over the 1 that the base
    // settings give, and over the entry of the same name under [Settings].
    Content own("[ImageViewer]\nSettings=<map UseQuickTime=\"0\"/>\n[Settings]\nUseQuickTime=1\n");
    std::unique_ptr<CPresenter> second(own.makePane());
    QCOMPARE(second->m_mapImageViewerSettings.GetSetting("UseQuickTime"), QString("0"));
}

void tst_Presenter::annotationTypesSkipAnEntryWithoutId()
{
    ScriptedViewers viewers;
    Content c("[AnnotationTypes]\n1=<map id=\"spec\" name=\"Species\"/>\n2=<map name=\"No id\"/>\n3=<map id=\"user\" name=\"User\"/>\n"
              "5=<map id=\"plum\" name=\"Plumage\"/>\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), pictures(2), 'thum');
    QCOMPARE(pane->m_annotationTypes.size(), 2); // 2 skipped, reading stops at the missing 4
    // The entry without an id costs only itself; the view is still built with both pictures.
    QCOMPARE(pane->viewers().size(), 2);
}

// Takes one pane through a null taxon, a stored layout, a layout given with the call, an empty
// list and missing settings. The steps build on each other: the last one expects the 'thum' that
// was set earlier.
void tst_Presenter::taxonRoad()
{
    ScriptedViewers viewers;
    Content c("[PresenterLeft]\nTemplate=quad\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    QSignalSpy actions(pane.get(), &CPresenter::PresenterAction);
    QSignalSpy layouts(pane.get(), &CPresenter::LayoutChanged);

    // A null taxon is accepted and sends no action, which the spy can show because nothing has
    // been displayed before.
    pane->SetTaxon(nullptr, nullptr);
    QCOMPARE(actions.count(), 0);

    // No layout is passed, so the quad template stored for this pane decides.
    show(c, pane.get(), {{"a.jpg", 'pict'}, {"b.mov", 'vide'}, {"c.jpg", 'foto'}});
    QCOMPARE(pane->m_layoutTemplate, OSType('quad'));
    QCOMPARE(pane->viewers().size(), 2); // the 'foto' is not picked by the quad view
    // The first action sent is the selection, in line with the first tile being selected below.
    QCOMPARE(actions.first().at(0).value<OSType>(), OSType('selt'));
    QVERIFY(layouts.count() >= 1);
    QCOMPARE(pane->selectedViewerIndex(), 0L);
    QCOMPARE(pane->m_taxon->m_id, QString("GULL01"));
    QVERIFY(pane->m_allAssets->at(0)->m_path.startsWith(c.src1));

    show(c, pane.get(), {{"a.jpg", 'pict'}, {"b.mov", 'vide'}, {"c.jpg", 'foto'}}, 'thum');
    QCOMPARE(pane->viewers().size(), 3);
    // A layout passed along with a taxon is also written back as the pane's stored template,
    // replacing the quad of the ini.
    QCOMPARE(c.settings.GetSetting("PresenterLeft", "Template"), QString("thum"));

    // An empty list: no tiles, the heading written but hidden.
    show(c, pane.get(), {});
    QVERIFY(pane->viewers().isEmpty());
    // isHidden() tells an explicit hide. The pane is never shown in this test, so isVisible()
    // would be false in any case and prove nothing.
    QVERIFY(pane->heading()->isHidden());
    QCOMPARE(pane->getHeading(), QString("<b></b>"));

    // Without settings the tiles go and nothing else happens.
    show(c, pane.get(), pictures(2));
    pane->m_settingsManager = nullptr;
    pane->setLayoutTemplate('sngl');
    QVERIFY(pane->viewers().isEmpty());
    // The request for 'sngl' is dropped before the layout changes, although the tiles are already
    // gone.
    QCOMPARE(pane->m_layoutTemplate, OSType('thum'));
    // Updates must be on again on this early way out too, or the pane would no longer paint.
    QVERIFY(pane->updatesEnabled());
}

// The same five assets as thumbnails and then as a single view: the tile's kind follows the asset
// type, and its mode and load call follow the layout.
void tst_Presenter::tilesByKindAndMode()
{
    ScriptedViewers viewers;
    Content c("[PresenterLeft]\nTemplate=sngl\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(600, 400);
    const Assets assets{{"a.jpg", 'foto'}, {"b.mov", 'vide'}, {"c.htm", 'html'}, {"d.swf", 'maps'}, {"e.mov", 'soun'}};
    show(c, pane.get(), assets, 'thum');
    const auto t = tiles(pane.get());
    QCOMPARE(t.size(), 5);
    // The type 'maps' is listed for no viewer and maps to 'xxxx', as the viewerTypes rows show,
    // yet its tile is a movie tile.
    const QList<OSType> kinds{'imge', 'moov', 'html', 'moov', 'moov'};
    for (int i = 0; i < t.size(); ++i) {
        QCOMPARE(t.at(i)->m_viewerType, kinds.at(i));
        QCOMPARE(t.at(i)->getMode(), OSType('thum'));
        QCOMPARE(t.at(i)->m_index, long(i));
        // No sidecar metadata: picture and movie tiles read the file's user data.
        const QString expected = QString("LoadThumbnail %1 %2 %3 %4")
                                     .arg(c.src1 + "/Birds/Gull/" + assets.at(i).first, CommonUtils::QStringFromOSType(assets.at(i).second))
                                     .arg(i)
                                     .arg(kinds.at(i) == 'html' ? 0 : 1);
        QVERIFY2(t.at(i)->m_calls.contains(expected), qPrintable(t.at(i)->m_calls.join(" / ")));
    }
    // Text pages and sounds keep their caption strip.
    pane->HideViewerCaptions(true);
    QVERIFY(!t.at(0)->isCaptionVisible());
    // Tile 4 is a movie tile like tile 1 but holds a sound, so keeping the caption depends on the
    // asset type and not on the viewer type alone.
    QVERIFY(t.at(2)->isCaptionVisible());
    QVERIFY(t.at(4)->isCaptionVisible());

    pane->OnPresenterAction('sngl');
    QCOMPARE(pane->viewers().size(), 1);
    const auto single = tiles(pane.get());
    // Four-character codes need all four characters, so the trailing blank belongs to the code.
    QCOMPARE(single.first()->getMode(), OSType('std '));
    // The layout changed without a new taxon, so the single view starts with the first asset of
    // the list it already had. The recorded line goes on after the index, hence startsWith.
    QVERIFY(single.first()->m_calls.first().startsWith("Load " + c.src1 + "/Birds/Gull/a.jpg foto 0"));
}

void tst_Presenter::thumbnailViewStopsAt300AndSkipsNonLocal()
{
    ScriptedViewers viewers;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    Assets assets = pictures(301, 'foto');
    // Put in second place, so that a skipped entry would leave a gap in the indexes if they
    // followed the list. The list now has 302 entries: 301 local ones and this address.
    assets.insert(1, {"http://example.org/x.jpg", 'foto'});
    show(c, pane.get(), assets, 'thum');
    const auto t = tiles(pane.get());
    QCOMPARE(t.size(), 300);
    for (int i = 0; i < t.size(); ++i)
        QCOMPARE(t.at(i)->m_index, long(i));
    // GULL01_001.jpg is third in the list but becomes tile 1, because indexes count the tiles
    // made.
    QVERIFY(t.at(1)->m_url.endsWith("GULL01_001.jpg"));
}

// A PDF document chosen in the navigator reaches the movie viewer, which cannot show it: the
// status line says so in words, not by the code alone.
void tst_Presenter::pdfAssetSaysWhyItIsNotShown()
{
    ScriptedViewers viewers;
    viewers.failSuffix = ".pdf";
    // The scripted load fails with the code for an invalid movie, which the message prints as
    // 8004f800 before the words in brackets.
    viewers.failCode = VeskViewer::MediaLoadError(MediaError::InvalidMovie);
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    pane->show();
    show(c, pane.get(), {{"GULL01_000.jpg", 'pict'}}, 'quad');
    // The list itself is not wanted here, only what makeList does to the content on the way. The
    // caller owns the result, so it is deleted at once.
    delete c.makeList({{"AV0002_D01.pdf", 'apdf'}});
    QSignalSpy messages(pane.get(), &CPresenter::message);
    // A double click on it in the navigator's list.
    pane->OnAssetSelected(c.src1 + "/Birds/Gull/AV0002_D01.pdf", 'nlst', 'dclk');
    // Gathers all messages since the spy was set, because the failure need not be the first or
    // last of them.
    QStringList texts;
    for (const auto& m : messages)
        texts.append(m.at(0).toString());
    QVERIFY2(texts.contains("Failed to load: [" + c.src1 + "/Birds/Gull/AV0002_D01.pdf] 8004f800 (a PDF document is not "
                            "shown in a tile: a link to it opens it in its own viewer)"),
             qPrintable(texts.join("\n")));
}

// One of three tiles fails. It keeps its place and index but stays hidden, its message outlasts
// those of the later tile, and the next taxon clears it.
void tst_Presenter::failedLoadIsReportedAndHidden()
{
    ScriptedViewers viewers;
    // Matched against the end of the address, so good.jpg is left alone.
    viewers.failSuffix = "bad.jpg";
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    pane->show();
    QSignalSpy messages(pane.get(), &CPresenter::message);
    show(c, pane.get(), {{"good.jpg", 'pict'}, {"bad.jpg", 'pict'}, {"b.mov", 'vide'}}, 'quad');
    const auto t = tiles(pane.get());
    QCOMPARE(t.size(), 3);
    QCOMPARE(t.at(1)->m_index, 1L);
    QVERIFY(!t.at(1)->isVisible());
    QVERIFY(t.at(0)->isVisible());
    QVERIFY(t.at(2)->isVisible());
    QStringList texts;
    // Joins text and display time in milliseconds: the failure stays for 10000, while a loading
    // line stands for just 5.
    for (const auto& m : messages)
        texts.append(m.at(0).toString() + " " + m.at(1).toString());
    QVERIFY2(texts.contains("Failed to load: [" + c.src1 + "/Birds/Gull/bad.jpg] 8000000b (no file) 10000"), qPrintable(texts.join("\n")));
    QVERIFY(texts.contains("Loading... " + c.src1 + "/Birds/Gull/good.jpg 5"));
    // The next tile's momentary message does not wipe the failure from the status line.
    QVERIFY2(texts.last().startsWith("Failed to load: "), qPrintable(texts.join("\n")));

    // Another taxon takes it away, and its tiles say they load again.
    QStatusBar status;
    connect(pane.get(), &CPresenter::message, &status, &QStatusBar::showMessage);
    // The failure was sent before the bar was connected, so it is put there by hand. Without a
    // time limit it stays until the pane sends something in its place.
    status.showMessage(messages.last().at(0).toString());
    messages.clear();
    show(c, pane.get(), {{"next.jpg", 'pict'}}, 'quad');
    // The loading lines of the new tile also reach the bar and expire after 5 milliseconds, so the
    // empty bar has to be waited for.
    QTRY_VERIFY(status.currentMessage().isEmpty());
    QVERIFY(!messages.isEmpty());
    // The first message after the change of taxon is the empty one that wipes the old failure; the
    // loading lines follow it.
    QCOMPARE(messages.first().at(0).toString(), QString());
    bool loading = false;
    for (const auto& m : messages)
        loading = loading || m.at(0).toString().startsWith("Loading... ");
    QVERIFY(loading);
}

// Changing the scale and switching captions both lay out the tiles again, and neither may bring
// back the tile whose load failed.
void tst_Presenter::onlyLoadedTilesShowAfterScaleAndCaptions()
{
    ScriptedViewers viewers;
    viewers.failSuffix = "_001.jpg";
    Content c("[Thumbnails]\nSettings=<map Spacing=\"10\"/>\n[PresenterTemplates]\nthum=<map Scale=\"4\" CaptionsVisible=\"0\"/>\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    show(c, pane.get(), pictures(4), 'thum');
    auto t = tiles(pane.get());
    // Captions off at k = 4 with 80-pixel thumbnails: 82 x 63 tiles on a 92 x 73 pitch.
    const int top = 2 * 15 + pane->bandHeight() + pane->heading()->height();
    // The width is the 80-pixel thumbnail plus 2. With the spacing of 10 the columns are 92 apart,
    // so the third tile starts at 15 + 184 = 199.
    QCOMPARE(t.at(0)->geometry(), QRect(15, top, 82, 63));
    QCOMPARE(t.at(2)->geometry(), QRect(15 + 2 * 92, top, 82, 63));
    QVERIFY(!t.at(1)->isVisible());
    pane->setScaleIndex(3);
    QVERIFY(!t.at(1)->isVisible());
    QVERIFY(t.at(2)->isVisible());
    pane->HideViewerCaptions(false);
    QVERIFY(!t.at(1)->isVisible());
    QVERIFY(t.at(3)->isVisible());
}

// Sends stored and requested scales beyond both ends of the range 0 to 7, and looks at the key
// under which each view stores its scale.
void tst_Presenter::scaleIsClampedAndKeptPerViewerType()
{
    ScriptedViewers viewers;
    Content c("[PresenterTemplates]\nsngl=<map Scale=\"12\"/>\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    show(c, pane.get(), pictures(1), 'sngl');
    // The 12 of the ini lies above the range and is brought down to 7 when the view is shown.
    QCOMPARE(pane->m_nScaleIndex, 7);
    pane->setScaleIndex(3);
    SettingsMap stored;
    QVERIFY(c.settings.GetSettingsMap("PresenterLeftTemplates", "sngl", &stored));
    // The single view stores the scale under the kind of its viewer, here "Scale.imge".
    QCOMPARE(stored.GetSetting("Scale.imge"), QString("3"));
    // The general value is left as the ini gave it, neither clamped nor overwritten.
    QCOMPARE(stored.GetSetting("Scale"), QString("12"));
    pane->setScaleIndex(-5);
    QCOMPARE(pane->m_nScaleIndex, 0);
    // Other views keep one scale for every kind.
    show(c, pane.get(), pictures(3), 'quad');
    pane->setScaleIndex(2);
    QVERIFY(c.settings.GetSettingsMap("PresenterLeftTemplates", "quad", &stored));
    // The quad view holds tiles of several kinds, so its key carries no viewer type.
    QCOMPARE(stored.GetSetting("Scale"), QString("2"));
}

void tst_Presenter::selectionFillsInspector_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<QString>("properties");
    const QString tmpl = "[MetadataInspector]\nTemplate=Templates/Inspector\n[Settings]\nLanguage=de\n";
    QTest::newRow("user asset: editable") << "user" << tmpl << "LoadProperties editable";
    QTest::newRow("content asset: read-only") << "src1" << tmpl << "LoadProperties readonly";
    // With no template set the inspector has nothing to load, and the empty third column tells the
    // test to expect a lone Clear.
    QTest::newRow("no template: unchanged") << "src1" << "" << "";
}

void tst_Presenter::selectionFillsInspector()
{
    QFETCH(QString, source);
    QFETCH(QString, ini);
    QFETCH(QString, properties);
    ScriptedViewers viewers;
    Content c(ini);
    RecordingInspector inspector;
    RecordingInspector second;
    std::unique_ptr<CPresenter> pane(c.makePane());
    // The pane is made active before it gets the inspector; the later handover to the second
    // inspector relies on this state.
    pane->setActive(true);
    pane->setMetadataInspector(&inspector);
    show(c, pane.get(), pictures(2), 'thum', source);
    if (properties.isEmpty()) {
        QCOMPARE(inspector.calls, QStringList{"Clear"});
        return;
    }
    const QString path = (source == "user" ? c.user : c.src1) + "/Birds/Gull/GULL01_000.jpg";
    QVERIFY(inspector.calls.last() == "setAssetPath " + path);
    QVERIFY(inspector.calls.contains(properties));
    // The language of the settings becomes part of the file name: Templates/Inspector with de
    // gives Templates/Inspector_de.xml.
    QVERIFY(inspector.calls.filter("LoadTemplate").first().endsWith("/Templates/Inspector_de.xml"));
    QCOMPARE(inspector.calls.count("AddMetadata"), 2); // the tile's and the taxon's

    // A new inspector handed to the active pane is filled from the selected tile at once.
    pane->SelectViewer(1);
    // The selection was moved to tile 1 just before, so the new inspector must show that tile and
    // not the first one.
    pane->setMetadataInspector(&second);
    // Cuts the seven characters "000.jpg" from the path and puts "001.jpg" in their place.
    QCOMPARE(second.calls.last(), "setAssetPath " + path.left(path.size() - 7) + "001.jpg");
    // An index that matches no tile deselects every tile and leaves the inspector alone.
    const int before = int(second.calls.size());
    pane->SelectViewer(17);
    QVERIFY(!pane->selectedViewer());
    // An unchanged number of calls means that deselecting does not even clear the inspector.
    QCOMPARE(second.calls.size(), before);
}

void tst_Presenter::reselectingAsksNothingAndDestroyingAsksNothing()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    // A plain pointer, because the test deletes the pane itself and then looks at what the
    // prompter recorded. The prompter is declared earlier and so still exists at that moment.
    auto* pane = c.makePane();
    show(c, pane, pictures(2), 'thum');
    auto t = tiles(pane);
    t.at(0)->getMetadata()->m_modified = true;
    // Tile 0 is selected already, so the unsaved edits are not being left and no question is due.
    pane->SelectViewer(0);
    QVERIFY(prompter.questions.isEmpty());
    pane->SelectViewer(1);
    // Now the edited tile loses the selection, and the question comes once.
    QCOMPARE(prompter.questions, QStringList{"Save Info?"});
    t.at(1)->getMetadata()->m_modified = true;
    delete pane;
    // The second edited tile is still selected when the pane is destroyed; the count stays at 1,
    // so the destructor asks nothing.
    QCOMPARE(prompter.questions.size(), 1);
}

// Changes the tiles' settings in different ways and then unloads them, which is when they are
// written. What is stored must be the difference made by the user and not a copy of the merged
// map.
void tst_Presenter::tileSettingsWriteBackOnlyAdjustedKeys()
{
    ScriptedViewers viewers;
    Content c("[ImageViewer]\nBaseSettings=<map Quality=\"256\"/>\n[HTMLViewer]\nSettings=<map TextSize=\"12\"/>\n"
              "[Production]\nEnabled=1\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"a.jpg", 'pict'}, {"p.htm", 'html'}, {"b.mov", 'vide'}}, 'thum');
    auto t = tiles(pane.get());
    t.at(0)->m_settings->SetSetting("Annotations", "1");
    t.at(1)->m_settings->SetSetting("TextSize", "14");
    t.at(1)->m_settings->SetSetting("NewKey", "x");
    t.at(2)->m_settings->modified = true; // marked, nothing changed
    pane->UnloadAllViewers();

    SettingsMap image;
    QVERIFY(c.settings.GetSettingsMap("ImageViewer", "Settings", &image));
    // The base setting Quality is part of the tile's map but was not changed, so Annotations is
    // the one key written.
    QCOMPARE(image.keys(), QStringList{"Annotations"});
    SettingsMap html;
    QVERIFY(c.settings.GetSettingsMap("HTMLViewer", "Settings", &html));
    QCOMPARE(html.GetSetting("TextSize"), QString("14"));
    QCOMPARE(html.GetSetting("NewKey"), QString("x"));
    // This key comes from the [Production] section of the ini and merely travels in the tile's
    // map; writing it would freeze that value in the viewer's own settings.
    QVERIFY(!html.contains("ProductionEnabled"));
    // The movie tile was marked as modified with all values unchanged, so no section is created
    // for it.
    QVERIFY(!c.settings.SettingExists("MovieViewer", "Settings"));
}

void tst_Presenter::pausingStopsTilesThatPlay()
{
    ScriptedViewers viewers;
    // Listing vide alone leaves soun and maps without a viewer of their own. Both still get a
    // movie tile, so pausing must reach them too.
    Content c("[MovieViewer]\nAssetTypes=vide\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), {{"a.jpg", 'pict'}, {"b.mov", 'vide'}, {"c.mov", 'soun'}, {"d.swf", 'maps'}, {"e.htm", 'html'}}, 'thum');
    pane->SuspendAllActivity();
    const auto t = tiles(pane.get());
    // In the order of the assets: picture no, the three movie tiles yes, text page no.
    const QList<bool> stopped{false, true, true, true, false};
    for (int i = 0; i < t.size(); ++i)
        QCOMPARE(t.at(i)->m_calls.contains("Stop"), stopped.at(i));
}

// Turns full screen on and off and checks the colours twice, as values and as painted pixels, so a
// colour that is set but not used in painting is caught.
void tst_Presenter::fullScreenColoursBandAndMovieControls()
{
    ScriptedViewers viewers;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(300, 200);
    show(c, pane.get(), {{"a.jpg", 'pict'}, {"b.mov", 'vide'}}, 'thum');
    // Called ahead of setFullScreen; the controls of the movie tile have to be disposed of and
    // made again on the way, while a picture tile has none.
    pane->preSetFullScreen(true);
    pane->setFullScreen(true);
    QCOMPARE(pane->getBackgroundColor(), QColor("black"));
    QCOMPARE(pane->getFrameColor(), QColor("black"));
    QVERIFY(!pane->m_bShowBand);
    const auto t = tiles(pane.get());
    QVERIFY(!t.at(0)->m_calls.contains("DisposeMovieControl"));
    QVERIFY(t.at(1)->m_calls.contains("DisposeMovieControl"));
    QVERIFY(t.at(1)->m_calls.contains("RecreateMovieControl"));
    // With the tiles out of the way the grabbed pixels show what the pane itself paints.
    pane->HideAllViewers();
    QImage shot = pane->grab().toImage();
    QCOMPARE(shot.pixelColor(0, 0), QColor("black"));
    // In a pane of 300 x 200 this point lies at the middle of the lower edge, in the background;
    // the corner (0, 0) above is part of the frame area.
    QCOMPARE(shot.pixelColor(150, 190), QColor("black"));

    pane->setFullScreen(false);
    QCOMPARE(pane->getBackgroundColor(), QColor("white"));
    QCOMPARE(pane->getFrameColor(), QColor("darkGray"));
    QVERIFY(pane->m_bShowBand);
    shot = pane->grab().toImage();
    // Halfway down the left edge lies the frame; the point at the bottom is compared again for the
    // background.
    QCOMPARE(shot.pixelColor(0, 100), QColor("darkGray"));
    QCOMPARE(shot.pixelColor(150, 190), QColor("white"));

    // Colours from the ini replace the defaults: black in full screen and white outside it.
    Content coloured("[Presenter]\nFullScreenBackgroundColor=#102030\nFullScreenFrameColor=red\nBackgroundColor=ivory\n");
    std::unique_ptr<CPresenter> other(coloured.makePane());
    other->setFullScreen(true);
    QCOMPARE(other->getBackgroundColor(), QColor("#102030"));
    QCOMPARE(other->getFrameColor(), QColor("red"));
    other->setFullScreen(false);
    QCOMPARE(other->getBackgroundColor(), QColor("ivory"));
}

// A tile that throws while the view is built must lead to a single warning and a pane that can go
// on. Updates are switched off during the building, so they have to come back on this way out as
// well.
void tst_Presenter::exceptionWhileBuildingIsCaught()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    viewers.bThrow = true;
    show(c, pane.get(), pictures(2), 'quad');
    QCOMPARE(prompter.warnings, QStringList{"Vesk|Exception occurred!"});
    QVERIFY(pane->updatesEnabled());
    viewers.bThrow = false;
    pane->OnPresenterAction('thum');
    // The assets outlast the failed attempt, so another layout builds both tiles without a new
    // taxon.
    QCOMPARE(pane->viewers().size(), 2);
}

void tst_Presenter::contextMenus()
{
    ScriptedViewers viewers;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    QMenu browser, language;
    QAction* exitItem = browser.addAction("Exit FullScreen");
    // The pane has to recognise this item in a menu it did not build; the id in its data is the
    // mark for it.
    exitItem->setData(CPresenter::kExitFullScreenId);
    pane->m_popupMenu = &browser;
    pane->m_popupHeading = &language;
    pane->resize(600, 400);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    show(c, pane.get(), pictures(1), 'quad');

    // Used below as a position in the contents widget, so the right click lands in the middle of
    // the heading and must open the language menu.
    const QPoint onHeading = pane->heading()->geometry().center();
    QTest::mouseClick(pane->contentsWidget(), Qt::RightButton, {}, onHeading);
    // The menu appears while events are handled, so its visibility is waited for. It is hidden
    // again at once, because an open popup would take the next click.
    QTRY_VERIFY(language.isVisible());
    language.hide();
    pane->setFullScreen(true);
    // In a pane 400 high this point lies near the lower left corner, far from the heading, so the
    // browser menu is due.
    QTest::mouseClick(pane->contentsWidget(), Qt::RightButton, {}, QPoint(5, 390));
    QTRY_VERIFY(browser.isVisible());
    QVERIFY(exitItem->isVisible());
    browser.hide();
    pane->setFullScreen(false);
    QTest::mouseClick(pane->contentsWidget(), Qt::RightButton, {}, QPoint(5, 390));
    QTRY_VERIFY(browser.isVisible());
    // The same menu object is used again, so the item shown in full screen has to be hidden anew
    // for the normal window.
    QVERIFY(!exitItem->isVisible());
    browser.hide();
}

void tst_Presenter::resizeWhileLockedKeepsTiles_data()
{
    QTest::addColumn<OSType>("layout");
    QTest::addColumn<int>("tiles");
    QTest::newRow("single view") << OSType('sngl') << 1;
    QTest::newRow("thumbnail view") << OSType('thum') << 10;
}

void tst_Presenter::resizeWhileLockedKeepsTiles()
{
    QFETCH(OSType, layout);
    // This local hides the helper of the same name, which is why the test goes through
    // pane->viewers().
    QFETCH(int, tiles);
    ScriptedViewers viewers;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
    show(c, pane.get(), pictures(tiles), layout);
    QCOMPARE(pane->viewers().size(), tiles);
    // Fresh positions are read at each call, so the same lambda serves before, during and after
    // the lock.
    const auto geometries = [&pane] {
        QList<QRect> rects;
        for (const VeskViewer* v : pane->viewers())
            rects << v->geometry();
        return rects;
    };
    const QList<QRect> before = geometries();
    pane->setLockUpdates(true);
    pane->resize(500, 400);
    // The pane has its new size already, but while it is locked the tiles must stay exactly where
    // they were.
    QCOMPARE(geometries(), before);
    // Unlocking alone, with no resize to follow, arranges the tiles for the size reached.
    pane->setLockUpdates(false);
    const QList<QRect> unlocked = geometries();
    QVERIFY(unlocked != before);
    pane->ArrangeViewerLayout();
    // A second arrangement changes nothing, so unlocking had already done the complete work for
    // the 500 x 400 size.
    QCOMPARE(geometries(), unlocked);
    for (const QRect& r : unlocked)
        QVERIFY2(r.right() < pane->viewport()->width(), qPrintable(QString::number(r.right())));
}

// A snapshot of many thousand tiles is read, checked and typed with the window painting; a
// progress window says how far it is and goes at the end, the status line left to messages.
void tst_Presenter::longSnapshotKeepsWindowPainting()
{
    ProgressPump::setDefaultInterval(0);
    // Put back by a guard, because a failing QVERIFY leaves the function early and the interval is
    // shared by the tests that follow.
    const auto reset = qScopeGuard([] { ProgressPump::setDefaultInterval(100); });
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    BrowserSnapshot s;
    s.m_template = 'quad';
    s.m_title = QStringLiteral("Many");
    for (int i = 0; i < 3000; ++i)
        s.appendItem(i, c.src1 + "/Birds/Gull/GULL01_000.jpg");
    QVERIFY(s.SaveAs(c.dir.path() + "/Many.lxt"));

    QSignalSpy messages(pane.get(), &CPresenter::message);
    ProgressLines lines;
    bool loading = true;
    bool ranDuringLoad = false;
    // Starts as true, so the nested call has to run and be refused for the check below to pass.
    bool nestedLoaded = true;
    // Cannot fire before events run, and the first chance for that is inside the load below. It
    // then tries to load the same file a second time while the first load is under way.
    QTimer::singleShot(0, pane.get(), [&] {
        ranDuringLoad = loading;
        nestedLoaded = pane->LoadFromSnapshot(c.dir.path() + "/Many.lxt");
    });
    QVERIFY(pane->LoadFromSnapshot(c.dir.path() + "/Many.lxt"));
    loading = false;
    // Were no events handled during the load, this would still be false at this point, since the
    // timer would not have fired yet.
    QVERIFY(ranDuringLoad);
    QVERIFY(!nestedLoaded);
    const QStringList texts = lines.texts;
    QVERIFY2(texts.filter(QRegularExpression("^Reading snapshot\\.\\.\\. \\d+%$")).size() > 0, qPrintable(texts.join('|')));
    // More than one line with a percentage is asked of the checking stage, so the window must have
    // been refreshed while it went on.
    QVERIFY2(texts.filter(QRegularExpression("^Loading snapshot\\.\\.\\. \\d+%$")).size() > 1, qPrintable(texts.join('|')));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // Progress belongs to the window alone: no message for the status line may carry a stage text.
    for (const QList<QVariant>& m : std::as_const(messages))
        QVERIFY2(!m.at(0).toString().contains("snapshot..."), qPrintable(m.at(0).toString()));
    QCOMPARE(pane->getHeading(), QStringLiteral("Many"));
}

void tst_Presenter::snapshotOverUnsavedEditsAsksOnce_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("loaded");
    // Discarding the edits lets the load go on, while Cancel has to stop it and keep the old view;
    // the second column holds the return value expected.
    QTest::newRow("discard") << int(QMessageBox::No) << true;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
}

// A snapshot opened over a tile with unsaved Info asks about the edits once; Cancel keeps the
// view and says the snapshot was not loaded.
void tst_Presenter::snapshotOverUnsavedEditsAsksOnce()
{
    QFETCH(int, answer);
    QFETCH(bool, loaded);
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    prompter.answer = QMessageBox::StandardButton(answer);
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    show(c, pane.get(), pictures(1), 'sngl');
    // Gives the old view a heading of its own, so the final comparison can tell which of the two
    // views is standing.
    pane->setHeading(QStringLiteral("Before"));
    auto* tile = tiles(pane.get()).first();
    tile->getMetadata()->m_modified = true;
    BrowserSnapshot s;
    s.m_template = 'quad';
    s.m_title = QStringLiteral("After");
    s.appendItem(0, c.src1 + "/Birds/Gull/GULL01_000.jpg");
    QVERIFY(s.SaveAs(c.dir.path() + "/After.lxt"));

    QCOMPARE(pane->LoadFromSnapshot(c.dir.path() + "/After.lxt"), loaded);
    QCOMPARE(prompter.questions, QStringList{"Save Info?"});
    // Counts how often the tiles were asked whether they may be left, which would also reveal a
    // second round that happened to show no question.
    QCOMPARE(viewers.leaveAsks, 1);
    QCOMPARE(pane->getHeading(), loaded ? QStringLiteral("After") : QStringLiteral("Before"));
    QCOMPARE(pane->m_layoutTemplate, OSType(loaded ? 'quad' : 'sngl'));
}

void tst_Presenter::tilesOfALongSnapshotAreBuiltInStepsUndisturbed_data()
{
    QTest::addColumn<QString>("request");
    // Each name is both the row title and the request the timer makes of the pane while the tiles
    // are being built.
    for (const char* r : {"layout", "clear", "taxon", "back", "snapshot", "another file", "drop", "leave"})
        QTest::newRow(r) << QString::fromLatin1(r);
}

// The 300 tiles of a long thumbnail view are made with events running in between; whatever
// such an event asks of the pane is refused and the view is made whole.
void tst_Presenter::tilesOfALongSnapshotAreBuiltInStepsUndisturbed()
{
    QFETCH(QString, request);
    ProgressPump::setDefaultInterval(0);
    const auto reset = qScopeGuard([] { ProgressPump::setDefaultInterval(100); });
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    // Gives the pane an earlier view, so that "back" has an entry to return to and the drop has a
    // real address to use.
    show(c, pane.get(), pictures(2), 'quad');
    const QString earlier = pane->viewers().first()->getUrl();
    BrowserSnapshot s;
    s.m_template = 'thum';
    s.m_title = QStringLiteral("Many");
    for (int i = 0; i < 3000; ++i)
        s.appendItem(i, c.src1 + "/Birds/Gull/GULL01_000.jpg");
    QVERIFY(s.SaveAs(c.dir.path() + "/Many.lxt"));
    BrowserSnapshot other;
    other.m_template = 'sngl';
    other.appendItem(0, earlier);
    QVERIFY(other.SaveAs(c.dir.path() + "/Other.lxt"));

    QSignalSpy layouts(pane.get(), &CPresenter::LayoutChanged);
    QSignalSpy actions(pane.get(), &CPresenter::action);
    ProgressLines lines;
    int partial = 0;
    bool asked = false;
    // Starts as true and is overwritten by the row's request, so a request that was never made
    // cannot pass as refused.
    bool taken = true;
    QTimer turn;
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, pane.get(), [&] {
        // The earlier quad view's tiles stand until the lists are replaced.
        const int made = int(pane->viewers().size());
        // Lets through only the turns in which the thumbnail view has between 1 and 299 tiles, so
        // the request always meets a view that is half made.
        if (!pane->isLoading() || pane->m_layoutTemplate != 'thum' || made == 0 || made >= 300)
            return;
        ++partial;
        if (asked)
            return;
        // Set first, since a request could let events run and bring the timer back in here.
        asked = true;
        // Drops the signals sent so far, so what is counted afterwards was caused by the request.
        layouts.clear();
        if (request == "layout") {
            pane->OnPresenterAction('sngl');
            // A refused layout must leave 'thum' in place and still send LayoutChanged; if either
            // is missing, the request counts as taken.
            taken = layouts.isEmpty() || pane->m_layoutTemplate != 'thum';
        } else if (request == "clear") {
            pane->Clear();
            taken = pane->viewers().size() < made;
        } else if (request == "taxon") {
            std::unique_ptr<CAssetList> list(c.makeList(pictures(1)));
            std::unique_ptr<CTaxon> taxon(c.makeTaxon());
            pane->SetTaxon(taxon.get(), list.get(), 'sngl');
            // A refused taxon is answered with the action 'stay', and its absence counts as taken.
            taken = actions.isEmpty() || actions.last().at(0).value<OSType>() != 'stay';
        } else if (request == "back") {
            pane->GoBack();
            taken = pane->viewers().size() < made;
        } else if (request == "snapshot") {
            taken = pane->setSnapshot(&other, true);
        } else if (request == "another file") {
            taken = pane->LoadFromSnapshot(c.dir.path() + "/Other.lxt");
        } else if (request == "drop") {
            pane->OnUrlDropped(earlier, 0, 'brws');
            // A drop gives no result to look at, so the number of tiles before and after it
            // decides.
            taken = pane->viewers().size() != made;
        } else if (request == "leave") {
            taken = pane->QueryLeaveViewers();
        }
    });
    turn.start();
    QVERIFY(pane->LoadFromSnapshot(c.dir.path() + "/Many.lxt"));
    turn.stop();

    // At least two turns saw a partly built view, so the tiles were made in several steps with
    // events between them.
    QVERIFY2(partial > 1, qPrintable(QString::number(partial)));
    QVERIFY(asked);
    QVERIFY(!taken);
    QVERIFY(!pane->isLoading());
    QCOMPARE(pane->m_layoutTemplate, OSType('thum'));
    // The view stops at 300 of the 3000 entries, and the list of shown assets is cut to the same
    // number.
    QCOMPARE(pane->viewers().size(), 300);
    QCOMPARE(pane->m_shownAssets->count(), 300);
    for (int i = 0; i < pane->viewers().size(); ++i)
        QCOMPARE(pane->viewers().at(i)->getIndex(), long(i));
    QCOMPARE(pane->getHeading(), QStringLiteral("Many"));
    // One bar from checking to the last tile, never going back.
    const QRegularExpression loading("^Loading snapshot\\.\\.\\. (\\d+)%$");
    // Below any percentage, so a first line with 0% is accepted.
    int last = -1;
    for (int i = 0; i < lines.texts.size(); ++i) {
        const QRegularExpressionMatch match = loading.match(lines.texts.at(i));
        // Lines of the reading stage do not match and are left out; that stage counts its own
        // percentage.
        if (!match.hasMatch())
            continue;
        QVERIFY2(match.captured(1).toInt() >= last, qPrintable(lines.texts.at(i)));
        QCOMPARE(lines.values.at(i), match.captured(1).toInt());
        last = match.captured(1).toInt();
    }
    // Lines are sampled once per turn, so the very last percentage may be missed; 80 still shows
    // that the bar ran on through the making of the tiles.
    QVERIFY2(last >= 80, qPrintable(QString::number(last)));
    // Once it is made, the pane takes changes again.
    QVERIFY(pane->QueryLeaveViewers());
    pane->OnPresenterAction('sngl');
    // The single view replaces all 300 tiles with one, so the refusals ended together with the
    // load.
    QCOMPARE(pane->viewers().size(), 1);
}

QTEST_MAIN(tst_Presenter)
#include "tst_Presenter.moc"
