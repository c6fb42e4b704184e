#include "CAssetList.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "NavDockWindow.h"
#include "NavIconView.h"
#include "NavIconViewItem.h"
#include "NavListPrinter.h"
#include "NavListView.h"
#include "NavListViewItem.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "LayoutBackstop.h"
#include "Navigator.h"
#include "NavigatorFilters.h"
#include "Prompter.h"
#include "SettingsMap.h"
#include "ThumbnailCache.h"
#include "navtest_fixture.h"
#include "NavListItemDelegate.h"
#include "ShownTextDelegate.h"
#include "testutil_fifo.h"
#include "testutil_navtree.h"
#include "testutil_pdf.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QPdfWriter>
#include <QPainter>
#include <QPageSize>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using namespace NavFixture;

namespace {

// Answers every question and file dialog as told, and counts what was asked.
class StandInPrompter : public Prompter
{
public:
    StandInPrompter() : m_previous(Prompter::install(this)) {}
    ~StandInPrompter() override { Prompter::install(m_previous); }
    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString& text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def) override
    {
        ++questions;
        lastCaption = caption;
        lastText = text;
        lastButtons = buttons;
        lastDefault = def;
        return answer;
    }
    QString getSaveFileName(QWidget*, const QString& caption, const QString& dir, const QString&) override
    {
        lastCaption = caption;
        proposed = dir;
        return saveName;
    }
    QString getOpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return openName; }
    void warning(QWidget*, const QString& caption, const QString& text) override
    {
        warnings << caption;
        warningTexts << text;
    }
    void beep() override { ++beeps; }

    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QString saveName, openName, proposed, lastCaption, lastText;
    QMessageBox::StandardButtons lastButtons;
    QMessageBox::StandardButton lastDefault = QMessageBox::NoButton;
    QStringList warnings, warningTexts;
    int questions = 0;
    int beeps = 0;

private:
    Prompter* m_previous;
};

// Prints to a PDF file instead of asking the platform's dialog.
class PdfNavigator : public Navigator
{
public:
    using Navigator::Navigator;
    QString pdf;
    bool accept = true;
    int dialogs = 0;
    int resolution = 0; // the dialog's choice; the printer's own when 0

protected:
    bool runPrintDialog(QPrinter* printer) override
    {
        ++dialogs;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        if (resolution > 0)
            printer->setResolution(resolution);
        return accept;
    }
};

struct Seen {
    QString taxonDir;
    QStringList files;
    OSType layout = 0;
};

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

class TestNavigatorPanel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void taxonSelectedCodes();
    void clicksInIconView();
    void clicksInListView();
    void focusIsNoChoice_data();
    void focusIsNoChoice();
    void filterAndSourcePages();
    void findWrapsAround();
    void editPage();
    void saveQuestion_data();
    void saveQuestion();
    void hiddenTaxaAreSaved();
    void saveAsAndExport();
    void printsPages();
    void languageSwitch();
    void settingsRoundTrip();
    void defaultSettingsMap();
    void oversizedLanguageKeepsList();
    void linkButtonAndRename();
    void dockClose();
    void crawlHidesEmptyTaxa();
    void dropIsHandedOnLater();
    void noReentryDuringCrawl();
    void richCaptionsOnlyFromTemplate();
    void titleMarkupInCaptions();
    void richCaptionsLaidOutOnce();
    void richCaptionsAreTriedAsTheyAreDrawn_data();
    void richCaptionsAreTriedAsTheyAreDrawn();
    void longCaptionsMeasuredInPart();
    void iconsFollowThumbnailCache();
    void printListThroughDialog();
    void longListPrintAnswersThroughout();
    void listPrintEndsWithItsNavigator();
    void paneRequests();
    void refusedTaxonDropsQueuedRequest();
    void sortOrderFollowsEveryChange();
    void clickedTaxonBringsItsLayout();
    void clickOnCurrentTaxonShowsItAgain();
    void editingIsPerListAndShippedListsStayUnwritten();
    void hostileFilesInTaxonFolder_data();
    void hostileFilesInTaxonFolder();
    void listThatCannotBeOpened_data();
    void listThatCannotBeOpened();

private:
    Navigator* makeNavigator(OSType type = 'left', OSType side = 'left', int id = 1);
    Seen lastSeen;
    std::unique_ptr<Content> m_content;
    std::unique_ptr<StandInPrompter> m_prompter;
    QList<Navigator*> m_navs;
};

Navigator* TestNavigatorPanel::makeNavigator(OSType type, OSType side, int id)
{
    const QString name = "Navigator." + CommonUtils::QStringFromOSType(type);
    auto* nav = new Navigator(nullptr, name, type, side, id);
    m_navs << nav;
    nav->setSettingsManager(&m_content->settings);
    nav->setDataSourcesManager(m_content->sources);
    nav->LoadSettings();
    nav->setNameFilter("*.*;*.*");
    nav->setAssetTypesList("pict,foto,vide,maps,soun,html");
    nav->setListsDirectories(QStringList{m_content->lists, m_content->userLists});
    nav->resize(300, 600);
    // Receivers copy during the emission: the objects go right after it.
    connect(nav, &Navigator::TaxonSelected, this, [this](CTaxon* taxon, CAssetList* list, OSType layout) {
        lastSeen.taxonDir = taxon->m_dir;
        lastSeen.files.clear();
        for (const CAssetListItem* item : *list)
            lastSeen.files << item->m_fileInfo.fileName();
        lastSeen.layout = layout;
    }, Qt::DirectConnection);
    return nav;
}

void TestNavigatorPanel::init()
{
    m_content = std::make_unique<Content>();
    m_prompter = std::make_unique<StandInPrompter>();
    lastSeen = Seen();
}

void TestNavigatorPanel::cleanup()
{
    qDeleteAll(m_navs);
    m_navs.clear();
    m_prompter.reset();
    m_content.reset();
}

void TestNavigatorPanel::taxonSelectedCodes()
{
    Navigator* nav = makeNavigator();
    nav->setSelectionMode(QAbstractItemView::SingleSelection); // as while linked
    QVERIFY(nav->selectNavList("birds_en.xml"));
    QCOMPARE(nav->getCurrentNavList(false), QString("birds_en.xml"));
    QSignalSpy taxa(nav, &Navigator::TaxonSelected);
    QVERIFY(nav->FindNavTreeItemByPath("birds/gull", true));
    QCOMPARE(taxa.count(), 1);
    QCOMPARE(lastSeen.layout, OSType('quad'));
    QCOMPARE(lastSeen.files, (QStringList{"GULL01_01.jpg", "GULL01_03.png", "EXTRA1_01.jpg", "GULL01_S.mov",
                                          "GULL01_txt.htm"}));
    QCOMPARE(nav->currentPath(), QString("Birds/Gull"));
    QCOMPARE(nav->iconView()->count(), 5);
    QCOMPARE(nav->listView()->topLevelItemCount(), 5);
    // The caption when there is one, else the file name, in both views.
    QCOMPARE(nav->iconView()->item(1)->text(), QString("Gull in flight"));
    QCOMPARE(nav->iconView()->item(0)->text(), QString("GULL01_01.jpg"));
    QCOMPARE(nav->listView()->topLevelItem(1)->text(0), QString("Gull in flight"));

    // Choosing it again loads nothing; a taxon without a layout gives 0.
    QVERIFY(nav->FindNavTreeItemByPath("Birds/Gull", true));
    QCOMPARE(taxa.count(), 1);
    QVERIFY(nav->FindNavTreeItemByPath("Birds/Albatross", true));
    QCOMPARE(taxa.count(), 2);
    QCOMPARE(lastSeen.layout, OSType(0));
    QCOMPARE(lastSeen.files, QStringList{"ALBA01_01.jpg"});

    // An empty path shows nothing and still reports an empty taxon.
    nav->setPath(QString(), true);
    QCOMPARE(taxa.count(), 3);
    QVERIFY(lastSeen.files.isEmpty());
    QCOMPARE(nav->iconView()->count(), 0);
}

void TestNavigatorPanel::clicksInIconView()
{
    Navigator* nav = makeNavigator();
    nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(nav));
    nav->selectNavList("birds_en.xml");
    nav->FindNavTreeItemByPath("Birds/Gull", true);
    NavIconView* view = nav->iconView();
    nav->tabWidget()->setCurrentIndex(0);
    QTest::qWait(20);
    QSignalSpy assets(nav, &Navigator::AssetSelected);

    auto* item = static_cast<NavIconViewItem*>(view->item(1));
    const QPoint pos = view->visualItemRect(item).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos);
    QCOMPARE(assets.count(), 1);
    QCOMPARE(assets.at(0).at(0).toString(), m_content->ds2 + "/Birds/Gull/GULL01_03.png");
    QCOMPARE(assets.at(0).at(1).value<OSType>(), OSType('nico'));
    QCOMPARE(assets.at(0).at(2).value<OSType>(), OSType('clik'));

    assets.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, pos);
    QVERIFY(!assets.isEmpty());
    QCOMPARE(assets.last().at(2).value<OSType>(), OSType('dclk'));
    QCOMPARE(assets.last().at(1).value<OSType>(), OSType('nico'));

    // A selection by keyboard or program is reported at once.
    assets.clear();
    view->setCurrentRow(3);
    QCOMPARE(assets.count(), 1);
    QCOMPARE(fileNameOf(assets.at(0).at(0).toString()), QString("GULL01_S.mov"));

    // Empty space reports nothing.
    assets.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 2, view->viewport()->height() - 2));
    QCOMPARE(assets.count(), 0);

    // The drag holds the asset's path as its only URL.
    view->setCurrentRow(0);
    std::unique_ptr<QMimeData> data(view->dragObject());
    QVERIFY(data);
    QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(m_content->ds2 + "/Birds/Gull/GULL01_01.jpg")});
    QVERIFY(!view->isMouseDown());
}

void TestNavigatorPanel::clicksInListView()
{
    Navigator* nav = makeNavigator();
    nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(nav));
    nav->selectNavList("birds_en.xml");
    nav->FindNavTreeItemByPath("Birds/Gull", true);
    nav->tabWidget()->setCurrentIndex(1);
    QTest::qWait(20);
    NavListView* view = nav->listView();
    QSignalSpy assets(nav, &Navigator::AssetSelected);
    const QPoint pos = view->visualItemRect(view->topLevelItem(4)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos);
    QCOMPARE(assets.count(), 1);
    QCOMPARE(fileNameOf(assets.at(0).at(0).toString()), QString("GULL01_txt.htm"));
    QCOMPARE(assets.at(0).at(1).value<OSType>(), OSType('nlst'));
    QCOMPARE(assets.at(0).at(2).value<OSType>(), OSType('clik'));
    assets.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, pos);
    QVERIFY(!assets.isEmpty());
    QCOMPARE(assets.last().at(1).value<OSType>(), OSType('nlst'));
    QCOMPARE(assets.last().at(2).value<OSType>(), OSType('dclk'));
    assets.clear();
    view->setCurrentItem(view->topLevelItem(0));
    QCOMPARE(assets.count(), 1);
    QCOMPARE(assets.at(0).at(1).value<OSType>(), OSType('nlst'));
}

void TestNavigatorPanel::focusIsNoChoice_data()
{
    QTest::addColumn<int>("before"); // the page that held the focus
    QTest::addColumn<int>("after");  // the page shown next
    QTest::newRow("List tab shown the first time") << 0 << 1;
    QTest::newRow("Icon tab shown again") << 1 << 0;
}

void TestNavigatorPanel::focusIsNoChoice()
{
    QFETCH(int, before);
    QFETCH(int, after);
    Navigator* nav = makeNavigator();
    nav->show();
    nav->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(nav));
    nav->selectNavList("birds_en.xml");
    nav->FindNavTreeItemByPath("Birds/Gull", true);
    QAbstractItemView* views[] = {nav->iconView(), nav->listView()};
    nav->tabWidget()->setCurrentIndex(before);
    views[before]->setFocus(Qt::MouseFocusReason); // as a click in it leaves it
    QSignalSpy assets(nav, &Navigator::AssetSelected);

    // The page shown passes the focus to its view, which makes an item current by itself.
    nav->tabWidget()->setCurrentIndex(after);
    QAbstractItemView* view = views[after];
    QVERIFY(view->hasFocus());
    QVERIFY(view->currentIndex().isValid());
    QCOMPARE(assets.count(), 0);

    // The user's first key there is a choice.
    QTest::keyClick(view, Qt::Key_End);
    QCOMPARE(assets.count(), 1);
    QCOMPARE(fileNameOf(assets.at(0).at(0).toString()), QString("GULL01_txt.htm"));
    QCOMPARE(assets.at(0).at(1).value<OSType>(), after == 0 ? OSType('nico') : OSType('nlst'));
}

void TestNavigatorPanel::filterAndSourcePages()
{
    Navigator* nav = makeNavigator();
    nav->selectNavList("birds_en.xml");
    nav->FindNavTreeItemByPath("Birds/Gull", true);

    const QList<QCheckBox*> filters = nav->filterCheckBoxes();
    QCOMPARE(filters.size(), 4);
    QCOMPARE(filters.at(0)->text(), QString("Pictures"));
    QPushButton* apply = nav->pageButton("Find", "Apply");
    QVERIFY(!apply->isEnabled());
    filters.at(0)->setChecked(false);
    QVERIFY(apply->isEnabled());
    QCOMPARE(lastSeen.files.size(), 5); // nothing changes before Apply
    apply->click();
    QVERIFY(!apply->isEnabled());
    QCOMPARE(lastSeen.files, (QStringList{"GULL01_S.mov", "GULL01_txt.htm"}));

    // "Clear" unchecks every box and empties the caption filter; "All" checks them again.
    nav->captionFilterField()->setText("gull");
    nav->pageButton("Find", "Clear")->click();
    QVERIFY(nav->captionFilterField()->text().isEmpty());
    for (QCheckBox* c : nav->filterCheckBoxes())
        QVERIFY(!c->isChecked());
    nav->pageButton("Find", "All")->click();
    nav->captionFilterField()->setText("FLIGHT");
    nav->pageButton("Find", "Apply")->click();
    QCOMPARE(lastSeen.files, QStringList{"GULL01_03.png"});
    nav->captionFilterField()->clear();

    // Source page: a disabled data source has a disabled box; src3 is off until applied.
    const QList<QCheckBox*> sources = nav->sourceCheckBoxes();
    QCOMPARE(sources.size(), 4);
    QVERIFY(sources.at(0)->isEnabled());
    QVERIFY(!sources.at(3)->isEnabled());
    QVERIFY(!sources.at(2)->isChecked());
    sources.at(2)->setChecked(true);
    nav->pageButton("Source", "Apply")->click();
    QVERIFY(lastSeen.files.contains("GULL01_04.jpg"));

    nav->SaveSettings();
    SettingsMap map;
    QVERIFY(m_content->settings.GetSettingsMap("Navigators", "left", &map));
    QCOMPARE(map.GetSetting("FiltersEnabled"), QString("1,2,3,4"));
    QCOMPARE(map.GetSetting("SourcesEnabled"), QString("1,2,3,4"));
}

void TestNavigatorPanel::findWrapsAround()
{
    Navigator* nav = makeNavigator();
    nav->selectNavList("birds_en.xml");
    nav->setSortOrder(1);
    nav->findField()->setText("GULL");
    nav->OnToolBarActionFind();
    QCOMPARE(nav->navTree()->currentItem()->text(0), QString("Gull"));
    nav->OnToolBarActionFind();
    QCOMPARE(nav->navTree()->currentItem()->text(0), QString("Great Gull"));
    nav->OnToolBarActionFind();
    QCOMPARE(nav->navTree()->currentItem()->text(0), QString("Gull"));
    QCOMPARE(m_prompter->beeps, 0);
    // Another text starts from the top again; a text found nowhere beeps.
    nav->findField()->setText("birds");
    nav->OnToolBarActionFind();
    QCOMPARE(nav->navTree()->currentItem()->text(0), QString("Birds"));
    nav->findField()->setText("penguin");
    nav->OnToolBarActionFind();
    QCOMPARE(m_prompter->beeps, 1);
    QCOMPARE(nav->navTree()->currentItem()->text(0), QString("Birds"));
    nav->findField()->clear();
    nav->OnToolBarActionFind();
    QCOMPARE(m_prompter->beeps, 2);
}

void TestNavigatorPanel::editPage()
{
    Navigator* nav = makeNavigator();
    const QString mine = m_content->userLists + "/mybirds.xml"; // the lists that come with it are not edited
    writeBytes(mine, listFile("Birds", kBirdTaxa()));
    QVERIFY(nav->LoadList(mine));
    nav->setSortOrder(1);
    QVERIFY(nav->navTree()->isEditable());
    QVERIFY(nav->FindNavTreeItemByPath("Birds/GreatGull", true));
    QCOMPARE(nav->editName()->text(), QString("Great Gull"));
    QCOMPARE(nav->editPath()->text(), QString("Birds/GreatGull"));
    QCOMPARE(nav->editOrder()->text(), QString("000003"));
    QCOMPARE(nav->editNotes()->toPlainText(), QString("big"));
    QPushButton* apply = nav->pageButton("Edit", "Apply");
    QVERIFY(!apply->isEnabled());

    QSignalSpy taxa(nav, &Navigator::TaxonSelected);
    nav->editNotes()->setPlainText("very big");
    QVERIFY(apply->isEnabled());
    apply->click();
    QVERIFY(!apply->isEnabled());
    QCOMPARE(taxa.count(), 0); // notes alone do not reload
    QVERIFY(nav->isModified());
    auto* item = static_cast<NavTreeItem*>(nav->navTree()->currentItem());
    QCOMPARE(item->getNotes(), QString("very big"));

    // A new order sorts the item among its siblings.
    nav->editOrder()->setText("000000");
    apply->click();
    QCOMPARE(item->parent()->child(0), item);
    QCOMPARE(item->text(1), QString("000000"));

    // A new path loads that taxon.
    nav->editPath()->setText("Birds/Albatross");
    apply->click();
    QCOMPARE(taxa.count(), 1);
    QCOMPARE(lastSeen.files, QStringList{"ALBA01_01.jpg"});
    QCOMPARE(nav->currentPath(), QString("Birds/Albatross"));
}

void TestNavigatorPanel::saveQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("stillModified");
    QTest::addColumn<bool>("saved");
    QTest::newRow("yes saves") << int(QMessageBox::Yes) << true << true << false << true;
    QTest::newRow("yes, save fails") << int(QMessageBox::Yes) << false << false << true << false;
    QTest::newRow("no discards") << int(QMessageBox::No) << true << true << false << false;
    QTest::newRow("cancel keeps") << int(QMessageBox::Cancel) << true << false << true << false;
    QTest::newRow("escape is cancel") << int(QMessageBox::NoButton) << true << false << true << false;
}

void TestNavigatorPanel::saveQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, writable);
    QFETCH(bool, result);
    QFETCH(bool, stillModified);
    QFETCH(bool, saved);
    Navigator* nav = makeNavigator();
    const QString file = m_content->userLists + "/mine.xml";
    writeBytes(file, listFile("Mine", kBirdTaxa()));
    QVERIFY(nav->LoadList(file));
    QVERIFY(nav->QuerySaveChanges()); // not modified: no question
    QCOMPARE(m_prompter->questions, 0);
    NavFixture::writeBytes(file, "replaced");
    nav->navTree()->topLevelItem(0)->setText(0, "Renamed birds");
    nav->setModified(true);
    if (!writable) {
        // A folder where the file was: the save cannot replace it.
        QFile::remove(file);
        QDir().mkpath(file);
    }
    m_prompter->answer = QMessageBox::StandardButton(answer);
    QCOMPARE(nav->QuerySaveChanges(), result);
    QCOMPARE(m_prompter->questions, 1);
    QCOMPARE(m_prompter->lastCaption == "Save List?" || m_prompter->lastCaption == "Error: Save List", true);
    QCOMPARE(m_prompter->lastButtons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(m_prompter->lastDefault, QMessageBox::Yes);
    QCOMPARE(m_prompter->beeps, 1);
    QCOMPARE(nav->isModified(), stillModified);
    if (writable) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.contains("Renamed birds"), saved);
        QCOMPARE(bytes.contains("<title>Mine</title>"), saved);
    } else {
        QCOMPARE(m_prompter->warnings, QStringList{"Error: Save List"});
    }
}

void TestNavigatorPanel::hiddenTaxaAreSaved()
{
    Navigator* nav = makeNavigator();
    nav->selectNavList("birds_en.xml");
    QTreeWidgetItem* albatross = nullptr;
    for (QTreeWidgetItemIterator it(nav->navTree()); *it; ++it)
        if ((*it)->text(0) == "Albatross")
            albatross = *it;
    QVERIFY(albatross);
    albatross->setHidden(true);
    const QString file = m_content->userLists + "/copy.xml";
    QVERIFY(nav->SaveList(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains("Albatross"));
}

void TestNavigatorPanel::saveAsAndExport()
{
    Navigator* nav = makeNavigator();
    nav->NewList();
    QVERIFY(!nav->isModified());
    QCOMPARE(nav->getCurrentNavList(true), QString());
    nav->setModified(true);
    // "Save List" stays off for a list without a file.
    QAction* save = nullptr;
    for (QAction* a : nav->listMenu()->actions())
        if (a->data().toInt() == 102)
            save = a;
    QVERIFY(save && !save->isEnabled());
    m_prompter->saveName = m_content->userLists + "/fresh";
    QVERIFY(nav->SaveListAs());
    QVERIFY(m_prompter->proposed.endsWith("/newlist.xml"));
    QCOMPARE(nav->getCurrentNavList(true), m_content->userLists + "/fresh.xml");
    QVERIFY(QFile::exists(m_content->userLists + "/fresh.xml"));
    QVERIFY(!nav->isModified());
    // The combo offers the saved list at once, under the title it took from its name, as the current one.
    QCOMPARE(nav->listFiles().value(nav->listCombo()->currentIndex()), m_content->userLists + "/fresh.xml");
    QCOMPARE(nav->listCombo()->currentText(), QString("fresh"));

    nav->setModified(true);
    m_prompter->saveName = m_content->userLists + "/out.txt";
    QVERIFY(nav->ExportListAs());
    QCOMPARE(m_prompter->lastCaption, QString("Export List As"));
    QVERIFY(nav->isModified()); // export leaves the mark
    QFile f(m_content->userLists + "/out.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("Level"));

    m_prompter->saveName = m_content->userLists; // a folder
    QVERIFY(!nav->ExportListAs());
    QCOMPARE(m_prompter->warnings, QStringList{"Error: Export List"});
}

void TestNavigatorPanel::printsPages()
{
    QTemporaryDir dir;
    QString text = "<b>Birds</b><br>";
    for (int i = 0; i < 400; ++i)
        text += QString("&nbsp;&nbsp;&nbsp;&nbsp;Taxon %1<br>").arg(i);
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    const int pages = NavListPrinter::printToPdf(dir.path() + "/list.pdf", text, font);
    QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
    QVERIFY(QFileInfo(dir.path() + "/list.pdf").size() > 0);
    QCOMPARE(NavListPrinter::printToPdf(dir.path() + "/short.pdf", "<b>One</b>", font), 1);
    QCOMPARE(NavListPrinter::marginFor(1200), 944);

    // Captions that lay out within bounds on the screen, printed at 1,200 dpi (12.5 times its
    // pixels): measured in the printer's units before the layout, the printing ends.
    QPdfWriter writer(dir.path() + "/tall.pdf");
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    QVERIFY(painter.begin(&writer));
    const int tall = NavListPrinter::print(&painter, &writer, "<p style=\"line-height:400px\">" + QString("x<br>").repeated(1700) + "</p>", font);
    painter.end();
    QVERIFY2(tall >= 1 && tall <= 1000, qPrintable(QString::number(tall)));
}

void TestNavigatorPanel::languageSwitch()
{
    Navigator* nav = makeNavigator();
    QCOMPARE(nav->listTitles(), (QStringList{"Birds", "Plain"}));
    QVERIFY(nav->selectNavList("birds_en.xml"));
    QVERIFY(nav->toolButton("NavLangBtn")->isEnabled());
    nav->FindNavTreeItemByPath("Birds/Gull", true);
    QSignalSpy language(nav, &Navigator::LanguageChanged);
    QSignalSpy loaded(nav, &Navigator::ListLoaded);
    nav->OnNamingLanguageChanged(int('de  '), true);
    QCOMPARE(nav->getCurrentNavList(false), QString("birds_de.xml"));
    QCOMPARE(nav->listTitles(), (QStringList{QString::fromUtf8("Vögel"), "Plain"}));
    QCOMPARE(nav->listCombo()->currentText(), QString::fromUtf8("Vögel"));
    QCOMPARE(static_cast<NavTreeItem*>(nav->navTree()->currentItem())->getPath(), QString("Birds/Gull"));
    QCOMPARE(nav->currentPath(), QString("Birds/Gull"));
    QVERIFY(!language.isEmpty());
    QCOMPARE(language.last().at(0).toInt(), int('de  '));
    QCOMPARE(loaded.last().at(0).toString(), QString::fromUtf8("Vögel"));
    QCOMPARE(nav->namingLanguage(), QString("de"));

    // No version for the language: the first list offered.
    nav->OnNamingLanguageChanged(int('fr  '), true);
    QCOMPARE(nav->getCurrentNavList(false), QString("plain.xml"));
    QVERIFY(!nav->toolButton("NavLangBtn")->isEnabled());
    QCOMPARE(nav->namingLanguage(), QString("fr"));

    // The menu lists the naming languages with the current one checked.
    nav->OnNamingLanguageChanged(int('en  '), false);
    QMenu* menu = nav->namingLanguageMenu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QString("Deutsch"));
    QVERIFY(menu->actions().at(1)->isChecked());
    QVERIFY(!menu->actions().at(0)->isChecked());

    // Opening a list of another language follows it.
    m_prompter->openName = m_content->lists + "/birds_de.xml";
    nav->OpenList();
    QCOMPARE(nav->namingLanguage(), QString("de"));
    QCOMPARE(language.last().at(0).toInt(), int('de  '));
}

void TestNavigatorPanel::settingsRoundTrip()
{
    {
        Navigator* nav = makeNavigator();
        nav->selectNavList("birds_en.xml");
        nav->setSortOrder(1);
        nav->FindNavTreeItemByPath("Birds/Albatross", true);
        nav->filterCheckBoxes().at(1)->setChecked(false);
        nav->FilterApplyChanges();
        nav->OnNamingLanguageChanged(int('en  '), false);
        nav->SaveSettings();
    }
    QCOMPARE(m_content->settings.GetSetting("Navigator.left", "NavList"), QString("birds_en.xml"));
    QCOMPARE(m_content->settings.GetSetting("Navigator.left", "Path"), QString("Birds/Albatross"));
    QCOMPARE(m_content->settings.GetSettingInt("Navigator.left", "SortOrder"), 1);

    Navigator* again = makeNavigator('left', 'left', 2);
    QCOMPARE(again->sortOrder(), 1);
    QVERIFY(!again->filterCheckBoxes().at(1)->isChecked());
    QVERIFY(again->filterCheckBoxes().at(0)->isChecked());
    QVERIFY(again->selectNavList(m_content->settings.GetSetting("Navigator.left", "NavList")));
    QSignalSpy taxa(again, &Navigator::TaxonSelected);
    again->RestoreSavedPath();
    QCOMPARE(taxa.count(), 0); // restored quietly
    QCOMPARE(again->currentPath(), QString("Birds/Albatross"));
    QCOMPARE(again->iconView()->count(), 1);
    QCOMPARE(again->settingsMap()->GetSetting("Language"), QString("en"));
}

// A megabyte of text as the naming language (a hand-edited or damaged "Vesk.ini"): the list
// named in the settings is still loaded at start, and still named there after quitting; so is
// a list whose file is away for a run.
void TestNavigatorPanel::oversizedLanguageKeepsList()
{
    // Start and quit as the main window does: the list named in the settings, then the file saved.
    auto run = [this]() -> Navigator* {
        if (!m_content->ini->Load(m_content->iniPath))
            return nullptr;
        Navigator* nav = makeNavigator();
        nav->selectNavList(m_content->settings.GetSetting("Navigator.left", "NavList"));
        nav->SaveSettings();
        return m_content->ini->Save() ? nav : nullptr;
    };
    QString text = m_content->iniText();
    text.replace("Language=\"en\"", "Language=\"" + QString(1 << 20, QLatin1Char('x')) + "\"");
    text += "[Navigator.left]\nNavList=birds_en.xml\n";
    writeBytes(m_content->iniPath, text.toUtf8());
    QTest::ignoreMessage(QtWarningMsg,
                         "Navigator::LoadSettings : Language is no language code, \"en\" taken [xxxxxxxxxxxxxxxx...]");
    Navigator* nav = run();
    QVERIFY(nav);
    QCOMPARE(nav->getCurrentNavList(false), QString("birds_en.xml"));
    QCOMPARE(nav->listTitles(), (QStringList{"Birds", "Plain"}));
    CIniSettings reread;
    QVERIFY(reread.Load(m_content->iniPath, true));
    QCOMPARE(reread.GetSetting("Navigator.left", "NavList"), QString("birds_en.xml"));
    SettingsMap map;
    QVERIFY(m_content->settings.GetSettingsMap("Navigators", "left", &map));
    QCOMPARE(map.GetSetting("Language"), QString("en"));

    QVERIFY(QFile::rename(m_content->lists + "/birds_en.xml", m_content->lists + "/birds_en.away"));
    nav = run();
    QVERIFY(nav);
    QVERIFY(nav->getCurrentNavList(false).isEmpty());
    QVERIFY(reread.Load(m_content->iniPath, true));
    QCOMPARE(reread.GetSetting("Navigator.left", "NavList"), QString("birds_en.xml"));
}

void TestNavigatorPanel::defaultSettingsMap()
{
    QTest::ignoreMessage(QtWarningMsg, "Navigator::LoadSettings: Unable to load settings map [comp]. Creating default");
    Navigator* nav = makeNavigator('comp', 'rght', 3);
    SettingsMap map;
    QVERIFY(m_content->settings.GetSettingsMap("Navigators", "comp", &map));
    QCOMPARE(map.GetSetting("Editable"), QString("0"));
    QCOMPARE(map.GetSetting("FiltersEnabled"), QString("1,2,3,4,5,6,7,8,9"));
    QVERIFY(!nav->navTree()->isEditable());
    QCOMPARE(nav->filterCheckBoxes().size(), 4);
    for (QCheckBox* c : nav->sourceCheckBoxes().mid(0, 3))
        QVERIFY(c->isChecked());
    QTest::ignoreMessage(QtWarningMsg, "Navigator::LoadSettings: Unable to load settings map [user]. Creating default");
    Navigator* user = makeNavigator('user', 'left', 4);
    QVERIFY(user->navTree()->isEditable());
}

void TestNavigatorPanel::linkButtonAndRename()
{
    Navigator* nav = makeNavigator('left', 'left', 7);
    QSignalSpy linked(nav, &Navigator::ActionLinked);
    QToolButton* link = nav->toolButton("NavLinkBtn");
    link->click();
    link->click();
    QCOMPARE(linked.count(), 2);
    QCOMPARE(linked.at(0), (QList<QVariant>{7, false}));
    QCOMPARE(linked.at(1), (QList<QVariant>{7, true}));

    const QString mine = m_content->userLists + "/mybirds.xml";
    writeBytes(mine, listFile("Birds", kBirdTaxa()));
    QVERIFY(nav->LoadList(mine));
    QSignalSpy loaded(nav, &Navigator::ListLoaded);
    QVERIFY(!nav->isModified());
    QTreeWidgetItem* root = nav->navTree()->topLevelItem(0);
    nav->OnItemRenamed(root, 0, "Seabirds");
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toString(), QString("Seabirds"));
    QCOMPARE(nav->navTree()->getListTitle(), QString("Seabirds"));
    QVERIFY(nav->isModified());
    nav->OnItemRenamed(root->child(0), 0, "x");
    QCOMPARE(loaded.count(), 1);

    // Switching editing with unsaved changes asks first; Cancel leaves it as it was.
    m_prompter->answer = QMessageBox::Cancel;
    nav->setEditable(false);
    QVERIFY(nav->navTree()->isEditable());
    m_prompter->answer = QMessageBox::No;
    nav->setEditable(false);
    QVERIFY(!nav->navTree()->isEditable());
    QVERIFY(!nav->tabWidget()->isTabEnabled(4));
}

void TestNavigatorPanel::dockClose()
{
    auto* dock = new NavDockWindow(nullptr, "Navigator.user");
    auto* nav = new Navigator(dock, "Navigator.user", 'user', 'left', 5);
    nav->setSettingsManager(&m_content->settings);
    QTest::ignoreMessage(QtWarningMsg, "Navigator::LoadSettings: Unable to load settings map [user]. Creating default");
    nav->LoadSettings();
    dock->setWidget(nav);
    dock->show();
    QCOMPARE(dock->getNavID(), 5);
    QSignalSpy closed(dock, &NavDockWindow::NavigatorClosed);
    nav->NewList();
    nav->setModified(true);
    m_prompter->answer = QMessageBox::Cancel;
    QVERIFY(!dock->close());
    QVERIFY(dock->isVisible());
    QVERIFY(!dock->isClosing());
    QCOMPARE(closed.count(), 0);
    m_prompter->answer = QMessageBox::No;
    QVERIFY(dock->close());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).toInt(), 5);
    QVERIFY(dock->isClosing());
    delete dock;
}

void TestNavigatorPanel::crawlHidesEmptyTaxa()
{
    Navigator* nav = makeNavigator();
    nav->selectNavList("birds_en.xml");
    QSignalSpy assets(nav, &Navigator::AssetSelected);
    nav->OnCrawlPath("Birds/Gull", true, true);
    // Every icon after the first is reached once.
    QCOMPARE(assets.count(), 4);
    QVERIFY(!nav->navTree()->currentItem()->isHidden());
    nav->OnCrawlPath("Birds/GreatGull", false, true);
    QVERIFY(nav->navTree()->currentItem()->isHidden());
    QVERIFY(!nav->isCrawling());
}

void TestNavigatorPanel::dropIsHandedOnLater()
{
    Navigator* nav = makeNavigator();
    QSignalSpy dropped(nav, &Navigator::urlListDropped);
    nav->OnUrlListDropped({"/tmp/a.jpg"}, "Birds/Gull", "Gull");
    QCOMPARE(dropped.count(), 0);
    QVERIFY(dropped.wait(1000));
    QCOMPARE(dropped.at(0).at(0).toStringList(), QStringList{"/tmp/a.jpg"});
    QCOMPARE(dropped.at(0).at(1).toString(), QString("Birds/Gull"));
    QCOMPARE(dropped.at(0).at(2).toString(), QString("Gull"));
}

void TestNavigatorPanel::noReentryDuringCrawl()
{
    auto* dock = new NavDockWindow(nullptr, "Navigator.left");
    Navigator* nav = makeNavigator();
    m_navs.removeAll(nav);
    nav->setParent(dock);
    dock->setWidget(nav);
    dock->show();
    nav->selectNavList("birds_en.xml");
    QSignalSpy closed(dock, &NavDockWindow::NavigatorClosed);
    int reached = 0;
    int loads = 0;
    connect(nav, &Navigator::TaxonSelected, this, [&] {
        ++loads;
        dock->close(); // while the taxon loads
    });
    QVERIFY(nav->FindNavTreeItemByPath("Birds/Albatross", true));
    QCOMPARE(loads, 1);
    QCOMPARE(closed.count(), 0);
    // What the user may do while the crawl processes events: close the dock, crawl again.
    connect(nav, &Navigator::AssetSelected, this, [&] {
        ++reached;
        dock->close();
        nav->OnCrawlPath("Birds/Albatross", true, true);
    });
    QTest::ignoreMessage(QtWarningMsg, "Navigator::OnCrawlPath : crawl already running [1]");
    QTest::ignoreMessage(QtWarningMsg, "Navigator::OnCrawlPath : crawl already running [1]");
    QTest::ignoreMessage(QtWarningMsg, "Navigator::OnCrawlPath : crawl already running [1]");
    QTest::ignoreMessage(QtWarningMsg, "Navigator::OnCrawlPath : crawl already running [1]");
    nav->OnCrawlPath("Birds/Gull", true, false);
    QCOMPARE(reached, 4);
    QCOMPARE(loads, 2);
    QCOMPARE(closed.count(), 0);
    QVERIFY(dock->isVisible());
    QCOMPARE(nav->currentPath(), QString("Birds/Gull"));
    delete dock;
}

void TestNavigatorPanel::richCaptionsOnlyFromTemplate()
{
    Navigator* nav = makeNavigator();
    nav->selectNavList("birds_en.xml");
    nav->FindNavTreeItemByPath("Birds/Gull", true);
    QVERIFY(!nav->listView()->richTextCaptions());
    m_content->settings.SetSetting("Navigator", "CaptionTemplate", "<b>%1</b>");
    nav->ReloadCurrentPath(false);
    QVERIFY(nav->listView()->richTextCaptions());
    QCOMPARE(nav->listView()->topLevelItem(1)->text(0), QString("<b>Gull in flight</b>"));
    // Both ways of drawing run without trouble.
    nav->listView()->resize(200, 200);
    QImage image(200, 200, QImage::Format_ARGB32);
    nav->listView()->render(&image);
    m_content->settings.SetSetting("Navigator", "CaptionTemplate", "");
    nav->ReloadCurrentPath(false);
    QVERIFY(!nav->listView()->richTextCaptions());
    nav->listView()->render(&image);
}

// A sidecar title holding markup: in a rich caption template it goes in escaped and the engine,
// confined, opens nothing it names (an outside picture, a FIFO beside the program); in the
// plain list it is shown as the text it is, cut at the cell, never as a lone "<".
void TestNavigatorPanel::titleMarkupInCaptions()
{
    PlantedPictures planted(m_content->dir.path());
    QVERIFY(planted.isValid());
    const QString picture = planted.outsidePicture();
    const QString title = "<img src=\"" + picture + "\"><img src=\"fifo.png\"> Gull & co";
    NavFixture::writeBytes(m_content->ds2 + "/Birds/Gull/GULL01_03.xmp", NavFixture::titleXmp(title.toHtmlEscaped()));

    Navigator* nav = makeNavigator();
    nav->selectNavList("birds_en.xml");
    m_content->settings.SetSetting("Navigator", "CaptionTemplate", "<b>%1</b><img src=\"fifo.png\">");
    nav->FindNavTreeItemByPath("Birds/Gull", true);
    NavListView* list = nav->listView();
    QVERIFY(list->richTextCaptions());
    QTreeWidgetItem* item = list->topLevelItem(1);
    QCOMPARE(item->data(0, NavListViewItem::kRichCaptionRole).toString(),
             "<b>" + title.toHtmlEscaped() + "</b><img src=\"fifo.png\">");
    list->resize(200, 200);
    QImage image(200, 200, QImage::Format_ARGB32);
    for (int i = 0; i < 3; ++i)
        list->render(&image);

    m_content->settings.SetSetting("Navigator", "CaptionTemplate", "");
    nav->ReloadCurrentPath(false);
    QVERIFY(!list->richTextCaptions());
    QCOMPARE(list->topLevelItem(1)->text(0), title);
    list->render(&image);
    const QString shown = NavListItemDelegate::shownText(title, list->fontMetrics(), 120);
    QVERIFY2(shown.startsWith("<img src=\"") && shown.endsWith("..."), qPrintable(shown));
    QVERIFY(planted.untouched());
}

// Rich captions are laid out once for a width and a font: painting again, measuring rows, a
// caption further down or another colour lay out nothing; a change of the width, the font or
// a caption lays out what it changed.
void TestNavigatorPanel::richCaptionsLaidOutOnce()
{
    NavListView list;
    list.setRichTextCaptions(true);
    auto* delegate = qobject_cast<NavListItemDelegate*>(list.itemDelegate());
    QVERIFY(delegate);
    QTreeWidgetItem* last = nullptr;
    for (int i = 0; i < 30; ++i) {
        auto* item = new NavListViewItem(&list, last, QString("/a/%1.jpg").arg(i));
        const QString caption = QString("<b>Kite %1</b> ").arg(i) + QString(4000, QLatin1Char('k'));
        item->setText(0, caption);
        item->setData(0, NavListViewItem::kRichCaptionRole, caption);
        last = item;
    }
    list.resize(300, 30 * 22);
    QImage image(list.size(), QImage::Format_ARGB32);
    auto paintAll = [&]() {
        for (int i = 0; i < 3; ++i) {
            list.render(&image);
            for (int row = 0; row < list.topLevelItemCount(); ++row)
                list.sizeHintForIndex(list.model()->index(row, 0));
        }
    };
    // Drawn plain until the layout worker has tried them, then rich.
    const auto paintTried = [&]() {
        paintAll();
        QVERIFY(QTest::qWaitFor([delegate] { return !delegate->tryingCaptions(); }, 10 * 60 * 1000));
        paintAll();
    };
    LayoutBackstop::setWorkerProgram(QStringLiteral(VESK_LAYOUT_WORKER));
    LayoutBackstop::setLoadAllowanceMs(10 * 60 * 1000);
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    paintAll();
    QCOMPARE(delegate->richLayouts(), 0);
    paintTried();
    const int shown = delegate->richLayouts();
    QVERIFY2(shown > 0 && shown <= 30, qPrintable(QString::number(shown)));
    list.setCurrentItem(list.topLevelItem(2)); // drawn selected: another colour
    paintAll();
    QCOMPARE(delegate->richLayouts(), shown);

    list.resize(260, list.height());
    paintAll();
    QCOMPARE(delegate->richLayouts(), 2 * shown);
    QFont font = list.font();
    font.setPointSize(font.pointSize() + 2);
    list.setFont(font);
    paintTried();
    QCOMPARE(delegate->richLayouts(), 3 * shown);
    list.topLevelItem(0)->setData(0, NavListViewItem::kRichCaptionRole, QString("<i>Red kite</i>"));
    paintTried();
    QCOMPARE(delegate->richLayouts(), 3 * shown + 1);
}

void TestNavigatorPanel::richCaptionsAreTriedAsTheyAreDrawn_data()
{
    QTest::addColumn<QString>("standIn"); // how the worker misbehaves; none: the worker itself
    QTest::addColumn<bool>("shown");      // rich in the end
    // Cut to a line's length and bounded, no caption costs the worker its deadline: one that says
    // nothing stands for it.
    QTest::newRow("a worker that says nothing") << "stall" << false;
    QTest::newRow("the worker") << "" << true;
}

// A rich caption is drawn plain, and never laid out by the window, until the layout worker has
// laid it out; the window answers meanwhile.
void TestNavigatorPanel::richCaptionsAreTriedAsTheyAreDrawn()
{
    QFETCH(QString, standIn);
    QFETCH(bool, shown);
    if (!standIn.isEmpty())
        qputenv("VESK_STANDIN", standIn.toLatin1());
    LayoutBackstop::setWorkerProgram(standIn.isEmpty() ? QStringLiteral(VESK_LAYOUT_WORKER) : QStringLiteral(VESK_LAYOUT_STANDIN));
    LayoutBackstop::setLoadAllowanceMs(standIn.isEmpty() ? 10 * 60 * 1000 : 0);
    const auto restore = qScopeGuard([] {
        qunsetenv("VESK_STANDIN");
        LayoutBackstop::setWorkerProgram(QString());
        LayoutBackstop::setLoadAllowanceMs(0);
    });
    QVERIFY(LayoutBackstop::waitUntilReady(60000));
    NavListView list;
    list.setRichTextCaptions(true);
    auto* delegate = qobject_cast<NavListItemDelegate*>(list.itemDelegate());
    const QString caption = QStringLiteral("<b>Red kite</b> over the <i>downs</i> ") + standIn;
    auto* item = new NavListViewItem(&list, nullptr, "/a/kite.jpg");
    item->setText(0, caption);
    item->setData(0, NavListViewItem::kRichCaptionRole, caption);
    list.resize(300, 100);
    QImage image(list.size(), QImage::Format_ARGB32);
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(10);
    list.render(&image);
    QVERIFY(delegate->tryingCaptions());
    QCOMPARE(delegate->richLayouts(), 0);
    QVERIFY(QTest::qWaitFor([delegate] { return !delegate->tryingCaptions(); }, 10 * 60 * 1000));
    QVERIFY2(ticks > 0 || shown, "the window's timer never fired while the worker tried the caption");
    list.render(&image);
    QCOMPARE(delegate->richLayouts() > 0, shown);
}

// Captions of 4 MB and of 40 KB: the list's row and the icon view's item are measured and
// drawn on a piece no longer than their cell can show, in the same time whatever the length.
void TestNavigatorPanel::longCaptionsMeasuredInPart()
{
    auto paintTime = [](const QString& caption) {
        NavListView list;
        (new NavListViewItem(&list, nullptr, "/a/kite.jpg"))->setText(0, caption);
        NavIconView icons;
        new NavIconViewItem(&icons, caption, "/a/kite.jpg");
        list.resize(300, 200);
        icons.resize(300, 200);
        QImage image(300, 200, QImage::Format_ARGB32);
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer timer;
            timer.start();
            list.render(&image);
            icons.render(&image);
            best = qMin(best, timer.elapsed());
        }
        for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(&list), static_cast<QAbstractItemView*>(&icons)}) {
            QStyleOptionViewItem option;
            option.rect = view->visualRect(view->model()->index(0, 0));
            const QString shown = ShownTextDelegate::cutText(caption, option);
            if (!qobject_cast<ShownTextDelegate*>(view->itemDelegate()) || shown.size() > option.rect.width() + 4
                || !shown.startsWith("Red kite k") || view->model()->index(0, 0).data().toString() != caption)
                return std::numeric_limits<qint64>::max();
        }
        return best;
    };
    const QString start = QStringLiteral("Red kite ");
    const qint64 small = paintTime(start + QString(40000, QLatin1Char('k')));
    const qint64 large = paintTime(start + QString(4000000, QLatin1Char('k')));
    QVERIFY2(large <= 10 * small + 50, qPrintable(QString("%1 ms against %2 ms").arg(large).arg(small)));
}

void TestNavigatorPanel::iconsFollowThumbnailCache()
{
    Navigator* nav = makeNavigator();
    ThumbnailCache cache(nullptr, 10);
    nav->setThumbnailCache(&cache);
    connect(&cache, &ThumbnailCache::Updated, nav, &Navigator::OnThumbnailCacheUpdated);
    nav->selectNavList("birds_en.xml");
    nav->FindNavTreeItemByPath("Birds/Gull", true);
    const QImage before = nav->iconView()->item(0)->icon().pixmap(40, 30).toImage();
    const QImage otherBefore = nav->iconView()->item(2)->icon().pixmap(40, 30).toImage();
    QPixmap red(160, 120);
    red.fill(Qt::red);
    // A new thumbnail of an asset on show changes its icon without a reload.
    cache.insert(m_content->ds2 + "/Birds/Gull/GULL01_01.jpg", red);
    const QImage after = nav->iconView()->item(0)->icon().pixmap(40, 30).toImage();
    QVERIFY(after != before);
    QCOMPARE(QColor(after.pixel(after.width() / 2, after.height() / 2)), QColor(Qt::red));
    // Assets of other folders are not touched.
    cache.insert(m_content->ds1 + "/Birds/Extra/EXTRA1_02.jpg", red);
    QCOMPARE(nav->iconView()->item(2)->icon().pixmap(40, 30).toImage(), otherBefore);
    // The next load takes the icon from the cache.
    nav->ReloadCurrentPath(false);
    const QImage reloaded = nav->iconView()->item(0)->icon().pixmap(40, 30).toImage();
    QCOMPARE(QColor(reloaded.pixel(reloaded.width() / 2, reloaded.height() / 2)), QColor(Qt::red));
}

void TestNavigatorPanel::paneRequests()
{
    Navigator* nav = makeNavigator();
    nav->selectNavList("birds_en.xml");
    QSignalSpy taxa(nav, &Navigator::TaxonSelected);
    nav->OnAction('gotx', "Birds/Albatross");
    QCOMPARE(taxa.count(), 1);
    QCOMPARE(nav->currentPath(), QString("Birds/Albatross"));
    nav->OnAction('info', "Birds/Gull"); // other codes are ignored
    QCOMPARE(taxa.count(), 1);
    // Files of the current taxon changed, given absolute: reload; another folder: nothing.
    nav->OnAssetsChanged(m_content->ds2 + "/Birds/Albatross", true);
    QCOMPARE(taxa.count(), 2);
    nav->OnAssetsChanged(m_content->ds2 + "/Birds/Gull", true);
    QCOMPARE(taxa.count(), 2);
    nav->OnAssetsChanged("Birds/Albatross", false);
    QCOMPARE(taxa.count(), 2);
    QCOMPARE(nav->iconView()->count(), 1);
}


// The pane refuses a taxon while another was asked for during its load: the navigator goes back
// to the taxon on show, and the pane is not asked about the other one.
void TestNavigatorPanel::refusedTaxonDropsQueuedRequest()
{
    Navigator* nav = makeNavigator();
    nav->selectNavList("birds_en.xml");
    QVERIFY(nav->FindNavTreeItemByPath("Birds/Gull", true));
    QSignalSpy taxa(nav, &Navigator::TaxonSelected);
    bool refused = false;
    connect(nav, &Navigator::TaxonSelected, this, [&] {
        if (refused)
            return;
        refused = true;
        nav->setPath("Birds/GreatGull", true); // a click while the load lets events through
        nav->OnAction('stay', m_content->ds2 + "/Birds/Gull");
    }, Qt::DirectConnection);
    QTest::ignoreMessage(QtWarningMsg, "Navigator::ReturnToTaxonOnShow [1] Birds/Gull");
    nav->FindNavTreeItemByPath("Birds/Albatross", true);
    QVERIFY(refused);
    QCOMPARE(taxa.count(), 1);
    QVERIFY(lastSeen.taxonDir.endsWith("Albatross"));
    QCOMPARE(nav->currentPath(), QString("Birds/Gull"));
    QCOMPARE(nav->iconView()->count(), 5);
    QCoreApplication::processEvents();
    QCOMPARE(nav->navTree()->currentItem()->text(0), QString("Gull"));
    QCOMPARE(taxa.count(), 1);
}
void TestNavigatorPanel::printListThroughDialog()
{
    PdfNavigator nav(nullptr, "Navigator.left", 'left', 'left', 9);
    nav.PrintList(); // no settings manager: nothing, not even the dialog
    QCOMPARE(nav.dialogs, 0);
    nav.setSettingsManager(&m_content->settings);
    nav.LoadSettings();
    nav.setListsDirectories(QStringList{m_content->lists});
    QVERIFY(nav.selectNavList("birds_en.xml"));
    nav.pdf = m_content->dir.path() + "/cancelled.pdf";
    nav.accept = false;
    nav.PrintList();
    QCOMPARE(nav.dialogs, 1);
    QVERIFY(!QFile::exists(nav.pdf));
    nav.pdf = m_content->dir.path() + "/list.pdf";
    nav.accept = true;
    m_content->settings.SetSetting("Navigator", "PrintSettings", "<map face=\"DejaVu Sans\" indent=\"2\" size=\"9\"/>");
    nav.PrintList();
    QFile pdf(nav.pdf);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.readAll().startsWith("%PDF"));
}

// A list of 20,000 captions printed through the menu's road: the window's own timer keeps firing
// while the list is laid out as well as between pages, a second print asked for meanwhile starts
// nothing, and every caption is on paper.
void TestNavigatorPanel::longListPrintAnswersThroughout()
{
    const int captions = 20000;
    QString taxa;
    for (int i = 0; i < captions; ++i)
        taxa += QStringLiteral("<taxon title=\"Caption%1 Tyto alba\" path=\"Owls/T%1\" order=\"%2\"/>").arg(i).arg(i, 6, 10, QLatin1Char('0'));
    const QString folder = m_content->dir.path() + "/LongLists";
    writeBytes(folder + "/owls_en.xml", listFile("Owls", taxa));
    PdfNavigator nav(nullptr, "Navigator.left", 'left', 'left', 9);
    nav.setSettingsManager(&m_content->settings);
    nav.LoadSettings();
    nav.setListsDirectories(QStringList{folder});
    QVERIFY(nav.selectNavList("owls_en.xml"));
    m_content->settings.SetSetting("Navigator", "PrintSettings", "<map face=\"DejaVu Sans\" indent=\"2\" size=\"9\"/>");
    nav.pdf = m_content->dir.path() + "/owls.pdf";
    // Chosen in the dialog: writing each page at 1,200 dpi is most of a sanitized run's time.
    nav.resolution = 300;

    // A timer of no interval fires each time the window takes its pending events.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        if (++ticks == 5)
            nav.PrintList();
    });
    timer.start(0);
    nav.PrintList();
    timer.stop();
    QCOMPARE(nav.dialogs, 1);

    const int pages = NavTest::pdfPages(nav.pdf);
    QVERIFY(pages > 1);
    // Between pages, and at least once every thousand captions laid out before them.
    QVERIFY2(ticks >= pages + captions / 1000, qPrintable(QStringLiteral("%1 ticks, %2 pages").arg(ticks).arg(pages)));
    QCOMPARE(NavTest::printedNumbers(nav.pdf, QRegularExpression(QStringLiteral("Caption(\\d+) Tyto alba"))).size(), captions);
}

// The navigator closed while its list prints: the print ends there, and what was printed is a
// PDF whole as far as it goes.
void TestNavigatorPanel::listPrintEndsWithItsNavigator()
{
    QString taxa;
    for (int i = 0; i < 2000; ++i)
        taxa += QStringLiteral("<taxon title=\"Caption%1 Tyto alba\" path=\"Owls/T%1\"/>").arg(i);
    const QString folder = m_content->dir.path() + "/LongLists";
    writeBytes(folder + "/owls_en.xml", listFile("Owls", taxa));
    auto* nav = new PdfNavigator(nullptr, "Navigator.left", 'left', 'left', 9);
    nav->setSettingsManager(&m_content->settings);
    nav->LoadSettings();
    nav->setListsDirectories(QStringList{folder});
    QVERIFY(nav->selectNavList("owls_en.xml"));
    const QString pdf = m_content->dir.path() + "/owls.pdf";
    nav->pdf = pdf;
    QPointer<Navigator> alive(nav);
    QTimer timer;
    int ticks = 0;
    // Counted from the end of the list's trial, during which the window goes on too.
    connect(&timer, &QTimer::timeout, this, [&] {
        if (LayoutBackstop::lastReport().verdict != LayoutBackstop::kPending && ++ticks == 10)
            delete alive.data();
    });
    timer.start(0);
    nav->PrintList();
    timer.stop();
    QVERIFY(!alive);
    QVERIFY(NavTest::pdfPages(pdf) >= 1);
    const QString printed = NavTest::pdfText(pdf);
    QVERIFY(printed.contains(QLatin1String("Caption0 ")));
    QVERIFY(!printed.contains(QLatin1String("Caption1999 ")));
}

QTEST_MAIN(TestNavigatorPanel)
void TestNavigatorPanel::sortOrderFollowsEveryChange()
{
    // File order: Gull (order 2), Albatross (1), Great Gull (3).
    m_content->settings.SetSettingInt("Navigator.left", "SortOrder", 0);
    Navigator* nav = makeNavigator();
    NavTree* tree = nav->navTree();
    QVERIFY(nav->selectNavList("birds_en.xml"));
    QCOMPARE(NavTest::outline(tree), QString("Birds(Albatross Great Gull Gull)"));
    QVERIFY(nav->LoadList(m_content->lists + "/birds_de.xml")); // as Open List and a language switch do
    QCOMPARE(NavTest::outline(tree), QString("Birds(Albatross Great Gull Gull)"));

    nav->setSortOrder(1);
    QCOMPARE(NavTest::outline(tree), QString("Birds(Albatross Gull Great Gull)"));
    QVERIFY(nav->LoadList(m_content->lists + "/birds_en.xml"));
    QCOMPARE(NavTest::outline(tree), QString("Birds(Albatross Gull Great Gull)"));

    // Pasted and added items take their place in the order too.
    tree->setEditable(true);
    const QString pasted = QString::fromUtf8(listFile(QString(), "<taxon title='Auk' path='Birds/Auk' order='000009'/>"
                                                                 "<taxon title='Coot' path='Birds/Coot' order='0000005'/>"));
    QVERIFY(tree->InsertFromXML(tree->rootItem(), pasted, 0, false, true));
    QCOMPARE(NavTest::outline(tree), QString("Birds(Coot Albatross Gull Great Gull Auk)"));
    tree->ActionContextMenu(NavTree::MenuAddItem);
    QCOMPARE(NavTest::outline(tree), QString("Birds(untitled Coot Albatross Gull Great Gull Auk)"));
    nav->setSortOrder(0);
    QCOMPARE(NavTest::outline(tree), QString("Birds(Albatross Auk Coot Great Gull Gull untitled)"));
}

void TestNavigatorPanel::clickedTaxonBringsItsLayout()
{
    Navigator* nav = makeNavigator();
    nav->setSelectionMode(QAbstractItemView::SingleSelection); // as while linked
    nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(nav));
    QVERIFY(nav->selectNavList("birds_en.xml"));
    QVERIFY(nav->FindNavTreeItemByPath("Birds/Albatross", true));
    QCOMPARE(lastSeen.layout, OSType(0));

    // The press makes the gull current while the albatross is still the selected item.
    NavTree* tree = nav->navTree();
    QTreeWidgetItem* gull = NavTest::findItem(tree, "Gull");
    tree->scrollToItem(gull);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(gull).center());
    QCOMPARE(tree->currentItem(), gull);
    QCOMPARE(lastSeen.taxonDir.section('/', -1), QString("Gull"));
    QCOMPARE(lastSeen.layout, OSType('quad'));

    // Unlinked, several taxa may be selected; linked again, one stays: the current one.
    nav->setSelectionMode(QAbstractItemView::ExtendedSelection);
    NavTest::findItem(tree, "Albatross")->setSelected(true);
    NavTest::findItem(tree, "Great Gull")->setSelected(true);
    QCOMPARE(tree->selectedItems().size(), 3);
    nav->setSelectionMode(QAbstractItemView::SingleSelection);
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem*>{gull});
}

// The pane may show another taxon than the highlighted one (after Back, a search result or
// a restored page); a click on the highlighted taxon shows it again, once per click.
void TestNavigatorPanel::clickOnCurrentTaxonShowsItAgain()
{
    Navigator* nav = makeNavigator();
    nav->setSelectionMode(QAbstractItemView::SingleSelection);
    nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(nav));
    QVERIFY(nav->selectNavList("birds_en.xml"));
    NavTree* tree = nav->navTree();
    QVERIFY(nav->FindNavTreeItemByPath("Birds/Gull", true));
    QSignalSpy taxa(nav, &Navigator::TaxonSelected);
    const auto click = [tree](QTreeWidgetItem* item) {
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    };
    click(NavTest::findItem(tree, "Gull"));
    QCOMPARE(taxa.count(), 1);
    QCOMPARE(lastSeen.taxonDir.section('/', -1), QString("Gull"));
    QCOMPARE(lastSeen.layout, OSType('quad'));

    // Another taxon: one load, not one for the change and one for the click.
    click(NavTest::findItem(tree, "Albatross"));
    QCOMPARE(taxa.count(), 2);
    QCOMPARE(lastSeen.taxonDir.section('/', -1), QString("Albatross"));
    click(NavTest::findItem(tree, "Albatross"));
    QCOMPARE(taxa.count(), 3);

    // A press that leaves the current item and a right click show nothing.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(NavTest::findItem(tree, "Albatross")).center());
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, QPoint(2, tree->viewport()->height() - 2));
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(NavTest::findItem(tree, "Albatross")).center());
    QCOMPARE(taxa.count(), 3);
}

// Editing belongs to a list: switched on for a user's list, it is off for a list of the
// application, which cannot be switched on, saved or written over, and on again for the
// user's list.
void TestNavigatorPanel::editingIsPerListAndShippedListsStayUnwritten()
{
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString shipped = m_content->lists + "/birds_en.xml";
    const QByteArray shippedBytes = bytesOf(shipped);
    const QString mine = m_content->userLists + "/mine.xml";
    writeBytes(mine, listFile("Mine", kBirdTaxa()));
    QTest::ignoreMessage(QtWarningMsg, "Navigator::LoadSettings: Unable to load settings map [comp]. Creating default");
    Navigator* nav = makeNavigator('comp', 'rght', 3); // not editable at start
    nav->show();
    QVERIFY(QTest::qWaitForWindowExposed(nav));
    NavTree* tree = nav->navTree();
    const auto offered = [tree](int id) {
        QTreeWidgetItem* child = tree->topLevelItem(0)->child(0);
        tree->expandItem(tree->topLevelItem(0));
        emit tree->customContextMenuRequested(tree->visualItemRect(child).center());
        const bool bEnabled = tree->contextMenuAction(id)->isEnabled();
        tree->contextMenu()->close();
        return bEnabled;
    };
    const auto saveOffered = [nav] {
        for (QAction* a : nav->listMenu()->actions())
            if (a->data().toInt() == 102)
                return a->isEnabled();
        return false;
    };

    QVERIFY(nav->LoadList(mine));
    QVERIFY(!tree->isEditable());
    nav->setEditable(true);
    QVERIFY(tree->isEditable());
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    QVERIFY(offered(NavTree::MenuCut) && offered(NavTree::MenuDelete));

    QVERIFY(nav->selectNavList("birds_en.xml"));
    QVERIFY(nav->isShippedList(shipped));
    QVERIFY(!tree->isEditable());
    QVERIFY(!(tree->topLevelItem(0)->child(0)->flags() & Qt::ItemIsEditable));
    QVERIFY(!offered(NavTree::MenuCut) && !offered(NavTree::MenuDelete) && !offered(NavTree::MenuEditing));
    nav->setEditable(true);
    QVERIFY(!tree->isEditable());
    QCOMPARE(m_prompter->beeps, 1);
    nav->setModified(true);
    QVERIFY(!saveOffered());
    nav->ActionContextMenu(102);
    QVERIFY(!nav->SaveList(shipped));
    QCOMPARE(m_prompter->warnings, QStringList{"Error: Save List"});
    // "Yes" to the save question asks for a new name, in the user's folder.
    m_prompter->answer = QMessageBox::Yes;
    QVERIFY(!nav->QuerySaveChanges());
    QCOMPARE(m_prompter->proposed, nav->userListFolder() + "/birds_en.xml");
    QCOMPARE(bytesOf(shipped), shippedBytes);

    // Saved as the user's own list, it is theirs to edit, and the combo shows it under a title
    // of its own, beside the shipped list under the shipped title.
    const QString shippedTitle = nav->navTree()->getListTitle();
    QVERIFY(!shippedTitle.isEmpty());
    QSignalSpy captions(nav, &Navigator::ListLoaded);
    m_prompter->saveName = m_content->userLists + "/seabirds";
    QVERIFY(nav->SaveListAs());
    const QString saved = m_content->userLists + "/seabirds.xml";
    QCOMPARE(nav->getCurrentNavList(true), saved);
    QCOMPARE(nav->listFiles().value(nav->listCombo()->currentIndex()), saved);
    QCOMPARE(nav->listCombo()->currentText(), QString("seabirds"));
    QCOMPARE(nav->listTitles().count(shippedTitle), 1);
    QCOMPARE(captions.count(), 1);
    QCOMPARE(captions.first().first().toString(), QString("seabirds"));
    QVERIFY(bytesOf(saved).contains("<title>seabirds</title>"));
    QVERIFY(!tree->isEditable());
    nav->setEditable(true);
    QVERIFY(tree->isEditable());

    QVERIFY(nav->LoadList(mine));
    QVERIFY(tree->isEditable());
    QCOMPARE(bytesOf(shipped), shippedBytes);
}

void TestNavigatorPanel::hostileFilesInTaxonFolder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("fifo");
    QTest::newRow(".thm linked to /dev/zero") << "ds1/Birds/Gull/Gull.thm" << false;
    QTest::newRow(".thm a pipe") << "ds2/Birds/Gull/Gull.thm" << true;
    QTest::newRow("asset .xmp linked to /dev/zero") << "ds2/Birds/Gull/GULL01_01.xmp" << false;
    QTest::newRow("taxon .xmp a pipe") << "ds2/Birds/Gull/Gull.xmp" << true;
    QTest::newRow("taxon .xmp linked to /dev/zero") << "ds1/Birds/Gull/Gull.xmp" << false;
}

// A cache file or sidecar that is a pipe or a link to a device neither blocks nor exhausts the
// load: it is passed over as unreadable, with a log line, and the taxon shows as usual.
void TestNavigatorPanel::hostileFilesInTaxonFolder()
{
    QFETCH(QString, file);
    QFETCH(bool, fifo);
    const QString path = m_content->dir.path() + "/" + file;
    if (fifo)
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        QVERIFY(QFile::link("/dev/zero", path));
    Navigator* nav = makeNavigator();
    ThumbnailCache cache(nullptr, 10);
    nav->setThumbnailCache(&cache);
    QVERIFY(nav->selectNavList("birds_en.xml"));
    // Sidecar refusals are warnings; the cache's own reader notes its refusal in the debug log.
    QTest::ignoreMessage(file.endsWith(".xmp") ? QtWarningMsg : QtDebugMsg, QRegularExpression("refused \\[" + QRegularExpression::escape(path)
                                                        + "\\] : not a regular file"));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(nav->FindNavTreeItemByPath("Birds/Gull", true));
    // A hang guard: what it catches takes minutes or never ends; 60 s is far beyond a sanitized
    // build on a loaded two-core machine.
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(lastSeen.files, (QStringList{"GULL01_01.jpg", "GULL01_03.png", "EXTRA1_01.jpg", "GULL01_S.mov",
                                          "GULL01_txt.htm"}));
    QCOMPARE(nav->iconView()->item(1)->text(), QString("Gull in flight"));
}

// A list that cannot be read is refused with a word on screen; the tree and the combo keep
// the list shown before.
void TestNavigatorPanel::listThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray head = "<?xml version=\"1.0\"?>\n<vesknav version=\"1.0\">\n<head>\n<title>Broken</title>\n</head>\n";
    QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE vesknav [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c)
        bomb += QByteArray("<!ENTITY ") + c + " \"" + QByteArray("&").append(char(c - 1)).append(';').repeated(10) + "\">";
    bomb += "]>\n<vesknav version=\"1.0\">\n<head>\n<title>Broken</title>\n</head>\n<tlist><taxon title=\"&j;\"/></tlist></vesknav>\n";
    QTest::newRow("garbage") << "combo" << head + "<tlist><taxon title=\"x\" \x01\xff" << "Unable to parse file";
    QTest::newRow("deep nesting") << "combo" << head + "<tlist>" + QByteArray("<taxon title=\"x\">").repeated(5000) << "Unable to parse file";
    QTest::newRow("entity bomb") << "combo" << bomb << "Unable to parse file";
    QTest::newRow("link to /dev/zero") << "zero" << QByteArray() << "Unable to open file";
    QTest::newRow("fifo") << "fifo" << QByteArray() << "Unable to open file";
}

void TestNavigatorPanel::listThatCannotBeOpened()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    const QString file = m_content->lists + "/broken.xml";
    if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", file));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else
        writeBytes(file, bytes);
    Navigator* nav = makeNavigator();
    QVERIFY(nav->selectNavList("birds_en.xml"));
    QVERIFY(nav->FindNavTreeItemByPath("Birds/Gull", true));
    const int assets = nav->iconView()->count();
    QVERIFY(assets > 0);
    const QString before = NavTest::outline(nav->navTree());
    QComboBox* combo = nav->listCombo();
    const QString shown = combo->currentText();
    QCOMPARE(shown, QStringLiteral("Birds"));

    QElapsedTimer timer;
    timer.start();
    if (kind == "combo") {
        const int index = combo->findText("Broken");
        QVERIFY(index >= 0);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    } else {
        m_prompter->openName = file;
        nav->OpenList();
    }
    // A hang guard: refused at once it takes milliseconds, a blocked open never returns; 60 s is
    // far beyond a sanitized build on a loaded two-core machine.
    QVERIFY(timer.elapsed() < 60000);
    QCOMPARE(m_prompter->warnings, QStringList{"Error: Open List"});
    QVERIFY2(m_prompter->warningTexts.first().startsWith("Unable to open list:<br><br>" + file + "<br><br>" + reason),
             qPrintable(m_prompter->warningTexts.first()));
    QCOMPARE(NavTest::outline(nav->navTree()), before);
    QCOMPARE(nav->iconView()->count(), assets);
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(nav->getCurrentNavList(false), QString("birds_en.xml"));
}

#include "tst_navigator_panel.moc"
