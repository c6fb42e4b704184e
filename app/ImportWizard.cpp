/*
 * Leads the user from a list of chosen files to a finished import. Run calls init, which reads the
 * settings, and then exec; each page is filled when it becomes current, by way of showPage. The
 * confirm page settles the destination and taxon folders, the configure page builds a table from
 * m_assetList, and the done page starts the import as soon as it is shown. The row number is the
 * only tie between the table and m_assetList, so the table must never be sorted or lose a row on
 * its own. Long steps let the window repaint but hold user input back.
 */
#include "ImportWizard.h"

#include "AssetImportEngine.h"
#include "AssetTypeComboTableItem.h"
#include "CAssetList.h"
#include "CAssetListItem.h"
#include "CPresenter.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "ConfinedRichText.h"
#include "DataSource.h"
#include "DataSourcesManager.h"
#include "SettingsMap.h"
#include "ShownText.h"
#include "VeskUtils.h"
#include "VeskViewer.h"
#include "ViewerFactory.h"
#include "XMP_Metadata.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWizardPage>

namespace {

// A page whose Next stays off while it reports an error.
class BlockablePage : public QWizardPage
{
public:
    using QWizardPage::QWizardPage;
    bool isComplete() const override { return !m_blocked; }
    // QWizard asks this before it moves on, so a call of next() from code is held back as well as
    // the button.
    bool validatePage() override { return !m_blocked; }
    void setBlocked(bool blocked)
    {
        m_blocked = blocked;
        // QWizard reads isComplete again only on this signal, so the flag has to be set before it
        // is sent.
        emit completeChanged();
    }

private:
    bool m_blocked = false;
};

// Empty parts are dropped and spaces are kept: "a,,b" gives two entries, and "a, b" gives "a" and
// " b".
QStringList splitList(const QString& text)
{
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// A name from the content in a wrapped rich label: as text, and no longer than a label shows.
QString shownName(const QString& name)
{
    // Shortened before it is escaped: the other way round the cut could fall inside an entity such
    // as &amp; and show its remains.
    return ShownText::shortened(name).toHtmlEscaped();
}

// The label reads its text as HTML, so callers must escape names and paths before they put them
// in.
QLabel* richLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setWordWrap(true);
    return label;
}

} // namespace

ImportWizard::ImportWizard(QWidget* parent, const char* name, bool modal, Qt::WindowFlags flags)
    : QWizard(parent, flags)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ImportWizard"));
    setModal(modal);
    setMinimumSize(600, 400);
    // The size grows beyond 745 by 476 only where the layout's own minimum is larger.
    resize(QSize(745, 476).expandedTo(minimumSizeHint()));

    m_pageConfirm = new BlockablePage(this);
    m_pageConfirm->setObjectName("m_pageConfirm");
    auto* l1 = new QVBoxLayout(m_pageConfirm);
    l1->setObjectName("m_pageConfirmLayout");
    l1->setContentsMargins(11, 11, 11, 11);
    l1->setSpacing(6);
    m_label1 = richLabel(m_pageConfirm, "m_label1");
    l1->addWidget(m_label1);

    m_pageConfigure = new QWizardPage(this);
    m_pageConfigure->setObjectName("m_pageConfigure");
    auto* l2 = new QVBoxLayout(m_pageConfigure);
    l2->setObjectName("m_pageConfigureLayout");
    l2->setContentsMargins(11, 11, 11, 11);
    l2->setSpacing(6);
    m_label2 = richLabel(m_pageConfigure, "m_label2");
    m_label2->setMaximumWidth(500);
    m_assetTable = new QTableWidget(m_pageConfigure);
    m_assetTable->setObjectName("m_assetTable");
    l2->addWidget(m_label2);
    l2->addWidget(m_assetTable, 1);

    m_pageDone = new QWizardPage(this);
    m_pageDone->setObjectName("m_pageDone");
    auto* l3 = new QVBoxLayout(m_pageDone);
    l3->setContentsMargins(11, 11, 11, 11);
    l3->setSpacing(6);
    m_label3 = richLabel(m_pageDone, "m_label3");
    m_textResults = new QTextEdit(m_pageDone);
    m_textResults->setObjectName("m_textResults");
    m_textResults->setReadOnly(true);
    l3->addWidget(m_label3);
    l3->addWidget(m_textResults, 1);

    // By default QWizard goes to the next higher id, so the order of the enum (0, 1, 2) is the
    // order of the pages.
    setPage(PageConfirm, m_pageConfirm);
    setPage(PageConfigure, m_pageConfigure);
    setPage(PageDone, m_pageDone);
    setOption(QWizard::HaveHelpButton, false);
    // The import runs when the last page is shown. Going back and forward again would run it a
    // second time, and by then there is nothing left to cancel.
    setOption(QWizard::NoBackButtonOnLastPage, true);
    setOption(QWizard::NoCancelButtonOnLastPage, true);

    // Needs the pages and labels made above. Called from the constructor, it runs this class's
    // version even if a subclass overrides it.
    languageChange();
    connect(m_assetTable, &QTableWidget::cellChanged, this, &ImportWizard::OnValueChanged);
    // The signal also comes when the user goes back, so a page is prepared on each visit and not
    // just on the first.
    connect(this, &QWizard::currentIdChanged, this, &ImportWizard::showPage);
}

// Defined here because the header only forward-declares CTaxon and CAssetList, and unique_ptr
// needs the full types to delete them.
ImportWizard::~ImportWizard() = default;

void ImportWizard::Run(const QStringList& files, const QString& taxonName, const QString& taxonPath, CPresenter* pane)
{
    if (!pane || files.isEmpty())
        return;
    // exec makes the dialog modal although modal was left false, and returns once it is closed, so
    // the wizard can be deleted straight after it.
    auto* wizard = new ImportWizard(pane);
    wizard->init(files, taxonName, taxonPath, pane);
    wizard->exec();
    delete wizard;
}

void ImportWizard::languageChange()
{
    setWindowTitle(tr("Import Wizard"));
    m_pageConfirm->setTitle(tr("Confirm"));
    m_pageConfigure->setTitle(tr("Select and Configure"));
    m_pageDone->setTitle(tr("Done"));
    m_label1->clear();
    m_label2->clear();
    m_label3->clear();
}

// Has to run before the wizard is shown. If it returns early m_presenter stays null, and showPage
// then leaves the pages unfilled.
void ImportWizard::init(const QStringList& files, const QString& taxonName, const QString& taxonPath, CPresenter* pane)
{
    if (!pane || !pane->m_settingsManager)
        return;
    m_presenter = pane;
    m_settingsManager = pane->m_settingsManager;
    m_taxonName = taxonName;
    m_taxonFolder = taxonPath;
    m_files = files;
    // A taxon from an earlier init would belong to another folder; prepareConfirm makes a new one.
    m_taxon.reset();
    m_destDataSource = m_settingsManager->GetSettingOSType("ImportWizard", "DestDataSource", 'user');
    // The first five columns are fixed: tick, thumbnail, file name, type icon and type. Those from
    // the settings follow from index 5, so "Caption,Author" gives seven columns with Caption at 5
    // and Author at 6. The literal column numbers in the other methods rest on this order.
    m_columnHeads = QStringList{QString(), QString(), tr("File"), QString(), tr("Type")}
        + splitList(m_settingsManager->GetSetting("ImportWizard", "ColumnHeads"));
    // Runs parallel to m_columnHeads: what is typed under head 5 is imported under tag 5. The two
    // settings must list their entries in the same order, with no blank entries, since splitList
    // would drop those and shift the rest.
    m_columnTags = QStringList{QString(), QString(), QString(), QString(), QStringLiteral("asset:type")}
        + splitList(m_settingsManager->GetSetting("ImportWizard", "ColumnTags"));
    m_bShowThumbnails = m_settingsManager->GetSettingBool("ImportWizard", "ShowThumbnails", true);
}

void ImportWizard::showPage(int id)
{
    if (!m_presenter || !m_presenter->m_dataSourcesManager)
        return;
    // QWizard reports -1 when no page is current, so the page may be null here.
    QWizardPage* p = page(id);
    qDebug("ImportWizard::showPage : %s", qPrintable(p ? p->title() : QString()));
    if (id == PageConfirm)
        prepareConfirm();
    else if (id == PageConfigure)
        prepareConfigure();
    else if (id == PageDone)
        prepareDone();
}

// Works out m_destFolder and m_taxonFolder, which ImportSelectedAssets later hands to the engine,
// and blocks the page if the files have nowhere to go.
void ImportWizard::prepareConfirm()
{
    DataSourcesManager* sources = m_presenter->m_dataSourcesManager;
    m_destFolder = sources->getFullDataPath(m_destDataSource);
    QString error;
    DataSource dest;
    // A source that getDataSource does not find skips this case and is judged by its folder in the
    // next one.
    if (sources->getDataSource(m_destDataSource, &dest) && !dest.enabled())
        // Nothing shows from a source that is switched off: the files would seem lost.
        error = tr("The destination data source is switched off in Preferences:") + "<br><br>" + "Data Source: '"
            + dest.GetSetting(QStringLiteral("name"), CommonUtils::QStringFromOSType(m_destDataSource)).toHtmlEscaped()
            + "'<br><br>" + tr("Switch it on in Preferences, then import the files.");
    else if (m_destFolder.isEmpty() || !QFileInfo(m_destFolder).isDir())
        error = tr("Destination data path does not exist:") + "<br><br>" + "Data Source: '"
            + CommonUtils::QStringFromOSType(m_destDataSource).toHtmlEscaped() + "'<br><br>" + "Data Path  : "
            + m_destFolder.toHtmlEscaped();
    const QStringList dataPaths = sources->getDataPathsList(true);
    // Only an absolute path is converted, so a second visit to the page leaves the relative result
    // alone. If no relative path comes back, the absolute one is kept.
    if (QDir::isAbsolutePath(m_taxonFolder)) {
        const QString rel = VeskUtils::getRelativePath(m_taxonFolder, dataPaths);
        if (!rel.isEmpty())
            m_taxonFolder = rel;
    }
    // Later visits load into the same object again.
    if (!m_taxon)
        m_taxon = std::make_unique<CTaxon>();
    m_taxon->LoadFromDataPathList(dataPaths, m_taxonFolder);

    QString text = "<font size=6><b>" + tr("Welcome to the Import Wizard!") + "</b></font><br><br>"
        + tr("The Import Wizard will guide you through the process of adding your own images, video clips and HTML files.")
        + "<br><br>";
    if (!error.isEmpty())
        text += "<b>" + tr("ERROR:") + "</b><br><br>" + error;
    else
        text += tr("You have selected %1 files to Import to:").arg(m_files.size()) + "<br><br>"
            + "<font size='5' color='#0000FF'>" + shownName(m_taxonName) + "</font><br>" + "<br><br>"
            + tr("Click <b>Next</b> to proceed with importing these files or <b>Cancel</b> if you would rather not.");
    m_label1->setText(ConfinedRichText::labelText(text));
    m_bError = !error.isEmpty();
    m_pageConfirm->setButtonText(QWizard::NextButton, tr("Next"));
    // The cast holds because the constructor makes this page a BlockablePage. The member has the
    // base type since that class is local to this file.
    static_cast<BlockablePage*>(m_pageConfirm)->setBlocked(m_bError);
    // With Next off, Cancel is the button left to press, so it takes the keyboard focus.
    if (m_bError)
        if (QAbstractButton* cancel = button(QWizard::CancelButton))
            cancel->setFocus();
}

void ImportWizard::prepareConfigure()
{
    // Filling cells emits cellChanged, which would run OnValueChanged on rows that are only half
    // built.
    const QSignalBlocker block(m_assetTable);
    // This drops the header labels along with the cells, so they are set again below, after the
    // column count, because only existing columns take a label.
    m_assetTable->clear();
    m_assetTable->verticalHeader()->hide();
    m_assetTable->setColumnCount(m_columnHeads.size());
    // Provisional: LoadAssetTable sets the count again from the list it builds out of m_files.
    m_assetTable->setRowCount(m_files.size());
    m_assetTable->setHorizontalHeaderLabels(m_columnHeads);
    m_assetTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_assetTable->setColumnWidth(0, 20);
    // A width of 0 hides the thumbnail column without moving the indexes of the columns after it.
    m_assetTable->setColumnWidth(1, m_bShowThumbnails ? 80 : 0);
    m_assetTable->setColumnWidth(3, 20);
    m_label2->setText(ConfinedRichText::labelText(tr("Below is a list of the files that you are about to import into ") + "<font color='#0000FF'>"
                      + shownName(m_taxonName) + "</font>. "
                      + tr("You may enter a Caption and other useful information about each file in the boxes provided. ")
                      + tr("You can also change the Type or icon associated with each file. ")
                      + tr("Just uncheck any files that you don't wish to import.") + "<br><br>"
                      + tr("Once you are ready click <b>Import</b>. ")));
    m_pageConfigure->setButtonText(QWizard::NextButton, tr("Import"));
    LoadAssetTable();
}

// Replaces the icon cell of a row; the table deletes the old item and owns the new one. The
// picture's name is built from the type, so 'abcd' looks for TypeIcon16_abcd.png.
void ImportWizard::setTypeIcon(int row, OSType type, bool hasViewer)
{
    auto* icon = new QTableWidgetItem;
    icon->setFlags(Qt::ItemIsEnabled);
    icon->setData(Qt::UserRole, hasViewer ? CommonUtils::QStringFromOSType(type) : QStringLiteral("NoEntry"));
    icon->setIcon(QIcon(hasViewer ? CommonUtils::getPixmap("TypeIcon16_" + CommonUtils::QStringFromOSType(type) + ".png")
                                  : CommonUtils::getPixmap(QStringLiteral("NoEntry16.png"))));
    m_assetTable->setItem(row, 3, icon);
}

// Builds m_assetList anew and one table row for each of its entries. Types, ticks and texts
// entered in an earlier table are not carried over.
void ImportWizard::LoadAssetTable()
{
    if (!m_presenter || !m_settingsManager)
        return;
    // Blocks for itself because the slot can be called alone. Inside prepareConfigure the inner
    // blocker puts back the blocked state it found, so signals stay off until the outer one ends.
    const QSignalBlocker block(m_assetTable);
    SettingsMap names;
    // Names turns a type code into its label; the options below turn a viewer type into the
    // comma-separated codes offered for it.
    m_settingsManager->GetSettingsMap("AssetTypes", "Names", &names);
    SettingsMap options;
    m_settingsManager->GetSettingsMap("ImportWizard", "ViewerAssetTypeOptions", &options);
    SettingsMap thumbs(QStringLiteral("<map Spacing=\"10\" Caching=\"OFF\"/>"));
    thumbs.SetSetting("Size", m_settingsManager->GetSetting("ImportWizard", "ThumbnailSize", "80,60"));

    m_assetList = std::make_unique<CAssetList>();
    m_assetList->LoadFromUrlList(m_files);
    m_assetTable->setRowCount(m_assetList->count());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // One viewer per viewer type serves all rows of that type: a hundred images share a single
    // image viewer.
    QMap<OSType, VeskViewer*> viewers;
    for (int row = 0; row < m_assetList->count(); ++row) {
        CAssetListItem* item = m_assetList->at(row);
        OSType viewerType = 0;
        // From here on a viewerType of 0 means that the wizard has no viewer for the file. That
        // holds for the type 'xxxx', which is not looked up, and for viewers other than the three
        // below.
        if (item->m_type != 'xxxx') {
            viewerType = m_presenter->GetViewerTypeFromAssetType(item->m_type);
            if (viewerType != ViewerFactory::kImageViewer && viewerType != ViewerFactory::kMovieViewer
                && viewerType != ViewerFactory::kHTMLViewer)
                viewerType = 0;
        }
        VeskViewer* viewer = nullptr;
        if (viewerType) {
            viewer = viewers.value(viewerType);
            // A viewer that could not be made is not remembered, so the next row of that type
            // tries again. The row itself keeps its viewerType and goes on without a thumbnail.
            if (!viewer) {
                viewer = ViewerFactory::create(viewerType, VeskViewer::kModeThumbnail, this,
                                               ViewerFactory::viewerName(viewerType) + QStringLiteral("_Import"));
                if (viewer) {
                    // The files to import are the user's own choice, wherever they lie.
                    viewer->setConfinedToContent(false);
                    viewers.insert(viewerType, viewer);
                }
            }
            // The viewer is shared, so the thumbnail is taken from m_pixmapThumbnail below, within
            // the same pass, before the next row loads its own.
            if (viewer && m_bShowThumbnails && viewerType != ViewerFactory::kHTMLViewer) {
                viewer->setThumbnailSettings(&thumbs);
                viewer->LoadThumbnail(item->m_path, item->m_type, 0, true);
            }
        }
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Files without a viewer start unticked, but the user may still tick them.
        tick->setCheckState(viewerType ? Qt::Checked : Qt::Unchecked);
        m_assetTable->setItem(row, 0, tick);

        auto* thumb = new QTableWidgetItem;
        thumb->setFlags(Qt::ItemIsEnabled);
        // A null pixmap counts as no thumbnail, and the row then gets the height of 22 instead of
        // 60.
        const bool hasThumb = viewer && m_bShowThumbnails && viewerType != ViewerFactory::kHTMLViewer
                              && !viewer->m_pixmapThumbnail.isNull();
        if (hasThumb)
            thumb->setData(Qt::DecorationRole, viewer->m_pixmapThumbnail);
        m_assetTable->setItem(row, 1, thumb);
        m_assetTable->setRowHeight(row, hasThumb ? 60 : 22);
        setTypeIcon(row, item->m_type, viewerType != 0);

        auto* name = new QTableWidgetItem(item->m_fileInfo.fileName());
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_assetTable->setItem(row, 2, name);

        const QString typeText = CommonUtils::QStringFromOSType(item->m_type);
        const QStringList codes = viewerType ? splitList(options.GetSetting(CommonUtils::QStringFromOSType(viewerType)))
                                             : QStringList();
        // With codes to choose from, the type cell holds a combo; otherwise it is a plain text
        // item the user can edit. Code that reads column 4 must therefore try the widget first and
        // then the item.
        if (!codes.isEmpty()) {
            QStringList labels;
            // The code is its own fallback label, so labels and codes keep the same length and the
            // same index means the same type.
            for (const QString& code : codes)
                labels << names.GetSetting(code, code);
            auto* combo = new AssetTypeComboTableItem(m_assetTable, labels, codes);
            combo->setCurrentType(typeText);
            const int r = row;
            // A combo does not change a table item, so cellChanged would not report it. Connecting
            // after setCurrentType keeps the first choice from counting as a change; the blocker
            // on the table does not cover the combo's signals.
            connect(combo, &QComboBox::currentIndexChanged, this, [this, r] { OnValueChanged(r, 4); });
            m_assetTable->setCellWidget(row, 4, combo);
        } else {
            m_assetTable->setItem(row, 4, new QTableWidgetItem(typeText));
        }
        // Default flags leave these cells editable. They hold the extra fields that
        // ImportSelectedAssets reads.
        for (int c = 5; c < m_columnHeads.size(); ++c)
            m_assetTable->setItem(row, c, new QTableWidgetItem);
        // The events processed after this exclude user input, which waits until later, so no click
        // can change the page or close the wizard in the middle of the loop.
        if (viewer)
            viewer->Unload();
        // Rows appear as their thumbnails are made.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    for (int c = 5; c < m_columnHeads.size(); ++c)
        m_assetTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Stretch);
    // Done after the loop, since the widths depend on the names and types now in the cells.
    m_assetTable->resizeColumnToContents(2);
    m_assetTable->resizeColumnToContents(4);
    // Override cursors are stacked, so each one set needs exactly one restore.
    QApplication::restoreOverrideCursor();
    // The wizard is their parent and would delete them in the end, but each new visit to the page
    // would add another set until then.
    qDeleteAll(viewers);
}

// Reached from cellChanged for typed text and straight from the combos. Only the type column needs
// action at once; the other cells are read when the import starts.
void ImportWizard::OnValueChanged(int row, int col)
{
    if (col != 4 || !m_assetList)
        return;
    CAssetListItem* item = m_assetList->at(row);
    if (!item || row >= m_assetTable->rowCount())
        return;
    QString type;
    if (auto* combo = qobject_cast<AssetTypeComboTableItem*>(m_assetTable->cellWidget(row, 4)))
        type = combo->currentType();
    else if (QTableWidgetItem* cell = m_assetTable->item(row, 4))
        type = cell->text();
    else
        return;
    // The import takes the type from the cell itself; this copy serves the icon and those who read
    // assetList().
    item->m_type = CommonUtils::OSTypeFromQString(type);
    // Setting the icon cell would emit cellChanged and enter this slot again.
    const QSignalBlocker block(m_assetTable);
    // A chosen type shows its own icon even if the row began with NoEntry. The tick is left as it
    // was.
    setTypeIcon(row, item->m_type, true);
}

void ImportWizard::prepareDone()
{
    m_label3->setText(ConfinedRichText::labelText(tr("The results are displayed below.") + "<br><br>" + tr("Click <b>Finish</b> to close the Import Wizard.")));
    m_textResults->clear();
    // Lets the page appear before the import, which runs to its end inside this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    ImportSelectedAssets();
}

void ImportWizard::ImportSelectedAssets()
{
    if (!m_presenter || !m_settingsManager || !m_assetList)
        return;
    QList<AssetImportEngine::Item> items;
    // Unticked rows are passed on too, with ticked false, so the engine receives the whole list in
    // table order.
    for (int row = 0; row < m_assetList->count(); ++row) {
        AssetImportEngine::Item it;
        it.source = m_assetList->at(row)->m_path;
        if (QTableWidgetItem* tick = m_assetTable->item(row, 0))
            it.ticked = tick->checkState() == Qt::Checked;
        if (auto* combo = qobject_cast<AssetTypeComboTableItem*>(m_assetTable->cellWidget(row, 4)))
            it.type = combo->currentType();
        else if (QTableWidgetItem* cell = m_assetTable->item(row, 4))
            it.type = cell->text();
        // Stops at the shorter of tags and columns: with seven heads and six tags only column 5 is
        // passed on, and column 6 is left out.
        for (int c = 5; c < m_columnTags.size() && c < m_assetTable->columnCount(); ++c) {
            QTableWidgetItem* cell = m_assetTable->item(row, c);
            it.fields.append({m_columnTags.at(c), cell ? cell->text() : QString()});
        }
        items.append(it);
    }
    // Both folders come from prepareConfirm, so that page must have been shown first.
    AssetImportEngine importer(m_settingsManager->GetSetting("Metadata", "AssetTemplate"), m_destFolder, m_taxonFolder);
    // A taxon without a type passes no metadata to the engine.
    if (m_taxon && !m_taxon->m_type.isEmpty())
        importer.setTaxonMetadata(m_taxon->m_metadata);
    // Each report replaces the text shown, which puts the view back at the top, so it is scrolled
    // to the end again. The lambda may hold this because run finishes within this method.
    importer.setProgress([this](const QString& report) {
        m_textResults->setPlainText(report);
        m_textResults->verticalScrollBar()->setValue(m_textResults->verticalScrollBar()->maximum());
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_imported = importer.run(items);
    QApplication::restoreOverrideCursor();
    // The presenter hears of a change only if at least one file was imported.
    if (m_imported > 0)
        emit m_presenter->assetsChanged(m_taxonFolder, true);
    // Replaces the last progress text with the report as it stands after the run.
    m_textResults->setPlainText(importer.report());
    m_textResults->verticalScrollBar()->setValue(m_textResults->verticalScrollBar()->maximum());
}
