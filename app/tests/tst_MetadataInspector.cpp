/*
 * Drives a MetadataInspector over two XMP documents, an asset's sidecar and its taxon's file,
 * written fresh to a temporary folder before each test. load() hands both to the inspector, asset
 * first, and builds the rows from the template. edit() then goes through the value editor as a
 * user would, and the tests follow the change from row to document to disk. Outcomes are read from
 * the m_modified flags, the ChangesApplied signal, the recorded message boxes and the files loaded
 * again. A changed document or template shows up in the rows only after another load(), so tests
 * prepare those first.
 */
#include "CIniSettings.h"
#include "CSettingsManager.h"
#include "MetadataInspector.h"
#include "MetadataInspectorItem.h"
#include "MetadataInspectorListView.h"
#include "LayoutBackstop.h"
#include "TriedRichText.h"
#include "ShownTextDelegate.h"
#include "XMP_Metadata.h"
#include "XmpFiles.h"
#include "testutil_AppFolder.h"
#include "testutil_fifo.h"

#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

// Compiled with the folder's other test files: its own names stay in its namespace.
namespace tst_MetadataInspector_cpp {

namespace {
// Starts with a space because packet() pastes it straight after the closing quote of rdf:about;
// without the space the attributes would run together and the XML would not parse.
const char* kNs = " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:vesk=\"http://ns.example.org/vesk/1.0/\"";

// Wrats properties in a complete XMP packet. Both placeholders are filled by one arg() call, so a
// percent sign followed by a digit inside the body is left alone. The body goes in unescaped and
// therefore has to be well-formed XML using prefixes that ns declares.
QByteArray packet(const QString& body, const QString& ns = QString::fromLatin1(kNs))
{
    return QStringLiteral("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                          "<rdf:Description rdf:about=\"\"%1>%2</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>")
        .arg(ns, body)
        .toUtf8();
}

// The title is a language alternative, which gives the row children, while kind is plain text,
// which gives none. There is no credit and no notes here, so tests can see where those come from
// or get added.
const char* kAssetBody = "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Red Kite</rdf:li>"
                         "<rdf:li xml:lang=\"de\">Rotmilan</rdf:li></rdf:Alt></dc:title>"
                         "<vesk:kind>photo</vesk:kind>";
// Also has a title, so the two documents compete for the Title row. Notes and family exist only on
// this side, which makes them the way to change the taxon and not the asset.
const char* kTaxonBody = "<dc:title>Milvus milvus</dc:title><vesk:notes>seen in May</vesk:notes>"
                         "<vesk:family>Accipitridae</vesk:family>";

// Each section tests one case: Asset mixes editable and fixed properties, Taxon is served by the
// second document, and Absent names a property that neither document has. vesk:credit is missing
// from both documents too, but it is editable, so a load for editing adds it.
const char* kTemplate = R"(<template><properties><alt><li>en</li><li>de</li></alt>
  <notes><property name="vesk:notes" caption="Field notes" editable="1"/></notes>
  <section name="Asset">
    <property name="dc:title" caption="Title" editable="1"/>
    <property name="vesk:kind" caption="Kind"/>
    <property name="vesk:credit" caption="Credit" editable="1"/>
  </section>
  <section name="Taxon"><property name="vesk:family" caption="Family"/></section>
  <section name="Absent"><property name="vesk:nowhere" caption="Nowhere"/></section>
</properties></template>)";
} // namespace

// The inspector on an asset's sidecar and its taxon's metadata: rows, editing, Apply, Cancel.
class TestMetadataInspector : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() before and cleanup() after each test function, and again for each data
    // row, so a test may overwrite the files and documents freely.
    void init();
    void cleanup();
    void rowsFollowTemplateAndOrder();
    void columnWidths_data();
    void columnWidths();
    void rowsAsTallAsTheirText();
    void editApplySavesSidecar();
    void editorFollowsItsRow_data();
    void editorFollowsItsRow();
    void refusedSaveSaysWhy();
    void controlCharactersNotStored();
    void applyWithNothingToSave();
    void mediaFileApply();
    void cancelRestores();
    void addedPropertyGoesToAsset();
    void clearWritesNoNotes();
    void readOnlyWithoutEditable();
    void valuesShownAsText_data();
    void valuesShownAsText();
    void annotationsOnLinesOfTheirOwn();
    void longValueShownInPart();
    void longNotesShownInPartAndKept();
    void notesAreTriedAsTheyOpen_data();
    void notesAreTriedAsTheyOpen();

private:
    // Null when no row has the caption, which tests use to show that a property got no row.
    MetadataInspectorItem* row(const QString& caption) const;
    void edit(MetadataInspectorItem* item, const QString& text);
    // A QVERIFY that fails in this helper, or in edit(), records the failure but returns from the
    // helper alone; the calling test goes on.
    void load(bool editable);

    // Holds the sidecar, the taxon's file and the template, and deletes them when reset.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CSettingsManager> m_settings;
    std::unique_ptr<MetadataInspector> m_inspector;
    std::unique_ptr<XMP_Metadata> m_asset;
    std::unique_ptr<XMP_Metadata> m_taxon;
    // Full path of the asset's sidecar inside m_dir. Tests rewrite this file before a load or read
    // it back after Apply.
    QString m_sidecar;
};

// Writes the three files, loads both documents and prepares an inspector with its template. No
// rows exist yet: a test calls load() once its own changes are in place.
void TestMetadataInspector::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sidecar = m_dir->filePath("kite.xmp");
    QFile f(m_sidecar);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(packet(kAssetBody));
    // Closing flushes the bytes to disk, so the Load() below reads the whole packet.
    f.close();
    QFile t(m_dir->filePath("taxon.xmp"));
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write(packet(kTaxonBody));
    t.close();
    QFile tpl(m_dir->filePath("inspector_en.xml"));
    QVERIFY(tpl.open(QIODevice::WriteOnly));
    tpl.write(kTemplate);
    tpl.close();
    m_asset = std::make_unique<XMP_Metadata>();
    QVERIFY(m_asset->Load(m_sidecar));
    m_taxon = std::make_unique<XMP_Metadata>();
    QVERIFY(m_taxon->Load(m_dir->filePath("taxon.xmp")));
    m_settings = std::make_unique<CSettingsManager>();
    // Created without a parent, so the unique_ptr is its one owner.
    m_inspector = std::make_unique<MetadataInspector>(nullptr, "MetadataInspector");
    m_inspector->m_pSettings = m_settings.get();
    // Tests that narrow the window, to 220, 240 or 260 pixels, count on this wider start to make
    // the rows flow again.
    m_inspector->resize(320, 400);
    QVERIFY(m_inspector->LoadTemplate(m_dir->filePath("inspector_en.xml")));
}

void TestMetadataInspector::cleanup()
{
    // The inspector goes first because it was given plain pointers to the settings and to both
    // documents. The folder goes last, after everything that was loaded from it.
    m_inspector.reset();
    m_settings.reset();
    m_asset.reset();
    m_taxon.reset();
    m_dir.reset();
}

// Starts from an empty list, so calling it twice in a test does not leave the documents in the
// list twice. The order of adding fixes the indexes: the asset is 0 and the taxon 1, as
// m_nMetadataIndex reports them.
void TestMetadataInspector::load(bool editable)
{
    m_inspector->ClearMetadata();
    m_inspector->AddMetadata(m_asset.get());
    m_inspector->AddMetadata(m_taxon.get());
    QVERIFY(m_inspector->LoadProperties(editable));
    // This is the path that ChangesApplied carries and that a message box uses for metadata
    // without a file.
    m_inspector->m_strAssetPath = "Birds/kite.jpg";
}

namespace {
// Raw bytes for comparing a file before and after a save. A file that cannot be opened gives an
// empty array, so callers have to check that they got something.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Searches the captions in column 0 at any depth, because property rows sit below their section.
// Language rows match by their code in the same way, so tests reach those through the property's
// child() instead.
MetadataInspectorItem* TestMetadataInspector::row(const QString& caption) const
{
    const QList<QTreeWidgetItem*> found =
        m_inspector->listView()->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : static_cast<MetadataInspectorItem*>(found.first());
}

// Making the row current opens the editor on it, and setPlainText() then emits textChanged just as
// typing does, which is how the new text reaches the document.
void TestMetadataInspector::edit(MetadataInspectorItem* item, const QString& text)
{
    QVERIFY(item);
    m_inspector->listView()->setCurrentItem(item);
    // isVisibleTo() asks whether the editor would be visible if the inspector were, so this works
    // in tests that never show the window.
    QVERIFY(m_inspector->valueEditor()->isVisibleTo(m_inspector.get()));
    m_inspector->valueEditor()->setPlainText(text);
}

void TestMetadataInspector::rowsFollowTemplateAndOrder()
{
    // An inspector without init()'s setup, taken through the refusals of LoadProperties() in turn:
    // no metadata, then no template, then a template that failed to load.
    MetadataInspector bare;
    // Has to be announced before the call. Qt Test also fails the test if the message never comes,
    // so this checks the reason for the refusal and not just the false result.
    QTest::ignoreMessage(QtWarningMsg, "MetadataInspector::LoadProperties: Empty m_metadataList");
    QVERIFY(!bare.LoadProperties(false));
    bare.AddMetadata(m_asset.get());
    QTest::ignoreMessage(QtWarningMsg, "MetadataInspector::LoadProperties: NULL template");
    QVERIFY(!bare.LoadProperties(false));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^MetadataInspector::LoadTemplate: Unable to load template : \\[.*none.xml\\]$"));
    QVERIFY(!bare.LoadTemplate(m_dir->filePath("none.xml")));
    // The warning differs from the one before because the failed LoadTemplate() leaves a template
    // without a root rather than none.
    QTest::ignoreMessage(QtWarningMsg, "MetadataInspector::LoadProperties: Missing template root");
    QVERIFY(!bare.LoadProperties(false));

    load(false);
    QTreeWidget* view = m_inspector->listView();
    QCOMPARE(view->topLevelItemCount(), 3);
    QVERIFY(!view->topLevelItem(0)->isHidden());
    QVERIFY(!view->topLevelItem(1)->isHidden());
    QVERIFY(view->topLevelItem(2)->isHidden()); // none of its properties exists
    // Asset first: its title wins over the taxon's, and has one row per language.
    MetadataInspectorItem* title = row("Title");
    // Stops the test here if the row is missing, before the pointer is used.
    QVERIFY(title);
    QCOMPARE(title->text(1), QStringLiteral("Red Kite"));
    QCOMPARE(title->m_nMetadataIndex, 0);
    QCOMPARE(title->childCount(), 2);
    QCOMPARE(title->child(1)->text(0), QStringLiteral("de"));
    QCOMPARE(title->child(1)->text(1), QStringLiteral("Rotmilan"));
    // A plain value has no languages, so no rows are put below it.
    QCOMPARE(row("Kind")->childCount(), 0);
    QCOMPARE(row("Family")->m_nMetadataIndex, 1);
    QVERIFY(!row("Credit")); // absent and not added while read only
    QCOMPARE(m_inspector->notesLabel()->text(), QStringLiteral("Field notes"));
    QCOMPARE(m_inspector->notesField()->toPlainText(), QStringLiteral("seen in May"));
    QVERIFY(m_inspector->notesField()->isReadOnly());
    // Building rows and filling the notes must leave both documents unmodified, or merely looking
    // at an asset would count as editing it.
    QVERIFY(!m_asset->m_modified && !m_taxon->m_modified);
}

// Up to 150 pixels the columns share the width in halves, rounded down: 101 gives 50 and 50, with
// one pixel unused. Beyond that the first column stays at 150 and the second takes the rest, so
// 151 gives 150 and 1. The rows at 150 and 151 pin both sides of the switch.
void TestMetadataInspector::columnWidths_data()
{
    QTest::addColumn<int>("viewport");
    QTest::addColumn<int>("col0");
    QTest::addColumn<int>("col1");
    QTest::newRow("narrow") << 150 << 75 << 75;
    QTest::newRow("odd narrow") << 101 << 50 << 50;
    QTest::newRow("wide") << 151 << 150 << 1;
    QTest::newRow("dock") << 300 << 150 << 150;
}

void TestMetadataInspector::columnWidths()
{
    QFETCH(int, viewport);
    QFETCH(int, col0);
    QFETCH(int, col1);
    QCOMPARE(MetadataInspectorListView::columnWidth(viewport, 0), col0);
    QCOMPARE(MetadataInspectorListView::columnWidth(viewport, 1), col1);
}

void TestMetadataInspector::rowsAsTallAsTheirText()
{
    // Forty letters become twenty pairs of a letter and a space, so the text can wrap at any pair.
    // It is set before load(), which copies values into the rows.
    m_asset->setPropertyValue("vesk", "kind", QString(40, QLatin1Char('w')).replace("ww", "w "));
    load(false);
    m_inspector->show();
    // Row rectangles are meaningful only once the window is laid out at its real size.
    QVERIFY(QTest::qWaitForWindowExposed(m_inspector.get()));
    const int shortH = m_inspector->listView()->visualItemRect(row("Family")).height();
    const int longH = m_inspector->listView()->visualItemRect(row("Kind")).height();
    // At least one and a half times as tall, kept in whole numbers: a short row of 20 pixels asks
    // for a long one of 30 or more.
    QVERIFY2(2 * longH >= 3 * shortH, qPrintable(QString("%1 vs %2").arg(longH).arg(shortH)));
    // Narrower: taller still.
    m_inspector->resize(220, 400);
    // Lets the resize and the layout it causes run before the row is measured again.
    QApplication::processEvents();
    QVERIFY(m_inspector->listView()->visualItemRect(row("Kind")).height() > longH);
    // Alternating backgrounds from the top, sections yellow.
    QCOMPARE(row("Title")->background(1).color(), QColor(255, 255, 255));
    QCOMPARE(m_inspector->listView()->topLevelItem(0)->background(0).color(), QColor(245, 224, 54));
}

void TestMetadataInspector::editApplySavesSidecar()
{
    QSignalSpy applied(m_inspector.get(), &MetadataInspector::ChangesApplied);
    load(true);
    QVERIFY(m_inspector->applyButton()->isVisibleTo(m_inspector.get()));
    QVERIFY(!m_inspector->applyButton()->isEnabled());
    // Selecting fills the editor without counting as an edit.
    m_inspector->listView()->setCurrentItem(row("Title"));
    QVERIFY(!m_asset->m_modified);
    // Child 1 is the German row; the edit has to change that language and leave the default title
    // as it was, which the file read back below confirms.
    edit(static_cast<MetadataInspectorItem*>(row("Title")->child(1)), "Roter Milan");
    QVERIFY(m_asset->m_modified);
    QVERIFY(!m_taxon->m_modified);
    QVERIFY(m_inspector->applyButton()->isEnabled());
    m_inspector->applyButton()->click();
    QCOMPARE(applied.count(), 1);
    // The signal's first argument is the asset path that load() set, not the path of the file that
    // was saved.
    QCOMPARE(applied.first().first().toString(), QStringLiteral("Birds/kite.jpg"));
    QVERIFY(!m_inspector->applyButton()->isEnabled());
    // A successful save clears the flag, which is what lets the button go back to disabled.
    QVERIFY(!m_asset->m_modified);
    XMP_Metadata back;
    QVERIFY(back.Load(m_sidecar));
    QCOMPARE(back.getPropertyValue("dc", "title", "de"), QStringLiteral("Roter Milan"));
    QCOMPARE(back.getPropertyValue("dc", "title", "x-default"), QStringLiteral("Red Kite"));
    // The empty credit element added for editing is not written.
    QVERIFY(back.getPropertyNode("vesk", "credit").isNull());
    // The row applied last opens the editor again when chosen.
    edit(static_cast<MetadataInspectorItem*>(row("Title")->child(1)), "Milan");
    QVERIFY(m_asset->m_modified);
}

void TestMetadataInspector::editorFollowsItsRow_data()
{
    QTest::addColumn<int>("entry"); // -1: the property row, else its language row
    QTest::newRow("property row") << -1;
    QTest::newRow("English row below its property") << 0;
    QTest::newRow("German row") << 1;
}

// Typing re-flows the rows; the editor stays over the value it edits, at that row's height.
void TestMetadataInspector::editorFollowsItsRow()
{
    QFETCH(int, entry);
    // Twelve copies with spaces between make 107 characters, enough to wrap in the value column.
    // Both languages get the text, so whichever row is edited starts tall.
    const QString longText = QStringList(12, QStringLiteral("Red Kite")).join(QLatin1Char(' '));
    m_asset->setPropertyValue("dc", "title", longText, "x-default");
    m_asset->setPropertyValue("dc", "title", longText, "de");
    load(true);
    m_inspector->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_inspector.get()));
    MetadataInspectorItem* title = row("Title");
    MetadataInspectorItem* edited = entry < 0 ? title : static_cast<MetadataInspectorItem*>(title->child(entry));
    QTreeWidget* view = m_inspector->listView();
    // The rectangle the editor has to cover: top and height come from the row, left edge and width
    // from the header's second section, one pixel short of its full width. setLeft() alone would
    // keep the old right edge, so the width is set afterwards.
    auto cell = [view](QTreeWidgetItem* item) {
        QRect r = view->visualItemRect(item);
        r.setLeft(view->header()->sectionPosition(1));
        r.setWidth(view->header()->sectionSize(1) - 1);
        return r;
    };
    view->setCurrentItem(edited);
    QCOMPARE(m_inspector->valueEditor()->geometry(), cell(edited));
    // Taken before typing, as the height to compare with once the text has shrunk.
    const int tall = cell(edited).height();
    // Real key events are used here instead of edit(), so the text goes through the editor's own
    // input handling: select everything, then type over it.
    QTest::keyClick(m_inspector->valueEditor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(m_inspector->valueEditor(), "Kite");
    QApplication::processEvents();
    // Shows that the row really did change height; otherwise the geometry check after it would
    // pass with an editor that never moves.
    QVERIFY(cell(edited).height() < tall);
    QCOMPARE(m_inspector->valueEditor()->geometry(), cell(edited));
    // A narrower list view re-flows the rows again.
    m_inspector->resize(240, 400);
    QApplication::processEvents();
    QCOMPARE(m_inspector->valueEditor()->geometry(), cell(edited));
}

// A failed save must lose nothing: the edit stays in the document, both buttons stay enabled, and
// one box gives the path and the reason.
void TestMetadataInspector::refusedSaveSaysWhy()
{
    RecordingPrompter prompter;
    QSignalSpy applied(m_inspector.get(), &MetadataInspector::ChangesApplied);
    load(true);
    // Nothing creates this folder, so saving the taxon there fails.
    m_taxon->m_filePath = m_dir->filePath("gone/taxon.xmp"); // the folder was removed meanwhile
    // The notes came from the taxon, so this edit marks the taxon and not the asset.
    m_inspector->notesField()->setPlainText("seen in June");
    QVERIFY(m_taxon->m_modified);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^XMP_Metadata::SaveAs: Failed"));
    m_inspector->applyButton()->click();
    QCOMPARE(applied.count(), 0);
    QVERIFY(m_taxon->m_modified);
    QVERIFY(m_inspector->applyButton()->isEnabled());
    QVERIFY(m_inspector->cancelButton()->isEnabled());
    // Checking the count first also keeps boxes[0] valid, since a failed QCOMPARE leaves the test.
    QCOMPARE(prompter.boxes.size(), 1);
    QVERIFY(prompter.boxes[0].text.contains("gone/taxon.xmp: " + m_taxon->saveFailure()));
    QVERIFY(!m_taxon->saveFailure().isEmpty());
    // Once the place is back, Apply saves it and announces the asset.
    m_taxon->m_filePath = m_dir->filePath("taxon.xmp");
    // No new edit is needed before trying again, because the failed attempt left the document
    // marked as modified.
    m_inspector->applyButton()->click();
    QCOMPARE(applied.count(), 1);
    XMP_Metadata back;
    QVERIFY(back.Load(m_dir->filePath("taxon.xmp")));
    QCOMPARE(back.getPropertyValue("vesk", "notes"), QStringLiteral("seen in June"));
}

// A pasted control character never reaches the packet: the row shows the value as stored.
void TestMetadataInspector::controlCharactersNotStored()
{
    load(true);
    auto* german = static_cast<MetadataInspectorItem*>(row("Title")->child(1));
    // XML 1.0 does not allow these characters even as character references, so storing them would
    // make the packet unreadable. They are dropped and the rest is kept, including the space
    // between the words.
    edit(german, QString("Roter") + QChar(0x01) + " Milan" + QChar(0x1b));
    QCOMPARE(german->text(1), QStringLiteral("Roter Milan"));
    // The notes field is a separate way into the document from the value editor, so it is checked
    // with a control character of its own.
    m_inspector->notesField()->setPlainText(QString("seen") + QChar(0x07) + " in June");
    m_inspector->applyButton()->click();
    // Loading the files again proves that what was written still parses.
    XMP_Metadata asset;
    QVERIFY(asset.Load(m_sidecar));
    QCOMPARE(asset.getPropertyValue("dc", "title", "de"), QStringLiteral("Roter Milan"));
    XMP_Metadata taxon;
    QVERIFY(taxon.Load(m_dir->filePath("taxon.xmp")));
    QCOMPARE(taxon.getPropertyValue("vesk", "notes"), QStringLiteral("seen in June"));
}

// Apply never looks like a save when nothing was saved.
void TestMetadataInspector::applyWithNothingToSave()
{
    RecordingPrompter prompter;
    QSignalSpy applied(m_inspector.get(), &MetadataInspector::ChangesApplied);
    load(true);
    edit(static_cast<MetadataInspectorItem*>(row("Title")->child(1)), "Roter Milan");
    QVERIFY(m_inspector->applyButton()->isEnabled());
    // The tile answered its own question meanwhile and dropped the edit.
    QVERIFY(m_asset->RestoreFromBackup());
    // The button is still enabled from the edit, but the document was restored behind the
    // inspector's back. Apply then says so in an information box and sends no signal.
    m_inspector->applyButton()->click();
    QCOMPARE(applied.count(), 0);
    QCOMPARE(prompter.boxes.size(), 1);
    QCOMPARE(prompter.boxes[0].kind, QStringLiteral("information"));
    QVERIFY(prompter.boxes[0].text.startsWith("There was nothing to save"));

    // Metadata that came from no file cannot be saved, and the box names the asset.
    XMP_Metadata loose;
    QVERIFY(loose.LoadFromString(QString::fromUtf8(packet(kAssetBody))));
    // The documents are added by hand here because load() would bring in the sidecar and the
    // taxon, which do have files.
    m_inspector->ClearMetadata();
    m_inspector->AddMetadata(&loose);
    QVERIFY(m_inspector->LoadProperties(true));
    m_inspector->m_strAssetPath = "Birds/loose.jpg";
    edit(static_cast<MetadataInspectorItem*>(row("Title")->child(1)), "Milan");
    m_inspector->applyButton()->click();
    QCOMPARE(prompter.boxes.size(), 2);
    QCOMPARE(prompter.boxes[1].kind, QStringLiteral("warning"));
    QVERIFY2(prompter.boxes[1].text.contains("Birds/loose.jpg: "), qPrintable(prompter.boxes[1].text));
    // The edit could not be saved, so it stays pending.
    QVERIFY(m_inspector->applyButton()->isEnabled());
}

// The same Apply as for a sidecar, with the metadata held inside a picture: first a save that
// works, then one that is refused.
void TestMetadataInspector::mediaFileApply()
{
    RecordingPrompter prompter;
    const QString jpg = m_dir->filePath("kite.jpg");
    QImage img(8, 8, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(jpg, "JPG"));
    {
        // The block ends the file object's life before the picture is loaded below, so two users
        // never hold the file at once.
        XmpFiles f;
        QVERIFY(f.OpenFile(jpg.toUtf8(), XmpFiles::kUnknownFormat, XmpFiles::kOpenForUpdate | XmpFiles::kOpenOnlyXMP));
        QVERIFY(f.PutXMP(packet("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Kite</rdf:li></rdf:Alt></dc:title>")));
        QVERIFY(f.CloseFile());
    }
    // Reuses the asset's document, which from now on belongs to the picture, so Apply writes there
    // and not to the sidecar.
    QVERIFY(m_asset->LoadFromFile(jpg));
    load(true);
    edit(row("Title"), "Red Kite over the ridge");
    m_inspector->applyButton()->click();
    QVERIFY(prompter.boxes.isEmpty());
    XMP_Metadata back;
    QVERIFY(back.LoadFromFile(jpg));
    QCOMPARE(back.getPropertyValue("dc", "title"), QStringLiteral("Red Kite over the ridge"));

    // A file whose save would lose a part is refused, and the box says so.
    const QString fixture = QDir::cleanPath(qEnvironmentVariable("VESK_FIXTURES") + "/../../../core/tests/fixtures/twopackets.jpg");
    const QString two = m_dir->filePath("two.jpg");
    // Works on a copy, so the shared fixture is not the file Apply tries to save.
    QVERIFY2(QFile::copy(fixture, two), qPrintable(fixture));
    // QFile::copy() carries over the permissions. A copy of a read-only fixture could then be
    // refused for being unwritable, and not for its second packet.
    QFile::setPermissions(two, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(m_asset->LoadFromFile(two));
    load(true);
    edit(row("Title"), "changed");
    // Accepts whatever warning the refusal logs; the wording that matters is checked in the box.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
    m_inspector->applyButton()->click();
    QCOMPARE(prompter.boxes.size(), 1);
    QVERIFY2(prompter.boxes[0].text.contains("the file would lose a second XMP packet"), qPrintable(prompter.boxes[0].text));
    QVERIFY(m_asset->m_modified);
}

void TestMetadataInspector::cancelRestores()
{
    load(true);
    edit(row("Title"), "Wrong");
    m_inspector->notesField()->setPlainText("wrong notes");
    // Edits reach the document in memory at once, before Apply. Cancel therefore has to restore
    // both documents, not just empty the editors.
    QCOMPARE(m_asset->getPropertyValue("dc", "title"), QStringLiteral("Wrong"));
    m_inspector->cancelButton()->click();
    QVERIFY(!m_asset->m_modified && !m_taxon->m_modified);
    // The row is looked up again after Cancel rather than kept in a pointer from before.
    QCOMPARE(row("Title")->text(1), QStringLiteral("Red Kite"));
    QCOMPARE(m_inspector->notesField()->toPlainText(), QStringLiteral("seen in May"));
    QVERIFY(!m_inspector->applyButton()->isEnabled());
    QVERIFY(!m_inspector->cancelButton()->isEnabled());
    // Cancel drops the edits but does not end editing.
    QVERIFY(m_inspector->isEditable());
}

// A property that exists nowhere is added to the asset, index 0, even when only the taxon declares
// its namespace. The declaration then has to be added along with it, or the saved packet would use
// an undeclared prefix.
void TestMetadataInspector::addedPropertyGoesToAsset()
{
    // The asset declares no vesk namespace; the taxon does.
    QFile f(m_sidecar);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(packet("<dc:title>Kite</dc:title>", " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""));
    f.close();
    QVERIFY(m_asset->Load(m_sidecar));
    // With the taxon's notes gone, neither document has any, so the notes typed below need a place
    // to go as well.
    m_taxon->getPropertyElement("vesk", "notes").parentNode().removeChild(m_taxon->getPropertyElement("vesk", "notes"));
    // Taken before load() so that the comparison covers both the building of the rows and the
    // failed AddPropertyElement() call.
    const QString taxonBefore = m_taxon->getDocument().toString();
    load(true);
    MetadataInspectorItem* credit = row("Credit");
    QVERIFY(credit);
    QCOMPARE(credit->m_nMetadataIndex, 0);
    // Neither document declares this prefix, so there is no namespace to add it under; the call
    // returns -1 and changes nothing in the taxon.
    QCOMPARE(m_inspector->AddPropertyElement("nons", "thing"), -1);
    QCOMPARE(m_taxon->getDocument().toString(), taxonBefore);
    // Typing into the added element creates its text; the edit saves it, declaration and all.
    edit(credit, "J. Doe");
    m_inspector->notesField()->setPlainText("first sighting");
    QVERIFY(!m_taxon->m_modified);
    m_inspector->applyButton()->click();
    XMP_Metadata back;
    QVERIFY(back.Load(m_sidecar));
    QCOMPARE(back.getPropertyValue("vesk", "credit"), QStringLiteral("J. Doe"));
    QCOMPARE(back.getPropertyValue("vesk", "notes"), QStringLiteral("first sighting"));
    QVERIFY(back.getDocument().toString().contains("xmlns:vesk=\"http://ns.example.org/vesk/1.0/\""));
}

// Clearing empties the notes field. If that were heard as an edit, it would erase the taxon's
// notes, so the document must come out unmodified with its text intact.
void TestMetadataInspector::clearWritesNoNotes()
{
    load(true);
    m_inspector->Clear();
    QVERIFY(m_inspector->notesField()->toPlainText().isEmpty());
    QVERIFY(!m_taxon->m_modified);
    QCOMPARE(m_taxon->getPropertyValue("vesk", "notes"), QStringLiteral("seen in May"));
    QCOMPARE(m_inspector->listView()->topLevelItemCount(), 0);
}

void TestMetadataInspector::readOnlyWithoutEditable()
{
    // Checks that Editable=0 in the settings keeps the inspector read-only for load(false), while
    // load(true) makes it editable under the same settings.
    QTemporaryDir dir;
    QFile f(dir.filePath("Vesk.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[MetadataInspector]\nEditable=0\n");
    f.close();
    CSettingsManager settings;
    auto* ini = new CIniSettings;
    QVERIFY(ini->Load(dir.filePath("Vesk.ini"), false));
    settings.append("app", ini);
    m_inspector->m_pSettings = &settings;
    load(false);
    QVERIFY(!m_inspector->isEditable());
    QVERIFY(!m_inspector->applyButton()->isVisibleTo(m_inspector.get()));
    m_inspector->listView()->setCurrentItem(row("Title"));
    // In a read-only inspector, choosing a row opens no editor, which is why edit() cannot be used
    // here.
    QVERIFY(!m_inspector->valueEditor()->isVisibleTo(m_inspector.get()));
    load(true); // the user's own data source
    QVERIFY(m_inspector->isEditable());
    QVERIFY(m_inspector->applyButton()->isVisibleTo(m_inspector.get()));
    // The settings object is local and ends with this function, while the inspector lives on until
    // cleanup(), so its pointer has to be cleared first.
    m_inspector->m_pSettings = nullptr;
}

void TestMetadataInspector::valuesShownAsText_data()
{
    QTest::addColumn<QString>("value");
    QString tables;
    // The tables are opened and never closed, so each lies inside the one before. Treated as
    // markup, this would mean laying out 5,000 levels; as text it is one long string.
    for (int i = 0; i < 5000; ++i)
        tables += "<table><tr><td>";
    QTest::newRow("5,000 nested tables") << tables + "deep";
    // Opening a FIFO for reading normally blocks until something writes to it, so a picture loader
    // that followed this name could hang. OUTSIDE is replaced in the test, where the real path is
    // known.
    QTest::newRow("pictures outside and on a FIFO") << "<img src=\"OUTSIDE\"><img src=\"fifo.png\"> Kite";
    // The entity has to show as typed: turning it into a plain ampersand would already mean the
    // value was read as markup.
    QTest::newRow("markup") << "<b>bold</b> &amp; <i>more</i>";
}

// Whatever a value holds, the rows measure and show it as the text it is: no layout of its
// markup, no picture it names opened, the FIFO beside the program included.
void TestMetadataInspector::valuesShownAsText()
{
    QFETCH(QString, value);
    PlantedPictures planted(m_dir->path());
    QVERIFY(planted.isValid());
    value.replace("OUTSIDE", planted.outsidePicture());
    m_asset->setPropertyValue("vesk", "kind", value);
    // A template is a file a stranger may have written: its captions are text too.
    QFile tpl(m_dir->filePath("inspector_en.xml"));
    QVERIFY(tpl.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Escaping keeps the template well-formed with the value inside an attribute. The XML parser
    // undoes it, so the caption is the original value again, as the comparison with the label's
    // text shows.
    tpl.write(QByteArray(kTemplate).replace("Field notes", value.toHtmlEscaped().toUtf8()));
    tpl.close();
    QVERIFY(m_inspector->LoadTemplate(m_dir->filePath("inspector_en.xml")));

    // Started after the template is loaded, so the time covers building, measuring, resizing and
    // drawing the rows.
    QElapsedTimer timer;
    timer.start();
    load(false);
    m_inspector->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_inspector.get()));
    m_inspector->resize(260, 420);
    // Renders the widget into a pixmap, so the rows are painted even where the window itself would
    // not be.
    m_inspector->grab();
    QApplication::processEvents();
    const qint64 elapsed = timer.elapsed();

    QVERIFY(planted.untouched());
    QCOMPARE(row("Kind")->text(1), value);
    QCOMPARE(m_inspector->listView()->label()->textFormat(), Qt::PlainText);
    QCOMPARE(m_inspector->notesLabel()->text(), value);
    QCOMPARE(m_inspector->notesLabel()->textFormat(), Qt::PlainText);
    // A hang guard: what it catches takes minutes or never ends; 60 s is far beyond a sanitized
    // build on a loaded two-core machine.
    QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
}

// A picture's annotations are separate texts: one line each, not run together.
void TestMetadataInspector::annotationsOnLinesOfTheirOwn()
{
    const QString ns = QString::fromLatin1(kNs) + " xmlns:asset=\"http://ns.example.org/asset/1.0/\"";
    QFile f(m_sidecar);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The entries differ in their attributes, and the last has no type. The row shows just their
    // texts, in document order, joined by line breaks.
    f.write(packet(QString::fromLatin1(kAssetBody)
                       + "<asset:annotations base=\"640,480\"><ant pos=\"1,1\" type=\"plum\">Plumage note</ant>"
                         "<ant pos=\"2,2\" type=\"user\">User note</ant><ant pos=\"3,3\">new</ant></asset:annotations>",
                   ns));
    f.close();
    QVERIFY(m_asset->Load(m_sidecar));
    QFile tpl(m_dir->filePath("inspector_en.xml"));
    QVERIFY(tpl.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tpl.write(R"(<template><properties><alt><li>en</li></alt><section name="Asset">
      <property name="dc:title" caption="Title"/><property name="asset:annotations" caption="Annotations"/>
      </section></properties></template>)");
    tpl.close();
    QVERIFY(m_inspector->LoadTemplate(m_dir->filePath("inspector_en.xml")));
    load(false);
    QCOMPARE(row("Annotations")->text(1), QString("Plumage note\nUser note\nnew"));
    // A value of one text is that text.
    QCOMPARE(row("Title")->text(1), QString("Red Kite"));
}

// A value of 4 MB is measured and drawn on its first screens, as one of 400 KB is: both rows are
// as tall, the row keeps the whole value, and a row taller than the view is read by scrolling.
void TestMetadataInspector::longValueShownInPart()
{
    QTreeWidget* view = m_inspector->listView();
    m_inspector->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_inspector.get()));
    // Reloads for each value, since rows take their text when they are built, and paints once
    // before measuring so that the height is final.
    auto rowHeight = [&](const QString& value) {
        m_asset->setPropertyValue("vesk", "kind", value);
        load(false);
        m_inspector->grab();
        QApplication::processEvents();
        return view->visualItemRect(row("Kind")).height();
    };
    QString value;
    // The phrase has 29 characters, so the loop ends after 13,794 rounds at 400,026. Ten copies of
    // that make 4,000,260 for the second measurement.
    while (value.size() < 400000)
        value += QStringLiteral("Milvus milvus, the red kite; ");
    const int shorter = rowHeight(value);
    value = value.repeated(10);
    const int longer = rowHeight(value);
    QCOMPARE(longer, shorter);
    QCOMPARE(row("Kind")->text(1), value);
    // The scrolling check below needs a row more than two views high: after moving down one whole
    // view, the same row must still fill the top.
    QVERIFY2(longer > 2 * view->viewport()->height(), qPrintable(QString::number(longer)));

    view->scrollToItem(row("Kind"), QAbstractItemView::PositionAtTop);
    QCOMPARE(view->itemAt(2, 2), row("Kind"));
    // Adding the viewport's height works because the scroll bar counts pixels. If it counted rows,
    // the view would jump past this one.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + view->viewport()->height());
    QCOMPARE(view->itemAt(2, 2), row("Kind"));
    // Drawn on the same piece it is measured on.
    QVERIFY(qobject_cast<ShownTextDelegate*>(view->itemDelegate()));
}

// Notes of 1,000,000 lines, and a value as long, fill their editors only as far as the plain form
// of a page keeps, read-only; saving an edit of another property writes the notes back as they
// were, byte for byte.
void TestMetadataInspector::longNotesShownInPartAndKept()
{
    QString notes;
    // Each line is one letter, cycling from a to z, and a line break, which makes 2,000,000
    // characters in a million lines.
    for (int i = 0; i < 1000000; ++i)
        notes += QLatin1Char('a' + i % 26) + QStringLiteral("\n");
    QFile t(m_dir->filePath("taxon.xmp"));
    QVERIFY(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
    t.write(packet(QStringLiteral("<dc:title>Milvus milvus</dc:title><vesk:notes>") + notes
                   + QStringLiteral("</vesk:notes><vesk:family>Accipitridae</vesk:family>")));
    t.close();
    QVERIFY(m_taxon->Load(m_dir->filePath("taxon.xmp")));
    QFile a(m_sidecar);
    QVERIFY(a.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The same text is put in a property of the asset, so the value editor meets it as well as the
    // notes field.
    a.write(packet(QStringLiteral("<vesk:kind>") + notes + QStringLiteral("</vesk:kind>")));
    a.close();
    QVERIFY(m_asset->Load(m_sidecar));
    QFile tpl(m_dir->filePath("inspector_en.xml"));
    QVERIFY(tpl.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tpl.write(R"(<template><properties><alt><li>en</li></alt>
      <notes><property name="vesk:notes" caption="Field notes" editable="1"/></notes>
      <section name="Asset"><property name="vesk:kind" caption="Kind" editable="1"/>
      <property name="vesk:family" caption="Family" editable="1"/></section></properties></template>)");
    tpl.close();
    QVERIFY(m_inspector->LoadTemplate(m_dir->filePath("inspector_en.xml")));
    // The reference for the comparison at the end, read before the inspector has touched the
    // document.
    const QByteArray before = readAll(m_dir->filePath("taxon.xmp"));

    load(true);
    QTextEdit* field = m_inspector->notesField();
    QVERIFY(field->isReadOnly());
    // A text document has one block per line, so the full notes would give about a million. A
    // count below 1,000 shows that only a part was put in.
    QVERIFY2(field->document()->blockCount() < 1000, qPrintable(QString::number(field->document()->blockCount())));
    QVERIFY(field->toPlainText().startsWith(QStringLiteral("Too long to edit here")));
    QVERIFY(!m_taxon->m_modified);

    m_inspector->listView()->setCurrentItem(row("Kind"));
    QTextEdit* editor = m_inspector->valueEditor();
    QVERIFY(editor->isVisibleTo(m_inspector.get()));
    QVERIFY(editor->isReadOnly());
    QVERIFY(editor->document()->blockCount() < 1000);
    QVERIFY(!m_asset->m_modified);
    // The editor holds a shortened form, and opening it must not write that form back over the
    // full value.
    QCOMPARE(m_asset->getPropertyValue("vesk", "kind"), notes);

    // Family belongs to the taxon, so this edit makes Apply rewrite the very file that holds the
    // long notes.
    edit(row("Family"), "Accipitridae Vigors");
    QVERIFY(m_taxon->m_modified);
    m_inspector->applyButton()->click();
    const QByteArray after = readAll(m_dir->filePath("taxon.xmp"));
    QVERIFY(after.contains("Accipitridae Vigors"));
    const QByteArray open = "<vesk:notes>";
    const QByteArray close = "</vesk:notes>";
    // Cuts out the notes from the opening tag up to the closing one. Without an opening tag the
    // result is empty.
    auto stored = [&](const QByteArray& bytes) {
        const qsizetype from = bytes.indexOf(open);
        return from < 0 ? QByteArray() : bytes.mid(from, bytes.indexOf(close, from) - from);
    };
    // The opening tag is 12 bytes and the text 2,000,000, so 2,000,012 are expected. The check
    // also keeps the comparison below from passing on two empty arrays.
    QVERIFY(stored(before).size() > 2000000);
    QCOMPARE(stored(after), stored(before));
}

void TestMetadataInspector::notesAreTriedAsTheyOpen_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<bool>("costly");
    QTest::addColumn<bool>("replaced"); // by the next asset's empty notes before the verdict
    // Each sentence has 31 characters, which with the 499 line breaks makes 15,999, against
    // 490,000 without a single break in the costly row.
    const QString lines = QStringList(500, QStringLiteral("The red kite soars over fields.")).join(QLatin1Char('\n'));
    QTest::newRow("490,000 letters in one line") << QString(490000, QLatin1Char('a')) << true << false;
    QTest::newRow("500 short lines") << lines << false << false;
    QTest::newRow("500 short lines, replaced meanwhile") << lines << false << true;
}

// Notes from content are shown editable once the layout worker has laid them out at the field's
// width: read-only in their plain form until then, the window answering meanwhile; else read-only
// in part. Nothing the program puts in the field is taken for an edit of the user's.
void TestMetadataInspector::notesAreTriedAsTheyOpen()
{
    QFETCH(QString, notes);
    QFETCH(bool, costly);
    QFETCH(bool, replaced);
    // These calls are static, so they act on the whole process and not just on this inspector. The
    // worker has to be ready before load(), or the notes could not be tried as they open.
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    LayoutBackstop::setLoadAllowanceMs(10 * 60 * 1000);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    QFile t(m_dir->filePath("taxon.xmp"));
    QVERIFY(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
    t.write(packet(QStringLiteral("<dc:title>Milvus milvus</dc:title><vesk:notes>") + notes + QStringLiteral("</vesk:notes>")));
    t.close();
    QVERIFY(m_taxon->Load(m_dir->filePath("taxon.xmp")));
    QFile tpl(m_dir->filePath("inspector_en.xml"));
    QVERIFY(tpl.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tpl.write(R"(<template><properties><alt><li>en</li></alt>
      <notes><property name="vesk:notes" caption="Field notes" editable="1"/></notes>
      <section name="Asset"><property name="vesk:kind" caption="Kind" editable="1"/></section></properties></template>)");
    tpl.close();
    QVERIFY(m_inspector->LoadTemplate(m_dir->filePath("inspector_en.xml")));
    // The field belongs to the inspector and outlasts load(), so the spy can be attached before
    // any notes are put in.
    QTextEdit* field = m_inspector->notesField();
    QSignalSpy changed(field, &QTextEdit::textChanged);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    // Ticks arrive only while the event loop runs, so counting them shows whether the window could
    // still answer.
    timer.start(10);

    load(true);
    const TriedRichText* tried = field->findChild<TriedRichText*>(QStringLiteral("editorText"));
    QVERIFY(tried);
    // The costly notes must still be waiting for their verdict at this point. Short ones may
    // already have theirs, so the read-only check applies only while they are pending.
    QVERIFY(tried->pending() || !costly);
    if (tried->pending())
        QVERIFY(field->isReadOnly());
    if (replaced) {
        // As the inspector empties it for the next asset: unheard.
        const QSignalBlocker quiet(field);
        // With signals on, clear() would emit textChanged and the inspector would take it for the
        // user deleting the notes.
        field->clear();
    }
    // Whatever load() emitted is counted by now; from here on, the verdict must not add a single
    // signal.
    const int cleared = changed.size();
    // Keeps the event loop running while it waits, which lets both the worker's answer and the
    // timer through.
    QVERIFY(QTest::qWaitFor([tried] { return !tried->pending(); }, 10 * 60 * 1000));
    if (costly)
        QVERIFY2(ticks > 0, "the window's timer never fired while the worker tried the notes");
    QCOMPARE(changed.size(), cleared);
    // A verdict that arrives after the field was emptied must not bring the earlier asset's notes
    // back.
    if (replaced) {
        QVERIFY(field->toPlainText().isEmpty());
    } else if (costly) {
        QVERIFY(field->isReadOnly());
        QVERIFY(field->toPlainText().startsWith(QStringLiteral("Too long to edit here")));
    } else {
        QVERIFY(!field->isReadOnly());
        QCOMPARE(field->toPlainText(), notes);
    }
    // Whichever way the trial ended, the program changed the field and not the user, so the taxon
    // stays unmodified.
    QVERIFY(!m_taxon->m_modified);
    LayoutBackstop::setWorkerProgram(QString());
}

} // namespace tst_MetadataInspector_cpp

// Creates the QApplication that the widgets need and runs the tests. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_MetadataInspector_cpp::TestMetadataInspector)
#include "tst_MetadataInspector.moc"
