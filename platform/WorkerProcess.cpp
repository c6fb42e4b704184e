/*
 * Runs a child process and talks to it over a Unix stream socket, each message being a 4-byte
 * length followed by its bytes. start() makes the socket pair and spawns the child; send() queues
 * frames that flush() pushes out as the non-blocking socket takes them, and receive() cuts whole
 * frames out of m_in. A broken channel drops both queues but leaves the child to be reaped by
 * isRunning() or kill(). readMessage() and writeMessage() do the same framing for the other end
 * and expect a blocking descriptor.
 */
#include "WorkerProcess.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_HAS_ASAN 1
#endif
#endif
#ifndef VESK_HAS_ASAN
#define VESK_HAS_ASAN 0
#endif

#include <sys/resource.h>
#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace {

// The high byte goes first: a length of 300 (0x012C) becomes 00 00 01 2C.
QByteArray frameHead(qint64 n)
{
    QByteArray head(4, '\0');
    for (int i = 0; i < 4; ++i)
        head[i] = char((n >> (8 * (3 - i))) & 0xff);
    return head;
}

qint64 frameLength(const char* p)
{
    qint64 n = 0;
    // Without the quint8 cast a byte of 0x80 or more could be sign-extended and spoil the bits
    // gathered so far.
    for (int i = 0; i < 4; ++i)
        n = (n << 8) | quint8(p[i]);
    return n;
}

// One piece of bytes, with room beside it for one descriptor sent or received.
struct OneDescriptorMessage {
    iovec iov;
    // Aligned because CMSG_FIRSTHDR() hands out a cmsghdr pointer into this buffer.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    OneDescriptorMessage(char* data, size_t size)
        : iov{data, size}
    {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    // A copy's msg would still point at the iov and control of the original.
    OneDescriptorMessage(const OneDescriptorMessage&) = delete;
    OneDescriptorMessage& operator=(const OneDescriptorMessage&) = delete;
};

} // namespace

WorkerProcess::~WorkerProcess()
{
    kill();
}

bool WorkerProcess::start(const QString& program, QString* error)
{
    // Ends an earlier helper first, so that one object never has two; this also empties the
    // queues.
    kill();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The helper's end is moved to kChannelFd; dup2 onto itself would keep close-on-exec.
    int theirs = pair[1];
    if (theirs == kChannelFd) {
        theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, kChannelFd + 1);
        ::close(pair[1]);
    }
    QByteArray path = program.toLocal8Bit();
    char* argv[] = {path.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the new descriptor, so kChannelFd outlives the exec while
    // both socketpair() descriptors close. If pair[0] is itself kChannelFd, it is replaced in the
    // child alone.
    posix_spawn_file_actions_adddup2(&actions, theirs, kChannelFd);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
    // The parent's copy of theirs is closed next. While it stayed open, the child's exit would not
    // read as end of stream here.
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    if (rc != 0) {
        ::close(pair[0]);
        *error = QString::fromLocal8Bit(std::strerror(rc));
        return false;
    }
    m_pid = pid;
    m_fd = pair[0];
#if !defined(__SANITIZE_ADDRESS__) && !VESK_HAS_ASAN
    // A sanitized build reserves far more address space than it uses.
    const struct rlimit memory = {rlim_t(kMaxMemory), rlim_t(kMaxMemory)};
    ::prlimit(pid, RLIMIT_AS, &memory, nullptr);
#endif
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_in.clear();
    return true;
}

bool WorkerProcess::isRunning()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0)
        return true;
    // A failed waitpid() counts as ended too. The pid must be forgotten once reaped, since the
    // system may give the number to another process.
    m_pid = -1;
    closeChannel();
    return false;
}

WorkerProcess::Result WorkerProcess::send(const QByteArray& message, int fd)
{
    if (m_fd < 0)
        return kClosed;
    Out out;
    out.bytes = frameHead(message.size()) + message;
    // The queue holds its own duplicate, so the caller may close fd as soon as send() returns.
    if (fd >= 0 && (out.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0) {
        closeChannel();
        return kClosed;
    }
    m_out.push_back(std::move(out));
    return flush();
}

WorkerProcess::Result WorkerProcess::flush()
{
    while (!m_out.empty()) {
        if (m_fd < 0)
            return kClosed;
        Out& out = m_out.front();
        ssize_t n;
        if (out.fd >= 0) {
            // Rides on the message's first byte: the helper takes it with the frame's head.
            OneDescriptorMessage m(out.bytes.data() + out.done, size_t(out.bytes.size() - out.done));
            msghdr& msg = m.msg;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &out.fd, sizeof(int));
            n = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL);
        } else {
            n = ::send(m_fd, out.bytes.constData() + out.done, size_t(out.bytes.size() - out.done), MSG_NOSIGNAL);
        }
        if (n > 0) {
            // Once at least one byte is taken the descriptor has gone with it. The rest of a
            // partly sent frame then goes through plain send(), so it is not passed twice.
            if (out.fd >= 0)
                ::close(std::exchange(out.fd, -1));
            out.done += n;
            if (out.done == out.bytes.size())
                m_out.pop_front();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The socket is full: the frame stays queued with done marking where to go on. kOK
        // therefore does not mean that all was sent; sending() tells that.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return kOK;
        closeChannel();
        return kClosed;
    }
    return kOK;
}

WorkerProcess::Result WorkerProcess::receive(QByteArray* message)
{
    for (;;) {
        // Buffered frames are handed out before the socket is read again. With 10 bytes in m_in
        // and n = 3, the message is bytes 4 to 6 and 3 bytes of the next head stay.
        if (m_in.size() >= 4) {
            const qint64 n = frameLength(m_in.constData());
            if (n > kMaxMessage) {
                closeChannel();
                return kClosed;
            }
            if (m_in.size() >= 4 + n) {
                *message = m_in.mid(4, n);
                m_in.remove(0, 4 + n);
                return kOK;
            }
        }
        if (m_fd < 0)
            return kClosed;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n > 0) {
            m_in.append(buf, n);
            continue;
        }
        // Whole messages were already handed out by the check above, so closing loses at most a
        // frame cut off in the middle.
        if (n == 0) {
            closeChannel();
            return kClosed;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return kTimeout;
        closeChannel();
        return kClosed;
    }
}

qint64 WorkerProcess::cpuTimeMs() const
{
    clockid_t cpu;
    timespec ts;
    if (m_pid <= 0 || ::clock_getcpuclockid(m_pid, &cpu) != 0 || ::clock_gettime(cpu, &ts) != 0)
        return -1;
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void WorkerProcess::limitProcessorTime(qint64 ms)
{
    const qint64 used = cpuTimeMs();
    if (m_pid <= 0 || used < 0)
        return;
    // Whole seconds: the system counts no finer. Only the soft limit, which can be raised again
    // for the next request without privileges; the system ends the helper when it is reached.
    struct rlimit cpu = {RLIM_INFINITY, RLIM_INFINITY};
    if (::prlimit(m_pid, RLIMIT_CPU, nullptr, &cpu) != 0)
        return;
    // With 3400 ms used and ms = 5000 this is 8400 / 1000 + 2 = 10 s; the 2 makes up for rounding
    // down. The hard limit still caps it.
    cpu.rlim_cur = std::min<rlim_t>(cpu.rlim_max, rlim_t((used + std::max<qint64>(0, ms)) / 1000 + 2));
    ::prlimit(m_pid, RLIMIT_CPU, &cpu, nullptr);
}

bool WorkerProcess::hasMore() const
{
    // The start of an unfinished frame counts as well, so receive() may still answer kTimeout
    // after true.
    if (!m_in.isEmpty())
        return true;
    pollfd p{m_fd, POLLIN, 0};
    return m_fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void WorkerProcess::kill()
{
    closeChannel();
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        // Blocks until the child is gone, so no zombie stays behind; a wait cut short by a signal
        // is repeated.
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

void WorkerProcess::closeChannel()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_in.clear();
    // Descriptors of unsent messages are our duplicates and would leak if the queue were just
    // cleared.
    for (Out& out : m_out)
        if (out.fd >= 0)
            ::close(out.fd);
    m_out.clear();
}

// A false return can still leave a descriptor in *passed, which the caller has to close.
bool WorkerProcess::readMessage(int fd, QByteArray* message, int* passed)
{
    *passed = -1;
    char head[4];
    // A descriptor comes with the head's bytes; a stream socket never joins them to earlier ones.
    qint64 got = 0;
    while (got < 4) {
        // Asks only for the missing head bytes, so nothing of the body is consumed here. Built
        // anew each round because recvmsg() overwrites the control length.
        OneDescriptorMessage m(head + got, size_t(4 - got));
        msghdr& msg = m.msg;
        const ssize_t r = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int d;
                std::memcpy(&d, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                // Only the first descriptor is kept; further ones are closed so that they do not
                // pile up in this process.
                if (*passed < 0)
                    *passed = d;
                else
                    ::close(d);
            }
        }
        got += r;
    }
    const qint64 n = frameLength(head);
    if (n > kMaxMessage)
        return false;
    message->resize(n);
    for (qint64 done = 0; done < n;) {
        const ssize_t r = ::read(fd, message->data() + done, size_t(n - done));
        if (r < 0 && errno == EINTR)
            continue;
        // End of stream inside a body is a failure too, with message only partly filled.
        if (r <= 0)
            return false;
        done += r;
    }
    return true;
}

bool WorkerProcess::writeMessage(int fd, const QByteArray& head, const char* data, qint64 n)
{
    if (head.size() + n > kMaxMessage)
        return false;
    const QByteArray start = frameHead(head.size() + n) + head;
    // The length and head go as one piece, data as the second; with n = 0 the inner loop never
    // touches the null data.
    for (const auto& [p, size] : {std::pair<const char*, qint64>{start.constData(), start.size()}, {data, n}}) {
        qint64 done = 0;
        while (done < size) {
            // MSG_NOSIGNAL turns a vanished reader into an error return instead of a SIGPIPE that
            // would end the process.
            const ssize_t w = ::send(fd, p + done, size_t(size - done), MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
    return true;
}
