#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A deterministic corpus for the full-text benchmark: HTML pages of 2 to 50 KB drawn from a
// Zipf-like vocabulary, each with a plain-text twin holding the same words in the same order,
// an application folder whose index definition covers the pages, and a query set picked from
// the corpus' own document frequencies.
class CorpusGenerator
{
public:
    CorpusGenerator(const std::string& outDir, uint64_t bytes, uint64_t seed);
    bool run(std::string* error);

    int pages() const { return m_pages; }

private:
    uint64_t next();
    double uniform() { return double(next() >> 11) / double(1ull << 53); }
    int below(int n) { return int(next() % uint64_t(n)); }
    void makeVocabulary();
    int sampleWord();
    void addWord(int id, std::string& html, std::string& plain, bool capital);
    void page(std::string& html, std::string& plain, uint64_t target);
    bool writeQueries(std::string* error);
    bool writeAppFolder(std::string* error);

    std::string m_out;
    uint64_t m_bytes;
    uint64_t m_state;
    std::vector<std::string> m_words;
    std::vector<double> m_cumulative;
    std::vector<int> m_df;
    std::vector<int> m_lastDoc;
    int m_pages = 0;
};
