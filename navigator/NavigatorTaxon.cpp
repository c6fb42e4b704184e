/*
 * Loads the assets of a navigator path, fills the icon and list views with them and offers the
 * result to the receivers of TaxonSelected. setPath turns a path into directories,
 * LoadAssetListFromDirectoryList reads and shows them, and the signal hands over the taxon. While
 * that signal runs a receiver can answer with a 'stay' action, and setPath then goes back to the
 * taxon it names. Loads process events, so m_bLoading keeps them from nesting and one later
 * request is held back until the running load is done.
 */
#include "Navigator.h"

#include "CAssetList.h"
#include "CSettingsManager.h"
#include "CTaxon.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "NavIconView.h"
#include "NavIconViewItem.h"
#include "NavListView.h"
#include "NavListViewItem.h"
#include "NavTree.h"
#include "NavTreeItem.h"
#include "NavigatorFilters.h"
#include "NavigatorInternal.h"
#include "NavigatorTaxonLoader.h"
#include "ThumbnailCache.h"
#include "VeskUtils.h"
#include "XMP_Metadata.h"

#include <QCoreApplication>
#include <QHash>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTextDocument>
#include <QTimer>

#include <memory>

using NavigatorInternal::asNavItem;
using NavigatorInternal::WaitCursor;

// ---------------------------------------------------------------- asset views

void Navigator::OnAssetSelected(QListWidgetItem* item)
{
    // The cast gives null for a null item, as when the view has no current one. The view itself
    // decides through reportsCurrentChange whether a change of item is passed on.
    auto* asset = dynamic_cast<NavIconViewItem*>(item);
    if (asset && m_iconView->reportsCurrentChange())
        emit AssetSelected(asset->getPath(), 'nico', 'clik');
}

void Navigator::OnAssetSelected(QTreeWidgetItem* item)
{
    auto* asset = dynamic_cast<NavListViewItem*>(item);
    if (asset && m_listView->reportsCurrentChange())
        emit AssetSelected(asset->getPath(), 'nlst', 'clik');
}

void Navigator::OnAssetDoubleClicked(QListWidgetItem* item)
{
    // Double clicks do not ask reportsCurrentChange, unlike the change of the current item. The
    // codes tell the receiver which view and which gesture the path came from.
    if (auto* asset = dynamic_cast<NavIconViewItem*>(item))
        emit AssetSelected(asset->getPath(), 'nico', 'dclk');
}

void Navigator::OnAssetDoubleClicked(QTreeWidgetItem* item)
{
    if (auto* asset = dynamic_cast<NavListViewItem*>(item))
        emit AssetSelected(asset->getPath(), 'nlst', 'dclk');
}

void Navigator::OnThumbnailCacheUpdated(const QString& dirPath)
{
    if (!m_thumbnailCache)
        return;
    // Only items that lie directly in dirPath are refreshed. The comparison is an exact one, so
    // dirPath has to be written the way QFileInfo::absolutePath gives it.
    for (int i = 0; i < m_iconView->count(); ++i) {
        auto* item = dynamic_cast<NavIconViewItem*>(m_iconView->item(i));
        if (!item || QFileInfo(item->getPath()).absolutePath() != dirPath)
            continue;
        QPixmap icon;
        // An item keeps its present icon, perhaps a type picture, when the cache has no thumbnail
        // for it.
        if (m_thumbnailCache->exists(dirPath) && m_thumbnailCache->find(item->getPath(), 1, icon) && !icon.isNull())
            item->setIcon(QIcon(icon));
    }
}

void Navigator::OnUrlListDropped(const QStringList& files, const QString& path, const QString& title)
{
    // The drop is kept in members and announced 100 ms later, so the drop handler can return
    // before receivers start work on the files.
    m_dropFiles = files;
    m_dropPath = path;
    m_dropTitle = title;
    QTimer::singleShot(100, this, &Navigator::EmitUrlListDropped);
}

void Navigator::EmitUrlListDropped()
{
    emit urlListDropped(m_dropFiles, m_dropPath, m_dropTitle);
}

// ---------------------------------------------------------------- loading a taxon

void Navigator::setAssetTypesList(const QString& types)
{
    m_listAssetTypes = NavigatorFilters::parseTypesList(types);
}

void Navigator::setPath(const QString& path, bool bEmit)
{
    if (!m_dataSourcesManager)
        return;
    if (m_bLoading) {
        // A request made while a load processes events runs once that load is done.
        m_bPendingLoad = true;
        // There is one slot, so the latest request wins: if "a" and then "b" arrive during a load,
        // only "b" is run.
        m_strPendingPath = path;
        m_bPendingEmit = bEmit;
        return;
    }
    NavigatorTaxonLoader::Sources sources;
    sources.enabledPaths = m_dataSourcesManager->getDataPathsList(true);
    sources.enabledIds = m_dataSourcesManager->getDataSourceIDsList(true);
    QString rel;
    // rel receives the path that becomes m_strCurrentPath, the form with which OnAssetsChanged
    // compares.
    const QStringList dirs = NavigatorTaxonLoader::directoriesForPath(path, sources, *m_pFilters, &rel);
    // Kept as the place to return to if the new taxon is refused and no better answer is known.
    const QString previous = m_strCurrentPath;
    m_strCurrentPath = rel;
    // Cleared before the load, because OnAction sets it while the load is offering the taxon.
    m_bTaxonRefused = false;
    LoadAssetListFromDirectoryList(dirs, bEmit);
    if (m_bTaxonRefused) {
        m_bTaxonRefused = false;
        // This cannot go round in circles: the way back loads without emitting, so that load
        // offers nothing that could be refused.
        ReturnToTaxonOnShow(previous);
    }
}

void Navigator::ReturnToTaxonOnShow(const QString& previousPath)
{
    QString rel = previousPath;
    if (m_dataSourcesManager && !m_strTaxonOnShow.isEmpty()) {
        // The path named by the 'stay' action is preferred, made relative to the enabled data
        // paths. If that gives nothing, previousPath is used.
        const QString r = VeskUtils::getRelativePath(QDir::cleanPath(m_strTaxonOnShow), m_dataSourcesManager->getDataPathsList(true));
        if (!r.isEmpty())
            rel = r;
    }
    qWarning("Navigator::ReturnToTaxonOnShow [%d] %s", m_nID, qUtf8Printable(rel));
    // Runs twice, now and from the timer. By the second run another path may have been chosen, and
    // the comparison then leaves the tree alone.
    const auto showInTree = [this, rel]() {
        if (!m_navTree || m_strCurrentPath.compare(rel, Qt::CaseInsensitive) != 0)
            return;
        // With the tree's signals blocked, moving its selection back does not set off another
        // load.
        const QSignalBlocker block(m_navTree);
        if (!FindNavTreeItemByPath(rel, true)) {
            m_navTree->clearSelection();
            m_navTree->setCurrentItem(nullptr);
        }
    };
    // With no taxon to go back to, both views are emptied and no path is current.
    if (rel.isEmpty()) {
        m_strCurrentPath.clear();
        m_iconView->clear();
        m_listView->clear();
    } else {
        setPath(rel, false);
    }
    showInTree();
    // A mouse press selects its item after the current one moved: once it is done, again.
    QTimer::singleShot(0, this, showInTree);
}

void Navigator::LoadAssetListFromDirectoryList(const QStringList& dirs, bool bEmit)
{
    // A call during a running load is ignored here; setPath is the place that queues requests.
    if (!m_iconView || m_bLoading)
        return;
    m_bLoading = true;
    // Painting is held back while the items are added one by one. It has to be switched on again
    // before the events are processed below, or the new icons would not be drawn there.
    m_iconView->setUpdatesEnabled(false);
    // Stores the filter with the skip pattern already added, so the second loaderOptions call
    // finds it and adds nothing.
    m_strNameFilter = loaderOptions().nameFilter;
    m_iconView->clear();
    m_listView->clear();

    // Both objects belong to this method and are freed after the signal. A receiver has to take
    // what it needs from them while TaxonSelected is being emitted.
    auto taxon = std::make_unique<CTaxon>();
    auto display = std::make_unique<CAssetList>();
    {
        // The block ends the wait cursor before a pending request starts its own load.
        WaitCursor wait;
        const NavigatorTaxonLoader::Options options = loaderOptions();
        // An empty template, or one that Qt does not take for rich text, leaves the list with
        // plain captions.
        const bool bRichCaptions = !options.captionTemplate.isEmpty() && Qt::mightBeRichText(options.captionTemplate);
        m_listView->setRichTextCaptions(bRichCaptions);
        NavigatorTaxonLoader::Load(dirs, loaderSources(), *m_pFilters, options, taxon.get(), display.get());

        // Type pictures are looked up once per type and load, not once per asset.
        QHash<OSType, QIcon> typeIcons, smallTypeIcons;
        auto typeIcon = [&typeIcons](const CAssetListItem* asset) {
            auto it = typeIcons.constFind(asset->m_type);
            if (it == typeIcons.constEnd()) {
                QPixmap picture = asset->pixmapForType(QStringLiteral("TypeIcon40x30_"));
                if (picture.isNull())
                    picture = CommonUtils::getPixmap(QStringLiteral("TypeIcon40x30_none.png"));
                // An empty icon is stored as well, so a type without a picture is not looked up
                // again for its next asset.
                it = typeIcons.insert(asset->m_type, picture.isNull() ? QIcon() : QIcon(picture));
            }
            return *it;
        };
        auto smallTypeIcon = [&smallTypeIcons](const CAssetListItem* asset) {
            auto it = smallTypeIcons.constFind(asset->m_type);
            if (it == smallTypeIcons.constEnd()) {
                // There is no substitute picture at this size: a type without one leaves its list
                // row without an icon.
                const QPixmap picture = asset->pixmapForType(QStringLiteral("TypeIcon16_"));
                it = smallTypeIcons.insert(asset->m_type, picture.isNull() ? QIcon() : QIcon(picture));
            }
            return *it;
        };
        QTreeWidgetItem* last = nullptr;
        for (CAssetListItem* asset : *display) {
            // An asset without a caption is shown under its file name in both views.
            const QString text = asset->m_caption.isEmpty() ? asset->m_fileInfo.fileName() : asset->m_caption;
            auto* iconItem = new NavIconViewItem(m_iconView, text, asset->m_path);
            QPixmap picture;
            if (m_thumbnailCache)
                m_thumbnailCache->find(asset->m_path, 1, picture);
            if (picture.isNull() && !isNonVisualAsset(asset))
                qDebug("** MISSING THUMBNAIL ** [%s]", qUtf8Printable(asset->m_path));
            // The thumbnail comes first and the type picture is the fallback, so an asset of a
            // non-visual type still gets an icon.
            const QIcon icon = picture.isNull() ? typeIcon(asset) : QIcon(picture);
            if (!icon.isNull())
                iconItem->setIcon(icon);
            // Passing the row before as last keeps the list in the same order as display.
            auto* listItem = new NavListViewItem(m_listView, last, asset->m_path);
            listItem->setText(0, text);
            if (bRichCaptions) {
                // The template is rich text; what the metadata says goes into it as text.
                const XMP_Metadata* md = asset->metadata();
                const QString rich = md && !asset->m_caption.isEmpty()
                                         ? md->getFormattedProperties(options.captionFields, options.captionTemplate,
                                                                      QString(), true)
                                         : text.toHtmlEscaped();
                listItem->setData(0, NavListViewItem::kRichCaptionRole, rich);
            }
            const QIcon small = smallTypeIcon(asset);
            if (!small.isNull())
                listItem->setIcon(0, small);
            last = listItem;
        }
        m_iconView->setUpdatesEnabled(true);
        m_iconView->viewport()->update();
        // Painted before the pane takes the taxon; the user's input, a close among it, waits
        // until the taxon is open.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

        if (bEmit) {
            // A taxon chosen in the tree brings its own layout: on a press the tree moves the
            // current item before the selection, so the selected item may still be the old one.
            const OSType layout = m_bChoosingItem ? m_chosenLayout : layoutOf(asNavItem(getCurrentItem()));
            // OnAction accepts 'stay' only while this flag is set, so a late answer cannot refuse
            // a taxon that is already open.
            m_bOfferingTaxon = true;
            emit TaxonSelected(taxon.get(), display.get(), layout);
            m_bOfferingTaxon = false;
        }
    }
    taxon.reset();
    display.reset();
    // Has to be cleared before the pending request runs, or setPath would only queue it again.
    m_bLoading = false;
    // A refused taxon sends the navigator back to the one on show; a request queued meanwhile is dropped.
    const bool bRunPending = m_bPendingLoad && !m_bTaxonRefused;
    // Reset before the call below, because that load can queue a request of its own.
    m_bPendingLoad = false;
    if (bRunPending)
        setPath(m_strPendingPath, m_bPendingEmit);
}

void Navigator::FilterAssetList(CAssetList* dest, CAssetList* src)
{
    m_pFilters->FilterAssetList(dest, src, m_editFilter ? m_editFilter->text() : QString());
}

void Navigator::sortAssetList(CAssetList* dest, CAssetList* src)
{
    NavigatorFilters::sortAssetList(dest, src, m_listAssetTypes);
}

bool Navigator::isNonVisualAsset(CAssetListItem* item)
{
    // A null item counts as visual.
    if (!item)
        return false;
    // The setting is read at the first call and then kept, so a later change to it has no effect
    // on this navigator. Without a settings manager the default "soun,html" applies.
    if (!m_bNonVisualTypesRead) {
        m_bNonVisualTypesRead = true;
        const QString text = m_settingsManager ? m_settingsManager->GetSetting(QStringLiteral("Presenter"),
                                                                                QStringLiteral("NonVisualAssetTypes"),
                                                                                QStringLiteral("soun,html"))
                                               : QStringLiteral("soun,html");
        m_listNonVisualTypes = NavigatorFilters::parseTypesList(text);
    }
    return m_listNonVisualTypes.contains(item->m_type);
}

NavigatorTaxonLoader::Sources Navigator::loaderSources() const
{
    NavigatorTaxonLoader::Sources sources;
    // Without a manager all four lists stay empty. The enabled lists hold the sources in use, the
    // other two hold all that are known.
    if (m_dataSourcesManager) {
        sources.enabledPaths = m_dataSourcesManager->getDataPathsList(true);
        sources.enabledIds = m_dataSourcesManager->getDataSourceIDsList(true);
        sources.allPaths = m_dataSourcesManager->getDataPathsList(false);
        sources.allIds = m_dataSourcesManager->getDataSourceIDsList(false);
    }
    return sources;
}

NavigatorTaxonLoader::Options Navigator::loaderOptions() const
{
    NavigatorTaxonLoader::Options options;
    // The skip lists come along with the assets.
    options.nameFilter = m_strNameFilter;
    // The pattern is added once and separated by a semicolon: "*.jpg" becomes "*.jpg;*.skip", and
    // a text that already mentions ".skip" stays as it is.
    if (!options.nameFilter.contains(QLatin1String(".skip"))) {
        if (!options.nameFilter.isEmpty() && !options.nameFilter.endsWith(QLatin1Char(';')))
            options.nameFilter += QLatin1Char(';');
        options.nameFilter += QStringLiteral("*.skip");
    }
    options.assetTypes = m_listAssetTypes;
    options.captionFilter = m_editFilter ? m_editFilter->text() : QString();
    if (m_settingsManager) {
        options.captionFields = m_settingsManager->GetSetting(QStringLiteral("Navigator"), QStringLiteral("CaptionFields"),
                                                              QStringLiteral("dc:title"));
        options.captionTemplate = m_settingsManager->GetSetting(QStringLiteral("Navigator"),
                                                                QStringLiteral("CaptionTemplate"), QString());
    }
    return options;
}

void Navigator::GatherTaxon(const QString& path, CTaxon* taxon, CAssetList* display) const
{
    // Loads a path into objects owned by the caller, with the same filters and options as a shown
    // taxon. The views, the current path and the loading flags are not touched.
    if (!m_dataSourcesManager || !taxon || !display)
        return;
    const NavigatorTaxonLoader::Sources sources = loaderSources();
    const QStringList dirs = NavigatorTaxonLoader::directoriesForPath(path, sources, *m_pFilters, nullptr);
    NavigatorTaxonLoader::Load(dirs, sources, *m_pFilters, loaderOptions(), taxon, display);
}

void Navigator::OnAssetsChanged(const QString& path, bool bEmit)
{
    QString rel = path;
    if (m_dataSourcesManager && !path.isEmpty() && !QDir::isRelativePath(path)) {
        // An absolute path is made relative to the enabled data paths, since m_strCurrentPath
        // holds the relative form. If that fails the path is compared as it came.
        const QString r = VeskUtils::getRelativePath(QDir::cleanPath(path), m_dataSourcesManager->getDataPathsList(true));
        if (!r.isEmpty())
            rel = r;
    }
    qDebug("Navigator::OnAssetsChanged [%d] %s", m_nID, qUtf8Printable(rel));
    // Only a change in the shown taxon causes a reload; for other paths nothing is done, as they
    // are read when they are chosen.
    if (rel == m_strCurrentPath)
        setPath(rel, bEmit);
}

void Navigator::OnAction(OSType code, const QString& arg)
{
    if (code == 'gotx') {
        FindNavTreeItemByPath(arg, true);
    } else if (code == 'stay' && m_bOfferingTaxon) {
        m_bTaxonRefused = true;
        m_strTaxonOnShow = arg;
    }
}

void Navigator::OnCrawlPath(const QString& path, bool bWalkAssets, bool bHideEmpty)
{
    // The events processed during a crawl can bring in another request, which is turned away here.
    if (m_bCrawling) {
        qWarning("Navigator::OnCrawlPath : crawl already running [%d]", m_nID);
        return;
    }
    m_bCrawling = true;
    FindNavTreeItemByPath(path, true);
    if (bWalkAssets) {
        // The count is read again on each pass, because the events processed inside the loop may
        // change the view.
        for (int i = 1; i < m_iconView->count(); ++i) {
            m_iconView->setCurrentRow(i);
            // The crawl's own window takes the user's input between taxa.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    // The count tells whether the taxon is empty only after the path has been selected and loaded.
    // The tree item is hidden, not removed.
    if (bHideEmpty && m_iconView->count() == 0)
        if (QTreeWidgetItem* current = m_navTree->currentItem())
            current->setHidden(true);
    m_bCrawling = false;
}
