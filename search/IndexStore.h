#pragma once
#include "Document.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// The in-memory index: every word of two characters or more met in the documents, with an
// open-addressing hash over them. Words that pass the term filter carry their postings
// (ascending document numbers); every word can carry its positions, per document a
// varint document delta, varint position deltas (each at least 1) and a 0.
class IndexStore
{
public:
    struct Word {
        QString text;
        bool term = false;
        QList<Document> postings;
        QByteArray positions;
        // Build state: the document being added, its count and the last position written.
        int lastDoc = -1;
        int lastPosDoc = -1;
        int count = 0;
        uint32_t lastPos = 0;
    };

    void clear();
    int find(QStringView word) const;
    // The word's index, adding it (with the given term flag) when it is new.
    int insert(QStringView word, bool term, bool* added = nullptr);
    int size() const { return int(m_words.size()); }
    int termCount() const { return m_termCount; }
    Word& word(int i) { return m_words[size_t(i)]; }
    const Word& word(int i) const { return m_words[size_t(i)]; }
    void setTerm(int i, bool term);

    // One occurrence at position pos (increasing within a document, documents increasing).
    void addOccurrence(int i, int doc, uint32_t pos, bool keepPositions);
    // Closes the postings and position lists of the last document of every word.
    void finish();

    // The term indexes sorted by text (built on demand, dropped by clear/insert).
    const std::vector<int>& sortedTerms() const;

    static void putVarint(QByteArray& out, uint32_t v);
    static bool getVarint(const uchar*& p, const uchar* end, uint32_t* v);

private:
    static uint32_t hash(QStringView word);
    void grow();

    std::vector<Word> m_words;
    std::vector<int32_t> m_slots;
    int m_termCount = 0;
    bool m_pending = false;
    mutable std::vector<int> m_sorted;
    mutable bool m_sortedValid = false;
};
