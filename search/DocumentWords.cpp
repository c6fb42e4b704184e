/*
 * Collects one document's words and passes them to the index grouped by word. add() looks a word
 * up in an open-addressing table, m_slots, whose values index m_words, and appends that index to
 * m_sequence. flush() turns the sequence into a position list per word, hands each to the store
 * and empties the object for the next document.
 */
#include "DocumentWords.h"

#include "IndexStore.h"
#include "TermFilter.h"

#include <cstring>

void DocumentWords::add(QStringView word)
{
    if (m_slots.empty())
        m_slots.assign(1 << 14, -1);
    // At most half the slots are filled, so a probe always meets a free one. Of 16384 slots, 8192
    // words may be used; the next call doubles the table. The size stays a power of two, as the
    // mask requires.
    if ((m_words.size() + 1) * 2 > m_slots.size()) {
        // Grow and re-place the words met so far.
        m_slots.assign(m_slots.size() * 2, -1);
        m_usedSlots.clear();
        const size_t mask = m_slots.size() - 1;
        for (size_t i = 0; i < m_words.size(); ++i) {
            size_t s = m_words[i].hash & mask;
            while (m_slots[s] >= 0)
                s = (s + 1) & mask;
            m_slots[s] = int32_t(i);
            m_usedSlots.push_back(uint32_t(s));
        }
    }
    const uint32_t h = IndexStore::hash(word);
    const size_t mask = m_slots.size() - 1;
    size_t s = h & mask;
    for (;; s = (s + 1) & mask) {
        const int32_t i = m_slots[s];
        if (i < 0)
            break;
        const Word& w = m_words[size_t(i)];
        if (w.hash == h && w.length == uint32_t(word.size())
            && memcmp(m_chars.data() + w.offset, word.data(), size_t(word.size()) * sizeof(char16_t)) == 0) {
            m_sequence.push_back(i);
            return;
        }
    }
    const int32_t index = int32_t(m_words.size());
    m_slots[s] = index;
    m_usedSlots.push_back(uint32_t(s));
    m_words.push_back(Word{h, uint32_t(m_chars.size()), uint32_t(word.size())});
    const char16_t* chars = reinterpret_cast<const char16_t*>(word.data());
    // The word's offset was taken from m_chars.size() above, so the characters go in after it.
    m_chars.insert(m_chars.end(), chars, chars + word.size());
    m_sequence.push_back(index);
}

void DocumentWords::flush(IndexStore& store, int doc, const QMap<QString, int>& stopList)
{
    // Group the positions (1, 2, 3 ... in text order) by word.
    const size_t n = m_words.size();
    // Counts sit one place up, so that summing gives starts. Words 0, 1, 0 give 0, 2, 1, then 0,
    // 2, 3: word 0 owns positions 1 and 3, word 1 position 2.
    m_starts.assign(n + 1, 0);
    for (int32_t i : m_sequence)
        ++m_starts[size_t(i) + 1];
    for (size_t i = 0; i < n; ++i)
        m_starts[i + 1] += m_starts[i];
    m_positions.resize(m_sequence.size());
    std::vector<uint32_t> fill(m_starts.begin(), m_starts.end() - 1);
    for (size_t k = 0; k < m_sequence.size(); ++k)
        m_positions[fill[size_t(m_sequence[k])]++] = uint32_t(k + 1);
    for (size_t i = 0; i < n; ++i) {
        const Word& w = m_words[i];
        const QStringView word = text(w);
        int g = store.find(word, w.hash);
        // A word the filter refuses is inserted too, and its positions are still added.
        if (g < 0)
            g = store.insert(word, TermFilter::accepts(word, stopList));
        store.addDocument(g, doc, m_positions.data() + m_starts[i], int(m_starts[i + 1] - m_starts[i]));
    }
    // Only the slots used are reset, so a short document does not pay for a table grown by a long
    // one.
    for (uint32_t s : m_usedSlots)
        m_slots[s] = -1;
    m_usedSlots.clear();
    m_words.clear();
    m_chars.clear();
    m_sequence.clear();
}
