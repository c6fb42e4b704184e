#pragma once
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

#include <deque>

// A helper process of the program's own, started by its full path (never looked up in PATH) and
// kept running, spoken to over a socket pair in length-prefixed messages. Work that may not end
// is given to it instead of a thread: a thread cannot be ended safely, a process can be killed.
// The helper finds its end of the pair as descriptor kChannelFd.
class WorkerProcess
{
public:
    static constexpr int kChannelFd = 3;
    // Larger messages count as a broken channel.
    static constexpr qint64 kMaxMessage = 256ll << 20;
    // What the helper's address space may take.
    static constexpr qint64 kMaxMemory = 16ll << 30;

    enum Result { kOK, kTimeout, kClosed };

    WorkerProcess() = default;
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts program (an absolute path), without arguments. False, with the reason, when it cannot.
    bool start(const QString& program, QString* error);
    // Started and not ended since (reaped when it has).
    bool isRunning();
    pid_t pid() const { return m_pid; }

    // Neither waits. What the channel does not take at once is kept and goes with flush(), when
    // channel() can take more, in order; kClosed once the channel broke. A copy of fd, when given,
    // is handed to the helper along with the message.
    Result send(const QByteArray& message, int fd = -1);
    Result flush();
    // Sent, but not all taken by the channel yet.
    bool sending() const { return !m_out.empty(); }
    // A whole message, or kTimeout when none has come yet.
    Result receive(QByteArray* message);

    // The processor time the helper has used, in ms; -1 when it cannot be told.
    qint64 cpuTimeMs() const;
    // The helper may use at most ms more of processor time before the system ends it.
    void limitProcessorTime(qint64 ms);
    // The caller's end of the channel, to be told when a message comes (-1 when not running).
    int channel() const { return m_fd; }
    // Received, or come and not yet read: the helper has said more than was taken so far.
    bool hasMore() const;

    // SIGKILL, and reaped.
    void kill();

    // The helper's side: one message from fd, or false at its end, with the descriptor handed
    // along with it in *passed (-1 when none; the caller closes it).
    static bool readMessage(int fd, QByteArray* message, int* passed);
    // One message of head and then n bytes at data, written without joining them first.
    static bool writeMessage(int fd, const QByteArray& head, const char* data = nullptr, qint64 n = 0);
    // A message of parts, each as QDataStream writes it.
    template <typename... T>
    static QByteArray message(const T&... parts)
    {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        (s << ... << parts);
        return out;
    }

private:
    void closeChannel();

    pid_t m_pid = -1;
    int m_fd = -1;
    QByteArray m_in; // bytes received past the last whole message
    struct Out
    {
        QByteArray bytes;
        int fd = -1; // rides on its first byte; ours, closed once sent
        qsizetype done = 0;
    };
    std::deque<Out> m_out;
};
