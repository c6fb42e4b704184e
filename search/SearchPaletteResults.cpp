/*
 * Turns the palette's current answers into a page of links and acts on the links clicked in it.
 * DisplaySearchResults is the hub: it picks the page's slice of m_listResults, reads the template,
 * lets SearchResultsPage build the HTML, registers the pictures and hands the page to
 * m_resultsBrowser. Clicked links come back through OnSearchLinkClicked, which shows another page,
 * emits AssetSelected or starts copyResultsToBrowser. These steps share m_listResults,
 * m_mapResultIndexes and m_nCurrentPage, which runSearch fills before it shows the first page.
 */
#include "SearchPalette.h"

#include "CAssetListItem.h"
#include "CSettingsManager.h"
#include "CommonUtils.h"
#include "DataSourcesManager.h"
#include "FullTextIndex.h"
#include "Prompter.h"
#include "RegularFile.h"
#include "SearchResultsBrowser.h"
#include "SearchResultsPage.h"
#include "ThumbnailCache.h"
#include "VeskUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
const int kMaxCopied = 300;
}

int SearchPalette::GetResultsPageCount() const
{
    return SearchResultsPage::pageCount(int(m_listResults.size()), m_nPageLength);
}

// An entry carries only the id of its index, so sorting by index needs this table to compare
// names. Each pointer is followed unchecked: m_mapResultIndexes must hold no null.
QHash<QString, QString> SearchPalette::resultIndexNames() const
{
    QHash<QString, QString> names;
    for (auto it = m_mapResultIndexes.constBegin(); it != m_mapResultIndexes.constEnd(); ++it)
        names.insert(it.key(), it.value()->m_name);
    return names;
}

void SearchPalette::SortSearchResults(OSType code)
{
    m_listResults.sort(code, resultIndexNames());
}

QString SearchPalette::templatePath() const
{
    return VeskUtils::getFullPath(m_settingsManager->GetSetting(
        QStringLiteral("Search"), QStringLiteral("ResultsTemplate"), QStringLiteral("Templates/SearchResults_Template.htm")));
}

// The picture is filed under the URL that SearchResultsPage::fill writes as the row's image
// source. Both come from imageSource(); a key built in another way would not be found. Tried in
// turn are the file's thumbnail, the icon for its type and the general icon.
void SearchPalette::registerThumbnail(const DocListEntry& entry)
{
    QString file;
    if (entry.path.startsWith(QLatin1Char('/'))) { // a record's name may begin with a colon
        file = entry.path;
    } else if (m_dataSourcesManager) {
        // A path that is not absolute is resolved against the data paths through a scratch item.
        // If that fails, file stays empty and the type icon is used.
        CAssetListItem scratch;
        scratch.setFilename(entry.path);
        if (scratch.ToAbsolutePath(m_dataSourcesManager->getDataPathsList(true)))
            file = scratch.m_path;
    }
    QPixmap picture;
    if (!file.isEmpty() && QFileInfo::exists(file) && m_thumbnailCache)
        m_thumbnailCache->find(file, ThumbnailCache::Icon, picture);
    if (picture.isNull()) {
        CAssetListItem typed;
        typed.setFilename(entry.path);
        picture = typed.pixmapForType(QStringLiteral("TypeIcon40x30_"));
    }
    if (picture.isNull())
        picture = CommonUtils::getPixmap(QStringLiteral("TypeIcon40x30_none.png"));
    if (!picture.isNull()) {
        QTextDocument* doc = m_resultsBrowser->document();
        doc->addResource(QTextDocument::ImageResource, QUrl(SearchResultsPage::imageSource(entry.path)), picture);
    }
}

// Pages count from 0, and -1 blanks the browser. A page past the end is refused by pageRange, with
// the shown page and m_nCurrentPage left alone; the Next link relies on that. Once the wait cursor
// is set, each return has to restore it, because Qt stacks override cursors.
void SearchPalette::DisplaySearchResults(int page)
{
    if (!m_settingsManager || !m_resultsBrowser)
        return;
    if (page == -1 || m_listResults.isEmpty() || m_mapResultIndexes.isEmpty()) {
        m_resultsBrowser->setText(QString());
        return;
    }
    int first = 0, end = 0;
    if (!SearchResultsPage::pageRange(int(m_listResults.size()), m_nPageLength, page, &first, &end))
        return;
    const bool thumbnails = m_cbShowThumbnails->isChecked();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    const QString path = templatePath();
    // Read once through the checked door: a FIFO in its place would freeze the palette.
    QByteArray bytes;
    QString why;
    if (!RegularFile::ReadOwn(path, RegularFile::kPageTextMax, &bytes, &why)) {
        if (RegularFile::IsMissing(why)) {
            qDebug("SearchPalette::GoSearch: Results template missing : %s", qUtf8Printable(path));
            ShowStatus(tr("The results template is missing: %1").arg(path));
            QApplication::restoreOverrideCursor();
            return;
        }
        RegularFile::LogRefusal("SearchPalette::GoSearch", path, why);
        qDebug("SearchPalette::GoSearch: Invalid results template : %s", qUtf8Printable(path));
        ShowStatus(tr("The results template cannot be read: %1 (%2)").arg(path, why));
        QApplication::restoreOverrideCursor();
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    const SearchResultsPage::Template tmpl = SearchResultsPage::parseTemplate(text);
    if (!tmpl.isValid()) {
        qDebug("SearchPalette::GoSearch: Invalid results template : %s", qUtf8Printable(path));
        ShowStatus(tr("The results template lacks %1: %2").arg(tmpl.missing.join(QStringLiteral(", ")), path));
        QApplication::restoreOverrideCursor();
        return;
    }

    // Only the page's records are read.
    if (!m_listResults.read(first, end))
        qWarning("SearchPalette::GoSearch: results of page %d no longer read as they did", page);
    // Rows hold the address of each entry, not a copy, so m_listResults must not change until the
    // pictures are registered.
    QList<SearchResultsPage::Row> rows;
    for (int i = first; i < end; ++i) {
        const DocListEntry& e = m_listResults.at(i);
        FullTextIndex* index = m_mapResultIndexes.value(e.indexId);
        const QString indexName = index ? index->m_name : QString();
        // Without a path there is nothing to link to, so a page may show fewer rows than its
        // length.
        if (e.path.isEmpty()) {
            qWarning("SearchPalette::GoSearch ** url is empty! ** Index: [%s]  Doc: [%s]", qUtf8Printable(indexName),
                     qUtf8Printable(e.title));
            continue;
        }
        rows.append({&e, indexName});
    }
    const QString html = SearchResultsPage::fill(tmpl, rows, page, end >= m_listResults.size(), thumbnails);
    // Pictures of earlier pages go with the old page.
    m_resultsBrowser->document()->clear();
    // Pictures go in after clear(), which would drop them, and before showResults(), which takes
    // them from the document.
    if (thumbnails)
        for (const SearchResultsPage::Row& row : std::as_const(rows))
            registerThumbnail(*row.entry);
    m_resultsBrowser->showResults(html);
    // Reached only when a page was handed over, so Previous and Next step from the page on show.
    m_nCurrentPage = page;
    QApplication::restoreOverrideCursor();
}

void SearchPalette::OnSearchLinkClicked(const QString& link)
{
    if (link == QLatin1String("vesk://action/searchResultsFirstPage")) {
        DisplaySearchResults(0);
    } else if (link == QLatin1String("vesk://action/searchResultsPrevPage")) {
        // On page 0 the step back would pass -1, which blanks the browser.
        if (m_nCurrentPage > 0)
            DisplaySearchResults(m_nCurrentPage - 1);
    } else if (link == QLatin1String("vesk://action/searchResultsNextPage")) {
        DisplaySearchResults(m_nCurrentPage + 1);
    } else if (link == QLatin1String("vesk://action/searchResultsLastPage")) {
        // With 45 results and pages of 20 there are 3 pages, so page 2 is asked for.
        DisplaySearchResults(std::max(0, GetResultsPageCount() - 1));
    } else if (link == QLatin1String("vesk://action/searchResultsToSnapshot")) {
        copyResultsToBrowser();
    } else if (SearchResultsPage::isAssetLink(link)) {
        emit AssetSelected(SearchResultsPage::pathFromAssetLink(link), 'srch', 'dclk');
    }
}

void SearchPalette::copyResultsToBrowser()
{
    if (m_listResults.isEmpty())
        return;
    QString question = tr("Would you like to copy your search results to the Browser?");
    if (m_listResults.size() > kMaxCopied)
        question += QStringLiteral("\n\n") + tr("NOTE: Only the first ") + QString::number(kMaxCopied)
            + tr(" results will be copied. ") + tr("You may wish to refine your search for fewer results.");
    if (Prompter::instance()->question(this, tr("Copy search results to Browser"), question,
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        != QMessageBox::Yes)
        return;
    // Pending events run here, slots included, so the number to take is worked out from the list
    // only afterwards.
    QApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);

    BrowserSnapshot snapshot;
    const int taken = std::min(m_listResults.size(), kMaxCopied);
    m_listResults.read(0, taken);
    // Counts the items appended, not the results visited, so positions have no gaps: if the second
    // of three paths is empty, the others get 0 and 1.
    int n = 0;
    for (int i = 0; i < taken; ++i)
        if (!m_listResults.at(i).path.isEmpty())
            snapshot.appendItem(n++, m_listResults.at(i).path);
    // A snapshot's title is rich text, as a pane's heading is.
    snapshot.m_title = tr("Search Results for '") + m_strSearchText.toHtmlEscaped() + QStringLiteral("'");
    if (m_listResults.size() >= kMaxCopied)
        snapshot.m_title += tr(" - (first ") + QString::number(kMaxCopied) + tr(" only)");
    snapshot.m_template = 'thum';

    ShowStatus(tr("Copying results to Browser..."));
    // The receiver answers through this pointer to a local, so the signal needs a direct
    // connection; a queued one would write after the function has returned.
    bool bRefused = false;
    emit SearchResultsToSnapshot(snapshot, &bRefused);
    ShowStatus(bRefused ? tr("Nothing copied to Browser.") : QStringLiteral("%1 results copied to Browser.").arg(taken));
    QApplication::restoreOverrideCursor();
}
