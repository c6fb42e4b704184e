/*
 * Interns words in an open-addressed hash table and keeps the documents and positions they occur
 * at. A word's index is its place in m_keys, fixed until clear(); its text is a span of the shared
 * m_text. Its postings and positions sit in a Data made on first use, filled by addDocument() a
 * whole document at a time or by addOccurrence() one position at a time; postings can also come
 * through the loader when first asked for. After addOccurrence(), finish() must run before the
 * lists are read, since a word's latest document is held back until then. The term order is sorted
 * on demand and dropped when the set of terms changes.
 */
#include "IndexStore.h"

#include "BuildStop.h"

#include <algorithm>
#include <cstring>

// Voids the indexes handed out so far. The loader stays set, and the lookup cache is switched on
// again.
void IndexStore::clear()
{
    m_keys.clear();
    m_data.clear();
    m_slots.clear();
    // A line left here could answer a lookup in the refilled table with an index of the old one.
    m_cache.clear();
    m_text.clear();
    m_termCount = 0;
    m_pending = false;
    m_lookupCache = true;
    m_sorted.clear();
    m_sortedValid = false;
}

// FNV-1a over UTF-16 units, its high bits folded into the low ones that the slot mask keeps. The
// buckets of a ".pos" file are chosen by this value, so another formula would miss words in files
// already written.
uint32_t IndexStore::hash(QStringView word)
{
    uint32_t h = 2166136261u;
    for (QChar c : word) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h ^ (h >> 15);
}

// Direct-mapped: a word overwrites whatever shared its line. find() calls this for hits alone, so
// a later insert makes no line stale.
void IndexStore::remember(int index, uint32_t h, QStringView word) const
{
    if (word.size() > kCachedLength || !m_lookupCache)
        return;
    if (m_cache.empty())
        m_cache.resize(kCacheLines);
    CacheLine& line = m_cache[(h >> 7) & (kCacheLines - 1)];
    line.hash = h;
    line.index = index;
    line.length = uint16_t(word.size());
    memcpy(line.chars, word.data(), size_t(word.size()) * sizeof(char16_t));
}

int IndexStore::find(QStringView word) const
{
    return find(word, hash(word));
}

int IndexStore::find(QStringView word, uint32_t h) const
{
    // Without slots the mask below would wrap round to all ones.
    if (m_slots.empty())
        return -1;
    if (!m_cache.empty() && word.size() <= kCachedLength) {
        const CacheLine& line = m_cache[(h >> 7) & (kCacheLines - 1)];
        if (line.hash == h && line.length == word.size() && line.index >= 0
            && memcmp(line.chars, word.data(), size_t(word.size()) * sizeof(char16_t)) == 0)
            return line.index;
    }
    // insert() leaves at least half the slots empty, so the probe meets an empty one and ends.
    const size_t mask = m_slots.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
        const Slot& slot = m_slots[s];
        if (slot.index < 0)
            return -1;
        if (slot.hash == h && sameText(slot.index, word)) {
            remember(slot.index, h, word);
            return slot.index;
        }
    }
}

bool IndexStore::sameText(int i, QStringView word) const
{
    const Key& k = m_keys[size_t(i)];
    return k.textLength == uint32_t(word.size())
           && memcmp(m_text.constData() + k.textOffset, word.data(), size_t(word.size()) * sizeof(QChar)) == 0;
}

// n must be a power of two, for the mask, and above the number of keys, or the search for a free
// slot would not end. The keys are distinct already, so no texts are compared; their indexes do
// not change.
void IndexStore::rehash(size_t n)
{
    m_slots.assign(n, Slot{-1, 0});
    const size_t mask = n - 1;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const uint32_t h = hash(text(int(i)));
        size_t s = h & mask;
        while (m_slots[s].index >= 0)
            s = (s + 1) & mask;
        m_slots[s] = Slot{int32_t(i), h};
    }
}

void IndexStore::reserve(size_t words, size_t characters)
{
    m_keys.reserve(words);
    m_data.reserve(words);
    m_text.reserve(qsizetype(characters));
    // Two slots or more per word: 600 words need 1200, so 1024 doubles to 2048.
    size_t n = 1024;
    while (n < words * 2)
        n *= 2;
    if (n > m_slots.size())
        rehash(n);
}

// A word already there keeps its term flag whatever term says; setTerm() changes it.
int IndexStore::insert(QStringView word, bool term, bool* added)
{
    // Done before the probe, since a rehash moves the slots. With 64 of them, the 33rd word makes
    // it 128.
    if ((m_keys.size() + 1) * 2 > m_slots.size())
        rehash(m_slots.empty() ? 64 : m_slots.size() * 2);
    const uint32_t h = hash(word);
    const size_t mask = m_slots.size() - 1;
    size_t s = h & mask;
    for (;; s = (s + 1) & mask) {
        const Slot& slot = m_slots[s];
        if (slot.index < 0)
            break;
        if (slot.hash == h && sameText(slot.index, word)) {
            if (added)
                *added = false;
            return slot.index;
        }
    }
    const int index = int(m_keys.size());
    m_slots[s] = Slot{index, h};
    m_keys.push_back(Key{uint32_t(m_text.size()), uint32_t(word.size()), term, false, -1, -1, 0, 0});
    m_text.append(word);
    if (term) {
        ++m_termCount;
        m_sortedValid = false;
    }
    if (added)
        *added = true;
    return index;
}

// Postings already recorded stay as they are: the flag is read when a document is written to the
// list.
void IndexStore::setTerm(int i, bool term)
{
    Key& k = m_keys[size_t(i)];
    if (k.term == term)
        return;
    k.term = term;
    m_termCount += term ? 1 : -1;
    m_sortedValid = false;
}

// The reference holds only until another key gets its first Data, which may move the elements of
// m_data.
IndexStore::Data& IndexStore::data(int i) const
{
    const Key& k = m_keys[size_t(i)];
    if (k.data < 0) {
        const_cast<Key&>(k).data = int32_t(m_data.size());
        m_data.emplace_back();
    }
    return m_data[size_t(k.data)];
}

const QList<Document>& IndexStore::postings(int i) const
{
    static const QList<Document> none;
    Key& k = const_cast<Key&>(m_keys[size_t(i)]);
    // First call for postings still in the file: the loaded list replaces the one in memory, and
    // clearing the offset makes later calls use it, even if the load gave an empty list.
    if (k.fileOffset >= 0) {
        Data& d = data(i);
        d.postings = m_loader ? m_loader(i, k.fileOffset, k.fileCount) : QList<Document>();
        k.fileOffset = -1;
        return d.postings;
    }
    return k.data < 0 ? none : m_data[size_t(k.data)].postings;
}

// Answers from the stored count without loading the postings. A document still held back by
// addOccurrence() is not counted.
int IndexStore::documentCount(int i) const
{
    const Key& k = m_keys[size_t(i)];
    if (k.fileOffset >= 0)
        return int(k.fileCount);
    return k.data < 0 ? 0 : int(m_data[size_t(k.data)].postings.size());
}

// An offset of 0 or more marks the postings as not yet loaded; 0 is a valid place.
void IndexStore::setFilePostings(int i, qint64 offset, quint32 count, quint32 check)
{
    m_keys[size_t(i)].fileOffset = offset;
    m_keys[size_t(i)].fileCount = count;
    m_keys[size_t(i)].fileCheck = check;
}

const QByteArray& IndexStore::positions(int i) const
{
    static const QByteArray none;
    const Key& k = m_keys[size_t(i)];
    return k.data < 0 ? none : m_data[size_t(k.data)].positions;
}

void IndexStore::setPositions(int i, QByteArray bytes)
{
    data(i).positions = std::move(bytes);
}

// Seven bits a byte, lowest first, the top bit set on all but the last: 300 becomes AC 02.
void IndexStore::putVarint(QByteArray& out, uint32_t v)
{
    while (v >= 0x80) {
        out.append(char((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.append(char(v));
}

// Takes at most five bytes. On false, *v is untouched but p has moved past the bytes read.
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

namespace {
// An append without QByteArray::insert's general road (aliasing, a view): the store's own
// buffers, doubled each time they are full (grown by half, their copies cost a build more than
// the room they spare).
void appendBytes(QByteArray& to, const char* bytes, int count)
{
    const qsizetype size = to.size();
    // Shared bytes are detached here too. A full buffer of 100 bytes given 10 more gets room for
    // 232.
    if (to.capacity() - size < count || to.isDetached() == false)
        to.reserve(std::max<qsizetype>(size + count, 2 * size + 32));
    to.resize(size + count);
    memcpy(to.data() + size, bytes, size_t(count));
}
} // namespace

// Each document's positions are its number less the previous one's, the gaps between positions,
// and a zero byte: document 7 after 4, at 3, 10 and 12, gives 3, 3, 7, 2, 0. Documents must
// therefore come in ascending order.
void IndexStore::addDocument(int i, int doc, const uint32_t* positions, int count)
{
    const bool term = m_keys[size_t(i)].term;
    Data& w = data(i);
    // A document begun by addOccurrence() is closed first, so that its posting and end mark
    // precede the new ones.
    if (w.lastDoc >= 0) {
        if (term)
            w.postings.append(Document(w.lastDoc, w.count));
        if (w.lastPosDoc == w.lastDoc && !w.positions.isEmpty())
            w.positions.append('\0');
        w.lastDoc = -1;
    }
    if (term)
        w.postings.append(Document(doc, count));
    char buffer[1024];
    int used = 0;
    auto put = [&](uint32_t v) {
        if (used > int(sizeof buffer) - 5) {
            w.positions.append(buffer, used);
            used = 0;
        }
        while (v >= 0x80) {
            buffer[used++] = char((v & 0x7F) | 0x80);
            v >>= 7;
        }
        buffer[used++] = char(v);
    };
    put(uint32_t(doc - w.lastPosDoc));
    uint32_t last = 0;
    for (int k = 0; k < count; ++k) {
        // Positions must start above 0 and strictly rise: a gap of 0 would look like the end mark.
        put(positions[k] - last);
        last = positions[k];
    }
    buffer[used++] = 0;
    appendBytes(w.positions, buffer, used);
    w.lastPosDoc = doc;
}

// A document's posting and end mark are written only when the word's next document arrives, or by
// finish(). keepPositions should stay the same for a word, as the end mark is written along with
// the next document's gap.
void IndexStore::addOccurrence(int i, int doc, uint32_t pos, bool keepPositions)
{
    const bool term = m_keys[size_t(i)].term;
    Data& w = data(i);
    m_pending = true;
    if (w.lastDoc != doc) {
        if (w.lastDoc >= 0 && term)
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

// Closes what addOccurrence() left open; a second call does nothing.
void IndexStore::finish()
{
    if (!m_pending)
        return;
    m_pending = false;
    for (const Key& k : m_keys) {
        if (k.data < 0)
            continue;
        Data& w = m_data[size_t(k.data)];
        if (w.lastDoc >= 0) {
            if (k.term)
                w.postings.append(Document(w.lastDoc, w.count));
            if (!w.positions.isEmpty() && w.lastPosDoc == w.lastDoc)
                w.positions.append('\0');
        }
        // lastPosDoc is kept, as the next document's gap counts from it.
        w.lastDoc = -1;
        w.count = 0;
        w.lastPos = 0;
    }
}

bool IndexStore::sortTerms(BuildStop* stop)
{
    return sortInPieces(stop);
}

const std::vector<int>& IndexStore::sortedTerms() const
{
    sortInPieces(nullptr);
    return m_sorted;
}

// False only when stopped; a stop asked for after the last piece goes unnoticed and the order is
// complete.
bool IndexStore::sortInPieces(BuildStop* stop) const
{
    if (m_sortedValid)
        return true;
    m_sorted.clear();
    m_sorted.reserve(size_t(m_termCount));
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i].term)
            m_sorted.push_back(int(i));
    const auto less = [this](int a, int b) { return text(a) < text(b); };
    const auto stopped = [stop] { return stop && stop->requested(); };
    // A dictionary read from its file arrives in term order already. Else runs of a few
    // milliseconds each, merged pairwise, with a look at the stop after every piece.
    const size_t n = m_sorted.size();
    const size_t run = 8192;
    bool halted = false;
    if (!std::is_sorted(m_sorted.begin(), m_sorted.end(), less)) {
        for (size_t at = 0; at < n && !(halted = stopped()); at += run)
            std::sort(m_sorted.begin() + qsizetype(at), m_sorted.begin() + qsizetype(std::min(n, at + run)), less);
        // With 20000 terms, the first pass merges 0 to 16384 and leaves the short last run alone;
        // the second merges that in.
        for (size_t width = run; width < n && !halted; width *= 2) {
            for (size_t at = 0; at + width < n && !(halted = stopped()); at += 2 * width)
                std::inplace_merge(m_sorted.begin() + qsizetype(at), m_sorted.begin() + qsizetype(at + width),
                                   m_sorted.begin() + qsizetype(std::min(n, at + 2 * width)), less);
        }
    }
    // Half-merged runs are in no usable order, so they are dropped and the next call starts
    // afresh.
    if (halted) {
        m_sorted.clear();
        return false;
    }
    m_sortedValid = true;
    return true;
}
