#include "IndexStore.h"

#include <algorithm>

void IndexStore::clear()
{
    m_words.clear();
    m_slots.clear();
    m_termCount = 0;
    m_pending = false;
    m_sorted.clear();
    m_sortedValid = false;
}

uint32_t IndexStore::hash(QStringView word)
{
    uint32_t h = 2166136261u;
    for (QChar c : word) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h ^ (h >> 15);
}

int IndexStore::find(QStringView word) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t s = hash(word) & mask;; s = (s + 1) & mask) {
        const int32_t i = m_slots[s];
        if (i < 0)
            return -1;
        if (m_words[size_t(i)].text == word)
            return i;
    }
}

void IndexStore::grow()
{
    const size_t n = m_slots.empty() ? 1024 : m_slots.size() * 2;
    m_slots.assign(n, -1);
    const size_t mask = n - 1;
    for (size_t i = 0; i < m_words.size(); ++i) {
        size_t s = hash(m_words[i].text) & mask;
        while (m_slots[s] >= 0)
            s = (s + 1) & mask;
        m_slots[s] = int32_t(i);
    }
}

int IndexStore::insert(QStringView word, bool term, bool* added)
{
    if ((m_words.size() + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    size_t s = hash(word) & mask;
    for (;; s = (s + 1) & mask) {
        const int32_t i = m_slots[s];
        if (i < 0)
            break;
        if (m_words[size_t(i)].text == word) {
            if (added)
                *added = false;
            return i;
        }
    }
    const int index = int(m_words.size());
    m_slots[s] = index;
    m_words.emplace_back();
    m_words.back().text = word.toString();
    m_words.back().term = term;
    if (term) {
        ++m_termCount;
        m_sortedValid = false;
    }
    if (added)
        *added = true;
    return index;
}

void IndexStore::setTerm(int i, bool term)
{
    Word& w = word(i);
    if (w.term == term)
        return;
    w.term = term;
    m_termCount += term ? 1 : -1;
    m_sortedValid = false;
}

void IndexStore::putVarint(QByteArray& out, uint32_t v)
{
    while (v >= 0x80) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

bool IndexStore::getVarint(const uchar*& p, const uchar* end, uint32_t* v)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 35 && p < end; shift += 7) {
        const uchar b = *p++;
        result |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *v = result;
            return true;
        }
    }
    return false;
}

void IndexStore::addOccurrence(int i, int doc, uint32_t pos, bool keepPositions)
{
    Word& w = m_words[size_t(i)];
    m_pending = true;
    if (w.lastDoc != doc) {
        if (w.lastDoc >= 0 && w.term)
            w.postings.append(Document(w.lastDoc, w.count));
        if (keepPositions) {
            if (!w.positions.isEmpty() && w.lastPosDoc == w.lastDoc)
                w.positions.append('\0');
            putVarint(w.positions, uint32_t(doc - w.lastPosDoc));
            w.lastPosDoc = doc;
        }
        w.lastDoc = doc;
        w.count = 0;
        w.lastPos = 0;
    }
    ++w.count;
    if (keepPositions) {
        putVarint(w.positions, pos - w.lastPos);
        w.lastPos = pos;
    }
}

void IndexStore::finish()
{
    if (!m_pending)
        return;
    m_pending = false;
    for (Word& w : m_words) {
        if (w.lastDoc >= 0) {
            if (w.term)
                w.postings.append(Document(w.lastDoc, w.count));
            if (!w.positions.isEmpty() && w.lastPosDoc == w.lastDoc)
                w.positions.append('\0');
        }
        w.lastDoc = -1;
        w.count = 0;
        w.lastPos = 0;
        w.positions.squeeze();
        w.postings.squeeze();
    }
}

const std::vector<int>& IndexStore::sortedTerms() const
{
    if (!m_sortedValid) {
        m_sorted.clear();
        m_sorted.reserve(size_t(m_termCount));
        for (size_t i = 0; i < m_words.size(); ++i)
            if (m_words[i].term)
                m_sorted.push_back(int(i));
        std::sort(m_sorted.begin(), m_sorted.end(),
                  [this](int a, int b) { return m_words[size_t(a)].text < m_words[size_t(b)].text; });
        m_sortedValid = true;
    }
    return m_sorted;
}
