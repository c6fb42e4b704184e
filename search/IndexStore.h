#pragma once
#include "Document.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <vector>

class BuildStop;

// The in-memory index: every word of two characters or more met in the documents, held in
// one text arena with an open-addressing hash over it. Words that pass the term filter carry
// postings (ascending document numbers); every word can carry its positions, per document a
// varint document delta, varint position deltas (each at least 1) and a 0.
// A dictionary read from its file keeps each term's postings in the file until first use,
// so a load touches little more memory than the terms themselves.
class IndexStore
{
    static const int kCachedLength = 12;
    static const int kCacheLines = 4096;

public:
    // Reads the postings of word i, at offset in the file, count of them.
    using PostingsLoader = std::function<QList<Document>(int i, qint64 offset, quint32 count)>;

    void clear();
    int find(QStringView word) const;
    // The same with the word's hash already known.
    int find(QStringView word, uint32_t hash) const;
    // The word's index, adding it (with the given term flag) when it is new.
    int insert(QStringView word, bool term, bool* added = nullptr);
    void reserve(size_t words, size_t characters);
    // Whether lookups remember recent short words (on until clear()); a store read for queries,
    // which look up a few words, is better off without the table.
    void setLookupCache(bool on) { m_lookupCache = on; }
    int size() const { return int(m_keys.size()); }
    int termCount() const { return m_termCount; }

    QStringView text(int i) const { return QStringView(m_text).mid(m_keys[size_t(i)].textOffset, m_keys[size_t(i)].textLength); }
    bool isTerm(int i) const { return m_keys[size_t(i)].term; }
    bool isLookedUp(int i) const { return m_keys[size_t(i)].lookedUp; }
    void setLookedUp(int i) { m_keys[size_t(i)].lookedUp = true; }
    void setTerm(int i, bool term);

    // Postings of word i, read through the loader when they are still in the file.
    const QList<Document>& postings(int i) const;
    int documentCount(int i) const;
    // check: the CRC-32 of the word's whole entry in the file, 0 when unknown.
    void setFilePostings(int i, qint64 offset, quint32 count, quint32 check = 0);
    quint32 fileCheck(int i) const { return m_keys[size_t(i)].fileCheck; }
    void setPostingsLoader(PostingsLoader loader) { m_loader = std::move(loader); }

    const QByteArray& positions(int i) const;
    void setPositions(int i, QByteArray bytes);

    // All occurrences of word i in document doc (after every earlier document), positions
    // increasing.
    void addDocument(int i, int doc, const uint32_t* positions, int count);
    // One occurrence at position pos (increasing within a document, documents increasing).
    void addOccurrence(int i, int doc, uint32_t pos, bool keepPositions);
    // Closes the postings and position lists of the last document of every word.
    void finish();

    // The term indexes sorted by text (built on demand).
    const std::vector<int>& sortedTerms() const;
    // The same sort in pieces, looking at the stop between them: false, with nothing sorted,
    // once it is requested.
    bool sortTerms(BuildStop* stop);

    static void putVarint(QByteArray& out, uint32_t v);
    static bool getVarint(const uchar*& p, const uchar* end, uint32_t* v);

    struct Key {
        uint32_t textOffset;
        uint32_t textLength;
        bool term;
        // Looked up alone in a term directory: a term now when it was found there.
        bool lookedUp;
        int32_t data;
        qint64 fileOffset;
        quint32 fileCount;
        quint32 fileCheck;
    };
    struct Data {
        QList<Document> postings;
        QByteArray positions;
        int lastDoc = -1;
        int lastPosDoc = -1;
        int count = 0;
        uint32_t lastPos = 0;
    };
    struct Slot {
        int32_t index;
        uint32_t hash;
    };
    // Recently met short words, so that most lookups stay within a small table.
    struct CacheLine {
        uint32_t hash = 0;
        int32_t index = -1;
        uint16_t length = 0;
        char16_t chars[kCachedLength];
    };
    void remember(int index, uint32_t h, QStringView word) const;
    static uint32_t hash(QStringView word);

private:
    bool sameText(int i, QStringView word) const;
    bool sortInPieces(BuildStop* stop) const;
    void rehash(size_t slots);
    Data& data(int i) const;

    std::vector<Key> m_keys;
    mutable std::vector<Data> m_data;
    std::vector<Slot> m_slots;
    mutable std::vector<CacheLine> m_cache;
    QString m_text;
    PostingsLoader m_loader;
    int m_termCount = 0;
    bool m_pending = false;
    bool m_lookupCache = true;
    mutable std::vector<int> m_sorted;
    mutable bool m_sortedValid = false;
};
