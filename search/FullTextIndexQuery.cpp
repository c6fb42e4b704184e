/*
 * Answers word, wildcard and phrase queries over an index made of several volumes. Wildcards are
 * expanded once across the volumes; then each volume intersects its posting lists by document
 * number, checks phrases against word positions or the document's own text, and returns candidates
 * best first, which a heap merges into one answer. Postings and positions must be in ascending
 * document order, because the intersections and cursors move only forward. Decoded position tables
 * and posting bitmaps are kept between queries and built when a list is asked for a second time.
 * Damage found in a volume empties the whole answer.
 */
#include "FullTextIndex.h"

#include "DebugLog.h"
#include "TermList.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

namespace {

// Walks one word's position lists document by document (ascending).
class PositionCursor
{
public:
    // The bytes hold, for each document, a document number, its positions and a closing 0. Numbers
    // are stored as differences: 3 5 2 0 means document 2 (counted from -1) with positions 5 and
    // 7. The cursor keeps raw pointers, so the bytes must outlive it unchanged.
    PositionCursor(const QByteArray& bytes, int docCount)
        : m_p(reinterpret_cast<const uchar*>(bytes.constData())), m_end(m_p + bytes.size()), m_docCount(docCount)
    {
    }
    // Moves to the first document >= doc; false when there is none.
    bool seek(int doc)
    {
        // A cursor already at or past doc stays where it is, and it can't go back. Callers must
        // therefore ask for documents in ascending order, which lets one walk over the bytes serve
        // a whole query.
        while (m_doc < doc || !m_started) {
            if (m_started && !skipPositions())
                return false;
            uint32_t delta = 0;
            // Document 0 is stored as 1, so a 0 where a document number is due can't be a document
            // and ends the list, just as running out of bytes does.
            if (!IndexStore::getVarint(m_p, m_end, &delta) || delta == 0)
                return finish();
            const qint64 next = qint64(m_started ? m_doc : -1) + delta;
            // A document number beyond the record count ends the walk, since callers use the
            // number as an index into per-document data.
            if (next >= m_docCount)
                return finish();
            m_doc = int(next);
            m_started = true;
            m_positionsRead = false;
        }
        return !m_done;
    }
    int doc() const { return m_doc; }
    // The positions of the current document.
    const std::vector<uint32_t>& positions()
    {
        // Decoding moves m_p past the closing 0, so it may happen only once per document; further
        // calls return the kept vector. Its contents are replaced when the positions of a later
        // document are read, so pointers into it last only until then.
        if (!m_positionsRead) {
            m_positions.clear();
            uint32_t pos = 0, delta = 0;
            while (IndexStore::getVarint(m_p, m_end, &delta) && delta != 0) {
                pos += delta;
                m_positions.push_back(pos);
            }
            m_positionsRead = true;
        }
        return m_positions;
    }

private:
    bool skipPositions()
    {
        // When the positions were decoded, m_p already stands at the next document's number.
        // Skipping again would swallow that whole document.
        if (m_positionsRead)
            return true;
        while (m_p < m_end) {
            // Positions end at a lone 0 byte; continuation bytes have the high bit set.
            const uchar b = *m_p++;
            if (b == 0)
                return true;
            // Steps over the remaining bytes of a number longer than one byte, so that the next
            // byte looked at begins a new number and a 0 there is really the closing one.
            while ((m_p[-1] & 0x80) && m_p < m_end)
                ++m_p;
        }
        return finish();
    }
    bool finish()
    {
        m_done = true;
        // INT_MAX lies past every document that can be asked for, so a later seek falls through
        // its loop and returns false by m_done.
        m_doc = INT_MAX;
        return false;
    }

    const uchar* m_p;
    const uchar* m_end;
    int m_docCount;
    int m_doc = -1;
    bool m_started = false;
    // Starts as true because no positions lie ahead of the first document number, so there is
    // nothing to skip yet.
    bool m_positionsRead = true;
    bool m_done = false;
    std::vector<uint32_t> m_positions;
};

struct PositionSpan {
    const uint32_t* begin;
    const uint32_t* end;
};

// Occurrences of a phrase given the positions of each of its words; scratch keeps the
// running matches between calls.
// words: the places of the phrase's words among spans.
template <typename Places>
qint64 countPhrase(const PositionSpan* spans, const Places& words, std::vector<uint32_t>& scratch)
{
    // words must hold at least one place, and each span must be strictly ascending. A single word
    // needs no neighbour, so the length of its span is the count.
    const PositionSpan& first = spans[words[0]];
    if (words.size() == 1)
        return first.end - first.begin;
    // The first two words are matched where their positions lie, nothing copied before.
    const PositionSpan& second = spans[words[1]];
    if (scratch.size() < size_t(first.end - first.begin))
        scratch.resize(size_t(first.end - first.begin));
    size_t count = 0;
    const uint32_t* b = second.begin;
    // Both pointers only move forward, so the cost is the sum of the two lengths. Positions 3, 9
    // and 4, 12 give one match, stored as 4: scratch holds the position of the last word matched,
    // ready for the next word to be compared with.
    for (const uint32_t* a = first.begin; a < first.end && b < second.end; ++a) {
        while (b < second.end && *b < *a + 1)
            ++b;
        if (b < second.end && *b == *a + 1)
            scratch[count++] = *a + 1;
    }
    // Each further word must stand right after the match so far. Survivors are written back into
    // scratch in place, which works because out never gets ahead of k. Once no match is left, the
    // remaining words aren't looked at.
    for (size_t j = 2; j < size_t(words.size()) && count > 0; ++j) {
        const uint32_t* b = spans[words[j]].begin;
        const uint32_t* const bEnd = spans[words[j]].end;
        size_t out = 0;
        for (size_t k = 0; k < count; ++k) {
            const uint32_t p = scratch[k];
            while (b < bEnd && *b < p + 1)
                ++b;
            if (b < bEnd && *b == p + 1)
                scratch[out++] = p + 1;
        }
        count = out;
    }
    return qint64(count);
}

// Adapts separate position vectors to the span form: word n simply gets place n. The vectors are
// only pointed at, so they must stay unchanged during the call.
qint64 countPhrase(const std::vector<const std::vector<uint32_t>*>& words)
{
    std::vector<PositionSpan> spans;
    std::vector<size_t> places;
    spans.reserve(words.size());
    for (const std::vector<uint32_t>* w : words) {
        places.push_back(spans.size());
        spans.push_back({w->data(), w->data() + w->size()});
    }
    std::vector<uint32_t> scratch;
    return countPhrase(spans.data(), places, scratch);
}

// The first index in [lo, size) whose document is >= doc: a few steps from lo, where lists of
// like density meet, then galloping.
template <typename List, typename DocOf>
qsizetype skipTo(const List& list, qsizetype lo, int doc, DocOf docOf)
{
    // The list must be ascending by document, and everything before lo must already lie below doc.
    // Callers keep to this by passing the last result back as lo while doc grows.
    const qsizetype size = qsizetype(list.size());
    for (int n = 0; n < 8; ++n, ++lo)
        if (lo >= size || docOf(list[lo]) >= doc)
            return lo;
    // Probes lie 0, 1, 3, 7, ... entries on, doubling the stride until one reaches doc or the list
    // ends. Each failed probe moves lo just past itself, so the binary search covers only the last
    // stride. A result equal to the size means no such document.
    qsizetype step = 1, hi = lo;
    while (hi < size && docOf(list[hi]) < doc) {
        lo = hi + 1;
        hi += step;
        step *= 2;
    }
    hi = std::min(hi, size);
    return std::lower_bound(list.begin() + lo, list.begin() + hi, doc,
                            [&](const auto& d, int v) { return docOf(d) < v; })
           - list.begin();
}

const auto docOfPosting = [](const Document& d) { return d.docNumber; };

const auto docOfInt = [](int d) { return d; };

QString wildcardPattern(const QString& term)
{
    QString out;
    for (qsizetype i = 0; i < term.size(); ++i) {
        int units = 1;
        const char32_t c = TextTokenizer::codePointAt(term, i, &units);
        // A character outside the basic plane takes two UTF-16 units; the second is skipped here
        // so that it isn't read as a character of its own.
        i += units - 1;
        // Characters that are neither stars nor word characters are dropped, and the rest are
        // case-folded, so that the pattern can be compared unit by unit with the stored words.
        if (c == U'*' || TextTokenizer::isWordChar(c)) {
            const char32_t lower = TextTokenizer::foldCase(c);
            out += QString::fromUcs4(&lower, 1);
        }
    }
    return out;
}

} // namespace

// Cuts a term at its stars: "ab*cd" gives "ab", "*", "cd". A star is written only after a run of
// other characters, so a leading star leaves no part and a double star counts as one.
QStringList FullTextIndex::split(const QString& term)
{
    QStringList parts;
    QString run;
    for (QChar c : term) {
        if (c == QLatin1Char('*')) {
            if (!run.isEmpty()) {
                parts << run << QStringLiteral("*");
                run.clear();
            }
        } else {
            run += c;
        }
    }
    if (!run.isEmpty())
        parts << run;
    return parts;
}

bool FullTextIndex::matchesWildcard(QStringView pattern, QStringView term)
{
    // A pattern of stars alone would name the whole dictionary: it matches nothing.
    if (!std::any_of(pattern.begin(), pattern.end(), [](QChar c) { return c != QLatin1Char('*'); }))
        return false;
    // Matches greedily and remembers only the last star. On a mismatch that star takes one more
    // character and matching resumes behind it: for "a*bc" and "abbc", the star first takes
    // nothing, fails at the second b, then takes one b and the rest fits.
    qsizetype p = 0, t = 0, star = -1, mark = 0;
    while (t < term.size()) {
        if (p < pattern.size() && pattern[p] != QLatin1Char('*') && pattern[p] == term[t]) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            mark = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    // The term is used up, so only stars, which may stand for nothing, can still be left in the
    // pattern.
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

// Adds to counts instead of replacing them, so that calling it for one volume after another sums a
// word's documents over all of them. The pattern must already be normalized by wildcardPattern.
void FullTextIndex::countWildcardTerms(const QString& pattern, QMap<QString, int>* counts) const
{
    const qsizetype star = pattern.indexOf(QLatin1Char('*'));
    const QString prefix = star < 0 ? pattern : pattern.left(star);
    loadTerms(prefix);
    const std::vector<int>& sorted = m_store.sortedTerms();
    auto it = sorted.begin();
    // Words with the same beginning lie next to each other in the sorted terms. The text before
    // the first star thus bounds the scan, which starts at the first word not below it and stops
    // at the first without it. A pattern that begins with a star goes through all the terms.
    if (!prefix.isEmpty())
        it = std::lower_bound(sorted.begin(), sorted.end(), prefix,
                              [this](int i, const QString& p) { return m_store.text(i) < QStringView(p); });
    for (; it != sorted.end(); ++it) {
        const QStringView text = m_store.text(*it);
        if (!prefix.isEmpty() && !text.startsWith(prefix))
            break;
        if (matchesWildcard(pattern, text))
            (*counts)[text.toString()] += m_store.documentCount(*it);
    }
}

// Over every volume, so that each takes a document's score from the same term.
QMap<QString, int> FullTextIndex::wildcardCounts(const QString& term) const
{
    const QString pattern = wildcardPattern(term);
    QMap<QString, int> counts;
    for (int k = 0; k < volumeCount(); ++k) {
        const FullTextIndex* v = volume(k);
        // Wildcards are expanded before any volume is queried, so the store is finished here and
        // can't wait for the same call in indexedCandidates.
        const_cast<IndexStore&>(v->m_store).finish();
        v->countWildcardTerms(pattern, &counts);
    }
    return counts;
}

QStringList FullTextIndex::getWildcardTerms(const QString& term) const
{
    return wildcardCounts(term).keys();
}

QStringList FullTextIndex::wildcardExpansion(const QString& term) const
{
    const QMap<QString, int> counts = wildcardCounts(term);
    std::vector<std::pair<QString, int>> words(counts.keyValueBegin(), counts.keyValueEnd());
    // The most common term gives its frequency first, then the others from the rarest on.
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    // The sort is ascending, so the most common word is last and one rotation puts it in front:
    // counts a 5, b 2, c 9 become b, a, c and then c, b, a. setupDummyTerm and revisedCandidates
    // depend on this order when they choose a document's frequency.
    if (!words.empty())
        std::rotate(words.begin(), words.end() - 1, words.end());
    QStringList out;
    out.reserve(qsizetype(words.size()));
    for (const auto& w : words)
        out << w.first;
    return out;
}

// Unites the postings of several words into one list. A document held by more than one word takes
// the frequency of the first in terms, not the sum. With frequencies 4 and 6 in that order it gets
// 4.
QList<Document> FullTextIndex::setupDummyTerm(const QStringList& terms) const
{
    std::vector<qint16> frequency(size_t(recordCount()), -1);
    std::vector<char> seen(size_t(recordCount()), 0);
    bool any = false;
    for (const QString& t : terms) {
        const int w = findTerm(t);
        if (w < 0 || !m_store.isTerm(w))
            continue;
        any = true;
        for (const Document& d : m_store.postings(w)) {
            if (!seen[size_t(d.docNumber)]) {
                seen[size_t(d.docNumber)] = 1;
                frequency[size_t(d.docNumber)] = d.frequency;
            }
        }
    }
    QList<Document> out;
    if (!any)
        return out;
    // Going through the flags by document number yields each document once and in ascending order,
    // which skipTo needs, whatever order the words came in.
    for (size_t doc = 0; doc < seen.size(); ++doc)
        if (seen[doc])
            out.append(Document(int(doc), frequency[doc]));
    return out;
}

QList<DocListEntry> FullTextIndex::query(const QStringList& terms, const QStringList& termSeq,
                                         const QStringList& seqWords)
{
    const SearchAnswers answers = answer(terms, termSeq, seqWords);
    QList<DocListEntry> out = answers.toList();
    // The damage check comes after the list has been made, so damage noted by then still withholds
    // the answer.
    return isDamaged() ? QList<DocListEntry>() : out;
}

SearchAnswers FullTextIndex::answer(const QStringList& terms, const QStringList& termSeq, const QStringList& seqWords)
{
    if (!m_pDataSourcesManager)
        return {};
    qCDebug(defaultLog, "FullTextIndex::query\n terms: %s\n termSeq: %s\n seqWords: %s", qUtf8Printable(terms.join('|')),
           qUtf8Printable(termSeq.join('|')), qUtf8Printable(seqWords.join('|')));
    syncVolumes();
    // The counts of left-out documents belong to one query, so they go back to zero before the
    // volumes are asked.
    for (int k = 0; k < volumeCount(); ++k)
        volume(k)->m_nChangedLeftOut = 0;
    // Expanded once for the whole query and shared by the volumes. A term given twice is expanded
    // only once.
    QHash<QString, QStringList> expansions;
    for (const QString& term : terms)
        if (term.contains(QLatin1Char('*')) && !expansions.contains(term))
            expansions.insert(term, wildcardExpansion(term));
    std::vector<std::vector<Candidate>> answers;
    answers.reserve(size_t(volumeCount()));
    size_t total = 0;
    for (int k = 0; k < volumeCount(); ++k) {
        answers.push_back(volume(k)->queryVolume(terms, termSeq, expansions));
        total += answers.back().size();
    }
    // One damaged volume would leave its documents out: the whole answer is withheld.
    if (isDamaged())
        return {};
    // Each volume's answers are best first already; merged best first, equal scores volume
    // after volume. No record is read here: the caller reads those it shows.
    SearchAnswers out;
    out.reserve(volumeCount(), int(total));
    // Only the volumes that answer are sources.
    std::vector<int> sources(answers.size(), -1);
    // Adds a volume as a source when its first document is appended and remembers the number.
    // Volumes without answers never appear among the sources.
    auto sourceOf = [&](size_t k) {
        if (sources[k] < 0) {
            const FullTextIndex* v = volume(int(k));
            sources[k] = out.addSource({v->m_id, v->m_docList.isEmpty() ? v->m_records : nullptr, v->m_docList});
        }
        return sources[k];
    };
    // Scores are summed in 64 bits but handed out as int, so larger ones are cut to INT_MAX. This
    // keeps the order within a volume, as a cut score never falls below a smaller one.
    auto score = [&](size_t k, size_t i) { return int(std::min<qint64>(answers[k][i].score, INT_MAX)); };
    std::vector<size_t> next(answers.size(), 0);
    // Volumes by their next answer, the best on top of the heap.
    auto worse = [&](size_t a, size_t b) {
        // The heap's order depends on next, so next[k] may change only while k is outside the
        // heap. The loop below pops k to the back, advances it there, and only then pushes it
        // again.
        const int sa = score(a, next[a]), sb = score(b, next[b]);
        // On equal scores the higher volume number counts as worse. With scores 9, 4 in volume 0
        // and 9, 7 in volume 1, the order is 9 from volume 0, 9 and 7 from volume 1, then 4.
        return sa != sb ? sa < sb : a > b;
    };
    std::vector<size_t> heads;
    for (size_t k = 0; k < answers.size(); ++k)
        if (!answers[k].empty())
            heads.push_back(k);
    std::make_heap(heads.begin(), heads.end(), worse);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), worse);
        const size_t k = heads.back();
        const int doc = answers[k][next[k]].doc;
        const FullTextIndex* v = volume(int(k));
        // A document read again since the build has its record as read then.
        const auto revised = v->m_revised.find(doc);
        if (revised != v->m_revised.end())
            out.appendRecord(sourceOf(k), revised->second.record, score(k, next[k]));
        else
            out.append(sourceOf(k), doc, score(k, next[k]));
        if (++next[k] < answers[k].size())
            std::push_heap(heads.begin(), heads.end(), worse);
        else
            heads.pop_back();
    }
    return out;
}

void FullTextIndex::leaveOutChanged(const QString& why)
{
    ++m_nChangedLeftOut;
    qWarning("FullTextIndex::query [%s] left out: %s", qUtf8Printable(m_id), qUtf8Printable(why));
}

std::vector<FullTextIndex::Candidate> FullTextIndex::queryVolume(const QStringList& terms, const QStringList& termSeq,
                                                                 const QHash<QString, QStringList>& expansions)
{
    // The two sets can't share a document: indexedCandidates removes every document listed in
    // m_revised, and revisedCandidates returns only documents from there.
    std::vector<Candidate> running = indexedCandidates(terms, termSeq, expansions);
    if (m_revised.empty() || m_bDamaged)
        return running;
    const std::vector<Candidate> revised = revisedCandidates(terms, termSeq, expansions);
    if (revised.empty())
        return running;
    running.insert(running.end(), revised.begin(), revised.end());
    // Sorted again in the same order as the indexed answers, because the merge in answer() expects
    // each volume's list to be best first.
    std::sort(running.begin(), running.end(), [](const Candidate& a, const Candidate& b) {
        return a.score != b.score ? a.score > b.score : a.doc < b.doc;
    });
    return running;
}

// Answers the query for documents read again since the build, from the words and positions kept
// with each. It follows the rules of the indexed search, so that scores from both can be sorted
// together.
std::vector<FullTextIndex::Candidate> FullTextIndex::revisedCandidates(const QStringList& terms,
                                                                       const QStringList& termSeq,
                                                                       const QHash<QString, QStringList>& expansions) const
{
    std::vector<Candidate> out;
    static const std::vector<uint32_t> none;
    for (const auto& entry : m_revised) {
        const int doc = entry.first;
        const Revised& revised = entry.second;
        // Documents in other states give no answer here, and their indexed answers are removed as
        // well, so they don't appear at all.
        if (revised.state != Revised::Read)
            continue;
        auto positionsOf = [&](const QString& word) -> const std::vector<uint32_t>& {
            const auto it = revised.words.constFind(word);
            return it == revised.words.constEnd() ? none : *it;
        };
        auto occurrences = [&](const QString& word) {
            // Filtered words count as absent. The cap of 32767 is the largest qint16, the type in
            // which setupDummyTerm keeps a frequency, so a revised document can't outscore an
            // indexed one through a wider range.
            return TermFilter::accepts(word, m_mapStopList) ? std::min<qint64>(qint64(positionsOf(word).size()), 32767) : 0;
        };
        qint64 score = 0;
        bool asked = false, all = true;
        for (const QString& term : terms) {
            if (!all)
                break;
            if (term.contains(QLatin1Char('*'))) {
                // The first term of the expansion it holds gives its frequency, as in the union
                // of postings; else the first of its own words that the pattern takes.
                qint64 n = 0;
                for (const QString& word : expansions.value(term))
                    if ((n = occurrences(word)) > 0)
                        break;
                if (n == 0) {
                    const QString pattern = wildcardPattern(term);
                    QString first;
                    // Reached when the document holds no word of the expansion, as with a word
                    // that came in with the new text. Taking the smallest matching key makes the
                    // result independent of the order in which the words are stored.
                    for (auto it = revised.words.constBegin(); it != revised.words.constEnd(); ++it)
                        if ((first.isNull() || it.key() < first) && matchesWildcard(pattern, it.key())
                            && occurrences(it.key()) > 0)
                            first = it.key();
                    n = first.isNull() ? 0 : occurrences(first);
                }
                asked = true;
                all = n > 0;
                score += n;
                continue;
            }
            for (const QString& word : TextTokenizer::words(term, TextTokenizer::Plain)) {
                if (!TermFilter::accepts(word, m_mapStopList))
                    continue;
                const qint64 n = occurrences(word);
                asked = true;
                all = all && n > 0;
                score += n;
            }
        }
        // With phrases the score is the number of their occurrences.
        qint64 phrases = 0;
        bool anyPhrase = false;
        std::vector<const std::vector<uint32_t>*> words;
        for (const QString& phrase : termSeq) {
            if (!all)
                break;
            words.clear();
            // Phrase words aren't filtered here, as a dropped word would break the run of adjacent
            // positions. A word the document lacks gives the empty list, and countPhrase then
            // finds nothing.
            for (const QString& word : TextTokenizer::words(phrase, TextTokenizer::Plain))
                words.push_back(&positionsOf(word));
            if (words.empty())
                continue;
            anyPhrase = true;
            const qint64 n = countPhrase(words);
            all = n > 0;
            phrases += n;
        }
        // A query whose words were all filtered and which has no phrase has asked for nothing.
        // Without this check every revised document would match it.
        if ((asked || anyPhrase) && all)
            out.push_back({doc, anyPhrase ? phrases : score});
    }
    return out;
}

std::vector<FullTextIndex::Candidate> FullTextIndex::indexedCandidates(const QStringList& terms,
                                                                       const QStringList& termSeq,
                                                                       const QHash<QString, QStringList>& expansions)
{
    QElapsedTimer timer;
    timer.start();
    m_store.finish();

    // Query words pass through the same tokenizer and filters as the documents; a filtered
    // word is not required, though it stays in its phrase.
    TermList list;
    for (const QString& term : terms) {
        if (term.contains(QLatin1Char('*'))) {
            const QList<Document> union_ = setupDummyTerm(expansions.value(term));
            // The union is appended even when it is empty: the wildcard is still required, and an
            // empty list makes the intersection empty. Leaving it out would drop the condition.
            list.append(Term(QStringLiteral("dummy"), int(union_.size()), union_));
            continue;
        }
        for (const QString& word : TextTokenizer::words(term, TextTokenizer::Plain)) {
            if (!TermFilter::accepts(word, m_mapStopList))
                continue;
            const int i = findTerm(word);
            // Every word that passes the filter is required, so one unknown to this volume settles
            // the answer for the volume.
            if (i < 0 || !m_store.isTerm(i)) {
                qCDebug(defaultLog, "FullTextIndex::query A : time (ms) : %d", int(timer.elapsed()));
                return {};
            }
            list.append(Term(word, m_store.documentCount(i), m_store.postings(i)));
        }
    }
    std::vector<std::vector<int>> phrases;
    if (!termSeq.isEmpty() && !positionsAvailable())
        qDebug("FullTextIndex::query [%s] no positions: documents are read again", qUtf8Printable(m_id));
    for (const QString& phrase : termSeq) {
        std::vector<int> ids;
        bool missing = false;
        for (const QString& word : TextTokenizer::words(phrase, TextTokenizer::Plain)) {
            const int i = wordPositions(word);
            missing = missing || i < 0;
            ids.push_back(i);
        }
        if (ids.empty())
            continue;
        if (missing) {
            qCDebug(defaultLog, "FullTextIndex::query A : time (ms) : %d", int(timer.elapsed()));
            return {};
        }
        phrases.push_back(std::move(ids));
    }
    list.sort();
    qCDebug(defaultLog, "FullTextIndex::query A : time (ms) : %d", int(timer.elapsed()));
    // Postings and positions are read by now: a damaged index answers nothing.
    if ((list.isEmpty() && phrases.empty()) || m_bDamaged)
        return {};

    std::vector<Candidate> running;
    // With phrases the scores are their counts: the terms' frequencies are not summed.
    if (list.size() > 1 && intersectByBits(list, &running, phrases.empty())) {
        // Lists met before, kept as bits.
    } else if (list.size() == 1) {
        running.reserve(size_t(list.first().documents.size()));
        for (const Document& d : list.first().documents)
            running.push_back({d.docNumber, d.frequency});
    } else if (!list.isEmpty()) {
        // The rarest two lists are met where they lie: only documents in both are written out.
        const QList<Document>& rarest = list[0].documents;
        const QList<Document>& next = list[1].documents;
        running.resize(size_t(std::min(rarest.size(), next.size())));
        size_t out = 0;
        qsizetype at = 0;
        for (const Document& d : rarest) {
            // Both lists ascend, so the search goes on from the last place found. Once the second
            // list is used up, no later document can be in both.
            at = skipTo(next, at, d.docNumber, docOfPosting);
            if (at >= next.size())
                break;
            if (next[at].docNumber == d.docNumber)
                running[out++] = {d.docNumber, qint64(d.frequency) + next[at].frequency};
        }
        running.resize(out);
        for (qsizetype t = 2; t < list.size() && !running.empty(); ++t) {
            const QList<Document>& other = list[t].documents;
            at = 0;
            size_t out = 0;
            for (const Candidate& c : running) {
                at = skipTo(other, at, c.doc, docOfPosting);
                if (at >= other.size())
                    break;
                if (other[at].docNumber == c.doc)
                    running[out++] = {c.doc, c.score + other[at].frequency};
            }
            running.resize(out);
        }
    } else {
        running = phraseCandidates(phrases);
    }
    qCDebug(defaultLog, "FullTextIndex::query B : time (ms) : %d", int(timer.elapsed()));
    // The index's answers for documents read again since, gone or changing are set aside.
    if (!m_revised.empty())
        running.erase(std::remove_if(running.begin(), running.end(),
                                     [this](const Candidate& c) { return m_revised.count(c.doc) > 0; }),
                      running.end());

    if (!phrases.empty())
        filterPhrases(running, phrases);
    if (m_bDamaged)
        return {};
    // Best first, equal scores in document order; a stable sort would take a second list.
    std::sort(running.begin(), running.end(), [](const Candidate& a, const Candidate& b) {
        return a.score != b.score ? a.score > b.score : a.doc < b.doc;
    });

    qCDebug(defaultLog, phrases.empty() ? "FullTextIndex::query C : time (ms) : %d" : "FullTextIndex::query D : time (ms) : %d",
           int(timer.elapsed()));
    return running;
}

// Documents holding every word of every phrase, when no plain term narrowed them.
std::vector<FullTextIndex::Candidate> FullTextIndex::phraseCandidates(const std::vector<std::vector<int>>& phrases)
{
    std::vector<Candidate> out;
    if (!positionsAvailable()) {
        // Without positions nothing can narrow the search, so every document becomes a candidate
        // and filterPhrases reads their texts.
        for (int d = 0; d < recordCount(); ++d)
            out.push_back({d, 0});
        return out;
    }
    std::vector<PositionCursor> cursors;
    for (const std::vector<int>& phrase : phrases)
        for (int id : phrase)
            cursors.emplace_back(m_store.positions(id), recordCount());
    // doc is the lowest document still possible. A cursor that lands beyond it raises it and the
    // round starts over: with words in 1, 5, 9 and in 5, 9, doc goes 0, 1, 5 (found), 6, 9
    // (found). Only a cursor running out ends the loop, so phrases must hold at least one word.
    int doc = 0;
    while (true) {
        bool all = true;
        for (PositionCursor& c : cursors) {
            if (!c.seek(doc))
                return out;
            if (c.doc() > doc) {
                doc = c.doc();
                all = false;
                break;
            }
        }
        // The score stays 0 here, as filterPhrases replaces it with the number of occurrences.
        if (all)
            out.push_back({doc++, 0});
    }
}

// Keeps the documents in which every phrase occurs; the score becomes the number of
// occurrences of all phrases.
void FullTextIndex::filterPhrases(std::vector<Candidate>& candidates, const std::vector<std::vector<int>>& phrases)
{
    auto byDoc = [](const Candidate& a, const Candidate& b) { return a.doc < b.doc; };
    // The cursors can only move forward, so the candidates must be in document order; the caller
    // sorts them by score again afterwards.
    if (!std::is_sorted(candidates.begin(), candidates.end(), byDoc))
        std::sort(candidates.begin(), candidates.end(), byDoc);
    size_t out = 0;
    if (!positionsAvailable()) {
        if (m_docList.isEmpty()) {
            std::vector<int> docs;
            docs.reserve(candidates.size());
            for (const Candidate& c : candidates)
                docs.push_back(c.doc);
            m_records->prefetch(std::move(docs));
        }
        for (const Candidate& c : candidates) {
            bool all = false;
            const qint64 count = phraseCountFromText(c.doc, phrases, &all);
            // Stops at the first damage. What has been kept by then doesn't matter, since the
            // caller returns nothing for a damaged index.
            if (m_bDamaged)
                break;
            if (all)
                candidates[out++] = {c.doc, count};
        }
        candidates.resize(out);
        return;
    }
    std::vector<int> ids;
    for (const auto& p : phrases)
        ids.insert(ids.end(), p.begin(), p.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // A word asked for again has its positions decoded into a table, kept for the queries after;
    // the first time they are walked once, which costs less than decoding them.
    static const QByteArray none;
    // tables, cursors, at, spans and spread all run parallel to ids. The pointers in tables are
    // held while later calls add entries to m_positionTables, so that container must not move its
    // entries when it grows.
    std::vector<const PositionTable*> tables;
    std::vector<PositionCursor> cursors;
    tables.reserve(ids.size());
    cursors.reserve(ids.size());
    for (int id : ids) {
        tables.push_back(positionTable(id));
        // A word with a table still gets a cursor, over no bytes, so that the indexes stay
        // aligned.
        cursors.emplace_back(tables.back() ? none : m_store.positions(id), recordCount());
    }
    std::vector<size_t> at(ids.size(), 0);
    std::vector<PositionSpan> spans(ids.size());
    // Each phrase's words as places among the spans, found once.
    std::vector<std::vector<size_t>> places;
    for (const auto& phrase : phrases) {
        places.emplace_back();
        for (int id : phrase)
            places.back().push_back(size_t(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin()));
    }
    std::vector<uint32_t> scratch;
    std::vector<uint64_t> spread(ids.size());
    // Whether a phrase's words have positions p, p + 1, ... modulo 64: else it is not there. Only
    // words whose positions are decoded give their bits; the others take any.
    auto mayOccur = [&] {
        for (const auto& phrase : places) {
            uint64_t all = ~uint64_t(0);
            for (size_t j = 0; j < phrase.size(); ++j) {
                const uint64_t bits = spread[phrase[j]];
                const unsigned shift = unsigned(j & 63);
                // Rotating word j's bits right by j brings position p + j onto bit p. Words at 5
                // and 6 both end up on bit 5 and the phrase may occur. Position 70 also sets bit
                // 6, so a hit proves nothing and countPhrase decides. A shift of 0 is kept apart
                // because shifting by 64 is undefined.
                all &= shift ? (bits >> shift) | (bits << (64 - shift)) : bits;
            }
            if (!all)
                return false;
        }
        return true;
    };
    for (const Candidate& c : candidates) {
        bool present = true;
        // This first pass looks only at decoded tables, so many documents are dropped before a
        // cursor has to move or a position is compared.
        for (size_t w = 0; w < tables.size() && present; ++w) {
            if (const PositionTable* t = tables[w]) {
                present = t->present.has(c.doc);
                at[w] = present ? t->present.place(c.doc) : 0;
                spread[w] = present ? t->spread[at[w]] : 0;
            } else {
                spread[w] = ~uint64_t(0);
            }
        }
        if (!present || !mayOccur())
            continue;
        for (size_t w = 0; w < tables.size() && present; ++w) {
            if (const PositionTable* t = tables[w]) {
                spans[w] = {t->positions.data() + t->starts[at[w]], t->positions.data() + t->starts[at[w] + 1]};
            } else {
                PositionCursor& cursor = cursors[w];
                // seek may land on a later document, which means that the word is missing from
                // this one. The cursor then waits there until the candidates catch up.
                present = cursor.seek(c.doc) && cursor.doc() == c.doc;
                if (present)
                    spans[w] = {cursor.positions().data(), cursor.positions().data() + cursor.positions().size()};
            }
        }
        if (!present)
            continue;
        qint64 total = 0;
        bool all = true;
        for (const auto& phrase : places) {
            const qint64 n = countPhrase(spans.data(), phrase, scratch);
            all = all && n > 0;
            total += n;
            if (!all)
                break;
        }
        if (all)
            candidates[out++] = {c.doc, total};
    }
    candidates.resize(out);
}

// Returns null on the first call for a given list, when only its address and size are noted, and
// the decoded table from the second call on. Callers must be ready to walk the bytes themselves.
const FullTextIndex::PositionTable* FullTextIndex::positionTable(int id) const
{
    const QByteArray& bytes = m_store.positions(id);
    PositionTable& t = m_positionTables[id];
    // The store's positions of a word are set once after a read; a build sets them anew.
    if (t.source != bytes.constData() || t.size != bytes.size()) {
        // Other bytes than those noted make the old table worthless, so it is dropped and the
        // count of requests begins again.
        t = PositionTable();
        t.source = bytes.constData();
        t.size = bytes.size();
        return nullptr;
    }
    if (t.decoded)
        return &t;
    t.decoded = true;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const uchar* const end = p + bytes.size();
    const int docCount = recordCount();
    // Each document ends at a lone 0 byte; every number ends at a byte without the high bit.
    qsizetype zeros = 0, numbers = 0;
    for (const uchar* q = p; q < end; ++q) {
        zeros += *q == 0;
        numbers += (*q & 0x80) == 0;
    }
    t.docs.reserve(size_t(zeros));
    t.spread.reserve(size_t(zeros));
    t.starts.reserve(size_t(zeros) + 1);
    // Each document adds one document number and one closing 0 to its positions, hence the two
    // taken off: 3 5 2 0 has four numbers and one zero, so two positions. This only sizes the
    // vector; max keeps data that is cut short from giving a negative size.
    t.positions.reserve(size_t(std::max<qsizetype>(0, numbers - 2 * zeros)));
    int doc = -1;
    uint32_t delta = 0;
    while (IndexStore::getVarint(p, end, &delta) && delta != 0) {
        const qint64 next = qint64(doc) + delta;
        if (next >= docCount)
            break;
        doc = int(next);
        t.docs.push_back(doc);
        t.starts.push_back(uint32_t(t.positions.size()));
        uint32_t pos = 0;
        uint64_t spread = 0;
        while (IndexStore::getVarint(p, end, &delta) && delta != 0) {
            pos += delta;
            t.positions.push_back(pos);
            // Bit p modulo 64 is set for each position p, the form in which filterPhrases tests
            // whether a phrase is possible.
            spread |= uint64_t(1) << (pos & 63);
        }
        t.spread.push_back(spread);
    }
    // One more entry than there are documents, so that starts[i + 1] is the end of document i for
    // the last one too.
    t.starts.push_back(uint32_t(t.positions.size()));
    t.present.make(t.docs, docCount, docOfInt);
    return &t;
}

template <typename List, typename DocOf>
void FullTextIndex::DocBits::make(const List& list, int docCount, DocOf docOf)
{
    // Rounded up to whole 64-bit words: 130 documents take 3. Document 70 is then bit 6 of word 1.
    const size_t words = (size_t(std::max(docCount, 0)) + 63) / 64;
    bits.assign(words, 0);
    before.assign(words + 1, 0);
    for (const auto& d : list) {
        const int doc = docOf(d);
        if (doc >= 0 && doc < docCount)
            bits[size_t(doc) >> 6] |= uint64_t(1) << (doc & 63);
    }
    // before[w] is the number of documents in the words ahead of w, from which a document's place
    // in the list can be found without a search. That place fits the list only if its documents
    // are ascending, distinct and within docCount.
    for (size_t w = 0; w < words; ++w)
        before[w + 1] = before[w] + count(bits[w]);
}

// Works as positionTable does: the first call for a list only notes it and returns null, the
// second makes the bits, and a list with another address or size starts afresh.
const FullTextIndex::DocBits* FullTextIndex::postingBits(int id) const
{
    const QList<Document>& list = m_store.postings(id);
    PostingBits& b = m_postingBits[id];
    if (b.source != list.constData() || b.size != list.size()) {
        b = PostingBits();
        b.source = list.constData();
        b.size = list.size();
        return nullptr;
    }
    if (!b.made) {
        b.made = true;
        b.bits.make(list, recordCount(), docOfPosting);
    }
    return &b.bits;
}

// Meets all lists by combining their bits, 64 documents at a time. Returns false and leaves out as
// it was unless every list has its bits. terms must not be empty. Without scores each candidate
// gets 0, which is enough when phrases will set the score.
bool FullTextIndex::intersectByBits(const QList<Term>& terms, std::vector<Candidate>* out, bool scores) const
{
    std::vector<const DocBits*> bits;
    bool all = true;
    for (const Term& t : terms) {
        // A term's own postings, not a union a wildcard made.
        const int id = m_store.find(t.term);
        // The name isn't enough: a wildcard's union is called "dummy", which may also be a real
        // word. A Term made from the store's postings shares their data through Qt's implicit
        // sharing, so the same address and size show that the list is the store's own.
        const bool own = id >= 0 && m_store.isTerm(id) && m_store.postings(id).constData() == t.documents.constData()
                         && m_store.postings(id).size() == t.documents.size();
        const DocBits* b = own ? postingBits(id) : nullptr;
        // Each list is looked at, so that all of them have bits the next time.
        all = all && b && size_t(b->bits.size()) == (size_t(recordCount()) + 63) / 64;
        bits.push_back(b);
    }
    if (!all)
        return false;
    const size_t words = bits[0]->bits.size();
    auto inAll = [&](size_t w) {
        uint64_t both = bits[0]->bits[w];
        for (size_t t = 1; t < bits.size() && both; ++t)
            both &= bits[t]->bits[w];
        return both;
    };
    size_t found = 0;
    for (size_t w = 0; w < words; ++w)
        found += DocBits::count(inAll(w));
    // The matches are counted beforehand so that the result is sized once; the second pass writes
    // exactly that many through next.
    out->resize(found);
    Candidate* next = out->data();
    for (size_t w = 0; w < words; ++w) {
        uint64_t both = inAll(w);
        while (both) {
            const int doc = int(w * 64) + qCountTrailingZeroBits(quint64(both));
            // Clears the lowest set bit, so the loop runs once per matching document, in ascending
            // order.
            both &= both - 1;
            qint64 score = 0;
            // place gives the document's index in this term's own postings, so its frequency is
            // read directly.
            for (qsizetype t = 0; scores && t < terms.size(); ++t)
                score += terms[t].documents[qsizetype(bits[size_t(t)]->place(doc))].frequency;
            *next++ = {doc, score};
        }
    }
    return true;
}

// Without the positions file the document is read again, from the file the build read it from
// and no other. One that no longer reads as it was indexed (gone, another text) is left out and
// counted, for the caller to report; the look at the documents reads it again.
QString FullTextIndex::indexedText(int docNumber, TextTokenizer::Mode* mode)
{
    QString why;
    const DocumentSum* sum = m_sums.at(docNumber, &why);
    if (!sum) {
        // A missing sum is damage to the index and not a change to one document, so it withholds
        // the whole answer. Both failures return an empty text; the caller tells them apart by
        // m_bDamaged.
        markDamaged(sumsFile() + QStringLiteral(": ") + why);
        return QString();
    }
    const QString source = DocumentSums::sourceOf(*sum, getFullDocPath(&record(docNumber)));
    QString title, reference, about;
    QString text = readText(source, docNumber, mode, &title, &reference, &about, nullptr, false);
    // Positions counted in another text could report a phrase the index never held, so the length
    // and checksum must both equal those stored at the build.
    if (!sum->known || quint32(text.size()) != sum->textLength || DocumentSums::textCrc(text) != sum->textCrc) {
        qDebug("FullTextIndex::query : Can't locate metadata file for [%s]", qUtf8Printable(record(docNumber).path));
        leaveOutChanged(QStringLiteral("document %1 [%2] no longer reads as it was indexed").arg(docNumber).arg(source));
        return QString();
    }
    return text;
}

// Returns the occurrences of all phrases together, and sets all only when each occurs at least
// once. The result is 0 if one is missing or the text can't be used, and -1 if the index is
// damaged.
qint64 FullTextIndex::phraseCountFromText(int doc, const std::vector<std::vector<int>>& phrases, bool* all)
{
    *all = false;
    TextTokenizer::Mode mode = TextTokenizer::Plain;
    const QString text = indexedText(doc, &mode);
    if (text.isEmpty())
        return m_bDamaged ? -1 : 0;
    std::vector<int> ids;
    for (const auto& p : phrases)
        ids.insert(ids.end(), p.begin(), p.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<std::vector<uint32_t>> positions(ids.size());
    m_wordNum = 0;
    TextTokenizer::tokenize(text, mode, [&](const QChar* w, int len) {
        // Every word advances the number, wanted or not, so that two words are neighbours only if
        // they stand side by side in the text. In "red blue red blue" red is at 1 and 3 and blue
        // at 2 and 4, so "red blue" counts twice.
        ++m_wordNum;
        const int i = m_store.find(QStringView(w, len));
        const auto it = std::lower_bound(ids.begin(), ids.end(), i);
        if (i >= 0 && it != ids.end() && *it == i)
            positions[size_t(it - ids.begin())].push_back(m_wordNum);
    });
    qint64 total = 0;
    std::vector<const std::vector<uint32_t>*> words;
    for (const auto& phrase : phrases) {
        words.clear();
        for (int id : phrase)
            words.push_back(&positions[size_t(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin())]);
        const qint64 n = countPhrase(words);
        if (n == 0)
            return 0;
        total += n;
    }
    *all = true;
    return total;
}

// Counts the phrases in one indexed file. Returns -1 when the file doesn't exist, belongs to no
// volume or meets a damaged index, and 0 when it is there but some phrase is not.
int FullTextIndex::searchForPattern(const QStringList& termSeq, const QStringList& seqWords, const QString& fileName)
{
    if (!QFileInfo::exists(fileName)) {
        qWarning("FullTextIndex::searchForPattern : Cannot open file: %s", qUtf8Printable(fileName));
        return -1;
    }
    for (int d = 0; d < recordCount(); ++d) {
        if (getFullDocPath(&record(d)) != fileName)
            continue;
        std::vector<std::vector<int>> phrases;
        for (const QString& phrase : termSeq) {
            std::vector<int> ids;
            for (const QString& word : TextTokenizer::words(phrase, TextTokenizer::Plain))
                ids.push_back(m_store.insert(word, false));
            if (!ids.empty())
                phrases.push_back(std::move(ids));
        }
        bool all = false;
        const qint64 n = phraseCountFromText(d, phrases, &all);
        return n < 0 ? -1 : int(std::min<qint64>(n, INT_MAX));
    }
    syncVolumes();
    // Reached when none of this index's own records is the file. A volume answers -1 for a file it
    // doesn't have, so the next one is asked; a 0 is a real answer and ends the search.
    for (const auto& v : m_volumes) {
        const int n = v->searchForPattern(termSeq, seqWords, fileName);
        if (n >= 0)
            return n;
    }
    return -1;
}
