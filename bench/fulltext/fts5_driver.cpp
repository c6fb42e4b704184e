// The SQLite FTS5 side of the full-text benchmark: the same corpus (plain-text twins) and the
// same queries as vesk-ftindex, with the same output lines.
//   vesk-fts5 build DB PLAINDIR
//   vesk-fts5 build-tsv DB FILE   (one document a line: its name, a tab, its text)
//   vesk-fts5 query DB [--repeat N] [--count] WORD|"PHRASE WORDS"|PREFIX* ...
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The steady clock does not jump when the system time is set, so a difference is never negative.
// The result keeps fractions of a millisecond.
double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// On Linux ru_maxrss is in kilobytes. It is the high-water mark of the whole process and does not
// fall when memory is released.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Takes one statement or several separated by semicolons. SQLite allocates the error text, so it
// has to go back through sqlite3_free, which accepts null.
bool exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        fprintf(stderr, "vesk-fts5: %s: %s\n", sql, error ? error : "?");
        sqlite3_free(error);
        return false;
    }
    return true;
}

// next(name, text) gives the documents one after another and false after the last.
int build(const std::string& dbPath, const std::function<bool(std::string&, std::string&)>& next)
{
    const auto t0 = std::chrono::steady_clock::now();
    // A table left from an earlier build would make the CREATE below fail. Removing a file that
    // does not exist is not an error.
    fs::remove(dbPath);
    sqlite3* db = nullptr;
    if (sqlite3_open(dbPath.c_str(), &db) != SQLITE_OK) {
        fprintf(stderr, "vesk-fts5: cannot create %s\n", dbPath.c_str());
        return 1;
    }
    if (!exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;")
        || !exec(db, "CREATE VIRTUAL TABLE docs USING fts5(name UNINDEXED, body, "
                     "tokenize = \"unicode61 remove_diacritics 0 tokenchars '_'\")")
        || !exec(db, "BEGIN"))
        return 1;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO docs(name, body) VALUES (?1, ?2)", -1, &insert, nullptr);
    std::string name, text;
    int count = 0;
    while (next(name, text)) {
        // SQLITE_TRANSIENT makes SQLite copy the text, since both strings are overwritten by the
        // next document.
        sqlite3_bind_text(insert, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            fprintf(stderr, "vesk-fts5: insert failed: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
        ++count;
    }
    sqlite3_finalize(insert);
    // The optimize command merges the index into one structure, so that queries and the file size
    // are measured on a compact index. Its time is part of the build time.
    if (!exec(db, "COMMIT") || !exec(db, "INSERT INTO docs(docs) VALUES('optimize')"))
        return 1;
    sqlite3_close(db);
    // The size is read after the database is closed. The term count is a fixed 0, as nothing here
    // counts terms.
    printf("# build docs %d terms 0 ms %.1f peak_kb %ld index_bytes %lld\n", count, msSince(t0), peakKilobytes(),
           (long long)fs::file_size(dbPath));
    return 0;
}

int buildFromFolder(const std::string& dbPath, const std::string& plainDir)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(plainDir))
        if (e.path().extension() == ".txt")
            files.push_back(e.path());
    // A directory is listed in no defined order; sorting makes every build insert the documents in
    // the same one.
    std::sort(files.begin(), files.end());
    size_t at = 0;
    // Reads one file per call, so the whole corpus is never held in memory. The captured locals
    // outlive the lambda because build has finished with it when it returns.
    return build(dbPath, [&](std::string& name, std::string& text) {
        if (at >= files.size())
            return false;
        std::ifstream in(files[at], std::ios::binary);
        std::stringstream body;
        body << in.rdbuf();
        name = files[at].stem().string();
        text = body.str();
        ++at;
        return true;
    });
}

int buildFromLines(const std::string& dbPath, const std::string& file)
{
    // Opened before build removes the old database, so an unreadable input leaves that database in
    // place.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fprintf(stderr, "vesk-fts5: cannot read %s\n", file.c_str());
        return 1;
    }
    std::string line;
    return build(dbPath, [&](std::string& name, std::string& text) {
        // A line without a tab is skipped and not counted, and does not end the input. Just the
        // first tab separates: "a7", tab, "red", tab, "kite" gives the name a7 and a text that
        // still holds the second tab.
        while (std::getline(in, line)) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos)
                continue;
            name = line.substr(0, tab);
            text = line.substr(tab + 1);
            return true;
        }
        return false;
    });
}

// One argument of the query as an FTS5 expression: "word", "prefix" * or "phrase words".
std::string expression(const std::string& arg)
{
    std::string text = arg;
    bool prefix = false;
    // The star means a prefix just for a single word: kit* becomes "kit" *. In an argument with a
    // blank, such as red kit*, it stays inside the quotes as part of the phrase.
    if (arg.find(' ') == std::string::npos && !arg.empty() && arg.back() == '*') {
        prefix = true;
        text.pop_back();
    }
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside an FTS5 string is written twice. Since everything is quoted, words such
        // as AND or NOT are searched for and not read as operators.
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return prefix ? quoted + " *" : quoted;
}

// CPU time of this thread, which a loaded machine does not stretch as it does the clock.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Nearest rank on a sorted copy, 0 for an empty list. With ten values, 0.5 gives index int(4.5 +
// 0.5) = 5 and 0.95 gives int(8.55 + 0.5) = 9, the largest.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

int query(const std::string& dbPath, int argc, char** argv)
{
    int repeat = 1;
    bool countOnly = false;
    std::string match;
    for (int i = 0; i < argc; ++i) {
        // As the last argument, --repeat has no value and is taken as a search term. A value that
        // is no number, or is below 1, counts as 1.
        if (!strcmp(argv[i], "--repeat") && i + 1 < argc) {
            repeat = std::max(1, atoi(argv[++i]));
        } else if (!strcmp(argv[i], "--count")) {
            countOnly = true;
        } else {
            // All terms must match: red and "kite hawk" give "red" AND "kite hawk".
            match += (match.empty() ? "" : " AND ") + expression(argv[i]);
        }
    }
    // Both clocks start before the database is opened, so the first query's figures include
    // opening it.
    const auto t0 = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    double firstCpu = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        fprintf(stderr, "vesk-fts5: cannot open %s\n", dbPath.c_str());
        return 1;
    }
    const double openMs = msSince(t0);
    std::vector<std::string> names;
    std::vector<double> times;
    double first = 0;
    // Runs repeat + 1 times: round 0 is the cold query and is reported apart, so --repeat 20 makes
    // 21 runs and 20 times for the percentiles. Each round prepares its statement afresh, and that
    // is timed too.
    for (int r = 0; r <= repeat; ++r) {
        const auto q0 = std::chrono::steady_clock::now();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT name FROM docs WHERE docs MATCH ?1", -1, &stmt, nullptr) != SQLITE_OK) {
            fprintf(stderr, "vesk-fts5: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        sqlite3_bind_text(stmt, 1, match.c_str(), int(match.size()), SQLITE_TRANSIENT);
        // Cleared each round, so that the count and the list printed at the end are those of one
        // run.
        names.clear();
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        // The loop also ends on an error. A malformed MATCH expression shows up here, not in the
        // prepare, because it is bound as a value.
        if (rc != SQLITE_DONE) {
            fprintf(stderr, "vesk-fts5: query %s: %s\n", match.c_str(), sqlite3_errmsg(db));
            return 1;
        }
        sqlite3_finalize(stmt);
        const double ms = msSince(q0);
        if (r == 0) {
            first = openMs + ms;
            firstCpu = threadCpuMs() - cpuStart;
        }
        else
            times.push_back(ms);
    }
    printf("# load_ms %.3f first_ms %.3f p50_ms %.4f p95_ms %.4f results %d peak_kb %ld first_cpu_ms %.3f\n", openMs,
           first, percentile(times, 0.5), percentile(times, 0.95), int(names.size()), peakKilobytes(), firstCpu);
    // The second column is a fixed 0. With --count just the summary line is printed.
    if (!countOnly)
        for (const std::string& n : names)
            printf("%s\t0\n", n.c_str());
    sqlite3_close(db);
    return 0;
}

} // namespace

// Exit status 0 is success, 1 a failed build or query, 2 a wrong command line. The query's own
// arguments start at argv[3].
int main(int argc, char** argv)
{
    if (argc >= 4 && !strcmp(argv[1], "build"))
        return buildFromFolder(argv[2], argv[3]);
    if (argc >= 4 && !strcmp(argv[1], "build-tsv"))
        return buildFromLines(argv[2], argv[3]);
    if (argc >= 3 && !strcmp(argv[1], "query"))
        return query(argv[2], argc - 3, argv + 3);
    fprintf(stderr, "usage: vesk-fts5 build DB PLAINDIR | build-tsv DB FILE | query DB [--repeat N] [--count] ARGS...\n");
    return 2;
}
