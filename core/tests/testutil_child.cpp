/*
 * Runs work in a forked child and hands the bytes it returns back to the parent through a pipe.
 */
#include "testutil_child.h"

#include <sys/wait.h>
#include <unistd.h>

QByteArray reportFromChild(const std::function<QByteArray()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QByteArray();
    const pid_t child = ::fork();
    if (child < 0)
        return QByteArray();
    if (child == 0) {
        ::close(fds[0]);
        const QByteArray report = work();
        const bool written = ::write(fds[1], report.constData(), size_t(report.size())) == report.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[512];
    // Ends when read gives 0: the parent has closed its own write end, and the child's goes with
    // its exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(fds[0]);
    return ::waitpid(child, nullptr, 0) == child ? report : QByteArray();
}
