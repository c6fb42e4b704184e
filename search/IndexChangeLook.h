#pragma once
#include "FullTextIndex.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class DataSourcesManager;

// The look at an index's documents once it is opened: on a thread of its own, through a reader
// of the index's files of its own, so that the index answers meanwhile and nothing of it is
// touched but by takeChanges on its own thread.
class IndexChangeLook
{
public:
    explicit IndexChangeLook(FullTextIndex* index);
    ~IndexChangeLook();
    IndexChangeLook(const IndexChangeLook&) = delete;
    IndexChangeLook& operator=(const IndexChangeLook&) = delete;

    void start();
    // Asks the look (and a rebuild it started) to stop, and waits for its thread.
    void stop();
    bool isFinished() const;
    // Until the first report is in, or the rebuild it started has ended.
    void waitForReport();
    // Moves what was found into the index's volumes; the index's own thread.
    FullTextIndex::Changes take();

private:
    struct Found {
        int volume;
        int doc;
        FullTextIndex::Revised revised;
        bool added = false;
    };
    struct Pending {
        int volume;
        int doc;
        QString file;
        FileVersion seen;
        DocListEntry record;
        // Listed by the walk, in no record of the index.
        bool added = false;
    };
    // A file's path by its hash and length: tables of paths would double the look's memory.
    struct PathKey {
        size_t hash = 0;
        qsizetype size = 0;
        static PathKey of(const QString& path);
        bool operator==(const PathKey& o) const { return hash == o.hash && size == o.size; }
        bool operator<(const PathKey& o) const { return hash != o.hash ? hash < o.hash : size < o.size; }
    };
    // The documents a build would list now, each with its file's version as its folder gave it.
    // A document's path as a record keeps it is its folder's part, kept once for the folder's
    // documents, and its name.
    struct Listing {
        // 56 bytes: the flags beside the numbers, not after the version.
        struct Item {
            quint32 folder;
            quint32 nameAt;
            quint32 nameSize;
            bool stated = false;
            bool known = false;
            FileVersion version;
        };
        struct Folder {
            QString path;
            unsigned long dataSourceId;
        };
        std::vector<Item> items;
        std::vector<Folder> folders;
        std::vector<QChar> names;
        // Each item by its file, sorted.
        std::vector<std::pair<PathKey, int>> byFile;
        Item* find(const PathKey& file);
        QString path(const Item& item) const;
    };
    // A record of the index: the file its text came from, the file it names, and what the build read.
    struct Record {
        int volume;
        int doc;
        PathKey file;
        PathKey own;
        FileVersion read;
        // Which of the two the build listed: the file the text came from (a metadata file
        // standing for its asset), the record's own (a picture read through its sidecar).
        bool fromFile;
        bool fromOwn;
        bool known;
        // False for a record of an earlier format, which did not say which.
        bool identified;
    };
    void run();
    void finish();
    // On a thread of its own, meanwhile the records are read.
    void listDocuments(Listing* listing);
    // False when the index's records or sums could not be read through.
    bool readRecords(std::vector<Record>* records, int* documents);
    void compare(const std::vector<Record>& records, Listing* listing, std::vector<Pending>* changed,
                 std::vector<Found>* removed);
    // Reads a changed document again; false when it did not hold still.
    bool readAgain(const Pending& p, Found* found);
    void publish(std::vector<Found>&& found, const FullTextIndex::Changes& news, bool report);
    // Waits ms unless asked to stop; false when asked.
    bool pause(int ms);

    FullTextIndex* m_index;
    std::unique_ptr<DataSourcesManager> m_sources;
    std::unique_ptr<FullTextIndex> m_reader;
    // Walks the data sources as the build does, while m_reader reads the index's records.
    std::unique_ptr<FullTextIndex> m_walker;
    std::vector<IndexStamp> m_stamps;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_reported = false;
    bool m_finished = false;
    FullTextIndex::Changes m_news;
    std::vector<Found> m_found;
    std::thread m_thread;
};
