#pragma once
#include <QString>

// One running copy per application folder. The lock is held by the kernel on the open lock
// file (an open file description lock), so it ends with the process however the process ends:
// nothing is ever stale, and no copy has to judge whether an old file is still meant. The
// file's text (pid, application, host) only names the holder to the next copy.
class AppFolderLock
{
public:
    enum Outcome {
        Locked,      // this copy holds the folder
        InUse,       // another copy holds it; holderPid()/holderHost() say which when known
        NotAFile,    // the lock file's name is a link, FIFO, device or folder, or a hard link; reason() says which
        Unavailable  // the lock file cannot be made or locked here; reason() says why
    };

    // The holder's text is read up to this size, no more.
    static constexpr int kTextMax = 4096;

    explicit AppFolderLock(const QString& path);
    ~AppFolderLock();
    AppFolderLock(const AppFolderLock&) = delete;
    AppFolderLock& operator=(const AppFolderLock&) = delete;

    Outcome lock();
    // Removes the file while it is still the one held, then lets the lock go.
    void release();

    bool isLocked() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }
    // Why the outcome was not Locked; after Locked, why the holder's text was not written (the
    // lock holds all the same), else empty.
    const QString& reason() const { return m_reason; }
    qint64 holderPid() const { return m_holderPid; }
    const QString& holderHost() const { return m_holderHost; }
    const QString& holderApp() const { return m_holderApp; }

    // The text this process writes: pid, application name and host, one a line.
    static QByteArray ownText();

private:
    void readHolder(int fd);

    QString m_path;
    int m_fd = -1;
    QString m_reason;
    qint64 m_holderPid = 0;
    QString m_holderHost;
    QString m_holderApp;
};
