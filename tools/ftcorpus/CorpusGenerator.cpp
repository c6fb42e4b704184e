/*
 * Writes a made-up library for measuring full-text search: HTML pages, their words as plain text,
 * settings for an index over them, and a list of queries. run clears earlier pages, builds the
 * weighted word list, then calls page until enough HTML is on disk. page draws words through
 * sampleWord and hands them to addWord, which extends both forms and counts the pages that hold
 * each word. writeQueries picks from those counts, so it must follow the last page. The random
 * choices share one generator state: an added or moved draw changes what follows it.
 */
#include "CorpusGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

const int kVocabulary = 60000;
const char* const kOnsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w",
                               "br", "ch", "dr", "gl", "kr", "pl", "sk", "st", "tr", "th", "sp", "gr"};
const char* const kVowels[] = {"a", "e", "i", "o", "u", "ai", "ea", "ou", "y"};
const char* const kCodas[] = {"", "", "", "n", "r", "s", "l", "th", "ck", "m", "x", "nd"};
// Accented vowels as UTF-8, with the entity a page may write them as.
struct Accent {
    const char* utf8;
    const char* entity;
};
// Each utf8 here is two bytes beginning with 0xc3. addWord replaces exactly two bytes and
// writeQueries searches for 0xc3, so another kind of accent needs changes in both.
const Accent kAccents[] = {{"\xc3\xa9", "&eacute;"}, {"\xc3\xbc", "&uuml;"}, {"\xc3\xb8", "&oslash;"},
                           {"\xc3\xa5", "&aring;"}};

bool writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

CorpusGenerator::CorpusGenerator(const std::string& outDir, uint64_t bytes, uint64_t seed)
    : m_out(outDir), m_bytes(bytes), m_state(seed * 0x9E3779B97F4A7C15ull + 1)
{
}

uint64_t CorpusGenerator::next()
{
    // splitmix64: the same stream on every machine.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void CorpusGenerator::makeVocabulary()
{
    std::set<std::string> seen{"amp", "nbsp"};
    // A few two-letter words near the top: they take positions but are no terms.
    const std::pair<int, std::string> fixed[] = {{3, "la"}, {7, "di"}, {12, "ot"}, {300, "nest"}, {800, "nesting"},
                                                 {1500, "nests"}, {3000, "nestling"}, {6000, "nest_box"}};
    // Positions are frequency ranks from 0, so "la" at 3 is the fourth likeliest word. After
    // placing a fixed word the loop starts over, so that the next position is checked against the
    // table too.
    while (int(m_words.size()) < kVocabulary) {
        bool placed = false;
        for (const auto& f : fixed) {
            if (int(m_words.size()) == f.first) {
                m_words.push_back(f.second);
                seen.insert(f.second);
                placed = true;
            }
        }
        if (placed)
            continue;
        std::string w;
        const int syllables = 1 + below(3) + (uniform() < 0.3 ? 1 : 0);
        for (int s = 0; s < syllables; ++s) {
            w += kOnsets[below(int(std::size(kOnsets)))];
            if (uniform() < 0.03)
                w += kAccents[below(int(std::size(kAccents)))].utf8;
            else
                w += kVowels[below(int(std::size(kVowels)))];
            w += kCodas[below(int(std::size(kCodas)))];
        }
        if (uniform() < 0.01)
            w += "_" + std::string(kOnsets[below(int(std::size(kOnsets)))]) + "a";
        // Sizes are in bytes, so an accented vowel counts as two. insert comes last, so only words
        // of fitting length enter seen.
        if (w.size() < 3 || w.size() > 40 || !seen.insert(w).second)
            continue;
        m_words.push_back(w);
    }
    // Position r weighs 1/(r+1)^1.07: 1 for the first word, about 0.48 for the second, about 0.085
    // for the tenth. The running sums are divided by the total to end at 1, the range uniform()
    // draws from.
    m_cumulative.resize(m_words.size());
    double total = 0;
    for (size_t r = 0; r < m_words.size(); ++r) {
        total += 1.0 / std::pow(double(r) + 1.0, 1.07);
        m_cumulative[r] = total;
    }
    for (double& c : m_cumulative)
        c /= total;
    m_df.assign(m_words.size(), 0);
    // -1 is no page number, so a word's first use on page 0 is counted too.
    m_lastDoc.assign(m_words.size(), -1);
}

// Finds the first position whose running share is at least u, so a word comes up in proportion to
// its weight. With shares 0.5, 0.8 and 1, u = 0.6 gives position 1.
int CorpusGenerator::sampleWord()
{
    const double u = uniform();
    const auto it = std::lower_bound(m_cumulative.begin(), m_cumulative.end(), u);
    return int(std::min<ptrdiff_t>(it - m_cumulative.begin(), ptrdiff_t(m_words.size()) - 1));
}

void CorpusGenerator::addWord(int id, std::string& html, std::string& plain, bool capital)
{
    // m_pages is the number of the page being built, since run raises it only after writing. Seven
    // uses of a word on one page therefore add 1 to m_df.
    if (m_lastDoc[size_t(id)] != m_pages) {
        m_lastDoc[size_t(id)] = m_pages;
        ++m_df[size_t(id)];
    }
    std::string w = m_words[size_t(id)];
    if (capital && w[0] >= 'a' && w[0] <= 'z')
        w[0] = char(w[0] - 32);
    plain += w;
    // Now and then a page writes an accented letter as an entity, or marks a word up.
    std::string h = w;
    if (uniform() < 0.3) {
        for (const Accent& a : kAccents) {
            // Only the HTML form changes, as plain already has the UTF-8 letters. A second
            // occurrence of the same accent in the word stays UTF-8.
            const size_t at = h.find(a.utf8);
            if (at != std::string::npos)
                h.replace(at, 2, a.entity);
        }
    }
    const double markup = uniform();
    if (markup < 0.02)
        html += "<b>" + h + "</b>";
    else if (markup < 0.03)
        html += "<a href=\"p.htm?x=1&amp;y=2\" title=\"skip > me\">" + h + "</a>";
    else
        html += h;
}

void CorpusGenerator::page(std::string& html, std::string& plain, uint64_t target)
{
    std::string title, titlePlain;
    // The bound is drawn anew at each test: two words are certain, a third comes half the time,
    // and i = 3 always ends the loop.
    for (int i = 0; i < 2 + below(2); ++i) {
        if (i) {
            title += ' ';
            titlePlain += ' ';
        }
        addWord(sampleWord(), title, titlePlain, true);
    }
    html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + title + "</title>\n"
           "<style>p { margin: 0 } /* ignored words */</style>\n"
           "<script>var ignored = \"words < here\"; if (a && b) {}</script>\n"
           "<!-- generated page: these words are not indexed -->\n</head>\n<body>\n<h1>" + title + "</h1>\n";
    // The title stands in the HTML twice, as title and h1, hence two lines here. The style, script
    // and comment words are left out of the plain text.
    plain = titlePlain + "\n" + titlePlain + "\n";
    // Length is tested between paragraphs only, so a page ends at or past target with its last
    // sentence whole.
    while (html.size() < target) {
        html += "<p>";
        const int sentences = 3 + below(6);
        for (int s = 0; s < sentences; ++s) {
            const int words = 6 + below(15);
            for (int k = 0; k < words; ++k) {
                if (k) {
                    const double sep = uniform();
                    if (sep < 0.05) {
                        html += ", ";
                        plain += ", ";
                    } else if (sep < 0.06) {
                        html += " &amp; ";
                        plain += " & ";
                    } else {
                        html += ' ';
                        plain += ' ';
                    }
                }
                // Numbers run from 1000 to 2100 or from 10 to 999. They bypass addWord, so m_df
                // does not count them and no query is picked from them.
                if (uniform() < 0.01) {
                    const std::string number = std::to_string(uniform() < 0.5 ? 1000 + below(1101) : 10 + below(990));
                    html += number;
                    plain += number;
                    continue;
                }
                addWord(sampleWord(), html, plain, k == 0);
            }
            html += ". ";
            plain += ". ";
        }
        html += "</p>\n";
        plain += "\n";
    }
    html += "</body></html>\n";
}

bool CorpusGenerator::writeAppFolder(std::string* error)
{
    const fs::path app = fs::path(m_out) / "app";
    fs::create_directories(app / "idx");
    // A relative outDir holds only for the current folder of this process, while vesk-ftindex
    // changes into the application folder before it loads Vesk.ini.
    const std::string content = fs::absolute(fs::path(m_out) / "content").string();
    const std::string ini = "[Settings]\nDebugLog=0\n\n[DataSources]\n1=<map enabled=\"1\" id=\"corp\" name=\"Corpus\" "
                            "path=\"" + content + "\" type=\"locl\"/>\n\n[Indexing]\nStoplist=idx/stoplist.dat\n"
                            "IndexDefaults=<map ignoreLanguage=\"0\" relative=\"1\" unique=\"1\"/>\n\n"
                            "[FullTextIndexes]\n1=<map filter=\"*.htm\" id=\"text\" name=\"Corpus Pages\" type=\"html\"/>\n";
    if (!writeFile(app / "Vesk.ini", ini) || !writeFile(app / "idx" / "stoplist.dat", "")) {
        *error = "cannot write the application folder in " + app.string();
        return false;
    }
    return true;
}

// One query a line: name, class, then the arguments (a phrase holds blanks). Classes "and"
// and "phrase" are compared with FTS5; "wildcard" is timed only.
bool CorpusGenerator::writeQueries(std::string* error)
{
    // Takes the five earliest positions that occur, by vocabulary rank and not by measured count.
    // The length test passes over "la" and the other two-letter words.
    std::vector<int> common;
    for (size_t r = 0; r < m_words.size() && common.size() < 5; ++r)
        if (m_words[r].size() >= 3 && m_df[r] > 0)
            common.push_back(int(r));
    // The rarest word that occurs at all (the most frequent of those, for a stable pick).
    int rare = -1;
    for (size_t r = 0; r < m_words.size(); ++r)
        if (m_df[r] >= 1 && m_words[r].size() >= 3 && (rare < 0 || m_df[r] < m_df[size_t(rare)]))
            rare = int(r);
    if (common.size() < 5 || rare < 0) {
        *error = "corpus too small to pick the query set";
        return false;
    }
    auto w = [&](int id) { return m_words[size_t(id)]; };
    std::string q;
    q += "rare\tand\t" + w(rare) + "\n";
    q += "two common\tand\t" + w(common[0]) + "\t" + w(common[1]) + "\n";
    q += "rare with common\tand\t" + w(rare) + "\t" + w(common[0]) + "\n";
    q += "three-term AND\tand\t" + w(common[2]) + "\t" + w(common[3]) + "\t" + w(common[4]) + "\n";
    q += "nest*\twildcard\tnest*\n";
    q += "s*\twildcard\ts*\n";
    q += "common phrase\tphrase\t" + w(common[0]) + " " + w(common[1]) + "\n";
    // More cases for the oracle: medium words, a two-letter word inside a phrase, a word
    // with an underscore or an accent.
    for (int k = 0; k < 6; ++k) {
        // a falls in 20 to 2019 and b in 20 to 219, so the vocabulary must hold at least 2020
        // words. m_df is not consulted, so such a query may match no page.
        const int a = 20 + below(2000), b = 20 + below(200);
        q += "oracle and " + std::to_string(k) + "\tand\t" + w(a) + "\t" + w(b) + "\n";
        // Positions 5 to 14 take in the two-letter words at 7 and 12.
        q += "oracle phrase " + std::to_string(k) + "\tphrase\t" + w(b) + " " + w(5 + below(10)) + "\n";
    }
    q += "oracle phrase with short word\tphrase\t" + w(common[0]) + " la\n";
    q += "oracle phrase of three\tphrase\t" + w(common[0]) + " " + w(common[1]) + " " + w(common[2]) + "\n";
    // Takes the earliest such word that occurs; if there is none, the query is left out and the
    // rest still stand.
    for (size_t r = 0; r < m_words.size(); ++r) {
        if (m_df[r] > 0 && m_words[r].find('_') != std::string::npos) {
            q += "oracle underscore\tand\t" + m_words[r] + "\n";
            break;
        }
    }
    for (size_t r = 0; r < m_words.size(); ++r) {
        if (m_df[r] > 0 && m_words[r].find('\xc3') != std::string::npos) {
            q += "oracle accent\tand\t" + m_words[r] + "\n";
            break;
        }
    }
    if (!writeFile(fs::path(m_out) / "queries.tsv", q)) {
        *error = "cannot write queries.tsv";
        return false;
    }
    return true;
}

bool CorpusGenerator::run(std::string* error)
{
    std::error_code ec;
    // Old pages go first, or a smaller corpus would keep files of a larger one.
    fs::remove_all(fs::path(m_out) / "content", ec);
    fs::remove_all(fs::path(m_out) / "plain", ec);
    fs::create_directories(fs::path(m_out) / "plain", ec);
    if (ec) {
        *error = "cannot create " + m_out + ": " + ec.message();
        return false;
    }
    makeVocabulary();
    uint64_t written = 0;
    std::string html, plain;
    // Only HTML bytes count towards m_bytes, and the last page is written whole, so the total may
    // pass it. Targets lie between 2048 and 51199.
    while (written < m_bytes) {
        const uint64_t target = 2048 + uint64_t(below(48 * 1024));
        page(html, plain, target);
        char name[32];
        // A hundred pages share a folder: page 1234 is p001234 in t0012. The folder is made with
        // its first page, and if that fails, writing the page reports it.
        snprintf(name, sizeof name, "p%06d", m_pages);
        char folder[32];
        snprintf(folder, sizeof folder, "t%04d", m_pages / 100);
        const fs::path dir = fs::path(m_out) / "content" / folder;
        if (m_pages % 100 == 0)
            fs::create_directories(dir, ec);
        if (!writeFile(dir / (std::string(name) + ".htm"), html)
            || !writeFile(fs::path(m_out) / "plain" / (std::string(name) + ".txt"), plain)) {
            *error = "cannot write page " + std::string(name);
            return false;
        }
        written += html.size();
        ++m_pages;
    }
    return writeAppFolder(error) && writeQueries(error);
}
