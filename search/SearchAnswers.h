#pragma once
#include "DocListEntry.h"
#include "OSType.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class DocumentRecords;

// The answers of a query, best first. Their number and order are known at once; an answer's
// record is read when first needed (the page on show, a sort by its fields), from the index
// files as the query found them, also when the index was read again since.
class SearchAnswers
{
public:
    // Where a volume's answers come from: its records read from its files, or the records its
    // build listed.
    struct Source {
        QString indexId;
        std::shared_ptr<const DocumentRecords> records;
        QList<DocListEntry> listed;
    };

    int size() const { return int(m_hits.size()); }
    bool isEmpty() const { return m_hits.empty(); }
    int frequency(int i) const { return m_hits[size_t(i)].frequency; }
    // Answer i with its record, its frequency the score and indexId its index; the record is
    // read now, alone, when it was not yet. Empty when it no longer reads as it did.
    const DocListEntry& at(int i) const;
    const DocListEntry& first() const { return at(0); }
    const DocListEntry& last() const { return at(size() - 1); }
    // Reads the records of answers [first, end) not read yet, each source's in one pass; false
    // when one no longer reads as it did (its records' damage says why).
    bool read(int first, int end) const;
    bool readAll() const { return read(0, size()); }
    // Every answer with its record.
    QList<DocListEntry> toList() const;

    void reserve(int sources, int answers);
    int addSource(Source source);
    void append(int source, int doc, int frequency);
    // An answer whose record is known already.
    void appendRecord(int source, DocListEntry record, int frequency);
    void append(SearchAnswers&& other);
    // Reorders as SearchResultsPage::sortOrder says; records are read only for orders that
    // need them.
    void sort(OSType code, const QHash<QString, QString>& indexNames);

private:
    struct Hit {
        int source;
        int doc;
        int frequency;
        // In m_records; -1 before it is read.
        mutable int slot;
    };
    std::vector<Hit> m_hits;
    std::vector<Source> m_sources;
    mutable std::deque<DocListEntry> m_records;
};
