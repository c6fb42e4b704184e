#pragma once
#include "DocListEntry.h"
#include "OSType.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

// The results template, its six sections and the pages, links and sort orders made from it.
class SearchResultsPage
{
public:
    struct Template {
        QString text;
        QString item;
        QString itemImage;
        QString first;
        QString previous;
        QString next;
        QString last;
        // The markers of the sections that are missing or out of order; empty when usable.
        QStringList missing;
        bool isValid() const { return missing.isEmpty(); }
    };
    // One result as the page shows it; the index name is looked up by the caller.
    struct Row {
        const DocListEntry* entry = nullptr;
        QString indexName;
    };

    static Template parseTemplate(const QString& text);

    static int pageCount(int results, int pageLength);
    // The range [*first, *end) of results on page (from 0); false when the page has none.
    static bool pageRange(int results, int pageLength, int page, int* first, int* end);

    // The page's HTML: one item per row, paging pictures greyed on the first and last page.
    // Every value put into the page is escaped; paths are percent-encoded in links and sources.
    static QString fill(const Template& tmpl, const QList<Row>& rows, int page, bool isLast, bool thumbnails);

    // "vesk://asset/" and the percent-encoded path, and back (decoded once).
    static QString assetLink(const QString& path);
    static QString imageSource(const QString& path);
    static bool isAssetLink(const QString& link);
    static QString pathFromAssetLink(const QString& link);

    // Reorders every result for a sort code; equal keys keep their order. Unknown codes do nothing.
    // indexNames maps an index id to its name.
    static void sort(QList<DocListEntry>& results, OSType code, const QHash<QString, QString>& indexNames);
    // The same as the places of count results in their new order, or none for an unknown code:
    // frequencyOf alone is asked for the relevance order, entryOf for the others.
    static std::vector<int> sortOrder(int count, OSType code, const std::function<int(int)>& frequencyOf,
                                      const std::function<const DocListEntry&(int)>& entryOf,
                                      const QHash<QString, QString>& indexNames);
    static bool sortReadsRecords(OSType code) { return code != 'freq'; }
    static QString fileName(const QString& path);

    // "<html>..." for a search that found nothing.
    static QString noResultsPage(const QString& searchText);
};
