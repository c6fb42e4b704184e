// The pane's heading as the user edits it, and the tile captions written, shown and hidden.
#include "testutil_pane.h"

#include "CAssetList.h"
#include "CPresenter.h"
#include "CTaxon.h"
#include "HeadingTextEdit.h"
#include "XMP_Metadata.h"

#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace PaneTest;

namespace {
void showTaxon(Content& c, CPresenter* pane, const QList<QPair<QString, OSType>>& assets, OSType layout)
{
    std::unique_ptr<CAssetList> list(c.makeList(assets));
    std::unique_ptr<CTaxon> taxon(c.makeTaxon());
    pane->SetTaxon(taxon.get(), list.get(), layout);
}

// A sidecar with an English title and description for an asset of the Gull folder.
void writeSidecar(const Content& c, const QString& base, const QString& title, const QString& description)
{
    QFile f(c.src1 + "/Birds/Gull/" + base + ".xmp");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
             "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
             "xmlns:asset=\"http://ns.example.org/asset/\"><asset:taxon>GULL01</asset:taxon>"
             "<dc:title><rdf:Alt><rdf:li xml:lang=\"en\">"
             + title + "</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt><rdf:li xml:lang=\"en\">" + description
             + "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>")
                .toUtf8());
}
} // namespace

class tst_PresenterHeading : public QObject
{
    Q_OBJECT
private slots:
    void editedTitleRenamesTheCurrentEntry();
    void captionsShownAndHiddenPerTemplate();
    void appliedChangesKeepTheCaptionRule();
};

void tst_PresenterHeading::editedTitleRenamesTheCurrentEntry()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c;
    std::unique_ptr<CPresenter> pane(c.makePane());
    showTaxon(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'quad');
    pane->OnPresenterAction('sngl');
    QCOMPARE(pane->historyCount(), 2);
    const QString before = pane->history().at(0).m_title;

    HeadingTextEdit* heading = pane->heading();
    QVERIFY(heading->isReadOnly());
    QSignalSpy edited(heading, &HeadingTextEdit::headingChanged);
    pane->setHeading("<b>written by the pane</b>");
    QCOMPARE(edited.count(), 0);

    std::unique_ptr<QMenu> menu(heading->createPopupMenu(QPoint()));
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QString("Edit Title"));
    QVERIFY(!menu->actions().first()->isChecked());
    menu->actions().first()->trigger();
    QVERIFY(!heading->isReadOnly());
    QVERIFY(heading->textCursor().hasSelection());

    // Typing replaces the selected heading; Return adds no second line.
    QTest::keyClicks(heading, "Gulls & Terns");
    QTest::keyClick(heading, Qt::Key_Return);
    QTest::keyClick(heading, Qt::Key_Enter);
    QCOMPARE(heading->document()->blockCount(), 1);
    QCOMPARE(heading->toPlainText(), QString("Gulls & Terns"));
    QVERIFY(edited.count() >= 13);
    QCOMPARE(pane->history().at(1).m_title, QString("Gulls &amp; Terns"));
    QCOMPARE(pane->history().at(0).m_title, before);

    std::unique_ptr<QMenu> again(heading->createPopupMenu(QPoint()));
    QVERIFY(again->actions().first()->isChecked());
    again->actions().first()->trigger();
    QVERIFY(heading->isReadOnly());
    QVERIFY(!heading->textCursor().hasSelection());

    // Back and Forward show the renamed entry's title as it was typed.
    pane->GoBack();
    pane->GoForward();
    QCOMPARE(heading->toPlainText(), QString("Gulls & Terns"));
    BrowserSnapshot s;
    QVERIFY(pane->getSnapshot(&s, true));
    QCOMPARE(s.m_title, QString("Gulls &amp; Terns"));
}

void tst_PresenterHeading::captionsShownAndHiddenPerTemplate()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c("[PresenterTemplates]\nspec=<map Scale=\"4\"/>\nthum=<map Scale=\"4\"/>\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    writeSidecar(c, "GULL01_000", "Gull", "On the shore");
    writeSidecar(c, "GULL01_001", "Gull", "");
    showTaxon(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}, {"GULL01_002.htm", 'html'}}, 'spec');
    QList<VeskViewer*> tiles = pane->viewers();
    QCOMPARE(tiles.size(), 3);
    // A taxon without metadata is no species page: title and description, less a dangling " - ".
    QCOMPARE(tiles.at(0)->caption(), QString("Gull - On the shore"));
    QCOMPARE(tiles.at(1)->caption(), QString("Gull"));

    QSignalSpy arranged(pane.get(), &CPresenter::LayoutChanged);
    pane->HideViewerCaptions(true);
    QCOMPARE(arranged.count(), 1);
    QVERIFY(!tiles.at(0)->isCaptionVisible());
    QVERIFY(!tiles.at(1)->isCaptionVisible());
    QVERIFY(tiles.at(2)->isCaptionVisible()); // a text page keeps its strip
    pane->HideViewerCaptions(true);
    QCOMPARE(arranged.count(), 1);

    // Each template keeps its own flag.
    pane->OnPresenterAction('thum');
    QVERIFY(pane->m_bCaptionsVisible);
    pane->OnPresenterAction('spec');
    QVERIFY(!pane->m_bCaptionsVisible);
    QVERIFY(!pane->viewers().at(0)->isCaptionVisible());

    pane->HideViewerCaptions(false);
    for (VeskViewer* v : pane->viewers())
        QVERIFY(v->isCaptionVisible());
}

// An edit applied in the inspector refreshes the caption by the pane's rule, not as the bare
// description the tile writes on its own.
void tst_PresenterHeading::appliedChangesKeepTheCaptionRule()
{
    ScriptedViewers viewers;
    RecordingPrompter prompter;
    Content c("[PresenterTemplates]\nspec=<map Scale=\"4\"/>\n");
    std::unique_ptr<CPresenter> pane(c.makePane());
    pane->resize(800, 600);
    writeSidecar(c, "GULL01_000", "Gull", "On the shore");
    writeSidecar(c, "GULL01_001", "Gull", "In flight");
    showTaxon(c, pane.get(), {{"GULL01_000.jpg", 'pict'}, {"GULL01_001.jpg", 'pict'}}, 'spec');
    QList<VeskViewer*> tiles = pane->viewers();
    QCOMPARE(tiles.size(), 2);
    XMP_Metadata* md = tiles.at(0)->getMetadata();
    QVERIFY(md);
    QVERIFY(md->setPropertyValue("dc", "title", "Herring Gull", "en"));
    pane->ApplyMetadataChanges(tiles.at(0)->m_url);
    QCOMPARE(tiles.at(0)->caption(), QString("Herring Gull - On the shore"));
    QCOMPARE(tiles.at(1)->caption(), QString("Gull - In flight"));

    pane->ApplyMetadataChanges(c.src1 + "/Birds/Gull/GULL01_009.jpg"); // shown by no tile
    QCOMPARE(tiles.at(0)->caption(), QString("Herring Gull - On the shore"));
}

QTEST_MAIN(tst_PresenterHeading)
#include "tst_PresenterHeading.moc"
