// vesk-layout-standin: a layout worker that cannot be believed, for the tests of the program's
// side. VESK_STANDIN names how it misbehaves:
//   flood      answers a trial's first part at once, then sends stretches without end
//   stall      answers a trial's first part at once, then says nothing more
//   deaf       says it is ready, and then reads nothing
//   liar-time  spends 0.8 s of processor time on a trial and says it took none
//   wrong-id   answers a trial with another request's id
//   liar-size  passes every trial, and says every picture is 1 by 9,000,000
//   replay     answers each request with the messages in the file VESK_STANDIN_FILE, pieces
//              apart at each "\n--\n", its id written over bytes 1 to 8 of each piece (but of
//              one led by '!', sent as it stands without it), and then ends
#include "WorkerProcess.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QSize>
#include <QtGlobal>

#include <ctime>
#include <unistd.h>

namespace {

qint64 processorMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool say(const QByteArray& m)
{
    return WorkerProcess::writeMessage(WorkerProcess::kChannelFd, m);
}

} // namespace

int main()
{
    const QByteArray mode = qgetenv("VESK_STANDIN");
    const int fd = WorkerProcess::kChannelFd;
    if (!say(WorkerProcess::message(quint8('Y'))))
        return 1;
    if (mode == "deaf")
        for (;;)
            ::pause();
    QByteArray in;
    int passed = -1;
    while (WorkerProcess::readMessage(fd, &in, &passed)) {
        if (passed >= 0)
            ::close(passed);
        QDataStream s(in);
        quint8 kind = 0;
        quint64 id = 0;
        s >> kind >> id;
        if (mode == "replay") {
            QFile file(qEnvironmentVariable("VESK_STANDIN_FILE"));
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            const QByteArray all = file.readAll();
            for (qsizetype from = 0; from <= all.size();) {
                qsizetype to = all.indexOf("\n--\n", from);
                if (to < 0)
                    to = all.size();
                QByteArray piece = all.mid(from, to - from);
                from = to + 4;
                if (piece.startsWith('!')) {
                    piece.remove(0, 1);
                } else if (piece.size() >= 9) {
                    for (int i = 0; i < 8; ++i)
                        piece[1 + i] = char(id >> (56 - 8 * i));
                }
                if (!say(piece))
                    return 1;
            }
            return 0;
        }
        if (kind == 'P') {
            const QSize natural(1, 9000000);
            if (!say(WorkerProcess::message(quint8('S'), id, natural)))
                return 1;
            const QByteArray head = WorkerProcess::message(quint8('X'), id, natural, QSize(1, 1), true, qint64(4));
            if (!WorkerProcess::writeMessage(fd, head, "\0\0\0\0", 4))
                return 1;
            continue;
        }
        if (kind != 'T')
            return 1;
        if (mode == "flood" || mode == "stall") {
            if (!say(WorkerProcess::message(quint8('S'), id, qint64(0))))
                return 1;
            if (mode == "stall")
                for (;;)
                    ::pause();
            // Its times told truly: only the wall cap can end it.
            for (qint64 last = processorMs();;) {
                const qint64 now = processorMs();
                if (!say(WorkerProcess::message(quint8('S'), id, now - last)))
                    return 1;
                last = now;
            }
        }
        if (mode == "liar-time") {
            const qint64 start = processorMs();
            volatile quint64 spin = 0;
            while (processorMs() - start < 800)
                spin = spin + 1;
        }
        const quint64 answered = mode == "wrong-id" ? id + 1 : id;
        if (!say(WorkerProcess::message(quint8('D'), answered, qint64(0), double(100))))
            return 1;
    }
    return 0;
}
