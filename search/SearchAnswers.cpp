/*
 * Keeps a query's answers as small hits, each naming a source and a document, and fetches their
 * records later. Sources go in first, because a hit refers to its source by index. A hit's slot is
 * the position of its record in the shared store, or -1 until one is there. Reading works on a
 * const object because slot and store are mutable, while sorting rearranges hits and leaves the
 * records where they lie.
 */
#include "SearchAnswers.h"

#include "DocumentRecords.h"
#include "SearchResultsPage.h"

#include <algorithm>

const DocListEntry& SearchAnswers::at(int i) const
{
    static const DocListEntry none;
    const Hit& h = m_hits[size_t(i)];
    // read() sets slot through this same hit, so it is tested again below: still negative means no
    // record came.
    if (h.slot < 0)
        read(i, i + 1);
    return h.slot < 0 ? none : m_records[size_t(h.slot)];
}

bool SearchAnswers::read(int first, int end) const
{
    first = std::max(first, 0);
    end = std::min(end, size());
    bool ok = true;
    std::vector<int> docs;
    std::vector<const Hit*> hits;
    for (size_t s = 0; s < m_sources.size(); ++s) {
        const Source& source = m_sources[s];
        hits.clear();
        for (int i = first; i < end; ++i)
            if (m_hits[size_t(i)].slot < 0 && m_hits[size_t(i)].source == int(s))
                hits.push_back(&m_hits[size_t(i)]);
        if (hits.empty())
            continue;
        auto place = [&](const Hit* h, DocListEntry&& e) {
            e.frequency = h->frequency;
            e.indexId = source.indexId;
            h->slot = int(m_records.size());
            // Appending to a deque leaves references to its elements valid, so entries handed out
            // by at() survive later reads.
            m_records.push_back(std::move(e));
        };
        // Here doc is a position in the listed records; one past their end leaves the hit without
        // a record.
        if (!source.listed.isEmpty() || !source.records) {
            for (const Hit* h : hits)
                if (h->doc < source.listed.size())
                    place(h, DocListEntry(source.listed.at(h->doc)));
            continue;
        }
        // In the order of the file, each document once.
        std::sort(hits.begin(), hits.end(), [](const Hit* a, const Hit* b) { return a->doc < b->doc; });
        docs.clear();
        // Sorted hits for documents 3, 7, 7 give docs 3, 7.
        for (const Hit* h : hits)
            if (docs.empty() || docs.back() != h->doc)
                docs.push_back(h->doc);
        size_t next = 0;
        // The read stands left of && so that it runs even after an earlier source failed.
        ok = source.records->read(docs,
                                  [&](size_t j, DocListEntry&& e) {
                                      // Moves through the sorted hits in step with docs: for 3, 7,
                                      // 7 the record of 7 is copied to both hits.
                                      for (; next < hits.size() && hits[next]->doc == docs[j]; ++next)
                                          place(hits[next], DocListEntry(e));
                                  })
             && ok;
    }
    return ok;
}

QList<DocListEntry> SearchAnswers::toList() const
{
    readAll();
    QList<DocListEntry> out;
    out.reserve(size());
    for (int i = 0; i < size(); ++i)
        out.append(at(i));
    return out;
}

void SearchAnswers::reserve(int sources, int answers)
{
    m_sources.reserve(size_t(sources));
    m_hits.reserve(size_t(answers));
}

int SearchAnswers::addSource(Source source)
{
    m_sources.push_back(std::move(source));
    return int(m_sources.size()) - 1;
}

void SearchAnswers::append(int source, int doc, int frequency)
{
    m_hits.push_back({source, doc, frequency, -1});
}

void SearchAnswers::appendRecord(int source, DocListEntry record, int frequency)
{
    record.frequency = frequency;
    record.indexId = m_sources[size_t(source)].indexId;
    // The slot is taken before the record is pushed; doc can be -1 because read() skips hits that
    // have a slot.
    m_hits.push_back({source, -1, frequency, int(m_records.size())});
    m_records.push_back(std::move(record));
}

void SearchAnswers::append(SearchAnswers&& other)
{
    const int sources = int(m_sources.size());
    const int records = int(m_records.size());
    for (Source& s : other.m_sources)
        m_sources.push_back(std::move(s));
    for (DocListEntry& e : other.m_records)
        m_records.push_back(std::move(e));
    m_hits.reserve(m_hits.size() + other.m_hits.size());
    // With 2 sources and 5 records here, an incoming hit with source 1 and slot 3 becomes source 3
    // and slot 8.
    for (const Hit& h : other.m_hits)
        m_hits.push_back({h.source + sources, h.doc, h.frequency, h.slot < 0 ? -1 : h.slot + records});
    other = SearchAnswers();
}

void SearchAnswers::sort(OSType code, const QHash<QString, QString>& indexNames)
{
    // One pass per source now; otherwise at() would fetch each record alone during the sort.
    if (SearchResultsPage::sortReadsRecords(code))
        readAll();
    const std::vector<int> order = SearchResultsPage::sortOrder(
        size(), code, [this](int i) { return frequency(i); }, [this](int i) -> const DocListEntry& { return at(i); },
        indexNames);
    if (order.empty())
        return;
    std::vector<Hit> sorted;
    sorted.reserve(m_hits.size());
    for (int i : order)
        sorted.push_back(m_hits[size_t(i)]);
    m_hits = std::move(sorted);
}
