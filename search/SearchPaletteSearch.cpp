#include "SearchPalette.h"

#include "FullTextIndex.h"
#include "Prompter.h"
#include "SearchQuery.h"
#include "SearchResultsBrowser.h"
#include "SearchResultsPage.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>

void SearchPalette::GoSearch()
{
    if (!m_settingsManager)
        return;
    const QString typed = m_editSearch->text();
    if (typed.isEmpty()) {
        Prompter::instance()->beep();
        return;
    }
    const SearchQuery query = SearchQuery::parse(typed);
    // A rejected query changes nothing: the page on show keeps its query and terms.
    if (query.status == SearchQuery::MissingQuote) {
        Prompter::instance()->warning(this, tr("Full Text Search"), tr("The closing quotation mark is missing."));
        return;
    }
    if (query.status == SearchQuery::WildcardInPhrase) {
        Prompter::instance()->warning(this, tr("Full Text Search"), tr("Using a wildcard within phrases is not allowed."));
        return;
    }
    m_strSearchText = query.searchText;
    m_listSearchTerms = query.terms;
    m_pendingPrepared = query.prepared;
    m_pendingTermSeq = query.termSeq;
    m_pendingSeqWords = query.seqWords;
    SaveState();
    m_rebuiltForSearch.clear();

    // A search asked for while indexes load runs, with the latest query, once they are in.
    if (!m_loader)
        startSearch();
}

void SearchPalette::startSearch()
{
    QList<FullTextIndex*> pending;
    for (const auto& index : m_listIndexes)
        if (index->m_bEnabled && !index->m_bLoaded && !m_triedIndexes.contains(index->m_id))
            pending << index.get();
    if (!pending.isEmpty()) {
        startLoading(pending);
        return;
    }
    runSearch();
}

void SearchPalette::runSearch()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_listResults = SearchAnswers();
    m_mapResultIndexes.clear();
    m_nCurrentPage = 0;
    for (const auto& index : m_listIndexes) {
        if (!index->m_bEnabled)
            continue;
        m_mapResultIndexes.insert(index->m_id, index.get());
        index->refreshRootPathsCache();
        ShowStatus(tr("Searching ") + index->m_name + QStringLiteral("..."));
        m_listResults.append(index->answer(m_listSearchTerms, m_pendingTermSeq, m_pendingSeqWords));
    }
    // Sorted, and the first page's records read, before the indexes are asked for damage: a
    // record found damaged there has its index rebuilt as damage met by the query is.
    if (!m_listResults.isEmpty())
        OnSortOrderChanged(m_comboSortOrder->currentIndex(), false);
    int first = 0, end = 0;
    if (SearchResultsPage::pageRange(m_listResults.size(), m_nPageLength, 0, &first, &end))
        m_listResults.read(first, end);
    // An index whose files turned out damaged while answering is rebuilt on the worker thread,
    // as a missing one is; the search runs again when it is in. Once per search: files damaged
    // again would otherwise have it rebuilt again and again, and no answer ever shown.
    QList<FullTextIndex*> damaged;
    QStringList incomplete = m_lookNotes;
    m_lookNotes.clear();
    for (const auto& index : m_listIndexes) {
        if (!index->m_bEnabled)
            continue;
        const bool bRebuilt = m_rebuiltForSearch.contains(index->m_id);
        if (index->isDamaged() && !bRebuilt)
            damaged << index.get();
        else if (index->isDamaged())
            incomplete << tr("%1 is damaged and could not answer.").arg(index->m_name);
        else if (const int left = index->changedDocumentsLeftOut())
            incomplete << (left == 1 ? tr("%1: 1 document changed while searching and was left out.").arg(index->m_name)
                                     : tr("%1: %2 documents changed while searching and were left out.").arg(index->m_name).arg(left));
        const QStringList changing = index->changingDocuments();
        if (!changing.isEmpty())
            incomplete << tr("%1: left out while it changes: %2.").arg(index->m_name, changing.join(QStringLiteral(", ")));
    }
    if (!damaged.isEmpty()) {
        for (FullTextIndex* index : damaged) {
            index->Unload();
            m_rebuiltForSearch.insert(index->m_id);
        }
        QApplication::restoreOverrideCursor();
        startLoading(damaged);
        return;
    }
    qDebug("SearchPalette::GoSearch: Total results found: %d in %d indexes", int(m_listResults.size()),
           int(m_mapResultIndexes.size()));

    if (!m_listResults.isEmpty()) {
        m_listSearchTerms = SearchQuery::markingTerms(m_pendingPrepared);
        if (m_cbFindInDocument->isChecked())
            emit searchCompleted(m_strSearchText, m_listSearchTerms);
        DisplaySearchResults(m_nCurrentPage);
        ShowStatus((QStringList{QStringLiteral("%1 results found.").arg(m_listResults.size())} + incomplete).join(QLatin1Char(' ')));
    } else {
        Prompter::instance()->beep();
        m_resultsBrowser->showResults(SearchResultsPage::noResultsPage(m_strSearchText));
        ShowStatus((QStringList{QStringLiteral("No results found!")} + incomplete).join(QLatin1Char(' ')));
    }
    QApplication::restoreOverrideCursor();
}

void SearchPalette::onChangesFound(FullTextIndex* index)
{
    const FullTextIndex::Changes changes = index->takeChanges();
    if (!changes.any())
        return;
    // The rebuild may have ended before the news of its start, or of its progress, was taken.
    if ((changes.rebuilding || !changes.progress.isEmpty()) && !changes.rebuilt) {
        ShowStatus(changes.rebuilding
                       ? tr("%1: many documents changed since it was built; it is built again meanwhile.").arg(index->m_name)
                       : QStringLiteral(" ") + changes.progress);
        return;
    }
    const int changed = changes.changed + changes.removed + changes.added;
    // A search answered before the look ended is answered again when the look found a change.
    if (!changes.rebuilt && changed == 0 && changes.changing == 0)
        return;
    if (changes.rebuilt)
        m_lookNotes << tr("%1: answered again from the index built anew.").arg(index->m_name);
    else if (changed > 0)
        m_lookNotes << (changed == 1 ? tr("%1: answered again, 1 document changed since it was built.").arg(index->m_name)
                                     : tr("%1: answered again, %2 documents changed since it was built.").arg(index->m_name).arg(changed));
    if (m_loader || m_strSearchText.isEmpty() || !index->m_bEnabled)
        return;
    runSearch();
}
