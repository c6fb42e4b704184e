#pragma once
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

// A FIFO that tells whether anyone opened it for reading. A thread looks for a reader every few
// milliseconds (an open for writing that does not wait succeeds only when there is one) and
// lets it go at once with an end of file: a reader that should never have come is counted
// instead of blocking the test for good.
class WatchedFifo
{
public:
    explicit WatchedFifo(const QString& path);
    ~WatchedFifo();
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }
    int readers() const { return m_readers.load(); }

private:
    QString m_path;
    bool m_valid = false;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_readers{0};
    std::thread m_thread;
};

// A file whose opens are counted, by anyone in the process or outside it (inotify).
class WatchedFile
{
public:
    explicit WatchedFile(const QString& path);
    ~WatchedFile();
    WatchedFile(const WatchedFile&) = delete;
    WatchedFile& operator=(const WatchedFile&) = delete;

    bool isValid() const { return m_fd >= 0; }
    // The opens seen so far.
    int opens();

private:
    int m_fd = -1;
    int m_opens = 0;
};

// What markup in content may name: a picture outside every folder the program reads, and a FIFO
// "fifo.png" in folder, which is the current folder while this lives (the engine takes a
// relative name from there).
class PlantedPictures
{
public:
    explicit PlantedPictures(const QString& folder);
    ~PlantedPictures();

    bool isValid() const { return m_watched.isValid() && m_fifo.isValid() && m_bInFolder; }
    QString outsidePicture() const { return m_picture; }
    // Whether neither was ever opened.
    bool untouched() { return m_fifo.readers() == 0 && m_watched.opens() == 0; }

private:
    QTemporaryDir m_outside;
    QString m_picture;
    WatchedFile m_watched;
    WatchedFifo m_fifo;
    QString m_oldCurrent;
    bool m_bInFolder = false;
};
